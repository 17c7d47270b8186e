// How a switch is counted when the desktop does more than it was asked: a
// window of another client takes the focus right after the one switched to
// became active, a panel is in front when the shortcut is pressed, the window
// asked forward closes under the request. Vexlin's own connection carries its
// hot keys, the windows tracker, the running list and the workspace, as the
// program wires them; the switch queue and its adapter count into a log; the
// test's own client drives XTest and plays the other clients.
#include "foundation/ManualMainQueue.h"
#include "input/OptionDigitHotKeyFeatureController.h"
#include "input/OptionDigitHotKeyRegistrar.h"
#include "platform/linux/workspace/DisplayRunningApplications.h"
#include "platform/linux/workspace/X11Workspace.h"
#include "platform/linux/x11/X11HotKeyCenter.h"
#include "support/InputFakes.h"
#include "switching/AppSwitchCommandQueue.h"
#include "switching/WorkspaceAppHider.h"
#include "switching/WorkspaceAppSwitchingAdapter.h"
#include "switching/WorkspaceApplicationOpener.h"
#include "switching/WorkspaceFrontmostApplicationProvider.h"
#include "ui/SystemConfigurationFailurePanel.h"
#include "x11/support/X11KeyboardTest.h"
#include "x11/support/X11Session.h"

#include <QScopeGuard>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>

// Readable failure messages.
static inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

using namespace std::chrono_literals;
using namespace vexlin;
using namespace vexlin::testing;

namespace {

class SwitchOutcomeX11Test : public X11KeyboardTest {
protected:
    void SetUp() override
    {
        X11KeyboardTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        probes = writeProbeBundles(folder.path());
        tracker = platform::X11ClientWindowTracker::create(
            connection, std::make_shared<platform::X11ClientWindows>(connection));
        running = platform::DisplayRunningApplications::create(tracker);
        workspace = platform::X11Workspace::create(connection, tracker, running, mainQueue);
        for (const ProbeBundle& probe : probes) {
            resolver->install(probe.bundleIdentifier, probe.url, probe.name);
            presence->present.insert(probe.url.absoluteString());
        }
        const auto adapter = std::make_shared<WorkspaceAppSwitchingAdapter>(WorkspaceAppSwitchingAdapter::Collaborators{
            .resolver = resolver,
            .catalog = catalog,
            .opener = std::make_shared<WorkspaceApplicationOpener>(workspace),
            .presenceChecker = presence,
        });
        switches = std::make_shared<AppSwitchCommandQueue>(adapter, failures, usage, mainQueue);

        // Alt+4 reaches the first probe.
        mappings->current = SnapshotBuilder().dockEntry(4, NumberMappingEntry::mapped(alphaKey()));
        const auto registrar = OptionDigitHotKeyRegistrar::create({
            std::make_shared<CarbonOptionDigitHotKeyBackend>(x11.hotKeys),
            mappings,
            switches,
            failures,
            std::make_shared<RecordingConfigurationReporter>(),
            std::make_shared<RecordingShortcutAnimation>(),
            makePreferences(),
            std::make_shared<WorkspaceFrontmostApplicationProvider>(workspace),
            std::make_shared<WorkspaceAppHider>(workspace),
        });
        controller = OptionDigitHotKeyFeatureController::create(registrar, makePreferences());
    }

    void TearDown() override
    {
        if (controller) {
            controller->stop();
        }
        if (switches) {
            switches->stop();
        }
        killProcessesOf(probes);
    }

    AppMapping alphaKey() const
    {
        const ProbeBundle& alpha = probes[0];
        return AppMapping{alpha.name, alpha.bundleIdentifier, alpha.url, ApplicationResolution::resolved(alpha.url),
            MappingSource::dock(4)};
    }

    // The workspace knows the window as the probe's, and the probe as its
    // bundle's: a switch to it goes from memory.
    bool workspaceKnows(xcb_window_t window, pid_t process)
    {
        return waitUntil([&] {
            bool listed = false;
            for (const platform::RunningApplication& application : running->runningApplications()) {
                listed = listed || application.processIdentifier == process;
            }
            for (const platform::ClientWindow& client : tracker->clientWindows(XCB_WINDOW_NONE)) {
                if (listed && client.window == window && client.processIdentifier == process) {
                    return true;
                }
            }
            return false;
        });
    }

