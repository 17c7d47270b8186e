// A switch from the press to the desktop's answer, through every piece the
// program puts on its way (the queue, the switching adapter with its retry,
// the workspace opener, the bundle opener) over a desktop of the test's own on
// the virtual clock: each switch counts its shortcut, and then how it turned
// out exactly once, when a window of its application is the active one or when
// it is known to have failed; each failure reaches the failure handler once,
// called lasting or transient as it is.
#include "input/InputTestSupport.h"

#include "foundation/ErrorDescription.h"
#include "foundation/ManualMainQueue.h"
#include "platform/linux/workspace/BundleOpener.h"
#include "support/DesktopFakes.h"
#include "support/MappingStoreFakes.h"
#include "support/SwitchingFakes.h"
#include "switching/AppSwitchCommandQueue.h"
#include "switching/AppSwitchFailureHandler.h"
#include "switching/WorkspaceAppSwitchingAdapter.h"
#include "switching/WorkspaceApplicationOpener.h"

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;
using namespace vexlin;
using namespace vexlin::testing;
using platform::ApplicationOpenError;

namespace {

// The desktop as the program has it: opens go to the bundle opener.
class OpenerWorkspace final : public platform::Workspace {
public:
    // Holds the bundle opener that every open is handed to.
    explicit OpenerWorkspace(std::shared_ptr<platform::BundleOpener> opener)
        : opener_(std::move(opener))
    {
    }

    // Passes the attempt through with the URL, so the bundle opener itself settles how the switch
    // turns out.
    void openApplication(const FileUrl& bundleURL, std::shared_ptr<SwitchAttempt> attempt) override
    {
        opener_->open(bundleURL, attempt);
    }
    // Fixed answers: no frontmost application is known, and hiding always reports false.
    std::optional<platform::RunningApplication> frontmostApplication() override { return std::nullopt; }
    bool hideApplication(const platform::RunningApplication&) override { return false; }

private:
    std::shared_ptr<platform::BundleOpener> opener_;
};

// The root is not on disk, so the paths quoted in the expected failure messages match these URLs
// word for word.
FileUrl bundle(const char* name)
{
    // A folder that does not exist: its path is its own canonical form.
    return FileUrl::fromPath(QStringLiteral("/nonexistent-applications/") + QLatin1String(name), true);
}

// Every piece of a switch, and one log of what it counted and handed on:
// "shortcut <id>", "success <id>", "failure <id>", then "lasting: <why>" or
// "transient: <why>" from the failure handler.
struct SwitchChain {
    // The body wires the pieces in the order they need each other. The bundle opener comes before
    // the adapter, because the workspace wraps it. The handler comes before the queue, because the
    // queue takes it.
    SwitchChain()
    {
        // The launcher and the opener share one running-application fake.
        launcher->running = running;
        // The opener's timed waits go on the manual main queue, so time passes only when a case
        // calls advance.
        opener = platform::BundleOpener::create(windows, active, running, launcher, mainQueue, {});
        // The adapter reaches the bundle opener through the workspace opener and OpenerWorkspace.
        // The catalog fake counts refreshes, which the refused-retry case checks.
        adapter = std::make_shared<WorkspaceAppSwitchingAdapter>(WorkspaceAppSwitchingAdapter::Collaborators{
            .resolver = resolver,
            .catalog = catalog,
            .opener = std::make_shared<WorkspaceApplicationOpener>(std::make_shared<OpenerWorkspace>(opener)),
            .presenceChecker = presence,
        });
        // Both failure kinds are appended to the log with their description, so a case checks the
        // kind and the text together. The reporter records what would go on screen.
        handler = std::make_shared<AppSwitchFailureHandler>(
            reporter,
            [this](const std::exception_ptr& error) {
                log.append(QStringLiteral("transient: ") + errorDescription(error));
            },
            [this](const std::exception_ptr& error) {
                log.append(QStringLiteral("lasting: ") + errorDescription(error));
            });
        // The usage recorder writes into the same log, so counted outcomes and the handler's lines
        // interleave in the order they happen.
        queue = std::make_shared<AppSwitchCommandQueue>(adapter, handler, usage, mainQueue);
        // Each id is installed with its URL and marked present, so resolving and presence checks
        // pass. The only failures left then come from the desktop.
        for (const auto& [id, url] :
            {std::pair{QStringLiteral("alpha"), alpha}, std::pair{QStringLiteral("beta"), beta}}) {
            resolver->install(id, url, id);
            presence->present.insert(url.absoluteString());
        }
    }

    // Drains the main queue after submitting, so the switch has reached the desktop before a case
    // answers.
    void press(const AppMapping& mapping)
    {
        queue->submit(mapping);
        mainQueue->runUntilIdle();
    }

