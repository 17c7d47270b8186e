#pragma once

#include "foundation/FileUrl.h"
#include "foundation/MainQueue.h"
#include "foundation/ObservationToken.h"
#include "platform/RunningApplications.h"
#include "platform/Workspace.h"
#include "platform/linux/ClientWindows.h"
#include "platform/linux/ProgramLaunching.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vexlin::platform {

// Opens application bundles on a desktop of client windows, without ever
// waiting for a window that may not come.
//
// A bundle whose program runs (any process the running-application list
// gives the bundle) has its most recent window (the highest in the stacking
// order) brought forward, and the open completes; so has a program that
// runs inside another's window without one of its own (a desktop entry's
// program in a terminal: see RunningApplications::hostProcesses). That
// takes no fresh look at the processes when the list's last look and the
// directory's windows already agree on one; anything less is looked at
// afresh. A bundle of
// which the last look saw no process (and this opener started none) is
// started without a fresh look, which would cost milliseconds on the key's
// way: a copy started elsewhere since the list last looked, and not yet
// showing a window, may then get a second one. A window that
// turns out to have vanished under the request is followed by the next most
// recent window of the bundle, or by the open's other paths (a wait for a
// window, or a start), unless another open came meanwhile. Otherwise the program is
// started and the open completes as soon as it runs; its first window is
// brought forward when it appears. A program that is starting (its window
// not shown yet) is never started a second time: opening it again completes
// at once and leaves the wait for its window in place. A program that runs
// without a window is waited for the same way, for a shorter time.
//
// A wait ends when the window appears, at its bound, or when the open of
// another bundle comes first: a later switch wins, and the window that
// appears after it is left where the window manager puts it.
//
// Every open whose request went out settles its attempt: at once when a
// window was brought forward or the program already ran; for a program it
// started (and for the opens that came while it was starting), once a
// window of it appears, or as a failure when it ends before that, leaving
// no process of its bundle behind, also after a later switch. A program
// that runs on past its wait without a window has done what it was started
// for: that settles it as well. Main thread.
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
    };

    static std::shared_ptr<BundleOpener> create(std::shared_ptr<ClientWindowDirectory> windows,
        std::shared_ptr<RunningApplications> runningApplications, std::shared_ptr<ProgramLaunching> launcher,
        std::shared_ptr<MainQueue> mainQueue, Options options);
    ~BundleOpener();

    BundleOpener(const BundleOpener&) = delete;
    BundleOpener& operator=(const BundleOpener&) = delete;

    // Tells the attempt its request before this returns: nothing when a
    // window was asked to the front or the program runs, or an
    // ApplicationOpenError when it cannot be started. A request that went
    // out is settled at once or later.
    void open(const FileUrl& bundleURL, const std::shared_ptr<SwitchAttempt>& attempt);

    // The desktop went away: every wait ends, nothing more is told.
    void abandon();

    // Bundles (paths with links resolved) whose window is waited for.
    std::vector<QString> waitingBundles() const;

    // The bundle's path with its symbolic links resolved, as /proc names the
    // executables inside it.
    static QString canonicalBundlePath(const FileUrl& bundleURL);

private:
    struct Wait {
        FileUrl bundleURL;
        QString bundlePath;
        // The process started for this wait, while it runs; its windows
        // count even before the running-application list knows it.
        std::optional<int64_t> launchedProcess;
        // False once another bundle was opened meanwhile.
        bool bringsForward = true;
        Milliseconds bound{0};
        // The opens that turn out as the started program does, unsettled yet.
        std::vector<std::shared_ptr<SwitchAttempt>> attempts;
        DelayedWorkHandle timeout;
        ObservationTokenPtr exitObservation;
    };

    BundleOpener(std::shared_ptr<ClientWindowDirectory> windows,
        std::shared_ptr<RunningApplications> runningApplications, std::shared_ptr<ProgramLaunching> launcher,
        std::shared_ptr<MainQueue> mainQueue, Options options);

    std::set<int64_t> processesOfBundle(const QString& bundlePath, const std::vector<RunningApplication>& running);
    std::optional<ClientWindow> mostRecentWindow(
        const std::set<int64_t>& processes, const std::vector<ClientWindow>& windows) const;
    // Brings a running bundle's window forward; true when it had one.
    bool bringForward(const QString& bundlePath, const std::set<int64_t>& processes, const FileUrl& bundleURL);
    Wait* waitFor(const QString& bundlePath);
    void startWaiting(Wait wait);
    void windowsChanged(xcb_window_t mappedWindow);
    void launchedProcessEnded(uint64_t id, std::optional<int> status);
    void timedOut(uint64_t id);
    // Ends the wait; the attempts it still holds are settled: a success, or
    // the failure given.
    void endWait(uint64_t id, std::exception_ptr failure = nullptr);

    std::shared_ptr<ClientWindowDirectory> windows_;
    std::shared_ptr<RunningApplications> runningApplications_;
    std::shared_ptr<ProgramLaunching> launcher_;
    std::shared_ptr<MainQueue> mainQueue_;
    Options options_;

    std::map<uint64_t, Wait> waits_;
    uint64_t nextWaitId_ = 0;
    // Moves with every open: a window found gone is followed up only while
    // no other open came after the one that asked for it.
    uint64_t openGeneration_ = 0;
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
};

} // namespace vexlin::platform
