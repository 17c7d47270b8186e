/*
 * Carries out the workspace operations over an X connection and a client-window tracker. Opening
 * is handed to a BundleOpener, while the frontmost application and hiding read the tracker's
 * windows and the running-application list. Each operation first checks whether the connection is
 * lost, and if so answers with nothing, false or a no-desktop-session error without touching the
 * server. A later loss calls the opener's abandon() through a callback that is registered in
 * create() and ended in the destructor.
 */
#include "platform/linux/workspace/X11Workspace.h"

#include "foundation/MainThread.h"
#include "platform/linux/workspace/BundleProcessLauncher.h"

namespace vexlin::platform {

std::shared_ptr<X11Workspace> X11Workspace::create(std::shared_ptr<XConnection> connection,
    std::shared_ptr<X11ClientWindowTracker> windows, std::shared_ptr<RunningApplications> runningApplications,
    std::shared_ptr<MainQueue> mainQueue, Options options, std::shared_ptr<DesktopEntries> desktopEntries)
{
    // The constructor is private, so make_shared cannot reach it. The loss observation is set up
    // only after the shared pointer exists, because it needs a weak pointer to the workspace.
    auto workspace = std::shared_ptr<X11Workspace>(new X11Workspace(std::move(connection), std::move(windows),
        std::move(runningApplications), std::move(mainQueue), options, std::move(desktopEntries)));
    // A weak pointer keeps the callback from holding the workspace alive. Once the workspace is
    // destroyed, the lock fails and the callback does nothing.
    workspace->connectionLoss_
        = workspace->connection_->observeConnectionLoss([weak = std::weak_ptr<X11Workspace>(workspace)] {
              // Nothing can show a window any more.
              if (const auto self = weak.lock()) {
                  self->opener_->abandon();
              }
          });
    return workspace;
}

std::shared_ptr<Workspace> X11Workspace::createOrInert(std::shared_ptr<XConnection> connection,
    std::shared_ptr<X11ClientWindowTracker> windows, std::shared_ptr<RunningApplications> runningApplications,
    std::shared_ptr<MainQueue> mainQueue, std::shared_ptr<DesktopEntries> desktopEntries)
{
    // A lost connection or a missing tracker gives the inert workspace instead of one that would
    // fail on every call.
    if (!connection || connection->isLost() || !windows) {
        return std::make_shared<InertWorkspace>();
    }
    return create(std::move(connection), std::move(windows), std::move(runningApplications), std::move(mainQueue),
        std::move(desktopEntries));
}

X11Workspace::X11Workspace(std::shared_ptr<XConnection> connection, std::shared_ptr<X11ClientWindowTracker> windows,
    std::shared_ptr<RunningApplications> runningApplications, std::shared_ptr<MainQueue> mainQueue, Options options,
    std::shared_ptr<DesktopEntries> desktopEntries)
    : connection_(std::move(connection))
    , runningApplications_(std::move(runningApplications))
    , windows_(std::move(windows))
    , opener_(BundleOpener::create(windows_, windows_, runningApplications_,
          BundleProcessLauncher::create(mainQueue, std::move(desktopEntries)), std::move(mainQueue), options))
{
}

X11Workspace::~X11Workspace()
{
    // Ends the loss observation so its callback is tied to this workspace's lifetime.
    endObservation(connectionLoss_);
}

void X11Workspace::openApplication(const FileUrl& bundleURL, std::shared_ptr<SwitchAttempt> attempt)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (connection_->isLost()) {
        attempt->requested(std::make_exception_ptr(ApplicationOpenError::noDesktopSession(bundleURL)));
        return;
    }
    opener_->open(bundleURL, attempt);
}

std::optional<RunningApplication> X11Workspace::frontmostApplication()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (connection_->isLost()) {
        return std::nullopt;
    }
    const std::optional<ClientWindow> active = windows_->activeWindow();
    // A window whose owner process is unknown cannot be matched to an application.
    if (!active || !active->processIdentifier) {
        return std::nullopt;
    }
    std::optional<RunningApplication> application
        = runningApplications_->applicationOfProcess(*active->processIdentifier);
    // An application the list reports as terminated is not frontmost, even while its window is
    // still the active one.
    if (application && application->isTerminated) {
        return std::nullopt;
    }
    return application;
}

bool X11Workspace::hideApplication(const RunningApplication& application)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (connection_->isLost()) {
        return false;
    }
    // Every process of the bundle: an application may show windows from
    // helper processes of its own.
    std::set<int64_t> processes{application.processIdentifier};
    for (const RunningApplication& running : runningApplications_->lastSeenApplications()) {
        if (!running.isTerminated && running.bundleURL.path() == application.bundleURL.path()) {
            processes.insert(running.processIdentifier);
        }
    }
    int requested = 0;
    for (const ClientWindow& client : windows_->clientWindows(XCB_WINDOW_NONE)) {
        // Only windows that are not already iconified count. The result says whether any iconify
        // request was sent, not whether the window manager obeyed it.
        if (client.isApplicationWindow && !client.isIconic && client.processIdentifier
            && processes.count(*client.processIdentifier) != 0) {
            windows_->iconify(client.window);
            ++requested;
        }
    }
    return requested > 0;
}

} // namespace vexlin::platform