    // Adds the application both to the running list and to the last-seen list under the given
    // process id. Windows are paired with that id, as in {2, 40}: window 2 of process 40.
    void run(const FileUrl& url, int64_t process)
    {
        const platform::RunningApplication application{process, url, QStringLiteral("com.example.x"), false};
        running->list.push_back(application);
        running->lastSeen.push_back(application);
    }

    // The window manager makes the window the active one.
    void activate(xcb_window_t window) { active->activate(window, windows->processOf(window)); }

    const FileUrl alpha = bundle("Alpha.app");
    const FileUrl beta = bundle("Beta.app");
    // Letter A maps to Alpha, already resolved to its bundle, so pressing it skips any lookup.
    const AppMapping alphaKey = letterMapping(
        QLatin1Char('A'), QStringLiteral("alpha"), QStringLiteral("Alpha"), ApplicationResolution::resolved(alpha));
    const AppMapping betaKey = letterMapping(
        QLatin1Char('B'), QStringLiteral("beta"), QStringLiteral("Beta"), ApplicationResolution::resolved(beta));

    QStringList log;
    std::shared_ptr<ManualMainQueue> mainQueue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<FakeWindows> windows = std::make_shared<FakeWindows>();
    std::shared_ptr<FakeActiveWindow> active = std::make_shared<FakeActiveWindow>();
    std::shared_ptr<FakeRunning> running = std::make_shared<FakeRunning>();
    std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
    std::shared_ptr<platform::BundleOpener> opener;
    std::shared_ptr<FakeApplicationResolver> resolver = std::make_shared<FakeApplicationResolver>();
    std::shared_ptr<FakeCatalogRefresher> catalog = std::make_shared<FakeCatalogRefresher>();
    std::shared_ptr<FakePresenceChecker> presence = std::make_shared<FakePresenceChecker>();
    std::shared_ptr<WorkspaceAppSwitchingAdapter> adapter;
    std::shared_ptr<RecordingConfigurationReporter> reporter = std::make_shared<RecordingConfigurationReporter>();
    std::shared_ptr<AppSwitchFailureHandler> handler;
    // Usage writes into log through this pointer.
    std::shared_ptr<RecordingUsage> usage = std::make_shared<RecordingUsage>(&log);
    std::shared_ptr<AppSwitchCommandQueue> queue;
};

} // namespace

