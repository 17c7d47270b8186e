#include "platform/linux/BundleOpener.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"

#include <QFileInfo>

#include <sys/wait.h>

namespace vexlin::platform {

namespace {

QString exitText(std::optional<int> status)
{
    if (!status) {
        return QStringLiteral("unknown status");
    }
    if (WIFSIGNALED(*status)) {
        return QStringLiteral("signal %1").arg(WTERMSIG(*status));
    }
    return QStringLiteral("status %1").arg(WEXITSTATUS(*status));
}

} // namespace

std::shared_ptr<BundleOpener> BundleOpener::create(std::shared_ptr<ClientWindowDirectory> windows,
    std::shared_ptr<RunningApplications> runningApplications, std::shared_ptr<ProgramLaunching> launcher,
    std::shared_ptr<MainQueue> mainQueue, Options options)
{
    return std::shared_ptr<BundleOpener>(new BundleOpener(
        std::move(windows), std::move(runningApplications), std::move(launcher), std::move(mainQueue), options));
}

BundleOpener::BundleOpener(std::shared_ptr<ClientWindowDirectory> windows,
    std::shared_ptr<RunningApplications> runningApplications, std::shared_ptr<ProgramLaunching> launcher,
    std::shared_ptr<MainQueue> mainQueue, Options options)
    : windows_(std::move(windows))
    , runningApplications_(std::move(runningApplications))
    , launcher_(std::move(launcher))
    , mainQueue_(std::move(mainQueue))
    , options_(options)
{
}

BundleOpener::~BundleOpener()
{
    abandon();
}

QString BundleOpener::canonicalBundlePath(const FileUrl& bundleURL)
{
    const QString path = bundleURL.standardized().path();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

std::set<int64_t> BundleOpener::processesOfBundle(
    const QString& bundlePath, const std::vector<RunningApplication>& running)
{
    std::set<int64_t> processes;
    for (const RunningApplication& application : running) {
        if (!application.isTerminated && application.bundleURL.path() == bundlePath) {
            processes.insert(application.processIdentifier);
        }
    }
    for (const auto& [process, started] : started_) {
        if (started.bundlePath == bundlePath) {
            processes.insert(process);
        }
    }
    return processes;
}

std::optional<ClientWindow> BundleOpener::mostRecentWindow(
    const std::set<int64_t>& processes, const std::vector<ClientWindow>& windows) const
{
    // The highest in the stack is the one the user saw last.
    for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
        if (window->isApplicationWindow && window->processIdentifier
            && processes.count(*window->processIdentifier) != 0) {
            return *window;
        }
    }
    return std::nullopt;
}

BundleOpener::Wait* BundleOpener::waitFor(const QString& bundlePath)
{
    for (auto& [id, wait] : waits_) {
        if (wait.bundlePath == bundlePath) {
            return &wait;
        }
    }
    return nullptr;
}

bool BundleOpener::bringForward(const QString& bundlePath, const std::set<int64_t>& processes, const FileUrl& bundleURL)
{
    const auto window = mostRecentWindow(processes, windows_->clientWindows(XCB_WINDOW_NONE));
    if (!window) {
        return false;
    }
    const std::weak_ptr<BundleOpener> weak = weak_from_this();
    windows_->bringForward(*window, [weak, generation = openGeneration_, bundleURL] {
        const auto self = weak.lock();
        if (!self || self->openGeneration_ != generation) {
            return;
        }
        qCInfo(lcAppSwitching) << "The window of" << bundleURL.path()
                               << "vanished as it was brought forward; opening the bundle again";
        // The first open's attempt has settled: the window was there. This
        // one only logs what it meets.
        self->open(bundleURL, SwitchAttempt::reporting({}));
    });
    for (const auto& [id, wait] : waits_) {
        if (wait.bundlePath == bundlePath) {
            endWait(id);
            break;
        }
    }
    return true;
}

void BundleOpener::open(const FileUrl& bundleURL, const std::shared_ptr<SwitchAttempt>& attempt)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    ++openGeneration_;
    const QString bundlePath = canonicalBundlePath(bundleURL);

