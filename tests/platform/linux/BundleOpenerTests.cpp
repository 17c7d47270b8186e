// Opening bundles over a desktop, a process list and a launcher of the test's
// own, on the virtual clock: no open waits for a window, a starting program
// is never started twice, a later switch keeps a late window where it is, and
// every open tells once how it turned out.
#include "platform/linux/BundleOpener.h"

#include "foundation/ManualMainQueue.h"
#include "support/LogCapture.h"
#include "support/OpenErrorDescription.h"
#include "support/RunningApplicationPrinter.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace std::chrono_literals;
using namespace vexlin;
using namespace vexlin::platform;
using vexlin::testing::openErrorDescription;

namespace {

class FakeWindows final : public ClientWindowDirectory {
public:
    std::vector<ClientWindow> clientWindows(xcb_window_t) override { return windows; }
    void bringForward(const ClientWindow& window, VanishedHandler vanished) override
    {
        broughtForward.push_back(window.window);
        vanishedHandlers[window.window] = std::move(vanished);
    }
    ObservationTokenPtr observeChanges(ChangeHandler handler) override
    {
        changeHandler = std::make_shared<ChangeHandler>(std::move(handler));
        std::weak_ptr<ChangeHandler> weak = changeHandler;
        return ObservationToken::make([this, weak] {
            if (weak.lock() == changeHandler) {
                changeHandler.reset();
            }
        });
    }

    bool isObserved() const { return changeHandler != nullptr; }

    // A new window on top, as the window manager announces it.
    void show(xcb_window_t window, int64_t process)
    {
        windows.push_back(ClientWindow{window, process});
        if (changeHandler) {
            (*changeHandler)(XCB_WINDOW_NONE);
        }
    }

    // The window was gone when it was asked forward: the directory forgets
    // it and says so, as the server's error would have it.
    void vanish(xcb_window_t window)
    {
        std::erase_if(windows, [&](const ClientWindow& client) { return client.window == window; });
        if (const auto found = vanishedHandlers.find(window); found != vanishedHandlers.end()) {
            const VanishedHandler handler = std::move(found->second);
            vanishedHandlers.erase(found);
            if (handler) {
                handler();
            }
        }
    }

    std::vector<ClientWindow> windows;
    std::vector<xcb_window_t> broughtForward;
    std::map<xcb_window_t, VanishedHandler> vanishedHandlers;
    std::shared_ptr<ChangeHandler> changeHandler;
};

// The list as it is, and as its last look saw it: `lastSeen` lags until
// runningApplications() looks again.
class FakeRunning final : public RunningApplications {
public:
    std::vector<RunningApplication> runningApplications() override
    {
        ++looks;
        lastSeen = list;
        return list;
    }
    std::vector<RunningApplication> lastSeenApplications() override { return lastSeen; }
    std::vector<int64_t> hostProcesses(const FileUrl& applicationURL) override
    {
        const auto found = hosts.find(applicationURL.path());
        return found != hosts.end() ? found->second : std::vector<int64_t>{};
    }

    std::vector<RunningApplication> list;
    std::vector<RunningApplication> lastSeen;
    // The processes whose windows host each application's program.
    std::map<QString, std::vector<int64_t>> hosts;
    int looks = 0;
};

class FakeLauncher final : public ProgramLaunching {
public:
    int64_t launch(const FileUrl& bundleURL) override
    {
        if (refusal) {
            throw ApplicationOpenError(*refusal);
        }
        launched.push_back(bundleURL);
        looksBeforeStart.push_back(running ? running->looks : 0);
        return nextProcess++;
    }

    ObservationTokenPtr observeExit(int64_t process, ExitHandler handler) override
    {
        const uint64_t id = nextObserver++;
        exitHandlers[id] = {process, std::move(handler)};
        return ObservationToken::make([this, id] { exitHandlers.erase(id); });
    }

    // The process ends: its observers that are left hear it.
    void end(int64_t process)
    {
        std::vector<uint64_t> observers;
        for (const auto& [id, observer] : exitHandlers) {
            if (observer.first == process) {
                observers.push_back(id);
            }
        }
        for (const uint64_t id : observers) {
            const auto found = exitHandlers.find(id);
            if (found != exitHandlers.end()) {
                ExitHandler handler = std::move(found->second.second);
                exitHandlers.erase(found);
                handler(0);
            }
        }
    }