TEST(SwitchOutcome, EachSwitchCountsHowTheDesktopAnsweredItOnce)
{
    const QString shortcut = QStringLiteral("shortcut alpha");
    const QString success = QStringLiteral("success alpha");
    const QString failure = QStringLiteral("failure alpha");
    // One way the desktop can answer a press of A.
    struct Case {
        const char* name;
        // The desktop before the press.
        std::function<void(SwitchChain&)> before;
        // What the desktop does after it; it may look at the log meanwhile.
        std::function<void(SwitchChain&)> answer;
        // The whole log expected once the switch has settled.
        QStringList counted;
        // How many starts the launcher is expected to record.
        size_t starts;
    };
    const Case cases[] = {
        {"its window is made the active one",
            [](SwitchChain& c) {
                // Alpha runs as process 40 with window 2, so the open brings that window forward
                // instead of starting anything.
                c.run(c.alpha, 40);
                c.windows->windows = {{2, 40}};
            },
            [&](SwitchChain& c) {
                EXPECT_EQ(c.windows->broughtForward, std::vector<xcb_window_t>{2});
                // The shortcut is counted at the press, but success waits for the window manager
                // to make the window active.
                EXPECT_EQ(c.log, QStringList{shortcut}) << "counted before X answered";
                c.activate(2);
            },
            {shortcut, success}, 0},
        {"the window manager never makes it active",
            [](SwitchChain& c) {
                c.run(c.alpha, 40);
                c.windows->windows = {{2, 40}};
            },
            [&](SwitchChain& c) {
                // At 2999 ms nothing more is counted. One more millisecond reaches 3000 ms, the 3
                // seconds in the message, and the transient failure arrives.
                c.mainQueue->advance(2999ms);
                EXPECT_EQ(c.log, QStringList{shortcut});
                c.mainQueue->advance(1ms);
            },
            {shortcut, failure,
                QStringLiteral("transient: The window manager did not make the window of "
                               "/nonexistent-applications/Alpha.app the active one within 3 seconds.")},
            0},
        {"started, its first window made active", [](SwitchChain&) {},
            [&](SwitchChain& c) {
                // The started process is 100, so its window 8 belongs to it.
                c.windows->show(8, 100);
                EXPECT_EQ(c.log, QStringList{shortcut});
                c.activate(8);
            },
            {shortcut, success}, 1},
        {"started, it quits before a window", [](SwitchChain&) {}, [](SwitchChain& c) { c.launcher->end(100); },
            {shortcut, failure,
                QStringLiteral("transient: /nonexistent-applications/Alpha.app quit before showing a window.")},
            1},
        {"its start fails, and the retry's too",
            [](SwitchChain& c) {
                // Both the first start and the retry are refused. A refused start is not counted
                // in launched, hence 0 starts.
                c.launcher->refusal = QStringLiteral(
                    "/nonexistent-applications/Alpha.app cannot be opened: its program is not an executable file.");
                c.launcher->persistence = ApplicationOpenError::Persistence::lasting;
            },
            [](SwitchChain& c) { EXPECT_EQ(c.catalog->refreshes, 1); },
            {shortcut, failure,
                QStringLiteral("lasting: /nonexistent-applications/Alpha.app cannot be opened: its program is not an "
                               "executable file.")},
            0},
        {"its window vanished; the open again reached its other window",
            [](SwitchChain& c) {
                c.run(c.alpha, 40);
                // Two windows: when window 2 vanishes, opening again brings window 1 forward, so
                // broughtForward becomes {2, 1}.
                c.windows->windows = {{1, 40}, {2, 40}};
            },
            [&](SwitchChain& c) {
                c.windows->vanish(2);
                EXPECT_EQ(c.windows->broughtForward, (std::vector<xcb_window_t>{2, 1}));
                EXPECT_EQ(c.log, QStringList{shortcut});
                c.activate(1);
            },
            {shortcut, success}, 0},
        {"its window vanished; the open again started it, and its window became active",
            [](SwitchChain& c) {
                c.run(c.alpha, 40);
                c.windows->windows = {{2, 40}};
            },
            [&](SwitchChain& c) {
                // With the running list emptied before the window vanishes, the open again has
                // nothing to bring forward and starts Alpha, hence 1 start.
                c.running->list.clear();
                c.windows->vanish(2);
                EXPECT_EQ(c.log, QStringList{shortcut});
                c.windows->show(8, 100);
                c.activate(8);
            },
            {shortcut, success}, 1},
        {"its window vanished; the open again could not start it",
            [](SwitchChain& c) {
                c.run(c.alpha, 40);
                c.windows->windows = {{2, 40}};
            },
            [](SwitchChain& c) {
                c.running->list.clear();
                // Persistence is left unset here, and the expected line calls this refusal
                // transient.
                c.launcher->refusal = QStringLiteral(
                    "/nonexistent-applications/Alpha.app/Contents/MacOS/Alpha could not be started: Resource "
                    "temporarily unavailable.");
                c.windows->vanish(2);
            },
            {shortcut, failure,
                QStringLiteral("transient: /nonexistent-applications/Alpha.app/Contents/MacOS/Alpha could not be "
                               "started: Resource temporarily unavailable.")},
            0},
        {"a later switch overtakes it",
            [](SwitchChain& c) {
                // Alpha is process 40 with window 2, Beta process 60 with window 5. Pressing B
                // while Alpha waits leaves Alpha's outcome uncounted, and only Beta's is logged.
                c.run(c.alpha, 40);
                c.run(c.beta, 60);
                c.windows->windows = {{2, 40}, {5, 60}};
            },
            [&](SwitchChain& c) {
                EXPECT_EQ(c.log, QStringList{shortcut});
                c.press(c.betaKey);
                c.activate(5);
            },
            {shortcut, success, QStringLiteral("shortcut beta"), QStringLiteral("success beta")}, 0},
        {"it runs without ever showing a window", [](SwitchChain& c) { c.run(c.alpha, 40); },
            [&](SwitchChain& c) {
                // Alpha runs with no window at all: 1999 ms count nothing, and at 2000 ms the
                // lasting failure arrives.
                c.mainQueue->advance(1999ms);
                EXPECT_EQ(c.log, QStringList{shortcut});
                c.mainQueue->advance(1ms);
                // What shows later is no part of it.
                c.windows->show(9, 40);
                c.activate(9);
            },
            {shortcut, failure,
                QStringLiteral("lasting: /nonexistent-applications/Alpha.app runs but showed no window within 2 "
                               "seconds, so nothing was brought forward.")},
            0},
    };
    // A fresh chain for each row, so no fake, timer or log entry carries over.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        SwitchChain chain;
        row.before(chain);
        chain.press(chain.alphaKey);
        row.answer(chain);
        // Drains whatever the answer set going before the log is compared.
        chain.mainQueue->runUntilIdle();
        EXPECT_EQ(chain.log, row.counted);
        EXPECT_EQ(chain.launcher->launched.size(), row.starts);
        // Both failure kinds here go to the handler's callbacks, and none is reported for the
        // screen.
        EXPECT_TRUE(chain.reporter->failures.empty()) << "nothing on screen";
        // Neither of the opener's lists still holds a bundle once the switch is settled.
        EXPECT_TRUE(chain.opener->waitingBundles().empty());
        EXPECT_TRUE(chain.opener->activatingBundles().empty());
        // Nothing more is told, however long one waits.
        chain.mainQueue->advance(60s);
        EXPECT_EQ(chain.log, row.counted);
    }
}
