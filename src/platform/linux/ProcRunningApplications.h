#pragma once

#include "foundation/MainQueue.h"
#include "foundation/ObserverList.h"
#include "foundation/PropertyList.h"
#include "platform/DesktopEntries.h"
#include "platform/RunningApplications.h"
#include "platform/linux/ApplicationProcessRules.h"
#include "platform/linux/BundleExecutable.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vexlin::platform {

// Running applications read from /proc. A process is the application of a
// bundle or a desktop entry by the rules of applicationOfProcess() (see
// ApplicationProcessRules):
//
// 1. it carries the application's marker (see BundleMarker) and is still in
//    the session the launcher made for it: what Vexlin started stays the
//    application's after it ran another program (a script that execs the
//    real one), and so do the processes it starts, unless they leave that
//    session (a terminal's shell, a daemon);
// 2. otherwise, its executable lies inside a bundle's Contents/MacOS/
//    folder;
// 3. otherwise, its executable is the program a bundle's executable links
//    to (Contents/MacOS/XTerm -> /usr/bin/xterm), for the bundles of the
//    catalog followed (see followBundleCatalog); where two bundles link to
//    the same program, the first by path has it;
// 4. otherwise, one of its windows carries the StartupWMClass of a desktop
//    entry as its WM_CLASS (see noteWindowClass), or
// 5. its program is the one a desktop entry's Exec runs, for the entries
//    followed (see followDesktopEntries); the first entry by identifier has
//    a class or a program that several name.
//
// A process whose DISPLAY names another X display than the one set with
// setDisplay() is no application of this desktop under any rule: its windows
// are elsewhere (another login's session, a nested server). Nor is one whose
// environment can no longer be read once its executable was: it is ending,
// and nothing says on which display.
//
// This is the one answer to "which processes are this bundle's": the
// running-application monitor, the frontmost application, hiding and opening
// all read it.
//
// Linux tells an unprivileged process nothing when another one starts, but
// it tells when a process ends: while the list follows changes, each
// application process is watched through a process descriptor, and its end
// has the list read again at once. What Vexlin starts is told by the opener
// (noteStartedProcess), a program that shows a window by the window's own X
// events (noteWindowClass). What nothing tells (a program without windows
// started elsewhere, an application replacing its program) is found by a
// slow poll; without process descriptors (kernels before 5.3) the poll runs
// every second. A poll lists the numeric entries of /proc and reads the
// executable link only of processes it has not met before (and of the few
// applications, to notice when they end); every other process costs a hash
// lookup, which keeps it cheap.
class ProcRunningApplications final : public RunningApplications,
                                      public std::enable_shared_from_this<ProcRunningApplications> {
public:
    static constexpr Milliseconds kDefaultPollInterval{1000};
    // The poll's interval while the ends of processes are told.
    static constexpr Milliseconds kToldPollInterval{10000};
    // Info.plist files are small; anything bigger is not read.
    static constexpr qint64 kMaximumInfoPlistSize = PropertyList::kMaximumBundleFileSize;

    // procRoot is "/proc" in production; tests hand in a folder laid out like it.
    static std::shared_ptr<ProcRunningApplications> create(
        std::shared_ptr<MainQueue> mainQueue, QString procRoot = QStringLiteral("/proc"));
    ~ProcRunningApplications() override;

    ProcRunningApplications(const ProcRunningApplications&) = delete;
    ProcRunningApplications& operator=(const ProcRunningApplications&) = delete;

    // Polls first, so the answer is current.
    std::vector<RunningApplication> runningApplications() override;
    // The last poll's list (the first call polls once).
    std::vector<RunningApplication> lastSeenApplications() override;
    // Polls first only when the process was not met by the last poll, or
    // was met between fork and exec.
    std::optional<RunningApplication> applicationOfProcess(int64_t processIdentifier) override;
    ObservationTokenPtr observeChanges(std::function<void(RunningApplicationChange)> handler) override;

    // Polls at kToldPollInterval where the ends of processes can be
    // watched, at kDefaultPollInterval where not.
    void startFollowingChanges() override;
    void stopFollowingChanges() override { stopPolling(); }

    // Polls now and then every interval on the main queue until stopped,
    // and soon after what tells of a change. A process met by a poll that
    // was no application yet (caught between fork and exec) is looked at
    // once more by the next.
    void startPolling(Milliseconds interval = kDefaultPollInterval);
    void stopPolling();
    bool isPolling() const { return polling_; }

    // Calls `ended` once, on the main thread, after the process has ended,
    // until the token ends; nothing when the process cannot be watched.
    using ExitWatch = std::function<ObservationTokenPtr(int64_t processIdentifier, std::function<void()> ended)>;
    // Through a process descriptor on the event loop; nothing where the
    // kernel has none.
    static ExitWatch processDescriptorExitWatch();
    // How application processes are watched while the list polls: by
    // default, process descriptors for the real /proc and nothing for
    // another root.
    void setExitWatch(ExitWatch watch);
    bool watchesExits() const { return static_cast<bool>(exitWatch_); }

    // Vexlin started this process: the list is read again soon.
    void noteStartedProcess(int64_t processIdentifier) override;

    // Reads /proc once and tells the observers of every application process
    // that appeared or ended since the previous poll. The first poll only
    // takes stock: what already ran did not just launch.
    void poll();

    // The bundles whose executable links say which installed programs are
    // theirs (rule 3 above): their paths, and a number that moves whenever
    // the list may have changed. Each move has every bundle's link read
    // again and every process looked at again; only a bundle whose
    // Contents/MacOS holds a symbolic link is read at all.
    struct BundleCatalog {
        std::function<uint64_t()> generation;
        std::function<std::vector<QString>()> bundlePaths;
        // How a bundle's executable is found: BundleExecutable::locate unless
        // given.
        std::function<std::optional<BundleExecutable>(const FileUrl&)> locate = nullptr;
    };
    void followBundleCatalog(BundleCatalog catalog);

    // The desktop entries whose programs and window classes say which
    // processes are theirs. Each move of their generation has every process
    // looked at again.
    void followDesktopEntries(std::shared_ptr<DesktopEntries> entries);

    // A window of the process carries this WM_CLASS (its instance and class
    // names, either may be empty): a process whose class a desktop entry
    // names is looked at again at once; one that is no application the list
    // knows of (it may have started since the last poll) soon.
    void noteWindowClass(int64_t processIdentifier, const QByteArray& instance, const QByteArray& windowClass) override;

    // The X display of this desktop ("host:number", the screen ignored).
    // Processes already seen are not looked at again.
    void setDisplay(const QString& display);

private:
    struct BundleInfo {
        FileUrl url;
        std::optional<QString> bundleIdentifier;
        // Info.plist's modification time (ns) when it was read; nothing when
        // there was no regular file to read.
        std::optional<int64_t> infoPlistModified;
        // A desktop entry's file rather than a bundle.
        bool isDesktopEntry = false;
    };

    struct Process {
        uint64_t lastSeenPoll = 0;
        // Set for a process met in the latest poll that was no application
        // then: it may have been caught between fork and exec, so it is
        // looked at once more.
        bool recheck = false;
        // The executable link as read; kept for applications only.
        std::string executable;
        std::shared_ptr<const BundleInfo> bundle; // null: not an application
        bool isTerminated = false;
        // One of its windows carries a class a desktop entry names, which it
        // has not been judged with yet.
        bool windowClassesChanged = false;
        // Watched for its end while it is a live application; once its end
        // was told it is not watched again.
        ObservationTokenPtr exitWatch;
        bool endTold = false;

        bool isLiveApplication() const { return bundle != nullptr && !isTerminated; }
    };

    ProcRunningApplications(std::shared_ptr<MainQueue> mainQueue, QString procRoot);

    void classify(int procFd, int64_t pid, Process& process, std::optional<std::string_view> executable);
    void checkApplication(int procFd, int64_t pid, Process& process);
    // The bundle a process was started for, when it still is in the session
    // made for it; nothing for one too.
    std::optional<std::string> markedBundle(int procFd, int64_t pid, std::string_view environment);
    // Re-reads the catalog's executable links and the desktop entries'
    // programs and classes when they moved; true when they changed.
    bool refreshPrograms();
    // Makes the desktop entries' files, classes and programs anew from every
    // entry; true when they changed.
    bool readDesktopEntries(std::vector<InstalledDesktopEntryPtr> entries);
    // Applies only the entries that differ from those last read (taking them
    // when it does); true when the files, classes or programs changed,
    // nothing when the change takes a reading of every entry (an entry that
    // held a file, a class or a program no longer does, or too many entries
    // changed).
    std::optional<bool> applyDesktopEntryChanges(std::vector<InstalledDesktopEntryPtr>& entries);
    // Reads the bundles that may link to a program a process runs, once per
    // catalog generation, learning which of them does.
    void readBundlesLinkingTo(std::string_view program);
    std::shared_ptr<const BundleInfo> bundleInfo(std::string_view bundlePath);
    void forgetUnusedBundles();
    void scheduleNextPoll();
    // Watches the live applications' ends and drops the watches of the rest.
    void updateExitWatches();
    void processEnded(int64_t processIdentifier);
    // One poll on the main queue, however often asked before it runs.
    void pollSoon();

    ObserverList<RunningApplicationChange> observers_{
        ObserverList<RunningApplicationChange>::RemovedDuringNotification::skipped};
    std::shared_ptr<MainQueue> mainQueue_;
    std::string procRoot_;

    std::unordered_map<int64_t, Process> processes_;
    std::unordered_map<std::string, std::shared_ptr<const BundleInfo>> bundles_;
    std::vector<RunningApplication> applications_;
    std::vector<int64_t> pids_; // reused between polls
    std::vector<char> environment_; // reused between reads
    uint64_t pollCount_ = 0;

    // Host ("" for this machine) and display number; nothing: any display.
    std::optional<std::pair<std::string, int>> display_;
    BundleCatalog catalog_;
    std::optional<uint64_t> catalogGeneration_;
    // The bundles whose Contents/MacOS links to each program (links
    // resolved), in the catalog's order, and the programs whose bundles
    // were read.
    std::unordered_map<std::string, std::vector<QString>> linkCandidates_;
    std::unordered_set<std::string> linkedProgramsRead_;
    std::shared_ptr<DesktopEntries> desktopEntries_;
    std::optional<uint64_t> desktopEntriesGeneration_;
    ObservationTokenPtr desktopEntriesChanges_;
    ApplicationPrograms programs_;
    // The desktop entries by their file (links resolved), the first in
    // identifier order where several share one: the entries themselves
    // rather than a table of copies of their texts.
    std::vector<InstalledDesktopEntryPtr> entriesByFile_;
    // The entry whose file it is, by entriesByFile_; null for none.
    InstalledDesktopEntryPtr entryOfFile(const QString& file) const;
    // The identifier of the entry each class and program of programs_ comes
    // from.
    std::unordered_map<std::string, QString> entryWindowClassOwners_;
    std::unordered_map<std::string, QString> entryProgramOwners_;
    // Every entry these were made of, ascending by identifier.
    std::vector<InstalledDesktopEntryPtr> entriesRead_;
    // The WM_CLASS names of each process's windows seen so far.
    std::unordered_map<int64_t, std::vector<std::string>> windowClasses_;

    bool polling_ = false;
    Milliseconds pollInterval_ = kDefaultPollInterval;
    DelayedWorkHandle pollHandle_;
    DelayedWorkHandle soonPollHandle_;
    ExitWatch exitWatch_;
};

} // namespace vexlin::platform
