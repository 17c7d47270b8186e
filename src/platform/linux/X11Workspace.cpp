/*
 * Opens, finds and hides applications on X11 by matching the _NET_WM_PID of managed windows
 * against the processes whose bundle path equals the open's path. An open that finds no window at
 * once becomes a PendingOpen under an id that only grows. Its timeout, its exit observation, the
 * root-window events and the connection-loss observation reach it only through that id and a weak
 * pointer, so late callbacks for a finished open or a destroyed workspace do nothing. Outside the
 * destructor, finish is the only place a pending open is removed and completed, and the root
 * watches end once none remain.
 */
#include "platform/linux/X11Workspace.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"

#include <QFileInfo>

#include <algorithm>
#include <set>

#include <sys/wait.h>

namespace vexlin::platform {

namespace {

// The bundle's own path with symbolic links resolved, as the executable
// links in /proc name it.
QString canonicalBundlePath(const FileUrl& bundleURL)
{
    const QString path = bundleURL.standardized().path();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // QFileInfo gives an empty canonical path for a path that does not exist, so a missing bundle
    // falls back to its standardized path.
    return canonical.isEmpty() ? path : canonical;
}

int wholeSeconds(Milliseconds bound)
{
    // Rounds up: 1500 ms reads as 2 seconds, 2000 ms as 2, and 1 ms as 1.
    return static_cast<int>((bound.count() + 999) / 1000);
}

QString exitText(std::optional<int> status)
{
    if (!status) {
        return QStringLiteral("unknown status");
    }
    // A process killed by a signal reports the signal number; any other status is read as an exit
    // code, so exit(3) reads "status 3".
    if (WIFSIGNALED(*status)) {
        return QStringLiteral("signal %1").arg(WTERMSIG(*status));
    }
    return QStringLiteral("status %1").arg(WEXITSTATUS(*status));
}

} // namespace

std::shared_ptr<X11Workspace> X11Workspace::create(std::shared_ptr<XConnection> connection,
    std::shared_ptr<RunningApplications> runningApplications, std::shared_ptr<MainQueue> mainQueue, Options options)
{
    // Built with new because the constructor is private, which make_shared cannot reach.
    return std::shared_ptr<X11Workspace>(
        new X11Workspace(std::move(connection), std::move(runningApplications), std::move(mainQueue), options));
}

std::shared_ptr<Workspace> X11Workspace::createOrInert(std::shared_ptr<XConnection> connection,
    std::shared_ptr<RunningApplications> runningApplications, std::shared_ptr<MainQueue> mainQueue)
{
    // A null or already lost connection yields the inert workspace, so callers never hold an X11
    // workspace without a live connection.
    if (!connection || connection->isLost()) {
        return std::make_shared<InertWorkspace>();
    }
    return create(std::move(connection), std::move(runningApplications), std::move(mainQueue));
}

X11Workspace::X11Workspace(std::shared_ptr<XConnection> connection,
    std::shared_ptr<RunningApplications> runningApplications, std::shared_ptr<MainQueue> mainQueue, Options options)
    : connection_(std::move(connection))
    , runningApplications_(std::move(runningApplications))
    , mainQueue_(std::move(mainQueue))
    , options_(options)
    , windows_(connection_)
    , launcher_(BundleProcessLauncher::create(mainQueue_))
{
}

X11Workspace::~X11Workspace()
{
    stopWatchingRoot();
    // Each open still waiting gets the no-desktop-session error, posted to the main queue.
    for (auto& [id, open] : pendingOpens_) {
        if (open.timeout) {
            open.timeout->cancel();
        }
        // Told later, never from inside this destructor.
        mainQueue_->post([completion = std::move(open.completion), url = open.bundleURL] {
            completion(std::make_exception_ptr(ApplicationOpenError::noDesktopSession(url)));
        });
    }
}

std::vector<RunningApplication> X11Workspace::processesOfBundle(const QString& bundlePath)
{
    std::vector<RunningApplication> processes = runningApplications_->runningApplications();
    std::erase_if(processes, [&](const RunningApplication& application) {
        // Paths are compared as plain strings, so a path that differs only by a link or a trailing
        // slash does not match.
        return application.isTerminated || application.bundleURL.path() != bundlePath;
    });
    return processes;
}

void X11Workspace::openApplication(const FileUrl& bundleURL, OpenCompletion completion)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (connection_->isLost()) {
        // Answered at once, with no pending entry and no timeout.
        completion(std::make_exception_ptr(ApplicationOpenError::noDesktopSession(bundleURL)));
        return;
    }
    PendingOpen open;
    open.bundleURL = bundleURL;
    open.bundlePath = canonicalBundlePath(bundleURL);
    open.completion = std::move(completion);
    const std::vector<RunningApplication> running = processesOfBundle(open.bundlePath);
    if (!running.empty()) {
        std::set<int64_t> processes;
        for (const RunningApplication& application : running) {
            processes.insert(application.processIdentifier);
        }
        // Only windows the window manager lists count here; a window that is mapped but not yet
        // listed is found later by checkPendingOpens.
        if (activateMostRecentWindow(processes, windows_.describe(windows_.managedWindows()))) {
            open.completion(nullptr);
            return;
        }
        open.bound = options_.runningWindowTimeout;
    } else {
        try {
            // The ApplicationOpenError that launch throws reaches the completion unchanged through
            // current_exception.
            open.launchedProcess = launcher_->launch(bundleURL);
        } catch (const ApplicationOpenError& error) {
            qCWarning(lcAppSwitching) << "Cannot start" << bundleURL.path() << ":" << error.description();
            open.completion(std::current_exception());
            return;
        }
        // A program that was not running gets the longer launch bound; the running branch above
        // gets the shorter one.
        open.bound = options_.launchWindowTimeout;
    }
    waitForWindow(std::move(open));
}

