// Opening bundles over a desktop, a process list and a launcher of the test's
// own, on the virtual clock: no open waits for a window, a starting program
// is never started twice, a later switch keeps a late window where it is, and
// every open tells once how it turned out: once a window of its application
// is the active one, or why none became active.
#include "platform/linux/workspace/BundleOpener.h"

#include "foundation/ManualMainQueue.h"
#include "support/DesktopFakes.h"
#include "support/LogCapture.h"
#include "support/OpenErrorDescription.h"
#include "support/RunningApplicationPrinter.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace std::chrono_literals;
using namespace vexlin;
using namespace vexlin::platform;
using vexlin::testing::FakeActiveWindow;
using vexlin::testing::FakeLauncher;
using vexlin::testing::FakeRunning;
using vexlin::testing::FakeWindows;
using vexlin::testing::openErrorDescription;

namespace {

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

    // The window manager makes the window the active one.
    void activate(xcb_window_t window) { active->activate(window, windows->processOf(window)); }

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
    std::shared_ptr<FakeActiveWindow> active = std::make_shared<FakeActiveWindow>();
    std::shared_ptr<FakeRunning> running = std::make_shared<FakeRunning>();
    std::shared_ptr<FakeLauncher> launcher = [this] {
        auto made = std::make_shared<FakeLauncher>();
        made->running = running;
        return made;
    }();
    BundleOpener::Options options;
    std::shared_ptr<BundleOpener> opener = BundleOpener::create(windows, active, running, launcher, queue, options);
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
    EXPECT_EQ(outcome->told, 0) << "told before the window manager made the window active";
    EXPECT_EQ(opener->activatingBundles(), waiting({"Alpha.app"}));
    activate(8);
    EXPECT_TRUE(outcome->toldSuccess());
    EXPECT_TRUE(opener->activatingBundles().empty());
    EXPECT_FALSE(active->isObserved());
    // Once active, its end is no failure of the open.
    launcher->end(100);
    EXPECT_TRUE(outcome->toldSuccess());
}

TEST_F(BundleOpenerTest, AWindowThatCameBeforeTheWaitBeganIsBroughtForward)
{
    // A quick program on a busy machine: its window is listed before the
    // changes are followed, and no change comes after.
    windows->windows = {{8, launcher->nextProcess}};
    const auto outcome = open(alpha);
    EXPECT_EQ(windows->broughtForward, std::vector<xcb_window_t>{8});
    EXPECT_TRUE(opener->waitingBundles().empty());
    EXPECT_FALSE(windows->isObserved());
    activate(8);
    EXPECT_TRUE(outcome->toldSuccess());
}

TEST_F(BundleOpenerTest, ARunningApplicationHasItsMostRecentApplicationWindowBroughtForward)
{
    run(alpha, 40);
    run(alpha, 41);
    windows->windows = {{1, 40}, {2, 41}, {3, 55}, {4, 40, false, /*isApplicationWindow=*/false}};
    const auto outcome = open(alpha);
    EXPECT_EQ(outcome->error, std::nullopt);
    // The highest of its own windows, passing over a dock of it and another
    // application's window above.
    EXPECT_EQ(windows->broughtForward, std::vector<xcb_window_t>{2});
    EXPECT_TRUE(launcher->launched.empty());
    EXPECT_TRUE(opener->waitingBundles().empty());
}

