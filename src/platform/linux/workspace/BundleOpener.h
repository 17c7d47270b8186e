#pragma once

#include "foundation/FileUrl.h"
#include "foundation/MainQueue.h"
#include "foundation/ObservationToken.h"
#include "platform/ActiveWindowChanges.h"
#include "platform/RunningApplications.h"
#include "platform/Workspace.h"
#include "platform/linux/workspace/ProgramLaunching.h"
#include "platform/linux/x11/ClientWindows.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace vexlin::platform {

// Opens application bundles on a desktop of client windows, without ever
// waiting for a window that may not come.
//
// A bundle whose program runs (any process the running-application list
// gives the bundle) has its most recent window (the highest in the stacking
// order) brought forward, and the open's request has gone out; so has a
// program that runs inside another's window without one of its own (a
// desktop entry's program in a terminal: see
// RunningApplications::hostProcesses). That takes no fresh look at the
// processes when the list's last look and the directory's windows already
// agree on one; anything less is looked at afresh. A bundle of which the
// last look saw no process (and this opener started none) is
// started without a fresh look, which would cost milliseconds on the key's
// way: a copy started elsewhere since the list last looked, and not yet
// showing a window, may then get a second one. Otherwise the program is
// started and the request has gone out as soon as it runs; its first window
// is brought forward when it appears. A program that is starting is never
// started a second time: opening it again joins the wait for its window. A
// program that runs without a window is waited for the same way, for a
// shorter time.
//
// The switch is settled by what the desktop answers, with the same attempt
// all the way: once the window manager named a window of the bundle the
// active one after the request, whatever it names later (another window
// taking the focus right after, a panel of Vexlin's own among them), or as a
// failure when no window of it became active: the started program quit
// before it showed one (leaving no process of its bundle behind), the program
// showed no window within its wait, or the window manager did not make the
// window asked forward the active one in time. A window asked forward that
// vanished under the request (gone when it arrived, or closed before it was
// made active: a terminal about to close is the topmost of its application
// as often as not) is followed by an open again under the same attempt (the
// next most recent window, a wait, or a start), once; a second vanished
// window fails it.
//
// A later switch wins: a window asked forward and not yet active is left to
// the window manager, and its switch counts as reached (the window was there,
// and the user went on); a wait for a window goes on, and the window that
// appears after the later switch is left where the window manager puts it,
// settling its switch as reached. A later open of the same bundle takes the
// earlier switches along: they turn out as it does. Main thread.
class BundleOpener final : public std::enable_shared_from_this<BundleOpener> {
public:
    struct Options {
        // Generous: a large application can take seconds before its first
        // window, the more so on a cold start from a slow disk. Nothing waits
        // for it but the wish to bring that window forward.
        Milliseconds launchWindowTimeout{15000};
        // A program that runs without a window has most likely none to show
        // (a tray or background program); the short wait covers one that was
        // started by someone else a moment ago.
        Milliseconds runningWindowTimeout{2000};
        // The window manager makes a window asked forward the active one
        // within milliseconds; a window that is still not active after this
        // was refused (or takes no focus, and was only raised).
        Milliseconds activationTimeout{3000};
    };

    static std::shared_ptr<BundleOpener> create(std::shared_ptr<ClientWindowDirectory> windows,
        std::shared_ptr<ActiveWindowChanges> activeWindow, std::shared_ptr<RunningApplications> runningApplications,
        std::shared_ptr<ProgramLaunching> launcher, std::shared_ptr<MainQueue> mainQueue, Options options);
    ~BundleOpener();

    BundleOpener(const BundleOpener&) = delete;
    BundleOpener& operator=(const BundleOpener&) = delete;

    // Tells the attempt its request before this returns: nothing when a
    // window was asked to the front, the program runs or is waited for, or an
    // ApplicationOpenError when it cannot be started. A request that went
    // out is settled later, by what the desktop answers (at once when the
    // window was the active one already).
    void open(const FileUrl& bundleURL, const std::shared_ptr<SwitchAttempt>& attempt);

    // The desktop went away: every wait ends, and each switch still waiting
    // for its answer fails, as an open would now.
    void abandon();

    // Bundles (paths with links resolved) whose window is waited for.
    std::vector<QString> waitingBundles() const;
    // Bundles whose window was asked forward and is not the active one yet.
    std::vector<QString> activatingBundles() const;

    // The bundle's path with its symbolic links resolved, as /proc names the
    // executables inside it.
    static QString canonicalBundlePath(const FileUrl& bundleURL);

private:
    using Attempts = std::vector<std::shared_ptr<SwitchAttempt>>;

