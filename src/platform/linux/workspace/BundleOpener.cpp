#include "platform/linux/workspace/BundleOpener.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"

#include <QFileInfo>

#include <sys/wait.h>

namespace vexlin::platform {

namespace {

void request(const std::vector<std::shared_ptr<SwitchAttempt>>& attempts)
{
    for (const std::shared_ptr<SwitchAttempt>& attempt : attempts) {
        attempt->requested(nullptr);
    }
}

void fail(const std::vector<std::shared_ptr<SwitchAttempt>>& attempts, const std::exception_ptr& error)
{
    // A request that went out takes the failure as how it turned out.
    for (const std::shared_ptr<SwitchAttempt>& attempt : attempts) {
        attempt->requested(error);
    }
}

void settle(const std::vector<std::shared_ptr<SwitchAttempt>>& attempts, const std::exception_ptr& failure)
{
    for (const std::shared_ptr<SwitchAttempt>& attempt : attempts) {
        attempt->settled(failure);
    }
}

void append(std::vector<std::shared_ptr<SwitchAttempt>>& to, std::vector<std::shared_ptr<SwitchAttempt>> from)
{
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

QString seconds(Milliseconds duration)
{
    return QString::number(static_cast<double>(duration.count()) / 1000.0);
}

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
    std::shared_ptr<ActiveWindowChanges> activeWindow, std::shared_ptr<RunningApplications> runningApplications,
    std::shared_ptr<ProgramLaunching> launcher, std::shared_ptr<MainQueue> mainQueue, Options options)
{
    return std::shared_ptr<BundleOpener>(new BundleOpener(std::move(windows), std::move(activeWindow),
        std::move(runningApplications), std::move(launcher), std::move(mainQueue), options));
}

BundleOpener::BundleOpener(std::shared_ptr<ClientWindowDirectory> windows,
    std::shared_ptr<ActiveWindowChanges> activeWindow, std::shared_ptr<RunningApplications> runningApplications,
    std::shared_ptr<ProgramLaunching> launcher, std::shared_ptr<MainQueue> mainQueue, Options options)
    : windows_(std::move(windows))
    , activeWindow_(std::move(activeWindow))
    , runningApplications_(std::move(runningApplications))
    , launcher_(std::move(launcher))
    , mainQueue_(std::move(mainQueue))
    , options_(options)
{
}

BundleOpener::~BundleOpener()
{
    // Quietly: whoever waited for an answer is going too.
    forgetAll();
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

bool BundleOpener::bringForward(const QString& bundlePath, const std::set<int64_t>& processes, const FileUrl& bundleURL,
    Attempts& attempts, bool mayReopen)
{
    const auto window = mostRecentWindow(processes, windows_->clientWindows(XCB_WINDOW_NONE));
    if (!window) {
        return false;
    }
    // A wait for the bundle's window ends: its switches turn out as this
    // window does.
    for (const auto& [id, wait] : waits_) {
        if (wait.bundlePath == bundlePath) {
            append(attempts, takeWait(id)->attempts);
            break;
        }
    }
    activate(*window, bundleURL, bundlePath, std::move(attempts), mayReopen);
    return true;
}

void BundleOpener::activate(
    const ClientWindow& window, const FileUrl& bundleURL, const QString& bundlePath, Attempts attempts, bool mayReopen)
{
    const uint64_t id = nextActivationId_++;
    const std::weak_ptr<BundleOpener> weak = weak_from_this();
    Activation activation;
    activation.bundleURL = bundleURL;
    activation.bundlePath = bundlePath;
    activation.window = window.window;
    activation.takesFocus = window.takesFocus;
    activation.mayReopen = mayReopen;
    activation.attempts = attempts;
    activation.timeout = mainQueue_->postAfter(options_.activationTimeout, [weak, id] {
        if (const auto self = weak.lock()) {
            self->activationTimedOut(id);
        }
    });
    Activation& held = activations_.emplace(id, std::move(activation)).first->second;
    if (!activeWindowChanges_) {
        activeWindowChanges_ = activeWindow_->observeActiveWindow([weak](const ActiveWindow& named) {
            if (const auto self = weak.lock()) {
                self->activeWindowNamed(named);
            }
        });
    }
    held.vanishWatch = windows_->bringForward(window, [weak, id] {
        if (const auto self = weak.lock()) {
            self->windowVanished(id);
        }
    });
    request(attempts);
    // The window may be the active one already (its application was in
    // front): nothing will change to say so. The desktop is asked again, so
    // that a window gone meanwhile is known by the time it answers.
    const std::optional<ActiveWindow> active = activeWindow_->lastActiveWindow();
    if (active && !reachedBy(*active).empty()) {
        activeWindow_->readActiveWindowAgain();
    }
}

std::vector<uint64_t> BundleOpener::reachedBy(const ActiveWindow& active)
{
    // The window asked forward, or another of its application's (a dialog
    // of it, which the window manager activates in its place). The list is
    // read first: reading it takes in what the desktop answered meanwhile,
    // which may end an activation (its window vanished).
    std::vector<RunningApplication> running;
    if (active.processIdentifier && !activations_.empty()) {
        running = runningApplications_->lastSeenApplications();
    }
    std::vector<uint64_t> reached;
    for (const auto& [id, activation] : activations_) {
        if (active.window == activation.window
            || (active.processIdentifier
                && processesOfBundle(activation.bundlePath, running).count(*active.processIdentifier) != 0)) {
            reached.push_back(id);
        }
    }
    return reached;
}

void BundleOpener::activeWindowNamed(const ActiveWindow& named)
{
    // Whatever the desktop names later: another window taking the focus
    // right after (a panel of Vexlin's own among them) changes nothing.
    if (activations_.empty()) {
        return;
    }
    // The window asked forward itself, before the list is read: reading it
    // takes in what the desktop answered meanwhile, and a window named and
    // then closed was reached all the same.
    std::vector<uint64_t> asked;
    for (const auto& [id, activation] : activations_) {
        if (activation.window == named.window) {
            asked.push_back(id);
        }
    }
    for (const uint64_t id : asked) {
        if (std::optional<Activation> activation = takeActivation(id)) {
            settle(activation->attempts, nullptr);
        }
    }
    if (activations_.empty()) {
        return;
    }
    for (const uint64_t id : reachedBy(named)) {
        if (std::optional<Activation> activation = takeActivation(id)) {
            settle(activation->attempts, nullptr);
        }
    }
}

void BundleOpener::windowVanished(uint64_t id)
{
    std::optional<Activation> activation = takeActivation(id);
    if (!activation) {
        // Active already, or a later switch went on.
        return;
    }
    if (activation->mayReopen) {
        // Its next window, a wait or a start, whatever opening it now finds.
        qCInfo(lcAppSwitching) << "The window of" << activation->bundleURL.path()
                               << "vanished as it was brought forward; opening the bundle again";
        openFor(activation->bundleURL, std::move(activation->attempts), false);
        return;
    }
    //: %1 is the file path of an application bundle.
    //% "The window of %1 closed as it was brought forward."
    settle(activation->attempts,
        std::make_exception_ptr(
            ApplicationOpenError(qtTrId("diagnostic.workspace.window-vanished").arg(activation->bundleURL.path()))));
}

void BundleOpener::activationTimedOut(uint64_t id)
{
    std::optional<Activation> activation = takeActivation(id);
    if (!activation) {
        return;
    }
    if (!activation->takesFocus) {
        // Raised, as far as it goes: the window manager makes no such window
        // the active one.
        settle(activation->attempts, nullptr);
        return;
    }
    qCInfo(lcAppSwitching) << "The window of" << activation->bundlePath << "was not the active one within"
                           << options_.activationTimeout.count() << "ms of asking for it";
    //: %1 is the file path of an application bundle, %2 a number of seconds.
    //% "The window manager did not make the window of %1 the active one within %2 seconds."
    settle(activation->attempts,
        std::make_exception_ptr(
            ApplicationOpenError(qtTrId("diagnostic.workspace.not-activated")
                                     .arg(activation->bundleURL.path(), seconds(options_.activationTimeout)))));
}

std::optional<BundleOpener::Activation> BundleOpener::takeActivation(uint64_t id)
{
    const auto found = activations_.find(id);
    if (found == activations_.end()) {
        return std::nullopt;
    }
    Activation activation = std::move(found->second);
    activations_.erase(found);
    if (activation.timeout) {
        activation.timeout->cancel();
    }
    endObservation(activation.vanishWatch);
    if (activations_.empty()) {
        endObservation(activeWindowChanges_);
    }
    return activation;
}

void BundleOpener::overtake(const QString& bundlePath, Attempts& attempts)
{
    std::vector<uint64_t> overtaken;
    for (const auto& [id, activation] : activations_) {
        overtaken.push_back(id);
    }
    Attempts reached;
    for (const uint64_t id : overtaken) {
        std::optional<Activation> activation = takeActivation(id);
        if (activation->bundlePath == bundlePath) {
            append(attempts, std::move(activation->attempts));
        } else {
            append(reached, std::move(activation->attempts));
        }
    }
    // Whatever other windows appear now stay where the window manager puts
    // them. A started program is still followed, for how it turns out.
    for (auto& [id, wait] : waits_) {
        if (wait.bundlePath != bundlePath) {
            wait.bringsForward = false;
        }
    }
    settle(reached, nullptr);
}

void BundleOpener::open(const FileUrl& bundleURL, const std::shared_ptr<SwitchAttempt>& attempt)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    openFor(bundleURL, {attempt}, true);
}

void BundleOpener::openFor(const FileUrl& bundleURL, Attempts attempts, bool fresh)
{
    const QString bundlePath = canonicalBundlePath(bundleURL);
    if (fresh) {
        overtake(bundlePath, attempts);
    }

    // The list's last look first: a running application with a window
    // needs nothing fresher. Whatever it lacks is looked at again.
    const std::set<int64_t> seen = processesOfBundle(bundlePath, runningApplications_->lastSeenApplications());
    if (!seen.empty() && bringForward(bundlePath, seen, bundleURL, attempts, fresh)) {
        return;
    }
    // A program that runs inside another's window (a terminal's), with no
    // window of its own: the window that hosts it.
    if (seen.empty()) {
        const std::vector<int64_t> hosts = runningApplications_->hostProcesses(bundleURL);
        if (!hosts.empty() && bringForward(bundlePath, {hosts.begin(), hosts.end()}, bundleURL, attempts, fresh)) {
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
        if (processes != seen && bringForward(bundlePath, processes, bundleURL, attempts, fresh)) {
            return;
        }
        // Starting, or running without a window: its first one comes
        // forward if it comes soon. Never a second copy.
        request(attempts);
        if (Wait* wait = waitFor(bundlePath)) {
            wait->bringsForward = true;
            append(wait->attempts, std::move(attempts));
            return;
        }
        Wait running;
        running.bundleURL = bundleURL;
        running.bundlePath = bundlePath;
        running.mayReopen = fresh;
        running.bound = options_.runningWindowTimeout;
        running.attempts = std::move(attempts);
        startWaiting(std::move(running));
        return;
    }

    int64_t process = 0;
    try {
        process = launcher_->launch(bundleURL);
    } catch (const ApplicationOpenError&) {
        // The caller says why, once: a switch tries again after a refresh.
        fail(attempts, std::current_exception());
        return;
    }
    runningApplications_->noteStartedProcess(process, bundleURL);
    const std::weak_ptr<BundleOpener> weak = weak_from_this();
    started_[process] = Started{bundlePath, launcher_->observeExit(process, [weak, process](std::optional<int>) {
                                    if (const auto self = weak.lock()) {
                                        self->started_.erase(process);
                                    }
                                })};
    // A wait for a program that ran without a window, and has gone since:
    // its switches turn out as this start does.
    for (const auto& [id, wait] : waits_) {
        if (wait.bundlePath == bundlePath) {
            append(attempts, takeWait(id)->attempts);
            break;
        }
    }
    Wait started;
    started.bundleURL = bundleURL;
    started.bundlePath = bundlePath;
    started.launchedProcess = process;
    started.launched = true;
    started.mayReopen = fresh;
    started.bound = options_.launchWindowTimeout;
    started.attempts = attempts;
    // Its window may be there already, which settles the switch: the
    // request is told first.
    request(attempts);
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
    std::vector<std::pair<uint64_t, ClientWindow>> shown;
    for (const auto& [id, wait] : waits_) {
        if (const auto window = mostRecentWindow(processesOfBundle(wait.bundlePath, running), windows)) {
            shown.emplace_back(id, *window);
        }
    }
    for (const auto& [id, window] : shown) {
        std::optional<Wait> wait = takeWait(id);
        if (!wait) {
            continue;
        }
        if (wait->bringsForward) {
            activate(window, wait->bundleURL, wait->bundlePath, std::move(wait->attempts), wait->mayReopen);
        } else {
            // Left where the window manager put it, after a later switch:
            // its switch reached it all the same.
            settle(wait->attempts, nullptr);
        }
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
    // A program may hand over to another process of its bundle and end:
    // that one's window is waited for. Reading the list takes in what the
    // desktop answered meanwhile, which may end the wait.
    const QString bundlePath = wait.bundlePath;
    const FileUrl bundleURL = wait.bundleURL;
    const std::vector<RunningApplication> running = runningApplications_->runningApplications();
    if (waits_.count(id) == 0 || !processesOfBundle(bundlePath, running).empty()) {
        return;
    }
    //: %1 is the file path of an application bundle.
    //% "%1 quit before showing a window."
    endWait(id,
        std::make_exception_ptr(ApplicationOpenError(qtTrId("diagnostic.workspace.quit-early").arg(bundleURL.path()))));
}

void BundleOpener::timedOut(uint64_t id)
{
    const auto found = waits_.find(id);
    if (found == waits_.end()) {
        return;
    }
    const Wait& wait = found->second;
    qCInfo(lcAppSwitching) << wait.bundlePath << "showed no window within" << wait.bound.count()
                           << "ms; it is no longer waited for";
    // Nothing was brought forward: no window of it is the active one. The
    // program stays as it is; it is no passing fault.
    std::exception_ptr failure;
    if (wait.launched) {
        //: %1 is the file path of an application bundle, %2 a number of seconds.
        //% "%1 was started but showed no window within %2 seconds."
        failure = std::make_exception_ptr(ApplicationOpenError(
            qtTrId("diagnostic.workspace.started-without-window").arg(wait.bundleURL.path(), seconds(wait.bound)),
            ApplicationOpenError::Persistence::lasting,
            //% "If it is a program without windows (a tray or background program), map the key to another "
            //% "application."
            qtTrId("diagnostic.workspace.started-without-window.remedy")));
    } else {
        //: %1 is the file path of an application bundle, %2 a number of seconds.
        //% "%1 runs but showed no window within %2 seconds, so nothing was brought forward."
        failure = std::make_exception_ptr(ApplicationOpenError(
            qtTrId("diagnostic.workspace.running-without-window").arg(wait.bundleURL.path(), seconds(wait.bound)),
            ApplicationOpenError::Persistence::lasting,
            //% "If it should show a window, quit it and press the key again to start it afresh; otherwise map "
            //% "the key to another application."
            qtTrId("diagnostic.workspace.running-without-window.remedy")));
    }
    endWait(id, failure);
}

std::optional<BundleOpener::Wait> BundleOpener::takeWait(uint64_t id)
{
    const auto found = waits_.find(id);
    if (found == waits_.end()) {
        return std::nullopt;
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
    return wait;
}

void BundleOpener::endWait(uint64_t id, std::exception_ptr failure)
{
    // Last: what the switches set off may open again.
    if (std::optional<Wait> wait = takeWait(id)) {
        settle(wait->attempts, failure);
    }
}

std::vector<std::pair<FileUrl, BundleOpener::Attempts>> BundleOpener::forgetAll()
{
    std::vector<std::pair<FileUrl, Attempts>> unsettled;
    while (!waits_.empty()) {
        Wait wait = *takeWait(waits_.begin()->first);
        unsettled.emplace_back(wait.bundleURL, std::move(wait.attempts));
    }
    while (!activations_.empty()) {
        Activation activation = *takeActivation(activations_.begin()->first);
        unsettled.emplace_back(activation.bundleURL, std::move(activation.attempts));
    }
    endObservation(windowChanges_);
    endObservation(activeWindowChanges_);
    for (auto& [process, started] : started_) {
        endObservation(started.exitObservation);
    }
    started_.clear();
    return unsettled;
}

void BundleOpener::abandon()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Each switch still waiting for the desktop's answer gets the one an
    // open would get now.
    for (const auto& [bundleURL, attempts] : forgetAll()) {
        settle(attempts, std::make_exception_ptr(ApplicationOpenError::noDesktopSession(bundleURL)));
    }
}

std::vector<QString> BundleOpener::waitingBundles() const
{
    std::vector<QString> bundles;
    for (const auto& [id, wait] : waits_) {
        bundles.push_back(wait.bundlePath);
    }
    return bundles;
}

std::vector<QString> BundleOpener::activatingBundles() const
{
    std::vector<QString> bundles;
    for (const auto& [id, activation] : activations_) {
        bundles.push_back(activation.bundlePath);
    }
    return bundles;
}

} // namespace vexlin::platform
