// The application around the delegate: one Vexlin per display, the hand-over
// to a copy that replaces this one, and the end when the display goes away.
#include "shell/VexlinApp.h"

#include "foundation/ManualMainQueue.h"
#include "shell/PreviousInstanceWait.h"

#include "support/LogCapture.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace vexlin;
using vexlin::testing::LogCapture;

namespace {

// Collects "made", "start", "stop" and "saved" in the order they happen.
struct Journal {
    std::vector<std::string> entries;
};

class JournalCoordinator final : public AppCoordinating {
public:
    explicit JournalCoordinator(std::shared_ptr<Journal> journal)
        : journal_(std::move(journal))
    {
    }
    void start() override { journal_->entries.push_back("start"); }
    void stop() override { journal_->entries.push_back("stop"); }
    void showSettings() override { }

private:
    std::shared_ptr<Journal> journal_;
};

// Locks that other processes may hold, and ours while their handles live.
class FakeLocks final : public platform::ProcessLocks {
public:
    // The handle puts its name into `ours` when it is built and removes it when it is destroyed,
    // so `ours` shows which locks this process's live handles hold.
    class Held final : public platform::HeldProcessLock {
    public:
        Held(std::set<QString>& ours, QString name)
            : ours_(ours)
            , name_(std::move(name))
        {
            ours_.insert(name_);
        }
        ~Held() override { ours_.erase(name_); }

    private:
        std::set<QString>& ours_;
        QString name_;
    };

    // Each attempt is logged in `tried`. A set error fails first, returning no handle and no
    // holder. Next, a name held in `others` returns its process id. Any other name is granted a
    // Held handle.
    platform::ProcessLockAttempt tryLock(const QString& name) override
    {
        tried.push_back(name);
        if (!error.isNull()) {
            return {nullptr, std::nullopt, error};
        }
        if (const auto other = others.find(name); other != others.end()) {
            return {nullptr, other->second, QString()};
        }
        return {std::make_unique<Held>(ours, name), std::nullopt, QString()};
    }
    // Reports only holders in `others`, never this process's own locks.
    std::optional<platform::ProcessId> holder(const QString& name) override
    {
        const auto other = others.find(name);
        return other == others.end() ? std::nullopt : std::optional(other->second);
    }

    // Tests clear this map to mimic the other process's lock ending with it.
    std::map<QString, platform::ProcessId> others;
    std::set<QString> ours;
    std::vector<QString> tried;
    QString error;
};

class FakeProcesses final : public platform::Processes {
public:
    platform::ProcessId currentProcessId() const override { return 1; }
    bool isRunning(platform::ProcessId processId) const override { return running.count(processId) > 0; }
    platform::ProcessId launchDetached(
        const QString&, const QStringList&, const std::map<QString, QString>&, const QString&) override
    {
        return 0;
    }
    void requestTermination(platform::ProcessId) override { }
    std::set<platform::ProcessId> running;
};

// The display, whose loss the test brings about.
class FakeDisplay final : public platform::DisplayConnection {
public:
    // loseDisplay_ refers to the fixture's function, so observeLoss stores the handler where the
    // test can call it.
    FakeDisplay(QString name, std::function<void()>& loseDisplay)
        : name_(std::move(name))
        , loseDisplay_(loseDisplay)
    {
    }

    QString name() const override { return name_; }
    ObservationTokenPtr observeLoss(std::function<void()> lost) override
    {
        loseDisplay_ = std::move(lost);
        // Ending the token empties the fixture's function, which tests read as "no longer
        // observed".
        return ObservationToken::make([this] { loseDisplay_ = nullptr; });
    }

private:
    QString name_;
    std::function<void()>& loseDisplay_;
};

struct AppFixture {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<FakeLocks> locks = std::make_shared<FakeLocks>();
    std::shared_ptr<FakeProcesses> processes = std::make_shared<FakeProcesses>();
    // Stays empty until the app observes display loss. Clearing it again means the observation
    // ended.
    std::function<void()> loseDisplay;
    // The statuses the event loop was told to end with.
    std::shared_ptr<std::vector<int>> exits = std::make_shared<std::vector<int>>();

