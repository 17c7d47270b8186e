#pragma once

#include "foundation/MainQueue.h"
#include "foundation/ObservationToken.h"
#include "foundation/ObserverList.h"
#include "platform/ApplicationRegistry.h"
#include "platform/DesktopEntries.h"
#include "platform/linux/applications/FolderCatalogQuery.h"
#include "platform/linux/files/InotifyWatcher.h"

#include "platform/FileIdentity.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace vexlin::platform {

// The desktop entries of the XDG applications folders, kept current with
// inotify. It answers the catalog query and the application registry (an
// entry's identifier is its desktop file ID without ".desktop", its location
// the file's URL) and the desktop entries themselves.
//
// A scan walks every folder in order, its sub-folders included (the ID of
// applications/kde/konsole.desktop is kde-konsole.desktop); the first file of
// an ID in that order holds it, and every later one is left alone, so the
// user's own entries override the system's. Only a file no other user could
// change claims an ID (see ItemOwnership.h): another user's file in a shared
// folder is left out unread, with one line in the log, and neither hides,
// replaces nor blocks one of the user's; a sub-folder that fails the rule is
// not walked, and an applications folder that fails it is watched but not
// listed. The file holding an ID is an application when it reads as one (see
// DesktopEntryReading), has no Hidden=true (which deletes the ID) and its
// TryExec program, if any, is found. A file that cannot be read as an entry
// is logged once (each version of it) and left out. Files are read again only
// when they changed.
//
// Every folder is watched, and a folder that does not exist yet is awaited
// in its nearest existing parent: a change schedules a batched rescan (see
// FolderCatalogQuery). Below a folder other users may add to, at most
// sharedTreeWatchLimit() folders are watched per such tree (the log says
// once when a tree reaches it): inotify's watch limit is the user's, shared
// by all their programs. A burst that only
// touched entry files looks at those files and the IDs they claim; anything
// else (a folder come or gone, a lost event) walks every folder again.
//
// Given a background worker, the first scan (which reads every file) runs
// there and its result is handed over whole on the main thread: until then
// every question is answered at once from what is known (nothing), and the
// folders' changes meanwhile are kept for the first rescan after it.
// Main thread.
class DesktopEntryIndex final : public FolderCatalogQuery,
                                public ApplicationRegistry,
                                public DesktopEntries,
                                public std::enable_shared_from_this<DesktopEntryIndex> {
public:
    // Sub-folders deeper than this are not walked.
    static constexpr int kMaximumFolderDepth = 8;
    static constexpr size_t kSharedTreeWatchLimit = 2048;
    // The entries left out as others could change them that the log names,
    // each once; the last line says that further ones go unnamed.
    static constexpr size_t kReplaceableReportLimit = 20;

    // What an entry is judged against.
    struct Environment {
        // XDG_CURRENT_DESKTOP, split at ":".
        QStringList currentDesktops;
        // Where programs are looked for ($PATH).
        QString programSearchPath;
        // The languages names are shown in: only their names are kept. All
        // of them when empty.
        QStringList preferredLanguages;

        static Environment current();
    };

    // Runs a piece of work away from the main thread, once.
    using BackgroundWork = std::function<void(std::function<void()> work)>;
    // One serial worker thread, ended (after its work) with the last copy.
    static BackgroundWork workerThread();

    // Without background work every scan runs on the main thread, at the
    // first question.
    static std::shared_ptr<DesktopEntryIndex> create(std::vector<QString> folders, std::shared_ptr<MainQueue> queue,
        std::shared_ptr<InotifyWatcher> inotify = nullptr, Environment environment = Environment::current(),
        std::shared_ptr<const IdentifiedFileReader> files = nullptr, BackgroundWork background = nullptr);
    ~DesktopEntryIndex() override;

    DesktopEntryIndex(const DesktopEntryIndex&) = delete;
    DesktopEntryIndex& operator=(const DesktopEntryIndex&) = delete;

    // $XDG_DATA_HOME/applications (~/.local/share/applications when unset),
    // then applications/ in each folder of $XDG_DATA_DIRS (/usr/local/share
    // and /usr/share when unset), then Flatpak's and Snap's exported entries
    // when XDG_DATA_DIRS does not name them already.
    static std::vector<QString> defaultApplicationFolders();

    const std::vector<QString>& folders() const { return folders_; }

    // The catalog query's results.
    size_t resultCount() const override;
    ApplicationCatalogQueryResult result(size_t index) const override;
    // The one entry holding the ID, if any.
    std::optional<std::vector<ApplicationCatalogQueryResult>> resultsWithBundleIdentifier(
        const QString& bundleIdentifier) const override;

    // The registry.
    std::vector<FileUrl> applicationURLs(const QString& bundleIdentifier) override;
    std::optional<uint64_t> generation() const override { return generation_; }

    // The entries.
    InstalledDesktopEntryPtr entry(const QString& identifier) override;
    InstalledDesktopEntryPtr entryAtPath(const QString& path) override;
    std::vector<InstalledDesktopEntryPtr> entries() override;
    uint64_t entriesGeneration() const override { return generation_; }
    bool followsChanges() const override { return isWatching(); }
    ObservationTokenPtr observeChanges(std::function<void()> handler) override;

    bool isWatching() const { return subscription_ && subscription_->isOpen(); }
    size_t sharedTreeWatchLimit() const { return sharedTreeWatchLimit_; }
    // Tests stand in a small limit.
    void setSharedTreeWatchLimit(size_t limit) { sharedTreeWatchLimit_ = limit; }
    // Whether the first scan is under way on the worker.
    bool isScanningInBackground() const { return scanning_ != nullptr; }

private:
    // Until the worker's first scan is handed over, the entry of one ID or
    // file is read and judged alone, as a walk would judge it (the file of the
    // same name in an earlier folder holding the ID): a key pressed at the
    // start finds the application it names without waiting for the scan.
    InstalledDesktopEntryPtr entryReadAlone(const QString& identifier);
    // The entry of an identifier among those held.
    InstalledDesktopEntryPtr heldEntry(const QString& identifier) const;
    InstalledDesktopEntryPtr entryAtPathReadAlone(const QString& path);

    DesktopEntryIndex(std::vector<QString> folders, std::shared_ptr<MainQueue> queue,
        std::shared_ptr<InotifyWatcher> inotify, Environment environment,
        std::shared_ptr<const IdentifiedFileReader> files);

    // The last reading of one file: what it came to, and for an application
    // the entry made of it (also while its TryExec program is missing), with
    // the program lookups it was judged by.
    struct FileRecord {
        DesktopEntryReading::Kind kind = DesktopEntryReading::Kind::invalid;
        bool tryExecFound = false;
        uint32_t programsGeneration = 0;
        InstalledDesktopEntryPtr entry;
        // A reading that made no entry: the file as it was read, and why
        // it is no application when it is invalid. (An entry holds the
        // identity itself: a record of one costs no second copy.)
        struct Unmade {
            FileIdentity identity;
            QString problem;
        };
        std::unique_ptr<Unmade> unmade;

        const FileIdentity& identity() const { return entry ? entry->identity : unmade->identity; }
        // Moved out to a walk's new records: neither an entry nor an unmade
        // reading is left.
        bool isTaken() const { return !entry && !unmade; }
    };
    // The record of a file, by its path.
    struct PathRecord {
        QString path;
        FileRecord record;
    };
    // Sorted by path once gathered (see sortedRecords).
    using Records = std::vector<PathRecord>;
    static void sortRecords(Records& records);
    // The record of the path among records_, null for none.
    PathRecord* heldRecord(const QString& path);

    // A program looked for on PATH (or at its absolute path): where it was
    // found, and there with its links resolved; both empty when it was not.
    struct FoundProgram {
        QString path;
        QString resolved;
    };
    const FoundProgram& program(const QString& name);
    // Forgets the programs found when a folder they were looked for in
    // changed (a program installed, removed or relinked there).
    void checkProgramFolders();

    void ensureScanned();
    // Hands the first scan to the worker, the applications folders watched
    // first; nothing when it is there already.
    void beginBackgroundScan();
    // Takes over what the worker's scan found, and follows its folders.
    void takeOverScan(const std::shared_ptr<DesktopEntryIndex>& scan);
    // Scans and re-arms the watches; true when the entries changed.
    bool rescan();
    // Whether the path is a symbolic link that leads out of every
    // applications folder (or nowhere); such a link is not walked.
    bool leadsOutOfTheFolders(const QString& path);
    // Looks again at the files changed since the last scan only, and at the
    // files claiming their IDs; true when the entries changed.
    bool rescanChangedFiles();
    // Where the next rescan must walk every folder.
    bool needsFullRescan() const;
    // An entry file, as a walk meets it: the applications folder it is
    // below, and its path.
    struct Claim {
        QString folder;
        QString path;
    };
    // A claim with the desktop file ID it claims (its identifier), its
    // applications folder named by its place in folders_.
    struct IdentifiedClaim {
        QString identifier;
        QString path;
        uint32_t folder = 0;
    };
    Claim claimOf(const IdentifiedClaim& held) const;
    uint32_t folderIndex(const QString& folder) const;
    using Claims = std::vector<IdentifiedClaim>;
    // The claims a walk meets, in walk order, telling the first of each ID
    // as it comes.
    class WalkClaims {
    public:
        // Adds a claim; true when it is the first of its ID.
        bool add(IdentifiedClaim claim);
        // Every claim by identifier, each ID's in walk order; none left.
        Claims take();
        void clear();

    private:
        void placeFirst(int32_t index);

        Claims claims_;
        // Open addressing by the ID's hash: where in claims_ each ID's first
        // claim is, or -1. One block, however many IDs.
        std::vector<int32_t> firstOfId_;
    };
    // The claims of an identifier among claims_ (an empty range for none).
    std::pair<Claims::iterator, Claims::iterator> claimsOf(const QString& identifier);
    // Whether a walk meets a before b.
    bool walkedBefore(const Claim& a, const Claim& b) const;
    // sharedTree: the topmost folder others may add to that the walk is in
    // or below; empty for none.
    void walk(const QString& folder, const QString& path, int depth, std::set<std::pair<uint64_t, uint64_t>>& visited,
        std::vector<InstalledDesktopEntryPtr>& found, Records& records, const QString& sharedTree);
    // The first claim of its ID in the walk (nextClaims_) that passes the
    // ownership rule holds the ID; true when this file did (whatever it
    // turned out to be). folderChecked: a walk found the file's folder sound,
    // and only the file itself is looked at.
    bool consider(const QString& folder, const QString& path, std::vector<InstalledDesktopEntryPtr>& found,
        Records& records, bool folderChecked = false);
    // Why another user could change the file; logged once per reason.
    std::optional<QString> whyOthersMayReplace(const QString& path, bool folderChecked);
    std::optional<bool> gatherResults(uint64_t generation) override;
    bool rescanForUpdate() override;
    void didChangeResults() override;
    bool isScanUnderWay() const override { return isScanningInBackground(); }
    std::weak_ptr<FolderCatalogQuery> weakQuery() override { return weak_from_this(); }
    void watchFolder(const QString& folder, const QString& path, const QString& sharedTree);
    // The shared tree an applications folder starts, if others may add to it.
    static QString sharedTreeOf(const QString& applicationsFolder);
    void forgetTreesBelowLimit();
    void awaitFolder(const QString& path);
    void handleInotifyEvents(const std::vector<InotifyWatcher::Event>& events);

    std::vector<QString> folders_;
    std::shared_ptr<InotifyWatcher> inotify_;
    Environment environment_;
    std::shared_ptr<const IdentifiedFileReader> files_;
    BackgroundWork background_;
    // The index the worker scans into, while it does; the events of the
    // folders meanwhile; a gathering that waits for it.
    std::shared_ptr<DesktopEntryIndex> scanning_;
    std::vector<InotifyWatcher::Event> eventsDuringScan_;
    std::optional<uint64_t> gatheringDuringScan_;
    // A worker's index: set to give up, and the folders it walked (with
    // their identity when listed) and awaited.
    std::shared_ptr<std::atomic<bool>> cancelled_;
    struct WalkedFolder {
        QString folder;
        QString path;
        FileIdentity identity;
        QString sharedTree;
    };
    std::vector<WalkedFolder> walkedFolders_;
    std::vector<QString> awaitedFolders_;
    ObserverList<> changeObservers_{ObserverList<>::RemovedDuringNotification::skipped};

    // In identifier order, looked up by binary search.
    std::vector<InstalledDesktopEntryPtr> orderedEntries_;
    // The entries walked through a link, by the path it leads to (each
    // entry is found at its own path by its file's record).
    QHash<QString, InstalledDesktopEntryPtr> entriesByResolvedPath_;
    // A list sorted by path rather than a tree: one record a file.
    Records records_;
    // Every regular entry file by the desktop file ID it claims (its
    // identifier, without ".desktop"), in walk order: the first holds the
    // ID.
    // A list sorted by identifier rather than a tree of lists: most IDs
    // have one file.
    Claims claims_;
    WalkClaims nextClaims_;
    // The entry files changed since the last scan, by path, and whether
    // anything else changed.
    std::map<QString, Claim> changedFiles_;
    bool foldersChanged_ = true;
    QHash<QString, FoundProgram> programs_;
    // The folders programs were looked for in, as they were then.
    std::map<QString, std::optional<FileIdentity>> programFolders_;
    // Narrow, as records keep it: a record a file.
    uint32_t programsGeneration_ = 0;
    // The file versions whose problem was logged.
    std::set<std::pair<QString, int64_t>> reported_;
    // The files left out as others could change them, with the reason
    // logged; at most kReplaceableReportLimit.
    std::set<std::pair<QString, QString>> reportedReplaceable_;
    bool scanned_ = false;
    uint64_t generation_ = 0;

    std::unique_ptr<InotifyWatcher::Subscription> subscription_;
    // What each watch waits for: any entry (a walked folder) or the names
    // that could bring a missing folder.
    struct Watch {
        bool walked = false;
        std::set<QByteArray> awaitedNames;
        // A walked folder: its path, below which applications folder. A
        // folder walked under two paths (a link) is ambiguous.
        QString path;
        QString applicationsFolder;
        bool ambiguous = false;
    };
    std::map<int, Watch> watches_;
    std::map<int, Watch> nextWatches_;
    bool reportedWatchLimit_ = false;
    size_t sharedTreeWatchLimit_ = kSharedTreeWatchLimit;
    // The folders each shared tree has watched in the set being made, and
    // the trees that reached the limit (said once while they stay there).
    std::map<QString, size_t> sharedTreeWatches_;
    std::set<QString> treesAtLimit_;
};

} // namespace vexlin::platform