    std::vector<FileUrl> launched;
    // How many fresh looks the list had taken when each start began.
    std::vector<int> looksBeforeStart;
    std::shared_ptr<FakeRunning> running;
    std::optional<QString> refusal;
    std::map<uint64_t, std::pair<int64_t, ExitHandler>> exitHandlers;
    uint64_t nextObserver = 0;
    int64_t nextProcess = 100;
};

// How an open ended, and how it turned out.
struct Outcome {
    int completions = 0;
    std::optional<QString> error;
    // Times the outcome was told, and its failure.
    int told = 0;
    std::optional<QString> failure;

    bool toldSuccess() const { return told == 1 && !failure; }
};

FileUrl bundle(const char* name)
{
    // A folder that does not exist: its path is its own canonical form.
    return FileUrl::fromPath(QStringLiteral("/nonexistent-applications/") + QLatin1String(name), true);
}

class BundleOpenerTest : public ::testing::Test {
protected:
    // Opens; the completion must have run when this returns.
    std::shared_ptr<Outcome> open(const FileUrl& url)
    {
        auto outcome = std::make_shared<Outcome>();
        opener->open(url,
            SwitchAttempt::reporting(
                [outcome](std::exception_ptr error) {
                    ++outcome->completions;
                    if (error) {
                        outcome->error = openErrorDescription(error);
                    }
                },
                [outcome](std::exception_ptr error) {
                    EXPECT_EQ(outcome->completions, 1) << "the outcome came before the completion";
                    ++outcome->told;
                    if (error) {
                        outcome->failure = openErrorDescription(error);
                    }
                }));
        EXPECT_EQ(outcome->completions, 1) << "the open did not end at once";
        return outcome;
    }

    // The process runs, and the list's last look saw it (it looks by itself
    // between opens); an unseen one only a fresh look finds.
    void run(const FileUrl& url, int64_t process, bool seen = true)
    {
        const RunningApplication application{process, url, QStringLiteral("com.example.x"), false};
        running->list.push_back(application);
        if (seen) {
            running->lastSeen.push_back(application);
        }
    }

    std::vector<QString> waiting(std::initializer_list<const char*> names)
    {
        std::vector<QString> paths;
        for (const char* name : names) {
            paths.push_back(bundle(name).path());
        }
        return paths;
    }

    const FileUrl alpha = bundle("Alpha.app");
    const FileUrl beta = bundle("Beta.app");
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<FakeWindows> windows = std::make_shared<FakeWindows>();
    std::shared_ptr<FakeRunning> running = std::make_shared<FakeRunning>();
    std::shared_ptr<FakeLauncher> launcher = [this] {
        auto made = std::make_shared<FakeLauncher>();
        made->running = running;
        return made;
    }();
    BundleOpener::Options options;
    std::shared_ptr<BundleOpener> opener = BundleOpener::create(windows, running, launcher, queue, options);
};

} // namespace

TEST_F(BundleOpenerTest, StartsAProgramAtOnceAndBringsItsFirstWindowForwardWhenItAppears)
{
    const auto outcome = open(alpha);
    EXPECT_EQ(outcome->error, std::nullopt);
    ASSERT_EQ(launcher->launched, std::vector<FileUrl>{alpha});
    // The last look saw nothing of it: no fresh look through every process
    // on the way to the start.
    EXPECT_EQ(launcher->looksBeforeStart, std::vector<int>{0});
    EXPECT_EQ(opener->waitingBundles(), waiting({"Alpha.app"}));
    EXPECT_TRUE(windows->isObserved());

    // Someone else's window changes nothing.
    windows->show(7, 55);
    EXPECT_TRUE(windows->broughtForward.empty());
    EXPECT_EQ(outcome->told, 0) << "told before the program showed anything";
    // The started process's window, before the process list knows it.
    windows->show(8, 100);
    EXPECT_EQ(windows->broughtForward, std::vector<xcb_window_t>{8});
    EXPECT_TRUE(opener->waitingBundles().empty());
    EXPECT_FALSE(windows->isObserved());
    EXPECT_TRUE(outcome->toldSuccess());
    // Once shown, its end is no failure of the open.
    launcher->end(100);
    EXPECT_TRUE(outcome->toldSuccess());
}

