/*
 * Checks the order in which the delegate builds and tears down its coordinator and status item,
 * using fakes that all write to one shared Journal, so a single vector shows the sequence of
 * events. DelegateFixture gives each delegate a coordinator factory and a status-item presenter
 * factory that share the fixture's journal, ManualMainQueue and MenuBarExtraStore. Further tests
 * cover how AppLaunchContext and PreviousInstanceWait read the process environment, and how the
 * Ctrl+Comma Settings command reaches the coordinator only while it runs. The last test checks the
 * poll-and-limit wait for a replaced process, with time moved forward by hand on the manual queue.
 */
#include "shell/PreviousInstanceWait.h"
#include "shell/VexlinAppDelegate.h"
#include "shell/VexlinSettingsScene.h"

#include "foundation/ManualMainQueue.h"
#include "shell/MenuBarExtraStore.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QWidget>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace vexlin;

namespace {

// One log for everything the delegate makes and does, in order.
struct Journal {
    // Tests compare this whole vector, so both the order and the count of entries are checked.
    std::vector<std::string> entries;
    void add(std::string entry) { entries.push_back(std::move(entry)); }
};

class JournalCoordinator final : public AppCoordinating {
public:
    explicit JournalCoordinator(std::shared_ptr<Journal> journal)
        : journal_(std::move(journal))
    {
    }
    void start() override { journal_->add("coordinator start"); }
    void stop() override { journal_->add("coordinator stop"); }
    void showSettings() override { journal_->add("coordinator showSettings"); }

private:
    std::shared_ptr<Journal> journal_;
};

class JournalStatusBar final : public MenuBarStatusBar {
public:
    // The item records nothing when it is created. Its removal is seen only through its
    // destructor, so "status item removed" appears exactly when the presenter lets go of it.
    class Item final : public MenuBarStatusItem {
    public:
        explicit Item(std::shared_ptr<Journal> journal)
            : journal_(std::move(journal))
        {
        }
        // This destructor is the only place that writes "status item removed".
        ~Item() override { journal_->add("status item removed"); }
        void setImage(const QIcon&) override { }
        void setTitle(const QString&) override { }
        void setAccessibilityLabel(const QString&) override { }
        // The item owns the menu, so the menu lives exactly as long as the item.
        void setMenu(std::unique_ptr<QMenu> menu) override { menu_ = std::move(menu); }
        QMenu* menu() const override { return menu_.get(); }

    private:
        std::shared_ptr<Journal> journal_;
        std::unique_ptr<QMenu> menu_;
    };

    explicit JournalStatusBar(std::shared_ptr<Journal> journal)
        : journal_(std::move(journal))
    {
    }
    // The creation is recorded before the item exists, so the journal shows when the presenter
    // asked for it relative to "coordinator start".
    std::unique_ptr<MenuBarStatusItem> makeStatusItem(const QString&) override
    {
        journal_->add("status item created");
        return std::make_unique<Item>(journal_);
    }

private:
    std::shared_ptr<Journal> journal_;
};

struct DelegateFixture {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<MenuBarExtraStore> store = std::make_shared<MenuBarExtraStore>();

    // The shared pointers are copied into the lambdas rather than reached through the fixture, so
    // the factories keep the journal, queue and store alive by themselves.
    std::unique_ptr<VexlinAppDelegate> make(AppLaunchContext context)
    {
        auto j = journal;
        auto q = queue;
        auto s = store;
        return std::make_unique<VexlinAppDelegate>(
            [j] {
                j->add("coordinator made");
                return std::make_unique<JournalCoordinator>(j);
            },
            [j, q, s] {
                // Each call builds a new JournalStatusBar on the same journal, store and manual
                // queue.
                return MenuBarStatusItemPresenter::create(std::make_shared<JournalStatusBar>(j), s, nullptr, q);
            },
            context);
    }
};

// Starts from an empty QProcessEnvironment, so only the given pairs are present.
QProcessEnvironment environmentWith(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    QProcessEnvironment environment;
    for (const auto& [key, value] : entries) {
        environment.insert(QString::fromUtf8(key), QString::fromUtf8(value));
    }
    return environment;
}

} // namespace

