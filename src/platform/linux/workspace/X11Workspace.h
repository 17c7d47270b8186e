#pragma once

#include "foundation/MainQueue.h"
#include "platform/DesktopEntries.h"
#include "platform/RunningApplications.h"
#include "platform/Workspace.h"
#include "platform/linux/workspace/BundleOpener.h"
#include "platform/linux/x11/X11ClientWindowTracker.h"
#include "platform/linux/x11/XConnection.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>

namespace vexlin::platform {

// The workspace of an X11 session with an EWMH window manager.
//
// An application is what the running-application list says (the processes
// of a bundle or a desktop entry: see DisplayRunningApplications, which
// follows the owners of the same windows), and its windows are the ones
// X11ClientWindows says those processes own. Opening is BundleOpener's: a
// running application's most recent window is brought forward, a program
// that does not run is started (see BundleProcessLauncher) and its first
// window is brought forward when it appears; no open waits for a window.
// A switch is settled once _NET_ACTIVE_WINDOW named a window of its
// application after the request, whatever it names later, or when that is
// known not to come.
//
// The frontmost application is the one owning the window _NET_ACTIVE_WINDOW
// names; hiding iconifies every window of the application.
//
// The windows, their owners and the active window are kept current from the
// server's events (X11ClientWindowTracker, shared with the running list):
// bringing a running application forward, the frontmost application and
// hiding read memory and send their requests, without a round trip or a look
// at /proc of their own. Only what memory cannot answer (a terminal that
// hosts a desktop entry's program) is looked for afresh.
class X11Workspace final : public Workspace, public std::enable_shared_from_this<X11Workspace> {
public:
    using Options = BundleOpener::Options;

    // Over the connection's windows as the tracker keeps them. Desktop
    // entries open as these entries have them; without them, none opens.
    static std::shared_ptr<X11Workspace> create(std::shared_ptr<XConnection> connection,
        std::shared_ptr<X11ClientWindowTracker> windows, std::shared_ptr<RunningApplications> runningApplications,
        std::shared_ptr<MainQueue> mainQueue, Options options,
        std::shared_ptr<DesktopEntries> desktopEntries = nullptr);
    static std::shared_ptr<X11Workspace> create(std::shared_ptr<XConnection> connection,
        std::shared_ptr<X11ClientWindowTracker> windows, std::shared_ptr<RunningApplications> runningApplications,
        std::shared_ptr<MainQueue> mainQueue, std::shared_ptr<DesktopEntries> desktopEntries = nullptr)
    {
        return create(std::move(connection), std::move(windows), std::move(runningApplications), std::move(mainQueue),
            Options{}, std::move(desktopEntries));
    }
    // The X11 workspace over the connection, or, without one (no X server
    // could be reached, no tracker), the inert workspace, whose opens report
    // that no desktop session is available.
    static std::shared_ptr<Workspace> createOrInert(std::shared_ptr<XConnection> connection,
        std::shared_ptr<X11ClientWindowTracker> windows, std::shared_ptr<RunningApplications> runningApplications,
        std::shared_ptr<MainQueue> mainQueue, std::shared_ptr<DesktopEntries> desktopEntries = nullptr);

    ~X11Workspace() override;

    X11Workspace(const X11Workspace&) = delete;
    X11Workspace& operator=(const X11Workspace&) = delete;

    void openApplication(const FileUrl& bundleURL, std::shared_ptr<SwitchAttempt> attempt) override;
    std::optional<RunningApplication> frontmostApplication() override;
    bool hideApplication(const RunningApplication& application) override;

    // Bundles whose first window is still waited for.
    std::vector<QString> waitingBundles() const { return opener_->waitingBundles(); }
    // Bundles whose window was asked forward and is not the active one yet.
    std::vector<QString> activatingBundles() const { return opener_->activatingBundles(); }
    // The windows as the workspace knows them.
    X11ClientWindowTracker& windows() { return *windows_; }

private:
    X11Workspace(std::shared_ptr<XConnection> connection, std::shared_ptr<X11ClientWindowTracker> windows,
        std::shared_ptr<RunningApplications> runningApplications, std::shared_ptr<MainQueue> mainQueue, Options options,
        std::shared_ptr<DesktopEntries> desktopEntries);

    std::shared_ptr<XConnection> connection_;
    std::shared_ptr<RunningApplications> runningApplications_;
    std::shared_ptr<X11ClientWindowTracker> windows_;
    std::shared_ptr<BundleOpener> opener_;
    ObservationTokenPtr connectionLoss_;
};

} // namespace vexlin::platform
