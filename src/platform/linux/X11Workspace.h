#pragma once

#include "foundation/MainQueue.h"
#include "platform/RunningApplications.h"
#include "platform/Workspace.h"
#include "platform/linux/BundleProcessLauncher.h"
#include "platform/linux/X11ClientWindows.h"
#include "platform/linux/XConnection.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vexlin::platform {

// The workspace of an X11 session with an EWMH window manager.
//
// Opening an application bundle whose program runs (a process whose
// executable lies in the bundle's Contents/MacOS) brings its most recent
// window (the highest in the window manager's stacking order) to the front:
// mapped again when it was iconified, then made active through
// _NET_ACTIVE_WINDOW. Otherwise the bundle's program is started (see
// BundleProcessLauncher) and its first window is activated as soon as the
// window manager lists it. Windows belong to a process by their _NET_WM_PID.
//
// The completion of an open always comes: with an error when the program
// cannot be started, when it ends before it shows a window, when it shows
// none within the bound (a started program has launchWindowTimeout, one that
// was already running but has no window runningWindowTimeout), or when the
// connection to the X server is lost meanwhile.
//
// The frontmost application is the one owning the window _NET_ACTIVE_WINDOW
// names; hiding iconifies every window of the application.
class X11Workspace final : public Workspace, public std::enable_shared_from_this<X11Workspace> {
public:
    struct Options {
        // Generous: a large application can take seconds before its first
        // window, the more so on a cold start from a slow disk. The switch
        // queue waits for the open, so the bound keeps a program that never
        // shows a window from holding every later switch.
        Milliseconds launchWindowTimeout{15000};
        // A program that runs without a window has most likely none to show
        // (a tray or background program); the short wait covers one that was
        // started by someone else a moment ago.
        Milliseconds runningWindowTimeout{2000};
    };

    static std::shared_ptr<X11Workspace> create(std::shared_ptr<XConnection> connection,
        std::shared_ptr<RunningApplications> runningApplications, std::shared_ptr<MainQueue> mainQueue,
        Options options);
    static std::shared_ptr<X11Workspace> create(std::shared_ptr<XConnection> connection,
        std::shared_ptr<RunningApplications> runningApplications, std::shared_ptr<MainQueue> mainQueue)
    {
        return create(std::move(connection), std::move(runningApplications), std::move(mainQueue), Options{});
    }
    // The X11 workspace over the connection, or, without one (no X server
    // could be reached), the inert workspace, whose opens report that no
    // desktop session is available.
    static std::shared_ptr<Workspace> createOrInert(std::shared_ptr<XConnection> connection,
        std::shared_ptr<RunningApplications> runningApplications, std::shared_ptr<MainQueue> mainQueue);

    // Opens still waiting for a window end with an error, on the main queue.
    ~X11Workspace() override;

    X11Workspace(const X11Workspace&) = delete;
    X11Workspace& operator=(const X11Workspace&) = delete;

    void openApplication(const FileUrl& bundleURL, OpenCompletion completion) override;
    std::optional<RunningApplication> frontmostApplication() override;
    bool hideApplication(const RunningApplication& application) override;

private:
    struct PendingOpen {
        FileUrl bundleURL;
        QString bundlePath;
        // The process started for this open; its windows count even before
        // the running-application list knows it.
        std::optional<int64_t> launchedProcess;
        Milliseconds bound{0};
        OpenCompletion completion;
        DelayedWorkHandle timeout;
        ObservationTokenPtr exitObservation;
    };

    X11Workspace(std::shared_ptr<XConnection> connection, std::shared_ptr<RunningApplications> runningApplications,
        std::shared_ptr<MainQueue> mainQueue, Options options);

    std::vector<RunningApplication> processesOfBundle(const QString& bundlePath);
    bool activateMostRecentWindow(
        const std::set<int64_t>& processes, const std::vector<X11ClientWindows::Client>& clients);
    void waitForWindow(PendingOpen open);
    void checkPendingOpens(xcb_window_t mappedWindow);
    void handleRootEvent(const xcb_generic_event_t& event);
    void handleLaunchedProcessExit(uint64_t id, std::optional<int> status);
    void finish(uint64_t id, std::exception_ptr error);
    void stopWatchingRoot();

    std::shared_ptr<XConnection> connection_;
    std::shared_ptr<RunningApplications> runningApplications_;
    std::shared_ptr<MainQueue> mainQueue_;
    Options options_;
    X11ClientWindows windows_;
    std::shared_ptr<BundleProcessLauncher> launcher_;

    std::map<uint64_t, PendingOpen> pendingOpens_;
    uint64_t nextOpenId_ = 0;
    // Held while an open waits for a window.
    ObservationTokenPtr rootSelection_;
    ObservationTokenPtr rootEvents_;
    ObservationTokenPtr connectionLoss_;
};

} // namespace vexlin::platform