    // Every app made by one fixture shares its queue, locks and processes. Each call gets a new
    // FakeDisplay bound to the same loseDisplay.
    std::unique_ptr<VexlinApp> make(const QString& display, QProcessEnvironment environment = {})
    {
        auto j = journal;
        return std::make_unique<VexlinApp>(VexlinApp::Environment{
            .makeCoordinator =
                [j] {
                    j->entries.push_back("made");
                    return std::make_unique<JournalCoordinator>(j);
                },
            .processes = processes,
            .queue = queue,
            .processEnvironment = std::move(environment),
            .locks = locks,
            .display = std::make_shared<FakeDisplay>(display, loseDisplay),
            .saveBeforeExit = [j] { j->entries.push_back("saved"); },
            .exitEventLoop = [exits = exits](int status) { exits->push_back(status); },
        });
    }
};

// Keeps only the text of QtWarningMsg messages.
QStringList warnings(const LogCapture& log)
{
    QStringList texts;
    for (const auto& message : log.messages()) {
        if (message.type == QtWarningMsg) {
            texts.push_back(message.text);
        }
    }
    return texts;
}

} // namespace

// The screen number after the dot is dropped: ":0.1" gives "instance-:0", and "localhost:10.0"
// gives "instance-localhost:10". An empty display gives "instance-none".
TEST(VexlinApp, TheLockOfADisplayLeavesOutTheScreen)
{
    const struct {
        const char* display;
        const char* lock;
    } cases[] = {
        {":0", "instance-:0"},
        {":0.1", "instance-:0"},
        {"localhost:10.0", "instance-localhost:10"},
        {"", "instance-none"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(VexlinApp::instanceLockName(QString::fromUtf8(row.display)), QString::fromUtf8(row.lock))
            << row.display;
    }
}

TEST(VexlinApp, TheFirstCopyHoldsItsDisplayForAsLongAsItLives)
{
    AppFixture fixture;
    auto app = fixture.make(QStringLiteral(":0.0"));
    // The lock is taken inside launch(), but the coordinator is built only once queued work runs.
    ASSERT_TRUE(app->launch());
    EXPECT_EQ(fixture.locks->ours, std::set<QString>{QStringLiteral("instance-:0")}) << "before anything is built";
    EXPECT_TRUE(fixture.journal->entries.empty());
    // Running the queued work builds and starts the coordinator.
    fixture.queue->runUntilIdle();
    EXPECT_EQ(fixture.journal->entries, (std::vector<std::string>{"made", "start"}));

    // Another display is another copy's.
    AppFixture other;
    // Sharing the lock set shows that ":1" gets its own lock name and launches as well.
    other.locks = fixture.locks;
    auto second = other.make(QStringLiteral(":1"));
    EXPECT_TRUE(second->launch());
    second.reset();

    app.reset();
    // Destroying the app destroys its Held handle, which frees the name.
    EXPECT_TRUE(fixture.locks->ours.empty());
}

TEST(VexlinApp, ASecondCopyOnTheSameDisplayEndsAtOnceWithOneLine)
{
    AppFixture fixture;
    // Process 4242 holds this display's lock, so launch() must fail.
    fixture.locks->others[QStringLiteral("instance-:0")] = 4242;
    LogCapture log;
    auto app = fixture.make(QStringLiteral(":0"));
    EXPECT_FALSE(app->launch());
    fixture.queue->runUntilIdle();
    EXPECT_TRUE(fixture.journal->entries.empty()) << "nothing is built, no file is read";
    EXPECT_EQ(warnings(log),
        QStringList{QStringLiteral("Vexlin already runs on display :0 (process 4242); this copy ends.")});
    // No display-loss handler is registered when the launch is refused.
    EXPECT_FALSE(fixture.loseDisplay) << "it follows nothing";

    // Who holds it may be unknown; a lock that cannot be tried at all lets
    // this copy run rather than none.
    AppFixture unknown;
    // An error from tryLock lets this copy run, and it builds and starts a coordinator as usual.
    unknown.locks->error = QStringLiteral("cannot open the lock file /run/user/1/vexlin/instance-:0.lock");
    auto third = unknown.make(QStringLiteral(":0"));
    EXPECT_TRUE(third->launch());
    unknown.queue->runUntilIdle();
    EXPECT_EQ(unknown.journal->entries, (std::vector<std::string>{"made", "start"}));
}

TEST(VexlinApp, ACopyThatReplacesAnotherTakesTheDisplayOnceThatOneHasEnded)
{
    QProcessEnvironment replacing;
    // With 77 under this key, the copy waits for process 77 before it tries the lock.
    replacing.insert(PreviousInstanceWait::kEnvironmentKey, QStringLiteral("77"));
    {
        SCOPED_TRACE("the old copy ends in time");
        AppFixture fixture;
        fixture.processes->running = {77};
        fixture.locks->others[QStringLiteral("instance-:0")] = 77;
        auto app = fixture.make(QStringLiteral(":0"), replacing);
        ASSERT_TRUE(app->launch());
        fixture.queue->advance(Milliseconds(1000));
        // No lock attempt is made while process 77 runs.
        EXPECT_TRUE(fixture.locks->tried.empty()) << "the old copy still runs";
        EXPECT_TRUE(fixture.journal->entries.empty());

        // Its lock ends with its process.
        fixture.processes->running.clear();
        fixture.locks->others.clear();
        // At the next poll the lock is tried and taken, then the coordinator is built and started.
        fixture.queue->advance(PreviousInstanceWait::kPollInterval);
        EXPECT_EQ(fixture.locks->ours, std::set<QString>{QStringLiteral("instance-:0")});
        EXPECT_EQ(fixture.journal->entries, (std::vector<std::string>{"made", "start"}));
    }
    {
        SCOPED_TRACE("the old copy does not end: it stays in charge");
        AppFixture fixture;
        fixture.processes->running = {77};
        fixture.locks->others[QStringLiteral("instance-:0")] = 77;
        LogCapture log;
        auto app = fixture.make(QStringLiteral(":0"), replacing);
        ASSERT_TRUE(app->launch());
        // Once past the limit the lock is still held by 77. The copy logs the warning, asks for
        // exit status 0 and builds nothing.
        fixture.queue->advance(PreviousInstanceWait::kLimit + PreviousInstanceWait::kPollInterval);
        EXPECT_TRUE(fixture.journal->entries.empty());
        EXPECT_TRUE(
            warnings(log).contains(QStringLiteral("Vexlin already runs on display :0 (process 77); this copy ends.")));
        EXPECT_EQ(*fixture.exits, std::vector<int>{0});
    }
}

TEST(VexlinApp, WhenTheDisplayGoesAwayTheStopSequenceRuns)
{
    AppFixture fixture;
    LogCapture log;
    auto app = fixture.make(QStringLiteral(":0"));
    ASSERT_TRUE(app->launch());
    fixture.queue->runUntilIdle();
    ASSERT_TRUE(fixture.loseDisplay);

    // The function is copied first because the stop sequence empties fixture.loseDisplay, which
    // would otherwise destroy the function while it is running.
    const auto lose = fixture.loseDisplay;
    lose();
    // Saved before Qt ends the process.
    EXPECT_EQ(fixture.journal->entries, (std::vector<std::string>{"made", "start", "stop", "saved"}));
    EXPECT_TRUE(warnings(log).contains(QStringLiteral("The X display went away; Vexlin stops.")));
    EXPECT_FALSE(fixture.loseDisplay) << "followed no longer";
    // Status 1 for a lost display, unlike the 0 of a refused copy.
    EXPECT_EQ(*fixture.exits, std::vector<int>{1});
    app.reset();
    // Destroying an app that has already stopped does not stop or save again.
    EXPECT_EQ(fixture.journal->entries.size(), 4U) << "stopped once";
}

TEST(VexlinApp, QuittingRunsTheStopSequenceAndThenSavesOnce)
{
    AppFixture fixture;
    auto app = fixture.make(QStringLiteral(":0"));
    ASSERT_TRUE(app->launch());
    fixture.queue->runUntilIdle();

    // Invoking the signal by name with DirectConnection emits aboutToQuit at once. It is invoked
    // twice to check that stop and save each happen only once.
    for (int quit = 0; quit < 2; ++quit) {
        ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    }
    EXPECT_EQ(fixture.journal->entries, (std::vector<std::string>{"made", "start", "stop", "saved"}));
    app.reset();
    EXPECT_EQ(fixture.journal->entries.size(), 4U);
}