// The window manager has the last word: the switch turned out once a window
// of its application is the active one, and failed when none became active.
TEST_F(BundleOpenerTest, ASwitchIsSettledWhenAWindowOfItsApplicationBecomesTheActiveOne)
{
    struct Case {
        const char* name;
        // What the window manager does after the request; 0: nothing.
        xcb_window_t activates;
        // The window was the active one before the request.
        bool activeBefore;
        bool takesFocus;
        // How long nothing happens afterwards.
        Milliseconds waited;
        // Told: nothing yet, success, or a failure saying this.
        std::optional<const char*> told;
        // What the window manager makes active right after; 0: nothing.
        xcb_window_t thenActivates = 0;
    };
    const Case cases[] = {
        {"the window asked forward", 2, false, true, 0ms, ""},
        {"the window asked forward, another's at once after it", 2, false, true, 0ms, "", 3},
        {"a dialog of its application in its place", 1, false, true, 0ms, ""},
        {"already the active one", 0, true, true, 0ms, ""},
        {"another application's window", 3, false, true, 0ms, std::nullopt},
        {"none within the bound", 0, false, true, options.activationTimeout,
            "did not make the window of /nonexistent-applications/Alpha.app the active one within 3 seconds"},
        {"a window that takes no focus, raised", 0, false, false, options.activationTimeout, ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        opener->abandon();
        running->list.clear();
        running->lastSeen.clear();
        run(alpha, 40);
        run(beta, 60);
        windows->windows = {{1, 40}, {3, 60}, {2, 40}};
        windows->windows.back().takesFocus = row.takesFocus;
        active->active.reset();
        if (row.activeBefore) {
            activate(2);
        }
        const auto outcome = open(alpha);
        // Told when the desktop answers, never from memory alone: the window
        // may have gone since.
        EXPECT_EQ(outcome->told, 0);
        EXPECT_EQ(active->rereads, row.activeBefore ? 1 : 0);
        active->answerRereads();
        if (row.activates != 0) {
            activate(row.activates);
        }
        if (row.thenActivates != 0) {
            activate(row.thenActivates);
        }
        queue->advance(row.waited);
        if (!row.told) {
            EXPECT_EQ(outcome->told, 0);
            EXPECT_EQ(opener->activatingBundles(), waiting({"Alpha.app"}));
            continue;
        }
        EXPECT_EQ(outcome->told, 1);
        EXPECT_EQ(outcome->failure.value_or(QString()).contains(QString::fromUtf8(*row.told)), true)
            << outcome->failure.value_or(QString()).toStdString();
        EXPECT_EQ(outcome->failure.has_value(), QByteArray(*row.told).size() > 0);
        EXPECT_TRUE(opener->activatingBundles().empty());
        EXPECT_FALSE(active->isObserved());
        EXPECT_FALSE(windows->isWatched(2)) << "its vanishing is still waited for";
    }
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
    EXPECT_EQ(windows->broughtForward, std::vector<xcb_window_t>{6});
    EXPECT_EQ(hosted->told, 0) << "told before the terminal's window was the active one";
    active->activate(6, 60);
    EXPECT_TRUE(hosted->toldSuccess());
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
            EXPECT_TRUE(outcome->toldSuccess()) << "overtaken, it reached its window";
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
}

// The open again after a vanished window is the same switch: how it turns out
// is how the switch did.
TEST_F(BundleOpenerTest, TheOpenAgainAfterAVanishedWindowTellsTheSwitchHowItTurnedOut)
{
    struct Case {
        const char* name;
        // What the open again meets: another window, a start that fails or
        // works, and what comes of it.
        std::vector<ClientWindow> windows;
        bool quit;
        std::optional<QString> refusal;
        // The window that turns up, and whether it vanishes too.
        xcb_window_t next;
        bool nextVanishes;
        std::optional<const char*> failure;
        // The window was the active one before it vanished.
        bool wasActive = false;
    };
    const Case cases[] = {
        {"another window, made active", {{1, 40}, {2, 40}}, false, std::nullopt, 1, false, std::nullopt},
        {"the active window itself gone: another, made active", {{1, 40}, {2, 40}}, false, std::nullopt, 1, false,
            std::nullopt, true},
        {"started again, its window made active", {{2, 40}}, true, std::nullopt, 8, false, std::nullopt},
        {"started again, refused", {{2, 40}}, true, QStringLiteral("/x/Alpha.app cannot be opened: it is gone."), 0,
            false, "it is gone"},
        {"another window, vanished too", {{1, 40}, {2, 40}}, false, std::nullopt, 1, true,
            "closed as it was brought forward"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        opener->abandon();
        running->list.clear();
        active->active.reset();
        launcher->refusal.reset();
        run(alpha, 40);
        windows->windows = row.windows;
        if (row.wasActive) {
            activate(2);
        }
        const auto outcome = open(alpha);
        if (row.quit) {
            running->list.clear();
        }
        launcher->refusal = row.refusal;
        // Gone: the desktop no longer names it when it answers.
        if (row.wasActive) {
            active->active.reset();
        }
        windows->vanish(2);
        active->answerRereads();
        EXPECT_EQ(outcome->told, row.refusal ? 1 : 0);
        if (row.next != 0) {
            if (row.quit) {
                windows->show(row.next, launcher->nextProcess - 1);
            }
            if (row.nextVanishes) {
                windows->vanish(row.next);
            } else {
                activate(row.next);
            }
        }
        EXPECT_EQ(outcome->completions, 1);
        EXPECT_EQ(outcome->error, std::nullopt);
        EXPECT_EQ(outcome->told, 1);
        if (row.failure) {
            ASSERT_TRUE(outcome->failure);
            EXPECT_TRUE(outcome->failure->contains(QString::fromUtf8(*row.failure))) << outcome->failure->toStdString();
        } else {
            EXPECT_TRUE(outcome->toldSuccess());
        }
        EXPECT_TRUE(opener->activatingBundles().empty());
    }
}

// Reading the list takes in what the desktop answered meanwhile: the window
// asked forward may be found gone right as the switch reads whose the active
// window is. The open again goes on from there, and the switch is told once.
TEST_F(BundleOpenerTest, AWindowFoundGoneAsTheListIsReadGivesWayToTheNextOne)
{
    run(alpha, 40);
    windows->windows = {{1, 40}, {2, 40}};
    const auto outcome = open(alpha);
    ASSERT_EQ(windows->broughtForward, std::vector<xcb_window_t>{2});
    running->catchingUp = [&] { windows->vanish(2); };
    // A dialog of its program, which the list tells the application of.
    active->activate(3, 40);
    EXPECT_EQ(windows->broughtForward, (std::vector<xcb_window_t>{2, 1}));
    EXPECT_TRUE(outcome->toldSuccess());
    EXPECT_TRUE(opener->activatingBundles().empty());
}

// Named the active one and then closed, its program gone too, before the
// switch reads the list: the switch reached it, and nothing is opened again.
TEST_F(BundleOpenerTest, AWindowNamedAndThenFoundGoneAsTheListIsReadWasReached)
{
    run(alpha, 40);
    windows->windows = {{2, 40}};
    const auto outcome = open(alpha);
    running->catchingUp = [&] {
        running->list.clear();
        running->lastSeen.clear();
        windows->vanish(2);
    };
    activate(2);
    EXPECT_TRUE(outcome->toldSuccess());
    EXPECT_EQ(windows->broughtForward, std::vector<xcb_window_t>{2});
    EXPECT_TRUE(launcher->launched.empty()) << "started again";
    EXPECT_TRUE(opener->waitingBundles().empty());
    EXPECT_TRUE(opener->activatingBundles().empty());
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
            activate(8);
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
    const auto later = open(beta);
    EXPECT_EQ(windows->broughtForward, std::vector<xcb_window_t>{5});

    windows->show(8, 100);
    EXPECT_EQ(windows->broughtForward, std::vector<xcb_window_t>{5}) << "the late window took the front";
    EXPECT_TRUE(opener->waitingBundles().empty());
    // Left where it is, it was seen all the same.
    EXPECT_TRUE(started->toldSuccess());
    EXPECT_EQ(later->told, 0);

    // Asked for again, it comes forward; the switch to Beta was overtaken
    // with its window asked forward.
    const auto again = open(alpha);
    EXPECT_TRUE(later->toldSuccess());
    EXPECT_EQ(windows->broughtForward, (std::vector<xcb_window_t>{5, 8}));
    EXPECT_EQ(launcher->launched.size(), 1u);
    // Pressed once more before it is active: both turn out as the last does.
    const auto third = open(alpha);
    EXPECT_EQ(again->told + third->told, 0);
    activate(8);
    EXPECT_TRUE(again->toldSuccess());
    EXPECT_TRUE(third->toldSuccess());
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
        activate(9);
        EXPECT_TRUE(outcome->toldSuccess());
    }
}

TEST_F(BundleOpenerTest, AProgramThatShowsNoWindowWithinItsBoundFailsTheSwitch)
{
    struct Case {
        const char* name;
        bool alreadyRuns;
        Milliseconds bound;
        const char* failure;
    };
    const Case cases[] = {
        {"a started program", false, options.launchWindowTimeout,
            "Alpha.app was started but showed no window within 15 seconds."},
        {"a program that runs without a window", true, options.runningWindowTimeout,
            "Alpha.app runs but showed no window within 2 seconds, so nothing was brought forward."},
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

        queue->advance(row.bound - 1ms);
        EXPECT_EQ(opener->waitingBundles(), waiting({"Alpha.app"}));
        EXPECT_EQ(outcome->told, 0);
        queue->advance(1ms);
        EXPECT_TRUE(opener->waitingBundles().empty());
        EXPECT_FALSE(windows->isObserved());
        // Nothing came forward: no success to count.
        EXPECT_EQ(outcome->told, 1);
        ASSERT_TRUE(outcome->failure);
        EXPECT_TRUE(outcome->failure->endsWith(QString::fromUtf8(row.failure))) << outcome->failure->toStdString();
        windows->show(8, process);
        EXPECT_TRUE(windows->broughtForward.empty());
        launcher->end(process);
        EXPECT_EQ(outcome->told, 1);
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

TEST_F(BundleOpenerTest, LosingTheDesktopFailsEverySwitchStillWaitingAndReleasingTheOpenerTellsNothing)
{
    const auto started = open(alpha);
    run(beta, 60);
    open(beta);
    // Alpha's start is still followed, for how it turns out.
    EXPECT_EQ(opener->waitingBundles(), waiting({"Alpha.app", "Beta.app"}));
    run(beta, 61);
    windows->windows = {{5, 61}};
    const auto asked = open(beta);
    EXPECT_EQ(opener->activatingBundles(), waiting({"Beta.app"}));

    opener->abandon();
    EXPECT_TRUE(opener->waitingBundles().empty());
    EXPECT_TRUE(opener->activatingBundles().empty());
    EXPECT_FALSE(windows->isObserved());
    EXPECT_FALSE(active->isObserved());
    EXPECT_TRUE(launcher->exitHandlers.empty());
    for (const auto& outcome : {started, asked}) {
        EXPECT_EQ(outcome->told, 1);
        EXPECT_TRUE(outcome->failure.value_or(QString()).contains(QStringLiteral("no desktop session")));
    }
    launcher->end(100);
    EXPECT_EQ(started->told, 1);

    // Released while a switch waits: whoever waited is going too.
    const auto waitingOnRelease = open(alpha);
    opener.reset();
    EXPECT_EQ(waitingOnRelease->told, 0);
}