    struct Wait {
        FileUrl bundleURL;
        QString bundlePath;
        // The process started for this wait, while it runs; its windows
        // count even before the running-application list knows it.
        std::optional<int64_t> launchedProcess;
        // This opener started the program (it may have handed over since).
        bool launched = false;
        // False once another bundle was opened meanwhile.
        bool bringsForward = true;
        // False under an open again: its window vanishing fails the switch.
        bool mayReopen = true;
        Milliseconds bound{0};
        // The switches that turn out as the program does, unsettled yet.
        Attempts attempts;
        DelayedWorkHandle timeout;
        ObservationTokenPtr exitObservation;
    };
    // A window asked forward, until it is the active one.
    struct Activation {
        FileUrl bundleURL;
        QString bundlePath;
        xcb_window_t window = XCB_WINDOW_NONE;
        // A window that takes no focus is only raised: never the active one.
        bool takesFocus = true;
        bool mayReopen = true;
        Attempts attempts;
        DelayedWorkHandle timeout;
        // Held while the window may still vanish under the request.
        ObservationTokenPtr vanishWatch;
    };

    BundleOpener(std::shared_ptr<ClientWindowDirectory> windows, std::shared_ptr<ActiveWindowChanges> activeWindow,
        std::shared_ptr<RunningApplications> runningApplications, std::shared_ptr<ProgramLaunching> launcher,
        std::shared_ptr<MainQueue> mainQueue, Options options);

    // An open of the bundle for these switches; a fresh one is a switch of
    // the user's, the other an open again after a window vanished.
    void openFor(const FileUrl& bundleURL, Attempts attempts, bool fresh);
    // A later switch: the windows asked forward for other bundles are left
    // to the window manager (their switches reached them), and those of this
    // bundle join it; the waits for other bundles bring nothing forward.
    void overtake(const QString& bundlePath, Attempts& attempts);

    std::set<int64_t> processesOfBundle(const QString& bundlePath, const std::vector<RunningApplication>& running);
    std::optional<ClientWindow> mostRecentWindow(
        const std::set<int64_t>& processes, const std::vector<ClientWindow>& windows) const;
    // Brings a running bundle's window forward for the switches; true when
    // it had one.
    bool bringForward(const QString& bundlePath, const std::set<int64_t>& processes, const FileUrl& bundleURL,
        Attempts& attempts, bool mayReopen);
    // Asks the window forward and follows it until it is the active one.
    void activate(const ClientWindow& window, const FileUrl& bundleURL, const QString& bundlePath, Attempts attempts,
        bool mayReopen);
    void activeWindowNamed(const ActiveWindow& named);
    // The switches waiting for activation that the active window answers.
    std::vector<uint64_t> reachedBy(const ActiveWindow& active);
    void windowVanished(uint64_t id);
    void activationTimedOut(uint64_t id);
    std::optional<Activation> takeActivation(uint64_t id);
    Wait* waitFor(const QString& bundlePath);
    void startWaiting(Wait wait);
    void windowsChanged(xcb_window_t mappedWindow);
    void launchedProcessEnded(uint64_t id, std::optional<int> status);
    void timedOut(uint64_t id);
    // Ends the wait and hands over the switches it held, unsettled.
    std::optional<Wait> takeWait(uint64_t id);
    // Ends the wait; the switches it held are settled: a success, or the
    // failure given.
    void endWait(uint64_t id, std::exception_ptr failure = nullptr);
    // Forgets every wait and window asked forward; returns their switches,
    // unsettled, by bundle.
    std::vector<std::pair<FileUrl, Attempts>> forgetAll();

    std::shared_ptr<ClientWindowDirectory> windows_;
    std::shared_ptr<ActiveWindowChanges> activeWindow_;
    std::shared_ptr<RunningApplications> runningApplications_;
    std::shared_ptr<ProgramLaunching> launcher_;
    std::shared_ptr<MainQueue> mainQueue_;
    Options options_;

    std::map<uint64_t, Wait> waits_;
    uint64_t nextWaitId_ = 0;
    std::map<uint64_t, Activation> activations_;
    uint64_t nextActivationId_ = 0;
    // The processes started here that still run, by bundle path: the
    // bundle's even when the process list cannot tell (it is never started
    // twice over a list that lags or lacks them).
    struct Started {
        QString bundlePath;
        ObservationTokenPtr exitObservation;
    };
    std::map<int64_t, Started> started_;
    // Held while something is waited for.
    ObservationTokenPtr windowChanges_;
    // Held while a window asked forward is not the active one yet.
    ObservationTokenPtr activeWindowChanges_;
};

} // namespace vexlin::platform