    // Polled on the test's own client, without the event loop: Vexlin's
    // connection holds what the server tells it meanwhile, unread, as a
    // busy Vexlin would.
    bool pollUntil(const std::function<bool()>& condition)
    {
        const auto bound = std::chrono::steady_clock::now() + 10s;
        bool met = false;
        while (!(met = condition()) && std::chrono::steady_clock::now() < bound) { }
        return met;
    }

    // Runs the event loop and the switch queue until the switch was counted
    // as a success or a failure; the activation's bound passes first when
    // nothing came.
    QStringList countedOnceTheDesktopAnswered()
    {
        const auto counted = [&] {
            mainQueue->runUntilIdle();
            return log.size() >= 2;
        };
        if (!waitUntil(counted, 5s)) {
            mainQueue->advance(platform::X11Workspace::Options().activationTimeout);
        }
        return log;
    }

    std::vector<ProbeBundle> probes;
    std::shared_ptr<ManualMainQueue> mainQueue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<platform::X11ClientWindowTracker> tracker;
    std::shared_ptr<platform::DisplayRunningApplications> running;
    std::shared_ptr<platform::X11Workspace> workspace;
    std::shared_ptr<FakeApplicationResolver> resolver = std::make_shared<FakeApplicationResolver>();
    std::shared_ptr<FakeCatalogRefresher> catalog = std::make_shared<FakeCatalogRefresher>();
    std::shared_ptr<FakePresenceChecker> presence = std::make_shared<FakePresenceChecker>();
    QStringList log;
    std::shared_ptr<RecordingUsage> usage = std::make_shared<RecordingUsage>(&log);
    std::shared_ptr<RecordingFailureHandler> failures = std::make_shared<RecordingFailureHandler>();
    std::shared_ptr<AppSwitchCommandQueue> switches;
    std::shared_ptr<PublishingMappingProvider> mappings = std::make_shared<PublishingMappingProvider>();
    std::shared_ptr<OptionDigitHotKeyFeatureController> controller;
};

const QStringList kSuccess{
    QStringLiteral("shortcut com.example.probe.alpha"), QStringLiteral("success com.example.probe.alpha")};

// The window manager made the probe's window the active one, and another
// client's window took the focus at once: by the time Vexlin reads
// _NET_ACTIVE_WINDOW it names the other window. The switch reached its
// window all the same.
TEST_F(SwitchOutcomeX11Test, AWindowThatTakesTheFocusRightAfterLeavesTheSwitchASuccess)
{
    xcb_window_t alphaWindow = XCB_WINDOW_NONE;
    const auto alpha = startActiveProbe(probes[0], QStringLiteral("alpha.log"), alphaWindow);
    ASSERT_TRUE(alpha);
    xcb_window_t otherWindow = XCB_WINDOW_NONE;
    const auto other = startActiveProbe(probes[1], QStringLiteral("beta.log"), otherWindow);
    ASSERT_TRUE(other);
    ASSERT_TRUE(workspaceKnows(alphaWindow, alpha->pid()));
    settle();

    switches->submit(alphaKey());
    mainQueue->runUntilIdle();
    ASSERT_TRUE(pollUntil([&] { return desktop->activeWindow() == alphaWindow; }));
    desktop->requestActivation(otherWindow);
    ASSERT_TRUE(pollUntil([&] { return desktop->activeWindow() == otherWindow; }));

    EXPECT_EQ(countedOnceTheDesktopAnswered(), kSuccess);
    EXPECT_TRUE(failures->handled.empty());
    EXPECT_TRUE(workspace->activatingBundles().empty());
}

// A panel that took the focus (a Vexlin-style failure panel, kept above other
// windows) is no reason to drop the next shortcut: Alt+4 brings the probe
// forward and counts.
TEST_F(SwitchOutcomeX11Test, TheShortcutPressedWhileAPanelIsInFrontSwitchesAndCounts)
{
    controller->start();
    ASSERT_EQ(controller->health(), OptionDigitHotKeyHealth::ready());
    xcb_window_t alphaWindow = XCB_WINDOW_NONE;
    const auto alpha = startActiveProbe(probes[0], QStringLiteral("alpha.log"), alphaWindow);
    ASSERT_TRUE(alpha);
    ASSERT_TRUE(workspaceKnows(alphaWindow, alpha->pid()));

    SystemConfigurationFailurePanel panel(ConfigurationFailure{QStringLiteral("usageAnalytics.persistence.save"),
        QStringLiteral("Usage Analytics Could Not Be Saved"), QStringLiteral("No space left on device.")});
    panel.show();
    QWindow* const panelWindow = panel.window()->windowHandle();
    ASSERT_NE(panelWindow, nullptr);
    const auto panelId = static_cast<xcb_window_t>(panelWindow->winId());
    if (!waitUntil([&] { return desktop->activeWindow() == panelId; }, 2s)) {
        desktop->requestActivation(panelId);
    }
    ASSERT_TRUE(waitUntil([&] { return desktop->activeWindow() == panelId; }));
    settle();

    desktop->tapWithAlt("4");
    EXPECT_EQ(countedOnceTheDesktopAnswered(), kSuccess);
    // The keyboard focus is there first: the window manager names the window
    // the active one right after.
    EXPECT_TRUE(waitUntil([&] { return desktop->activeWindow() == alphaWindow; }));
    EXPECT_TRUE(failures->handled.empty());
}

// The topmost window of the probe closes after the request reached the
// server and before the window manager took it up (stopped meanwhile, as a
// busy machine may hold it up): the switch goes on to the probe's next
// window, and counts as it turned out.
TEST_F(SwitchOutcomeX11Test, TheTopmostWindowClosingUnderTheRequestGivesWayToTheNextOne)
{
    X11Session* const session = X11Session::ofRun();
    ASSERT_NE(session, nullptr);
    const ProbeBundle& probe = probes[0];
    const auto alpha = ProbeProcess::start(probe, folder.filePath(QStringLiteral("alpha.log")), 2);
    ASSERT_TRUE(alpha);
    xcb_window_t first = XCB_WINDOW_NONE;
    xcb_window_t second = XCB_WINDOW_NONE;
    ASSERT_TRUE(waitUntil([&] {
        first = desktop->findWindow(probe.name);
        second = desktop->findWindow(probe.name + QStringLiteral(" 2"));
        return first != XCB_WINDOW_NONE && second != XCB_WINDOW_NONE && desktop->isViewable(first)
            && desktop->isViewable(second);
    }));
    xcb_window_t otherWindow = XCB_WINDOW_NONE;
    const auto other = startActiveProbe(probes[1], QStringLiteral("beta.log"), otherWindow);
    ASSERT_TRUE(other);
    ASSERT_TRUE(workspaceKnows(first, alpha->pid()) && workspaceKnows(second, alpha->pid()));
    const xcb_window_t upper = desktop->isAbove(second, first) ? second : first;
    const xcb_window_t lower = upper == first ? second : first;
    settle();

    ASSERT_TRUE(session->pauseWindowManager());
    auto resume = qScopeGuard([&] { session->resumeWindowManager(); });
    switches->submit(alphaKey());
    mainQueue->runUntilIdle();
    // The server has taken the request (the window was there), unread by
    // Vexlin; then the window closes.
    xcb_connection_t* vexlin = connection->connection();
    platform::XOwned<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(vexlin, xcb_get_input_focus(vexlin), nullptr));
    xcb_destroy_window(desktop->connection().connection(), upper);
    EXPECT_FALSE(desktop->isViewable(upper));
    // Vexlin hears of it before the window manager does.
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<platform::ClientWindow> windows = tracker->clientWindows(XCB_WINDOW_NONE);
        return std::none_of(windows.begin(), windows.end(),
            [&](const platform::ClientWindow& client) { return client.window == upper; });
    }));
    resume.dismiss();
    session->resumeWindowManager();

    EXPECT_EQ(countedOnceTheDesktopAnswered(), kSuccess);
    EXPECT_TRUE(waitUntil([&] { return desktop->activeWindow() == lower; }));
    EXPECT_TRUE(failures->handled.empty());
}

} // namespace