bool X11Workspace::activateMostRecentWindow(
    const std::set<int64_t>& processes, const std::vector<X11ClientWindows::Client>& clients)
{
    // The highest in the stack is the one the user saw last.
    for (auto client = clients.rbegin(); client != clients.rend(); ++client) {
        // A window counts only when it is an application window and its process id is known and
        // among the given processes.
        if (client->isApplicationWindow && client->processIdentifier
            && processes.count(*client->processIdentifier) != 0) {
            windows_.activate(client->window, client->isIconic);
            return true;
        }
    }
    return false;
}

void X11Workspace::waitForWindow(PendingOpen open)
{
    // Because ids are never reused, a late callback for a finished open can never find another
    // open under its id.
    const uint64_t id = nextOpenId_++;
    const std::weak_ptr<X11Workspace> weak = weak_from_this();
    open.timeout = mainQueue_->postAfter(open.bound, [weak, id] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        const auto found = self->pendingOpens_.find(id);
        if (found == self->pendingOpens_.end()) {
            return;
        }
        const PendingOpen& timedOut = found->second;
        const QString bundle = timedOut.bundleURL.path();
        const int seconds = wholeSeconds(timedOut.bound);
        //: %1 is the file path of an application bundle, %2 a number of seconds.
        //% "%1 started but showed no window within %2 seconds."
        QString description = qtTrId("diagnostic.workspace.no-window").arg(bundle).arg(seconds);
        // An open without a launched process, either already running or one whose process handed
        // over and ended, gets the "is running" wording.
        if (!timedOut.launchedProcess) {
            //: %1 is the file path of an application bundle, %2 a number of seconds.
            //% "%1 is running but showed no window within %2 seconds."
            description = qtTrId("diagnostic.workspace.no-window-running").arg(bundle).arg(seconds);
        }
        self->finish(id, std::make_exception_ptr(ApplicationOpenError(description)));
    });
    if (open.launchedProcess) {
        // Lets an early exit end the open before the timeout does.
        open.exitObservation = launcher_->observeExit(*open.launchedProcess, [weak, id](std::optional<int> status) {
            if (const auto self = weak.lock()) {
                self->handleLaunchedProcessExit(id, status);
            }
        });
    }
    // Stored before the root watch and the check below, because both look the open up in
    // pendingOpens_.
    pendingOpens_.emplace(id, std::move(open));

    // Root watching starts with the first pending open and serves every later one; finish ends it
    // when the map empties.
    if (!rootEvents_) {
        // The window manager announces a newly managed window by changing
        // its client lists; without a window manager, the window's MapNotify
        // is all there is.
        rootSelection_ = connection_->selectEvents(
            connection_->rootWindow(), XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
        rootEvents_ = connection_->observeWindowEvents(connection_->rootWindow(), [weak](const auto& event) {
            if (const auto self = weak.lock()) {
                self->handleRootEvent(event);
            }
        });
        connectionLoss_ = connection_->observeConnectionLoss([weak] {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            // Ids are collected first because finish erases from pendingOpens_ during the loop,
            // and a completion may add opens, so each id is looked up again before it is finished.
            std::vector<uint64_t> ids;
            for (const auto& [pendingId, pending] : self->pendingOpens_) {
                ids.push_back(pendingId);
            }
            for (const uint64_t pendingId : ids) {
                const auto found = self->pendingOpens_.find(pendingId);
                if (found != self->pendingOpens_.end()) {
                    self->finish(pendingId,
                        std::make_exception_ptr(ApplicationOpenError::noDesktopSession(found->second.bundleURL)));
                }
            }
        });
    }
    // The window may be there already: an application that runs, or one
    // that was quicker than this.
    checkPendingOpens(XCB_WINDOW_NONE);
}