    // A later switch was asked for: whatever other windows appear now stay
    // where the window manager puts them.
    std::vector<uint64_t> superseded;
    for (auto& [id, wait] : waits_) {
        if (wait.bundlePath != bundlePath) {
            wait.bringsForward = false;
            // A started program is still followed, for its early end.
            if (!wait.launchedProcess) {
                superseded.push_back(id);
            }
        }
    }
    for (const uint64_t id : superseded) {
        endWait(id);
    }

    // The list's last look first: a running application with a window
    // needs nothing fresher. Whatever it lacks is looked at again.
    const std::set<int64_t> seen = processesOfBundle(bundlePath, runningApplications_->lastSeenApplications());
    const auto broughtForward = [&] {
        attempt->requested(nullptr);
        attempt->settled(nullptr);
    };
    if (!seen.empty() && bringForward(bundlePath, seen, bundleURL)) {
        broughtForward();
        return;
    }
    // A program that runs inside another's window (a terminal's), with no
    // window of its own: the window that hosts it.
    if (seen.empty()) {
        const std::vector<int64_t> hosts = runningApplications_->hostProcesses(bundleURL);
        if (!hosts.empty() && bringForward(bundlePath, {hosts.begin(), hosts.end()}, bundleURL)) {
            broughtForward();
            return;
        }
    }
    // Nothing of the bundle in the last look, and nothing this opener
    // started: the program is started at once, without a fresh look through
    // every process on the key's way. Only the last look's gaps are looked
    // at afresh: a process it saw without a window may have company.
    const std::set<int64_t> processes
        = seen.empty() ? seen : processesOfBundle(bundlePath, runningApplications_->runningApplications());
    if (!processes.empty()) {
        if (processes != seen && bringForward(bundlePath, processes, bundleURL)) {
            broughtForward();
            return;
        }
        // Starting, or running without a window: its first one comes
        // forward if it comes soon. Never a second copy.
        Wait* wait = waitFor(bundlePath);
        if (wait) {
            wait->bringsForward = true;
        } else {
            Wait running;
            running.bundleURL = bundleURL;
            running.bundlePath = bundlePath;
            running.bound = options_.runningWindowTimeout;
            startWaiting(std::move(running));
        }
        attempt->requested(nullptr);
        // A program this opener started turns out as its start does; one
        // that simply runs has been reached.
        wait = waitFor(bundlePath);
        if (wait && wait->launchedProcess) {
            wait->attempts.push_back(attempt);
        } else {
            attempt->settled(nullptr);
        }
        return;
    }

    int64_t process = 0;
    try {
        process = launcher_->launch(bundleURL);
    } catch (const ApplicationOpenError&) {
        // The caller says why, once: a switch tries again after a refresh.
        attempt->requested(std::current_exception());
        return;
    }
    runningApplications_->noteStartedProcess(process, bundleURL);
    const std::weak_ptr<BundleOpener> weak = weak_from_this();
    started_[process] = Started{bundlePath, launcher_->observeExit(process, [weak, process](std::optional<int>) {
                                    if (const auto self = weak.lock()) {
                                        self->started_.erase(process);
                                    }
                                })};
    // A wait for a program that ran without a window, and has gone since.
    for (const auto& [id, wait] : waits_) {
        if (wait.bundlePath == bundlePath) {
            endWait(id);
            break;
        }
    }
    Wait started;
    started.bundleURL = bundleURL;
    started.bundlePath = bundlePath;
    started.launchedProcess = process;
    started.bound = options_.launchWindowTimeout;
    started.attempts.push_back(attempt);
    // Its window may be there already, which settles the attempt: the
    // request is told first.
    attempt->requested(nullptr);
    startWaiting(std::move(started));
}

