#pragma once

#include "foundation/MainQueue.h"
#include "foundation/ObservationToken.h"
#include "platform/ApplicationCatalogQuery.h"
#include "platform/ApplicationRegistry.h"
#include "platform/NotificationCenter.h"
#include "platform/linux/ApplicationFolderScanner.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class QSocketNotifier;

namespace vexlin::platform {

// The application bundles of the application folders, kept current with
// inotify. It answers the catalog query (notifications on the center it was
// given) and the application registry (lookups by bundle identifier).
//
// The first lookup or start() scans the folders and begins watching them and
// every bundle's Contents (or the bundle itself while it has none); a change
// there schedules a rescan one batching
// interval later, so a burst of changes costs one rescan. The registry stays
// current while the query is stopped; stopping only ends the notifications.
class ApplicationFolderIndex final : public ApplicationCatalogQuery,
                                     public ApplicationRegistry,
                                     public std::enable_shared_from_this<ApplicationFolderIndex> {
public:
    static constexpr Milliseconds kDefaultBatchingInterval{250};

    // workspaceCenter, when given, is watched for volumes coming and going,
    // which inotify does not report for the folders they cover.
    static std::shared_ptr<ApplicationFolderIndex> create(std::vector<QString> folders,
        std::shared_ptr<NotificationCenter> center, std::shared_ptr<MainQueue> queue,
        std::shared_ptr<NotificationCenter> workspaceCenter = nullptr);
    ~ApplicationFolderIndex() override;

    ApplicationFolderIndex(const ApplicationFolderIndex&) = delete;
    ApplicationFolderIndex& operator=(const ApplicationFolderIndex&) = delete;

    // "/Applications" and "~/Applications", or the ':'-separated list in
    // VEXLIN_APPLICATION_DIRS when that is set and not empty.
    static std::vector<QString> defaultApplicationFolders();

    const std::vector<QString>& folders() const { return folders_; }

    void setNotificationBatchingInterval(Milliseconds interval) override;
    void start() override;
    void stop() override;
    void disableUpdates() override;
    void enableUpdates() override;
    size_t resultCount() const override;
    ApplicationCatalogQueryResult result(size_t index) const override;

    std::vector<FileUrl> applicationURLs(const QString& bundleIdentifier) override;

    // False where inotify is unavailable; the index then changes only when
    // the query is started again.
    bool isWatching() const { return inotifyDescriptor_ >= 0; }

private:
    ApplicationFolderIndex(std::vector<QString> folders, std::shared_ptr<NotificationCenter> center,
        std::shared_ptr<MainQueue> queue, std::shared_ptr<NotificationCenter> workspaceCenter);

    // What a watched folder is to the index; one folder may be several things.
    struct Watch {
        bool folder = false;
        bool bundle = false;
        bool contents = false;
        std::set<QByteArray> awaitedNames;
    };

    void ensureScanned();
    // Scans, replaces the results and re-arms the watches; true when the
    // results changed.
    bool rescan();
    void scheduleRescan();
    void performScheduledRescan();
    void gather(uint64_t generation);

    void openInotify();
    void closeInotify();
    bool addWatch(const QByteArray& path, uint32_t mask, const Watch& role);
    void finishWatches(const ApplicationFolderScan& scan);
    void readInotifyEvents();
    bool isRelevant(int watchDescriptor, uint32_t mask, const QByteArray& name);

    std::vector<QString> folders_;
    std::shared_ptr<NotificationCenter> center_;
    std::shared_ptr<MainQueue> queue_;
    std::shared_ptr<NotificationCenter> workspaceCenter_;
    Milliseconds batchingInterval_ = kDefaultBatchingInterval;

    ApplicationFolderScanner scanner_;
    std::vector<ScannedApplicationBundle> bundles_;
    std::map<QString, std::vector<FileUrl>> urlsByBundleIdentifier_;
    bool scanned_ = false;

    bool started_ = false;
    uint64_t startGeneration_ = 0;
    int updatesDisabled_ = 0;
    bool rescanDeferred_ = false;
    DelayedWorkHandle pendingRescan_;
    DelayedWorkHandle pendingGathering_;
    std::vector<ObservationTokenPtr> workspaceTokens_;

    int inotifyDescriptor_ = -1;
    std::unique_ptr<QSocketNotifier> inotifyNotifier_;
    std::map<int, Watch> watches_;
    std::map<int, Watch> nextWatches_;
    bool reportedWatchLimit_ = false;
};

} // namespace vexlin::platform