TEST_F(BundleOpenerTest, AWindowThatCameBeforeTheWaitBeganIsBroughtForward)
{
    // A quick program on a busy machine: its window is listed before the
    // changes are followed, and no change comes after.
    windows->windows = {{8, launcher->nextProcess}};
    EXPECT_TRUE(open(alpha)->toldSuccess());
    EXPECT_EQ(windows->broughtForward, std::vector<xcb_window_t>{8});
    EXPECT_TRUE(opener->waitingBundles().empty());
    EXPECT_FALSE(windows->isObserved());
}

TEST_F(BundleOpenerTest, ARunningApplicationHasItsMostRecentApplicationWindowBroughtForward)
{
    run(alpha, 40);
    run(alpha, 41);
    windows->windows = {{1, 40}, {2, 41}, {3, 55}, {4, 40, false, /*isApplicationWindow=*/false}};
    const auto outcome = open(alpha);
    EXPECT_EQ(outcome->error, std::nullopt);
    EXPECT_TRUE(outcome->toldSuccess());
    // The highest of its own windows, passing over a dock of it and another
    // application's window above.
    EXPECT_EQ(windows->broughtForward, std::vector<xcb_window_t>{2});
    EXPECT_TRUE(launcher->launched.empty());
    EXPECT_TRUE(opener->waitingBundles().empty());
}

TEST_F(BundleOpenerTest, ARunningApplicationWithAKnownWindowTakesNoFreshLookAtTheProcesses)
{
    run(alpha, 40);
    running->runningApplications();
    running->looks = 0;
    windows->windows = {{1, 40}};
    open(alpha);
    EXPECT_EQ(windows->broughtForward, std::vector<xcb_window_t>{1});
    EXPECT_EQ(running->looks, 0);

    // What the last look lacks is looked at afresh: a second process of the
    // bundle whose window is the only one.
    run(alpha, 41, /*seen=*/false);
    windows->windows = {{2, 41}};
    open(alpha);
    EXPECT_EQ(windows->broughtForward, (std::vector<xcb_window_t>{1, 2}));
    EXPECT_EQ(running->looks, 1);
    EXPECT_TRUE(launcher->launched.empty());
}

TEST_F(BundleOpenerTest, AProgramWithoutAWindowOfItsOwnHasTheWindowThatHostsItBroughtForwardOrIsStarted)
{
    // A terminal (process 60) hosts it, beside another (61) that does not.
    running->hosts[alpha.path()] = {60};
    windows->windows = {{6, 60}, {7, 61}};
    const auto hosted = open(alpha);
    EXPECT_EQ(hosted->error, std::nullopt);
    EXPECT_TRUE(hosted->toldSuccess());
    EXPECT_EQ(windows->broughtForward, std::vector<xcb_window_t>{6});
    EXPECT_TRUE(launcher->launched.empty());

    // Nothing hosts it any more: it is started, never left at nothing.
    running->hosts.clear();
    const auto started = open(alpha);
    EXPECT_EQ(started->error, std::nullopt);
    EXPECT_EQ(launcher->launched, std::vector<FileUrl>{alpha});
    EXPECT_EQ(opener->waitingBundles(), waiting({"Alpha.app"}));
    EXPECT_EQ(started->told, 0) << "told before the program showed anything";
}