void X11Workspace::handleRootEvent(const xcb_generic_event_t& event)
{
    // The top bit marks an event sent by another client; masking it off handles such events like
    // ones from the server.
    switch (event.response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        // Window managers update the two lists one after the other.
        const xcb_atom_t changed = reinterpret_cast<const xcb_property_notify_event_t&>(event).atom;
        const auto lists = connection_->atoms({"_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING"});
        if (changed == lists[0] || changed == lists[1]) {
            checkPendingOpens(XCB_WINDOW_NONE);
        }
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto& map = reinterpret_cast<const xcb_map_notify_event_t&>(event);
        // Menus, tooltips and splash screens that bypass the window manager
        // are not what the user asked for.
        if (!map.override_redirect) {
            // Non-override-redirect maps still go through the same check, so a window only counts
            // when it passes the process match.
            checkPendingOpens(map.window);
        }
        break;
    }
    default:
        break;
    }
}

void X11Workspace::checkPendingOpens(xcb_window_t mappedWindow)
{
    if (pendingOpens_.empty() || connection_->isLost()) {
        return;
    }
    std::vector<xcb_window_t> candidates = windows_.managedWindows();
    // The mapped window is added only when the window manager does not list it, for example when
    // no window manager runs.
    if (mappedWindow != XCB_WINDOW_NONE
        && std::find(candidates.begin(), candidates.end(), mappedWindow) == candidates.end()) {
        candidates.push_back(mappedWindow);
    }
    const std::vector<X11ClientWindows::Client> clients = windows_.describe(candidates);
    const std::vector<RunningApplication> running = runningApplications_->runningApplications();

    // Finished after the loop, because finish erases entries from the map being iterated.
    std::vector<uint64_t> activated;
    for (const auto& [id, open] : pendingOpens_) {
        std::set<int64_t> processes;
        if (open.launchedProcess) {
            processes.insert(*open.launchedProcess);
        }
        for (const RunningApplication& application : running) {
            if (!application.isTerminated && application.bundleURL.path() == open.bundlePath) {
                processes.insert(application.processIdentifier);
            }
        }
        // Two opens of one bundle can match the same window; both then activate it and both finish
        // successfully.
        if (activateMostRecentWindow(processes, clients)) {
            activated.push_back(id);
        }
    }
    for (const uint64_t id : activated) {
        finish(id, nullptr);
    }
}

void X11Workspace::handleLaunchedProcessExit(uint64_t id, std::optional<int> status)
{
    const auto found = pendingOpens_.find(id);
    if (found == pendingOpens_.end()) {
        return;
    }
    PendingOpen& open = found->second;
    qCWarning(lcAppSwitching) << "Process" << open.launchedProcess.value_or(0) << "of" << open.bundlePath
                              << "ended before it showed a window, with" << exitText(status);
    // A program may hand over to another process of its bundle and end.
    if (!processesOfBundle(open.bundlePath).empty()) {
        // The open keeps waiting on the bundle's other processes until a window appears or the
        // original timeout fires.
        open.launchedProcess.reset();
        return;
    }
    //: %1 is the file path of an application bundle.
    //% "%1 quit before showing a window."
    finish(id,
        std::make_exception_ptr(
            ApplicationOpenError(qtTrId("diagnostic.workspace.quit-early").arg(open.bundleURL.path()))));
}

void X11Workspace::finish(uint64_t id, std::exception_ptr error)
{
    const auto found = pendingOpens_.find(id);
    if (found == pendingOpens_.end()) {
        return;
    }
    // Moved out and erased before the completion runs, so a completion that opens again sees a
    // consistent map and cannot finish this id twice.
    PendingOpen open = std::move(found->second);
    pendingOpens_.erase(found);
    if (open.timeout) {
        open.timeout->cancel();
    }
    endObservation(open.exitObservation);
    if (pendingOpens_.empty()) {
        // The next waitForWindow selects the root events again.
        stopWatchingRoot();
    }
    open.completion(std::move(error));
}

void X11Workspace::stopWatchingRoot()
{
    endObservation(rootEvents_);
    endObservation(rootSelection_);
    endObservation(connectionLoss_);
}

std::optional<RunningApplication> X11Workspace::frontmostApplication()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (connection_->isLost()) {
        return std::nullopt;
    }
    const xcb_window_t active = windows_.activeWindow();
    if (active == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    // A window without a known process id gives no frontmost application.
    const std::optional<int64_t> process = windows_.describe({active}).front().processIdentifier;
    if (!process) {
        return std::nullopt;
    }
    for (RunningApplication& application : runningApplications_->runningApplications()) {
        // Terminated entries that share the process id are skipped.
        if (application.processIdentifier == *process && !application.isTerminated) {
            return std::move(application);
        }
    }
    return std::nullopt;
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
    for (const RunningApplication& process : processesOfBundle(application.bundleURL.path())) {
        processes.insert(process.processIdentifier);
    }
    // True means at least one iconify was requested, not that the window manager carried it out.
    int requested = 0;
    for (const X11ClientWindows::Client& client : windows_.describe(windows_.managedWindows())) {
        // Windows that are already iconic are skipped, so hiding an application that has nothing
        // visible returns false.
        if (client.isApplicationWindow && !client.isIconic && client.processIdentifier
            && processes.count(*client.processIdentifier) != 0) {
            windows_.iconify(client.window);
            ++requested;
        }
    }
    return requested > 0;
}

} // namespace vexlin::platform
