#pragma once

#include "foundation/MainQueue.h"
#include "foundation/ObservationToken.h"
#include "platform/ApplicationRegistry.h"
#include "platform/linux/applications/ApplicationFolderScanner.h"
#include "platform/linux/applications/FolderCatalogQuery.h"
#include "platform/linux/files/InotifyWatcher.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace vexlin::platform {

class MountTableWatcher;

// The application bundles of the application folders, kept current with
// inotify. It answers the catalog query (its observers told of gathering and
// updates), the application registry (lookups by bundle identifier) and the
// bundle watches (whether a bundle's files changed).
//
// The first lookup or start() scans the folders and begins watching them and
// every bundle's Contents (or the bundle itself while it has none); a change
// there schedules a batched rescan (see FolderCatalogQuery). The registry
// stays current while the query is stopped.
//
// Each bundle that is a real folder on a file system that reports its changes
// also has its folder, Contents and Contents/Resources watched, which covers
// every file a bundle reader fingerprints: a covered bundle's watch moves on
// any change there, and an unmoved one spares the reader its attribute reads.
// Events that may hide changes (a lost event queue, a mount, an application
// folder that moved) uncover every bundle until the next scan covers them
// again.
//
// Below a folder other users may add to (a shared application folder of mode
// 1777), at most sharedTreeWatchLimit() watches are spent, once per such
// tree: inotify's watch limit is the user's, shared by all their programs.
// What is not watched there is still scanned; the log says once when a tree
// reaches its limit.
class ApplicationFolderIndex final : public FolderCatalogQuery,
                                     public ApplicationRegistry,
                                     public ApplicationBundleWatching,
                                     public std::enable_shared_from_this<ApplicationFolderIndex> {
public:
    // The folders are watched through the program's inotify watcher (one of
    // the index's own when none is given). The mount table, when given, tells
    // of volumes coming and going, which inotify does not report for the
    // folders they cover.
    static std::shared_ptr<ApplicationFolderIndex> create(std::vector<QString> folders,
        std::shared_ptr<MainQueue> queue, std::shared_ptr<InotifyWatcher> inotify = nullptr,
        std::shared_ptr<MountTableWatcher> mounts = nullptr);
    ~ApplicationFolderIndex() override;

    ApplicationFolderIndex(const ApplicationFolderIndex&) = delete;
    ApplicationFolderIndex& operator=(const ApplicationFolderIndex&) = delete;

    // "/Applications" and "~/Applications", or the ':'-separated list in
    // VEXLIN_APPLICATION_DIRS when that is set and not empty.
    static std::vector<QString> defaultApplicationFolders();

    const std::vector<QString>& folders() const { return folders_; }

    size_t resultCount() const override;
    ApplicationCatalogQueryResult result(size_t index) const override;
    std::optional<std::vector<ApplicationCatalogQueryResult>> resultsWithBundleIdentifier(
        const QString& bundleIdentifier) const override;

    std::vector<FileUrl> applicationURLs(const QString& bundleIdentifier) override;
    std::optional<uint64_t> generation() const override { return generation_; }

    void synchronizeBundleWatches() override;
    uint64_t changeSequence() const override { return changeSequence_; }
    std::shared_ptr<const ApplicationBundleWatch> bundleWatch(const QString& bundlePath) override;

    // Whether the file system holding a path reports every change through
    // inotify (not so for network and FUSE file systems). By default statfs,
    // asked once per device; tests stand in for it.
    using FileSystemCheck = std::function<bool(const QByteArray& nativePath)>;
    void setFileSystemCheck(FileSystemCheck check);

    static constexpr size_t kSharedTreeWatchLimit = 2048;
    size_t sharedTreeWatchLimit() const { return sharedTreeWatchLimit_; }
    // Tests stand in a small limit.
    void setSharedTreeWatchLimit(size_t limit) { sharedTreeWatchLimit_ = limit; }

    // False where inotify is unavailable; the index then changes only when
    // the query is started again.
    bool isWatching() const { return subscription_ && subscription_->isOpen(); }

private:
    ApplicationFolderIndex(
        std::vector<QString> folders, std::shared_ptr<MainQueue> queue, std::shared_ptr<InotifyWatcher> inotify);

    // What a watched folder is to the index; one folder may be several things.
    struct Watch {
        bool folder = false;
        bool bundle = false;
        bool contents = false;
        std::set<QByteArray> awaitedNames;
        // The bundles whose watch this folder covers (bundle paths).
        std::vector<QString> coveredBundles;
    };

    // The watches behind one covered bundle: its folder, Contents and
    // Contents/Resources (-1 for one that does not exist).
    struct BundleCoverage {
        std::shared_ptr<ApplicationBundleWatch> watch;
        std::array<int, 3> descriptors{-1, -1, -1};
    };

    std::optional<bool> gatherResults(uint64_t generation) override;
    bool rescanForUpdate() override;
    std::weak_ptr<FolderCatalogQuery> weakQuery() override { return weak_from_this(); }

    void ensureScanned();
    // Scans, replaces the results and re-arms the watches; true when the
    // results changed.
    bool rescan();

    void openInotify();
    void closeInotify();
    // A watch below a shared tree (see ApplicationFolderScanner) counts
    // against its limit; none is added there once the limit is spent (errno
    // EDQUOT).
    int addWatch(const QByteArray& path, uint32_t mask, const Watch& role, std::map<int, Watch>& into,
        const QByteArray& sharedTree = {});
    bool addWatch(const QByteArray& path, uint32_t mask, const Watch& role, const QByteArray& sharedTree = {});
    bool hasWatchLeftIn(const QByteArray& sharedTree);
    void finishWatches(const ApplicationFolderScan& scan);
    void handleInotifyEvents(const std::vector<InotifyWatcher::Event>& events);
    bool isRelevant(int watchDescriptor, uint32_t mask, const QByteArray& name);

    // Watches the bundle's files into the given watch set; nothing when they
    // cannot be covered, telling whether that is for want of watches.
    std::optional<std::array<int, 3>> coverBundle(const QString& bundlePath, const QByteArray& nativePath,
        std::map<int, Watch>& into, bool* outOfWatches = nullptr, const QByteArray& sharedTree = {});
    // False once no watch is left for further bundles.
    bool coverScannedBundle(const ScannedApplicationBundle& bundle);
    void noteCoveredChange(const Watch& watch, uint32_t mask);
    void recoverChangedBundles();
    void uncoverEveryBundle();
    bool fileSystemReportsChanges(const QByteArray& nativePath, uint64_t device);
    void rememberFolderIdentities();
    bool foldersMoved() const;

    std::vector<QString> folders_;
    std::shared_ptr<InotifyWatcher> inotify_;

    ApplicationFolderScanner scanner_;
    std::vector<ScannedApplicationBundle> bundles_;
    std::map<QString, std::vector<FileUrl>> urlsByBundleIdentifier_;
    bool scanned_ = false;
    uint64_t generation_ = 0;

    ObservationTokenPtr mountToken_;

    std::unique_ptr<InotifyWatcher::Subscription> subscription_;
    std::map<int, Watch> watches_;
    std::map<int, Watch> nextWatches_;
    bool reportedWatchLimit_ = false;
    size_t sharedTreeWatchLimit_ = kSharedTreeWatchLimit;
    // The watches each shared tree holds in the set being made, and the
    // trees that reached the limit (said once while they stay there).
    std::map<QByteArray, size_t> sharedTreeWatches_;
    std::set<QByteArray> treesAtLimit_;

    QHash<QString, BundleCoverage> coverages_;
    QHash<QString, BundleCoverage> nextCoverages_;
    // Bundles whose watched folders came or went, to be watched afresh.
    std::vector<QString> bundlesToRecover_;
    uint64_t changeSequence_ = 0;
    FileSystemCheck fileSystemCheck_;
    std::map<uint64_t, bool> changesReportedByDevice_;
    // What each application folder's path led to at the last scan (device
    // and inode; nothing when it did not exist): a folder moved, replaced or
    // covered by a mount sends no event from inside.
    std::vector<std::pair<QByteArray, std::optional<std::pair<uint64_t, uint64_t>>>> folderIdentities_;
};

} // namespace vexlin::platform