// Only the exact key XCTestConfigurationFilePath turns the menu bar extra off. An empty value
// still counts, and the same letters in lower case do not.
TEST(AppLaunchContext, TheTestHostKeyAloneDecides)
{
    struct Case {
        const char* name;
        QProcessEnvironment environment;
        bool includesMenuBarExtra;
    };
    const Case cases[] = {
        {"empty environment", QProcessEnvironment(), true},
        {"other keys", environmentWith({{"HOME", "/home/a"}}), true},
        {"test host with a value", environmentWith({{"XCTestConfigurationFilePath", "/tmp/x"}}), false},
        {"test host, empty value", environmentWith({{"XCTestConfigurationFilePath", ""}}), false},
        {"a key that only looks alike", environmentWith({{"xctestconfigurationfilepath", "1"}}), true},
    };
    for (const Case& row : cases) {
        // SCOPED_TRACE tags any failure with the row's name.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AppLaunchContext::fromEnvironment(row.environment).includesMenuBarExtra, row.includesMenuBarExtra);
    }
}

TEST(VexlinAppDelegate, LaunchStartsTheCoordinatorThenInstallsTheStatusItemAndTerminationUndoesItInReverse)
{
    DelegateFixture fixture;
    // The braced value sets includesMenuBarExtra to true.
    auto delegate = fixture.make({true});
    delegate->applicationDidFinishLaunching();
    // The second launch must add nothing, so the journal holds one coordinator and one item.
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(fixture.journal->entries,
        (std::vector<std::string>{"coordinator made", "coordinator start", "status item created"}));

    // Termination undoes the launch in reverse: the item goes before the coordinator stops. The
    // second call adds no entries.
    delegate->applicationWillTerminate();
    delegate->applicationWillTerminate();
    EXPECT_EQ(fixture.journal->entries,
        (std::vector<std::string>{"coordinator made", "coordinator start", "status item created", "status item removed",
            "coordinator stop"}));
    // After termination the delegate holds neither object.
    EXPECT_EQ(delegate->coordinator(), nullptr);
    EXPECT_EQ(delegate->statusItemPresenter(), nullptr);

    // Once per process: no second coordinator after termination either.
    delegate->applicationDidFinishLaunching();
    // There are still the 5 entries from before, so launching again after termination builds
    // nothing.
    EXPECT_EQ(fixture.journal->entries.size(), 5U);
}

TEST(VexlinAppDelegate, UnderATestHostThereIsNoStatusItem)
{
    DelegateFixture fixture;
    // With includesMenuBarExtra false, the presenter factory is never called.
    auto delegate = fixture.make({false});
    delegate->applicationDidFinishLaunching();
    delegate->applicationWillTerminate();
    EXPECT_EQ(fixture.journal->entries,
        (std::vector<std::string>{"coordinator made", "coordinator start", "coordinator stop"}));
}

TEST(VexlinAppDelegate, TerminationBeforeLaunchAndTeardown)
{
    DelegateFixture fixture;
    {
        auto delegate = fixture.make({true});
        // Terminating before any launch records nothing, because nothing was made yet.
        delegate->applicationWillTerminate();
        EXPECT_TRUE(fixture.journal->entries.empty());
    }
    {
        // Released while running: the coordinator is stopped.
        auto delegate = fixture.make({false});
        // When this delegate goes out of scope while running, its destruction stops the
        // coordinator and supplies the third entry.
        delegate->applicationDidFinishLaunching();
    }
    EXPECT_EQ(fixture.journal->entries,
        (std::vector<std::string>{"coordinator made", "coordinator start", "coordinator stop"}));
}

TEST(VexlinAppDelegate, TheSettingsCommandActsOnlyWhileTheCoordinatorRuns)
{
    DelegateFixture fixture;
    auto delegate = fixture.make({false});
    // The bridge captures the delegate by reference. Because the scene is declared later, it is
    // destroyed first.
    VexlinSettingsScene scene(AppSettingsCommandBridge::make([&delegate] { delegate->showSettings(); }));
    EXPECT_EQ(scene.settingsCommandBridge().title, QStringLiteral("Settings…"));
    EXPECT_EQ(scene.settingsCommandBridge().keyEquivalent, QKeySequence(Qt::CTRL | Qt::Key_Comma));

    QWidget window;
    // The window owns the field through Qt parenting.
    auto* field = new QLineEdit(&window);
    const auto pressCtrlComma = [field] {
        // The press carries the text ",", so if the field received it, the character would be
        // typed.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Comma, Qt::ControlModifier, QStringLiteral(","));
        QApplication::sendEvent(field, &press);
    };
    const auto settingsShown = [&fixture] {
        return std::count(
            fixture.journal->entries.begin(), fixture.journal->entries.end(), std::string("coordinator showSettings"));
    };

    // Before launch there is no coordinator, so the command does nothing.
    pressCtrlComma(); // before launch
    EXPECT_EQ(settingsShown(), 0);

    delegate->applicationDidFinishLaunching();
    pressCtrlComma();
    EXPECT_EQ(settingsShown(), 1) << "once, although the press passes several receivers";
    // The field stays empty, which shows that the shortcut used up the press.
    EXPECT_TRUE(field->text().isEmpty()) << "the press is the command's, not the field's";

    // Other keys reach the widget untouched.
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_Comma, Qt::NoModifier, QStringLiteral(","));
    // A comma without Control is typed into the field and does not count as the command.
    QApplication::sendEvent(field, &plain);
    EXPECT_EQ(field->text(), QStringLiteral(","));
    EXPECT_EQ(settingsShown(), 1);

    delegate->applicationWillTerminate();
    // After termination the shortcut no longer reaches a coordinator.
    pressCtrlComma();
    EXPECT_EQ(settingsShown(), 1);
}