TEST_F(BundleOpenerTest, AWindowThatVanishedUnderTheRequestGivesWayToTheNextOneOrToTheOtherPaths)
{
    struct Case {
        const char* name;
        std::vector<ClientWindow> windows;
        // The bundle's process is gone too by the time the window is.
        bool quit;
        // Another bundle was opened before the window was found gone.
        bool laterSwitch;
        std::vector<xcb_window_t> broughtForward;
        std::vector<QString> waiting;
        size_t launched;
    };
    const Case cases[] = {
        {"its next most recent window", {{1, 40}, {2, 40}}, false, false, {2, 1}, {}, 0},
        {"its only window: a wait for its next", {{2, 40}}, false, false, {2}, waiting({"Alpha.app"}), 0},
        {"its program quit: started again", {{2, 40}}, true, false, {2}, waiting({"Alpha.app"}), 1},
        {"a later switch wins", {{1, 40}, {2, 40}}, false, true, {2, 5}, {}, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        running->list.clear();
        launcher->launched.clear();
        opener->abandon();
        run(alpha, 40);
        windows->windows = row.windows;
        windows->broughtForward.clear();
        const auto outcome = open(alpha);
        if (row.laterSwitch) {
            run(beta, 60);
            windows->windows.push_back({5, 60});
            open(beta);
        }
        if (row.quit) {
            running->list.clear();
        }
        windows->vanish(2);
        EXPECT_EQ(outcome->error, std::nullopt);
        EXPECT_EQ(windows->broughtForward, row.broughtForward);
        EXPECT_EQ(opener->waitingBundles(), row.waiting);
        EXPECT_EQ(launcher->launched.size(), row.launched);
    }

    // The window was there: the open reached the application, whatever the
    // second open meets (a start that fails is only logged).
    running->list.clear();
    opener->abandon();
    run(alpha, 40);
    windows->windows = {{2, 40}};
    const auto outcome = open(alpha);
    EXPECT_TRUE(outcome->toldSuccess());
    running->list.clear();
    launcher->refusal = QStringLiteral("/x/Alpha.app cannot be opened: its program is missing.");
    windows->vanish(2);
    EXPECT_EQ(outcome->error, std::nullopt);
    EXPECT_TRUE(outcome->toldSuccess());
}

TEST_F(BundleOpenerTest, AProgramThatIsStartingIsNeverStartedTwice)
{
    struct Case {
        const char* name;
        bool showsAWindow;
    };
    // The opens that came while it started turn out as its start does.
    for (const Case& row : {Case{"it shows a window", true}, Case{"it quits first", false}}) {
        SCOPED_TRACE(row.name);
        running->list.clear();
        windows->broughtForward.clear();
        launcher->launched.clear();
        const int64_t process = launcher->nextProcess;
        const auto first = open(alpha);
        ASSERT_EQ(launcher->launched.size(), 1u);
        // Pressed again, or opened again by a retry, before the process list
        // knows the program.
        const auto second = open(alpha);
        EXPECT_EQ(second->error, std::nullopt);
        // And once it does.
        run(alpha, process);
        const auto third = open(alpha);
        EXPECT_EQ(third->error, std::nullopt);
        EXPECT_EQ(launcher->launched.size(), 1u);
        EXPECT_EQ(opener->waitingBundles(), waiting({"Alpha.app"}));
        EXPECT_EQ(first->told + second->told + third->told, 0);

        if (row.showsAWindow) {
            windows->show(8, process);
            EXPECT_EQ(windows->broughtForward, std::vector<xcb_window_t>{8});
        } else {
            running->list.clear();
            launcher->end(process);
        }
        EXPECT_TRUE(opener->waitingBundles().empty());
        for (const auto& outcome : {first, second, third}) {
            EXPECT_EQ(outcome->told, 1);
            EXPECT_EQ(outcome->failure.has_value(), !row.showsAWindow);
        }
        launcher->end(process);
        windows->windows.clear();
    }
}

TEST_F(BundleOpenerTest, ALaterSwitchKeepsTheWindowThatAppearsAfterItWhereItIs)
{
    const auto started = open(alpha);
    // The user switches on before Alpha's window is there.
    run(beta, 60);
    windows->windows = {{5, 60}};
    open(beta);
    EXPECT_EQ(windows->broughtForward, std::vector<xcb_window_t>{5});

    windows->show(8, 100);
    EXPECT_EQ(windows->broughtForward, std::vector<xcb_window_t>{5}) << "the late window took the front";
    EXPECT_TRUE(opener->waitingBundles().empty());
    // Left where it is, it was seen all the same.
    EXPECT_TRUE(started->toldSuccess());

    // Asked for again, it comes forward.
    open(alpha);
    EXPECT_EQ(windows->broughtForward, (std::vector<xcb_window_t>{5, 8}));
    EXPECT_EQ(launcher->launched.size(), 1u);
}

TEST_F(BundleOpenerTest, AStartedProgramThatQuitsBeforeAWindowIsToldAsAFailure)
{
    struct Case {
        const char* name;
        // Another process of the bundle runs when the started one ends.
        bool handsOver;
        // Another bundle was opened before it ended.
        bool laterSwitch;
        bool reported;
    };
    const Case cases[] = {
        {"quits", false, false, true},
        {"quits after a later switch", false, true, true},
        {"hands over to another process of its bundle", true, false, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        running->list.clear();
        windows->windows.clear();
        windows->broughtForward.clear();
        const auto outcome = open(alpha);
        const int64_t started = launcher->nextProcess - 1;
        if (row.laterSwitch) {
            run(beta, 60);
            windows->windows = {{5, 60}};
            open(beta);
        }
        if (row.handsOver) {
            run(alpha, 300);
        }
        launcher->end(started);
        EXPECT_EQ(outcome->error, std::nullopt);
        if (row.reported) {
            EXPECT_EQ(outcome->told, 1);
            ASSERT_TRUE(outcome->failure);
            EXPECT_TRUE(outcome->failure->contains(QStringLiteral("Alpha.app quit before showing a window")))
                << outcome->failure->toStdString();
            EXPECT_TRUE(opener->waitingBundles().empty());
            continue;
        }
        EXPECT_EQ(outcome->told, 0);
        // The process it handed over to shows the window.
        windows->show(9, 300);
        EXPECT_EQ(windows->broughtForward.back(), 9u);
        EXPECT_TRUE(opener->waitingBundles().empty());
        EXPECT_TRUE(outcome->toldSuccess());
    }
}

TEST_F(BundleOpenerTest, AWindowIsWaitedForOnlyUpToItsBound)
{
    struct Case {
        const char* name;
        bool alreadyRuns;
        Milliseconds bound;
    };
    const Case cases[] = {
        {"a started program", false, options.launchWindowTimeout},
        {"a program that runs without a window", true, options.runningWindowTimeout},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        running->list.clear();
        windows->windows.clear();
        windows->broughtForward.clear();
        launcher->launched.clear();
        if (row.alreadyRuns) {
            run(alpha, 40);
        }
        const int64_t process = row.alreadyRuns ? 40 : launcher->nextProcess;
        const auto outcome = open(alpha);
        EXPECT_EQ(outcome->error, std::nullopt);
        EXPECT_EQ(launcher->launched.size(), row.alreadyRuns ? 0u : 1u);
        // A program that ran already was reached; a started one has yet to
        // turn out.
        EXPECT_EQ(outcome->told, row.alreadyRuns ? 1 : 0);

        queue->advance(row.bound - 1ms);
        EXPECT_EQ(opener->waitingBundles(), waiting({"Alpha.app"}));
        queue->advance(1ms);
        EXPECT_TRUE(opener->waitingBundles().empty());
        EXPECT_FALSE(windows->isObserved());
        // Running on without a window, it did what it was started for.
        EXPECT_TRUE(outcome->toldSuccess());
        windows->show(8, process);
        EXPECT_TRUE(windows->broughtForward.empty());
        launcher->end(process);
        EXPECT_TRUE(outcome->toldSuccess());
    }
}

TEST_F(BundleOpenerTest, AProgramThatCannotStartEndsTheOpenWithItsError)
{
    launcher->refusal = QStringLiteral("/x/Alpha.app cannot be opened: its program is missing.");
    const vexlin::testing::LogCapture log;
    const auto outcome = open(alpha);
    EXPECT_EQ(outcome->error, launcher->refusal);
    // A switch tries again after a refresh, and its failure handler says
    // why: the opener says nothing, so one failed switch logs one line.
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(outcome->told, 0) << "a failed open has no outcome to tell";
    EXPECT_TRUE(opener->waitingBundles().empty());
    EXPECT_FALSE(windows->isObserved());
}

TEST_F(BundleOpenerTest, AbandoningEndsEveryWaitWithoutAWord)
{
    const auto started = open(alpha);
    run(beta, 60);
    open(beta);
    // Alpha's start is still followed, for its early end.
    EXPECT_EQ(opener->waitingBundles(), waiting({"Alpha.app", "Beta.app"}));
    open(alpha);
    EXPECT_EQ(opener->waitingBundles(), waiting({"Alpha.app"}));

    opener->abandon();
    EXPECT_TRUE(opener->waitingBundles().empty());
    EXPECT_FALSE(windows->isObserved());
    EXPECT_TRUE(launcher->exitHandlers.empty());
    launcher->end(100);
    EXPECT_EQ(started->told, 0);
}
