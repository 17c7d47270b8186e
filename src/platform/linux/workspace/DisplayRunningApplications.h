#pragma once

#include "foundation/ObserverList.h"
#include "foundation/PropertyList.h"
#include "platform/DesktopEntries.h"
#include "platform/RunningApplications.h"
#include "platform/linux/applications/BundleExecutable.h"
#include "platform/linux/workspace/ApplicationProcessRules.h"
#include "platform/linux/x11/ClientWindows.h"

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

// The applications that run on this display: the owners of the windows the
// window manager lists (see ClientWindowOwners: the X server's word first,
// then the window's own), and the programs Vexlin started itself while they
// run. A process is the application of a bundle or a desktop entry by the
// rules of applicationOfProcess() (see ApplicationProcessRules):
//
// 1. it carries the application's marker (see BundleMarker) and is still in
//    the session the launcher made for it: what Vexlin started stays the
//    application's after it ran another program, and so do the windows of
//    the processes it starts, unless they left that session;
// 2. otherwise, its executable lies inside a bundle's Contents/MacOS/
//    folder;
// 3. otherwise, its executable is the program a bundle's executable links
//    to (Contents/MacOS/XTerm -> /usr/bin/xterm), for the bundles of the
//    catalog followed (see followBundleCatalog); where two bundles link to
//    the same program, the first by path has it;
// 4. otherwise, one of its windows carries as WM_CLASS the StartupWMClass of
//    a desktop entry, or else a desktop file ID, or
// 5. its program is the one a desktop entry's Exec runs, for the entries
//    followed (see followDesktopEntries); the first entry by identifier has
//    a class or a program that several name.
//
// Rules 3 and 5 never hold for a shell, an interpreter or a wrapper (see
// isInterpreterOrWrapper). A process that shows no window here is no
// application of this display, whatever it runs, unless Vexlin started it:
// another display's programs, or a script's, never count.
//
// The list follows the windows' owners as they are told, and reads /proc
// only for the processes of those windows (when one first shows a window)
// and of Vexlin's own starts: never every process, never on a timer. A
// program Vexlin started is watched for its end through a process
// descriptor; the end of any other application is the end of its windows.
// A change of the desktop entries costs what changed: the list keeps, for
// the programs and classes of the windows it knows only, which entries
// name them.
//
// This is the one answer to "which processes are this bundle's": the
// running-application monitor, the frontmost application, hiding and opening
// all read it. Main thread.
class DisplayRunningApplications final : public RunningApplications,
                                         public std::enable_shared_from_this<DisplayRunningApplications> {
public:
    // Info.plist files are small; anything bigger is not read.
    static constexpr qint64 kMaximumInfoPlistSize = PropertyList::kMaximumBundleFileSize;
    // The processes under the windows looked at, at most, when a terminal
    // that hosts a program is looked for.
    static constexpr size_t kMostHostedProcessesRead = 4096;
    // More keys than this kept for windows long gone are let go.
    static constexpr size_t kMostKeysKept = 256;

    // procRoot is "/proc" in production; tests hand in a folder laid out
    // like it.
    static std::shared_ptr<DisplayRunningApplications> create(
        std::shared_ptr<ClientWindowOwners> windows, QString procRoot = QStringLiteral("/proc"));
    ~DisplayRunningApplications() override;

    DisplayRunningApplications(const DisplayRunningApplications&) = delete;
    DisplayRunningApplications& operator=(const DisplayRunningApplications&) = delete;

    // No older than the events handled so far.
    std::vector<RunningApplication> runningApplications() override;
    std::vector<RunningApplication> lastSeenApplications() override { return runningApplications(); }
    // Nothing for a process that shows no window and that Vexlin did not
    // start.
    std::optional<RunningApplication> applicationOfProcess(int64_t processIdentifier) override;
    ObservationTokenPtr observeChanges(std::function<void(RunningApplicationChange)> handler) override;
    // Vexlin started this process for the application: it is that
    // application's until it ends, whatever it runs by then.
    void noteStartedProcess(int64_t processIdentifier, const FileUrl& applicationURL) override;
    // For a desktop entry whose program runs in a terminal (Terminal=true):
    // the owners of the listed windows with a process of that program among
    // their descendants (/proc/<pid>/task/*/children), at most
    // kMostHostedProcessesRead of them read. None for another application,
    // or for an entry whose program is an interpreter.
    std::vector<int64_t> hostProcesses(const FileUrl& applicationURL) override;

    // Calls `ended` once, on the main thread, after the process has ended,
    // until the token ends; nothing when the process cannot be watched.
    using ExitWatch = std::function<ObservationTokenPtr(int64_t processIdentifier, std::function<void()> ended)>;
    // Through a process descriptor on the event loop; nothing where the
    // kernel has none.
    static ExitWatch processDescriptorExitWatch();
    // How the programs Vexlin started are watched: process descriptors for
    // the real /proc by default, nothing for another root. Without a watch,
    // a started program counts until its windows come and go.
    void setExitWatch(ExitWatch watch);

    // The bundles whose executable links say which installed programs are
    // theirs (rule 3 above): their paths, and a number that moves whenever
    // the list may have changed. Only a bundle whose Contents/MacOS holds a
    // symbolic link is read at all, and only once a window's process runs
    // the program it links to.
    struct BundleCatalog {
        std::function<uint64_t()> generation;
        std::function<std::vector<QString>()> bundlePaths;
        // How a bundle's executable is found: BundleExecutable::locate unless
        // given.
        std::function<std::optional<BundleExecutable>(const FileUrl&)> locate = nullptr;
    };
    void followBundleCatalog(BundleCatalog catalog);

    // The desktop entries whose programs, window classes and identifiers say
    // which windows' processes are theirs.
    void followDesktopEntries(std::shared_ptr<DesktopEntries> entries);

    // How many processes' files under the /proc root were read so far.
    uint64_t processesRead() const { return processesRead_; }

private:
    struct BundleInfo {
        FileUrl url;
        std::optional<QString> bundleIdentifier;
        // Info.plist's modification time (ns) when it was read; nothing when
        // there was no regular file to read.
        std::optional<int64_t> infoPlistModified;
        bool isDesktopEntry = false;
    };

    struct Process {
        // The executable link as read when it first showed a window or was
        // started; empty when it could not be read.
        std::string executable;
        // The application its launcher's marker names, while it is in the
        // session made for it.
        std::optional<std::string> marked;
        // Both parts of each of its windows' WM_CLASS.
        std::vector<std::string> windowClasses;
        bool hasWindows = false;
        // Vexlin started it (for this application, links resolved), and its
        // end has not been told.
        bool started = false;
        std::string startedFor;
        ObservationTokenPtr exitWatch;
        std::shared_ptr<const BundleInfo> application;
    };

    // The entries that name one program or window class, ascending by
    // identifier: the first claims it.
    using Claims = std::vector<InstalledDesktopEntryPtr>;

    explicit DisplayRunningApplications(std::shared_ptr<ClientWindowOwners> windows, QString procRoot);

    // Takes in the windows, the entries and the catalog, and tells what
    // changed.
    void update();
    void takeWindows();
    // Reads the executable link, and the marker where there is one.
    void readProcess(int64_t pid, Process& process);
    void classify(int64_t pid, Process& process);
    void startedProcessEnded(int64_t pid);

    // Re-reads the catalog's executable links when they moved.
    void refreshCatalog();
    void readBundlesLinkingTo(std::string_view program);
    // Applies the entries that changed since those last read to the claims.
    void refreshEntries();
    // Learns which entries name the programs and classes of the windows'
    // processes that are not keys yet: one walk through the entries for
    // however many.
    void claimNewKeys();
    // programs_'s entry maps for the keys of now.
    void rebuildEntryPrograms();
    InstalledDesktopEntryPtr entryWithIdentifier(const QString& identifier) const;

    std::shared_ptr<const BundleInfo> bundleInfo(std::string_view applicationPath);
    void forgetUnusedBundles();

    std::shared_ptr<ClientWindowOwners> windows_;
    ObservationTokenPtr ownersObservation_;
    ObserverList<RunningApplicationChange> observers_{
        ObserverList<RunningApplicationChange>::RemovedDuringNotification::skipped};
    std::string procRoot_;
    ExitWatch exitWatch_;

    std::unordered_map<int64_t, Process> processes_;
    std::vector<RunningApplication> applications_;
    bool updating_ = false;
    bool updateAgain_ = false;
    bool updatedOnce_ = false;
    uint64_t processesRead_ = 0;
    std::vector<char> environment_; // reused between reads

    std::unordered_map<std::string, std::shared_ptr<const BundleInfo>> bundles_;
    ApplicationPrograms programs_;

    BundleCatalog catalog_;
    std::optional<uint64_t> catalogGeneration_;
    // The bundles whose Contents/MacOS links to each program (links
    // resolved), in the catalog's order, and the programs whose bundles
    // were read.
    std::unordered_map<std::string, std::vector<QString>> linkCandidates_;
    std::unordered_set<std::string> linkedProgramsRead_;

    std::shared_ptr<DesktopEntries> desktopEntries_;
    ObservationTokenPtr desktopEntriesChanges_;
    std::optional<uint64_t> desktopEntriesGeneration_;
    // The entries as last taken in, ascending by identifier.
    std::vector<InstalledDesktopEntryPtr> entriesRead_;
    // For each program (links resolved) and each window class that a
    // window's process has shown, which entries name it.
    QHash<QString, Claims> programClaims_;
    QHash<QString, Claims> classClaims_;
    // The identifier of the entry each application path in programs_ comes
    // from.
    std::unordered_map<std::string, QString> claimedIdentifiers_;
};

} // namespace vexlin::platform