namespace {

// Process ids that run until the test ends them.
class FakeProcesses final : public platform::Processes {
public:
    // isRunning answers only from the set that the test edits.
    platform::ProcessId currentProcessId() const override { return 1; }
    bool isRunning(platform::ProcessId processId) const override { return running.contains(processId); }
    platform::ProcessId launchDetached(
        const QString&, const QStringList&, const std::map<QString, QString>&, const QString&) override
    {
        return 0;
    }
    void requestTermination(platform::ProcessId) override { }
    std::set<platform::ProcessId> running;
};

} // namespace

// Only a positive decimal number is accepted. Empty text, trailing characters, zero and negative
// values all give nullopt.
TEST(PreviousInstanceWait, ReadsTheReplacedProcessFromTheEnvironment)
{
    struct Case {
        const char* name;
        QProcessEnvironment environment;
        std::optional<platform::ProcessId> processId;
    };
    const Case cases[] = {
        {"absent", QProcessEnvironment(), std::nullopt},
        {"a process id", environmentWith({{"VEXLIN_REPLACED_PROCESS", "4242"}}), 4242},
        {"empty", environmentWith({{"VEXLIN_REPLACED_PROCESS", ""}}), std::nullopt},
        {"not a number", environmentWith({{"VEXLIN_REPLACED_PROCESS", "42x"}}), std::nullopt},
        {"zero", environmentWith({{"VEXLIN_REPLACED_PROCESS", "0"}}), std::nullopt},
        {"negative (a process group)", environmentWith({{"VEXLIN_REPLACED_PROCESS", "-1"}}), std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PreviousInstanceWait::replacedProcess(row.environment), row.processId);
    }
}

TEST(PreviousInstanceWait, WaitsForTheOldProcessToExitButNotForever)
{
    auto processes = std::make_shared<FakeProcesses>();
    auto queue = std::make_shared<ManualMainQueue>();
    processes->running = {77};

    std::vector<std::pair<Milliseconds, bool>> finished;
    PreviousInstanceWait::waitThen(
        processes, queue, 77, [&](bool exited) { finished.emplace_back(queue->now(), exited); });
    EXPECT_TRUE(finished.empty()) << "never inside the call";
    // With 77 still running, 1000 ms pass without any completion.
    queue->advance(Milliseconds(1000));
    EXPECT_TRUE(finished.empty());
    processes->running.clear();
    // One poll after the process has gone, the callback fires with true, no later than 1000 ms
    // plus one interval.
    queue->advance(PreviousInstanceWait::kPollInterval);
    ASSERT_EQ(finished.size(), 1U);
    EXPECT_TRUE(finished[0].second);
    EXPECT_LE(finished[0].first, Milliseconds(1000) + PreviousInstanceWait::kPollInterval);

    // An old process that never exits holds the start back for the limit only.
    processes->running = {78};
    finished.clear();
    const Milliseconds begin = queue->now();
    PreviousInstanceWait::waitThen(
        processes, queue, 78, [&](bool exited) { finished.emplace_back(queue->now(), exited); });
    // Process 78 never exits, so moving past kLimit plus one poll ends the wait with false, at
    // least kLimit after it began.
    queue->advance(PreviousInstanceWait::kLimit + PreviousInstanceWait::kPollInterval);
    ASSERT_EQ(finished.size(), 1U);
    EXPECT_FALSE(finished[0].second);
    EXPECT_GE(finished[0].first - begin, PreviousInstanceWait::kLimit);
    // Once the wait gives up, nothing live is left pending on the queue.
    EXPECT_EQ(queue->livePendingCount(), 0U);
}