void BundleOpener::startWaiting(Wait wait)
{
    const uint64_t id = nextWaitId_++;
    const std::weak_ptr<BundleOpener> weak = weak_from_this();
    wait.timeout = mainQueue_->postAfter(wait.bound, [weak, id] {
        if (const auto self = weak.lock()) {
            self->timedOut(id);
        }
    });
    if (wait.launchedProcess) {
        wait.exitObservation = launcher_->observeExit(*wait.launchedProcess, [weak, id](std::optional<int> status) {
            if (const auto self = weak.lock()) {
                self->launchedProcessEnded(id, status);
            }
        });
    }
    waits_.emplace(id, std::move(wait));
    if (!windowChanges_) {
        windowChanges_ = windows_->observeChanges([weak](xcb_window_t mappedWindow) {
            if (const auto self = weak.lock()) {
                self->windowsChanged(mappedWindow);
            }
        });
    }
    // The window may have come before the changes were followed: a quick
    // program on a busy machine.
    windowsChanged(XCB_WINDOW_NONE);
}

void BundleOpener::windowsChanged(xcb_window_t mappedWindow)
{
    if (waits_.empty()) {
        return;
    }
    const std::vector<ClientWindow> windows = windows_->clientWindows(mappedWindow);
    const std::vector<RunningApplication> running = runningApplications_->runningApplications();
    std::vector<uint64_t> shown;
    for (const auto& [id, wait] : waits_) {
        const auto window = mostRecentWindow(processesOfBundle(wait.bundlePath, running), windows);
        if (!window) {
            continue;
        }
        if (wait.bringsForward) {
            // A first window gone as soon as it came leaves nothing to follow.
            windows_->bringForward(*window, {});
        }
        shown.push_back(id);
    }
    for (const uint64_t id : shown) {
        endWait(id);
    }
}

void BundleOpener::launchedProcessEnded(uint64_t id, std::optional<int> status)
{
    const auto found = waits_.find(id);
    if (found == waits_.end()) {
        return;
    }
    Wait& wait = found->second;
    qCWarning(lcAppSwitching) << "Process" << wait.launchedProcess.value_or(0) << "of" << wait.bundlePath
                              << "ended before it showed a window, with" << exitText(status);
    if (wait.launchedProcess) {
        started_.erase(*wait.launchedProcess);
    }
    wait.launchedProcess.reset();
    endObservation(wait.exitObservation);
    // A program may hand over to another process of its bundle and end.
    if (!processesOfBundle(wait.bundlePath, runningApplications_->runningApplications()).empty()) {
        if (!wait.bringsForward) {
            endWait(id);
        }
        return;
    }
    //: %1 is the file path of an application bundle.
    //% "%1 quit before showing a window."
    endWait(id,
        std::make_exception_ptr(
            ApplicationOpenError(qtTrId("diagnostic.workspace.quit-early").arg(wait.bundleURL.path()))));
}

void BundleOpener::timedOut(uint64_t id)
{
    const auto found = waits_.find(id);
    if (found == waits_.end()) {
        return;
    }
    qCInfo(lcAppSwitching) << found->second.bundlePath << "showed no window within" << found->second.bound.count()
                           << "ms; it is no longer waited for";
    endWait(id);
}

void BundleOpener::endWait(uint64_t id, std::exception_ptr failure)
{
    const auto found = waits_.find(id);
    if (found == waits_.end()) {
        return;
    }
    Wait wait = std::move(found->second);
    waits_.erase(found);
    if (wait.timeout) {
        wait.timeout->cancel();
    }
    endObservation(wait.exitObservation);
    if (waits_.empty()) {
        endObservation(windowChanges_);
    }
    // Last: what the attempts set off may open again.
    for (const std::shared_ptr<SwitchAttempt>& attempt : wait.attempts) {
        attempt->settled(failure);
    }
}

void BundleOpener::abandon()
{
    for (auto& [id, wait] : waits_) {
        wait.attempts.clear();
    }
    while (!waits_.empty()) {
        endWait(waits_.begin()->first);
    }
    endObservation(windowChanges_);
    for (auto& [process, started] : started_) {
        endObservation(started.exitObservation);
    }
    started_.clear();
}

std::vector<QString> BundleOpener::waitingBundles() const
{
    std::vector<QString> bundles;
    for (const auto& [id, wait] : waits_) {
        bundles.push_back(wait.bundlePath);
    }
    return bundles;
}

} // namespace vexlin::platform
