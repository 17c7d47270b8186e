/*
 * Keeps a list of application bundles found by scanning the configured folders, and keeps it
 * current. start queues a gathering that posts start and finish notifications around a scan.
 * Inotify events that matter, and mount or unmount postings, schedule one batched rescan. That
 * rescan posts an update only when the list changed. Each scan rebuilds the set of watches, so
 * they follow the folders as they are. disableUpdates and enableUpdates nest, and hold rescans
 * back until the last enable.
 */
#include "platform/linux/ApplicationFolderIndex.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

namespace vexlin::platform {

namespace {

// Entries coming, going or renamed in a listed folder, and the folder itself
// going away.
constexpr uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// A bundle's Contents appearing (watched only while it has none).
constexpr uint32_t kBundleMask = IN_CREATE | IN_MOVED_TO;
// Info.plist written, replaced or removed, and Contents itself going.
constexpr uint32_t kContentsMask
    = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
// A missing application folder (or a folder on the way to it) appearing.
constexpr uint32_t kAwaitedMask = IN_CREATE | IN_MOVED_TO;

} // namespace

std::shared_ptr<ApplicationFolderIndex> ApplicationFolderIndex::create(std::vector<QString> folders,
    std::shared_ptr<NotificationCenter> center, std::shared_ptr<MainQueue> queue,
    std::shared_ptr<NotificationCenter> workspaceCenter)
{
    std::shared_ptr<ApplicationFolderIndex> index(
        new ApplicationFolderIndex(std::move(folders), std::move(center), std::move(queue), workspaceCenter));
    if (workspaceCenter) {
        std::weak_ptr<ApplicationFolderIndex> weak = index;
        auto rescanIfScanned = [weak] {
            auto self = weak.lock();
            // An index that has never scanned scans on first use anyway, so a mount before that
            // needs no rescan; the weak pointer keeps the observations from holding the index
            // alive.
            if (self && self->scanned_) {
                self->scheduleRescan();
            }
        };
        index->workspaceTokens_.push_back(workspaceCenter->observe(notifications::kDidMount, rescanIfScanned));
        index->workspaceTokens_.push_back(workspaceCenter->observe(notifications::kDidUnmount, rescanIfScanned));
    }
    return index;
}

ApplicationFolderIndex::ApplicationFolderIndex(std::vector<QString> folders, std::shared_ptr<NotificationCenter> center,
    std::shared_ptr<MainQueue> queue, std::shared_ptr<NotificationCenter> workspaceCenter)
    : folders_(std::move(folders))
    , center_(std::move(center))
    , queue_(std::move(queue))
    , workspaceCenter_(std::move(workspaceCenter))
{
}

ApplicationFolderIndex::~ApplicationFolderIndex()
{
    for (auto& token : workspaceTokens_) {
        endObservation(token);
    }
    // Pending gathering and rescans are cancelled so neither runs for an index being destroyed.
    for (DelayedWorkHandle* handle : {&pendingRescan_, &pendingGathering_}) {
        if (*handle) {
            (*handle)->cancel();
        }
    }
    closeInotify();
}

std::vector<QString> ApplicationFolderIndex::defaultApplicationFolders()
{
    // Colon separated with empty parts skipped: "/a::/b" gives two folders, while ":" gives none,
    // not the defaults.
    const QString configured = qEnvironmentVariable("VEXLIN_APPLICATION_DIRS");
    if (!configured.isEmpty()) {
        std::vector<QString> folders;
        for (const QString& folder : configured.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
            folders.push_back(folder);
        }
        return folders;
    }
    return {QStringLiteral("/Applications"), QDir::homePath() + QStringLiteral("/Applications")};
}

void ApplicationFolderIndex::setNotificationBatchingInterval(Milliseconds interval)
{
    // A negative interval becomes 0, which still defers a rescan to the queue.
    batchingInterval_ = std::max(interval, Milliseconds(0));
}

void ApplicationFolderIndex::start()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (started_) {
        return;
    }
    started_ = true;
    // The generation ties the queued gathering to this start; a stop, or a stop and start again,
    // changes it so an older gathering returns without posting.
    const uint64_t generation = ++startGeneration_;
    // Gathering comes after start() returns, as its notifications say.
    std::weak_ptr<ApplicationFolderIndex> weak = weak_from_this();
    pendingGathering_ = queue_->post([weak, generation] {
        if (auto self = weak.lock()) {
            self->gather(generation);
        }
    });
}

void ApplicationFolderIndex::stop()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!started_) {
        return;
    }
    started_ = false;
    // Bumped as well as cancelled: after stop then start, started_ is true again, and only the
    // generation tells the old gathering apart.
    ++startGeneration_;
    if (pendingGathering_) {
        pendingGathering_->cancel();
        pendingGathering_.reset();
    }
}

void ApplicationFolderIndex::gather(uint64_t generation)
{
    pendingGathering_.reset();
    if (!started_ || generation != startGeneration_) {
        return;
    }
    center_->post(notifications::kQueryDidStartGathering, notificationSender());
    // While updates are disabled, gathering scans only if nothing was scanned yet and otherwise
    // keeps the current list.
    if (updatesDisabled_ > 0) {
        ensureScanned();
    } else {
        rescan();
    }
    // A handler of the start notification may have stopped or restarted the index; then no finish
    // is posted for this gathering.
    if (started_ && generation == startGeneration_) {
        center_->post(notifications::kQueryDidFinishGathering, notificationSender());
    }
}

void ApplicationFolderIndex::disableUpdates()
{
    ++updatesDisabled_;
}

void ApplicationFolderIndex::enableUpdates()
{
    // An enable without a matching disable is ignored, so the count never wraps below zero.
    if (updatesDisabled_ == 0) {
        return;
    }
    // A rescan held back while disabled is scheduled, not run, once the last disable is balanced.
    if (--updatesDisabled_ == 0 && rescanDeferred_) {
        rescanDeferred_ = false;
        scheduleRescan();
    }
}

size_t ApplicationFolderIndex::resultCount() const
{
    return bundles_.size();
}

ApplicationCatalogQueryResult ApplicationFolderIndex::result(size_t index) const
{
    // An index past the end gives an empty result rather than failing.
    if (index >= bundles_.size()) {
        return {};
    }
    const ScannedApplicationBundle& bundle = bundles_[index];
    return {bundle.bundleIdentifier, FileUrl::fromPath(bundle.path, true), bundle.path};
}

std::vector<FileUrl> ApplicationFolderIndex::applicationURLs(const QString& bundleIdentifier)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Asking before any scan scans now, synchronously.
    ensureScanned();
    const auto found = urlsByBundleIdentifier_.find(bundleIdentifier);
    return found == urlsByBundleIdentifier_.end() ? std::vector<FileUrl>{} : found->second;
}

void ApplicationFolderIndex::ensureScanned()
{
    if (!scanned_) {
        rescan();
    }
}

bool ApplicationFolderIndex::rescan()
{
    // Inotify is only opened before the first scan, so an open that failed is not tried again and
    // later scans run unwatched.
    if (inotifyDescriptor_ < 0 && !scanned_) {
        openInotify();
    }
    scanned_ = true;
    ApplicationFolderScan scan;
    if (inotifyDescriptor_ >= 0) {
        // Each folder is watched before it is listed, so nothing created while
        // the scan runs goes unseen.
        nextWatches_.clear();
        // A listed folder is watched for its entries; a bundle has its Contents watched, or, when
        // that cannot be watched (none yet, or the limit is reached), the bundle itself is watched
        // for Contents to appear.
        scan = scanner_.scan(folders_, [this](const QByteArray& path, ScannedFolderKind kind) {
            Watch role;
            if (kind == ScannedFolderKind::folder) {
                role.folder = true;
                addWatch(path, kFolderMask, role);
                return;
            }
            role.contents = true;
            if (!addWatch(path + "/Contents", kContentsMask, role)) {
                Watch bundle;
                bundle.bundle = true;
                addWatch(path, kBundleMask, bundle);
            }
        });
        finishWatches(scan);
    } else {
        scan = scanner_.scan(folders_);
    }
    // An unchanged list returns false and leaves the identifier map as it was, so no update is
    // posted.
    if (scan.bundles == bundles_) {
        return false;
    }
    bundles_ = std::move(scan.bundles);
    urlsByBundleIdentifier_.clear();
    for (const ScannedApplicationBundle& bundle : bundles_) {
        // Bundles without an identifier, or with an empty one, are still results but cannot be
        // found by identifier; bundles sharing one are collected in list order.
        if (bundle.bundleIdentifier && !bundle.bundleIdentifier->isEmpty()) {
            urlsByBundleIdentifier_[*bundle.bundleIdentifier].push_back(
                FileUrl::fromPath(bundle.path, true).standardized());
        }
    }
    return true;
}

void ApplicationFolderIndex::scheduleRescan()
{
    // A pending rescan absorbs every request until it runs, so a burst of events within the
    // interval gives a single rescan.
    if (pendingRescan_ && !pendingRescan_->isCancelled()) {
        return;
    }
    std::weak_ptr<ApplicationFolderIndex> weak = weak_from_this();
    pendingRescan_ = queue_->postAfter(batchingInterval_, [weak] {
        if (auto self = weak.lock()) {
            self->performScheduledRescan();
        }
    });
}

void ApplicationFolderIndex::performScheduledRescan()
{
    // Cleared first so that events arriving during this rescan schedule another.
    pendingRescan_.reset();
    if (updatesDisabled_ > 0) {
        rescanDeferred_ = true;
        return;
    }
    // A rescan while stopped updates the list silently.
    if (rescan() && started_) {
        center_->post(notifications::kQueryDidUpdate, notificationSender());
    }
}

void ApplicationFolderIndex::openInotify()
{
    // The socket notifier needs a Qt application; without one the folders are still scanned, just
    // not watched.
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    // Non-blocking so the read loop ends once the queue is drained; close-on-exec so launched
    // programs do not inherit the descriptor.
    inotifyDescriptor_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyDescriptor_ < 0) {
        qCWarning(
            lcAppSwitching, "Application folders are not watched: inotify_init1 failed: %s", std::strerror(errno));
        return;
    }
    inotifyNotifier_ = std::make_unique<QSocketNotifier>(inotifyDescriptor_, QSocketNotifier::Read);
    // The notifier is the connection's context, so the connection ends when closeInotify resets
    // it.
    QObject::connect(
        inotifyNotifier_.get(), &QSocketNotifier::activated, inotifyNotifier_.get(), [this] { readInotifyEvents(); });
}

void ApplicationFolderIndex::closeInotify()
{
    inotifyNotifier_.reset();
    if (inotifyDescriptor_ >= 0) {
        ::close(inotifyDescriptor_);
        inotifyDescriptor_ = -1;
    }
    // The descriptors were owned by the closed inotify instance and mean nothing now.
    watches_.clear();
}

bool ApplicationFolderIndex::addWatch(const QByteArray& path, uint32_t mask, const Watch& role)
{
    // IN_MASK_ADD: two paths may lead to one folder (a linked bundle).
    const int descriptor = ::inotify_add_watch(inotifyDescriptor_, path.constData(), mask | IN_ONLYDIR | IN_MASK_ADD);
    if (descriptor < 0) {
        // Only the watch limit is logged, and only once; a missing path fails silently.
        if (errno == ENOSPC && !reportedWatchLimit_) {
            reportedWatchLimit_ = true;
            qCWarning(lcAppSwitching, "Some application folders are not watched: the inotify watch limit is reached.");
        }
        return false;
    }
    // Inotify returns the same descriptor for the same folder reached by two paths, so the roles
    // are merged rather than replaced.
    Watch& merged = nextWatches_[descriptor];
    merged.folder = merged.folder || role.folder;
    merged.bundle = merged.bundle || role.bundle;
    merged.contents = merged.contents || role.contents;
    merged.awaitedNames.insert(role.awaitedNames.begin(), role.awaitedNames.end());
    return true;
}

void ApplicationFolderIndex::finishWatches(const ApplicationFolderScan& scan)
{
    // A folder that does not exist yet is awaited from its nearest existing ancestor, for the name
    // that leads to it.
    for (const auto& [ancestor, name] : scan.awaitedEntries) {
        Watch awaited;
        awaited.awaitedNames.insert(name);
        addWatch(ancestor, kAwaitedMask, awaited);
    }
    // Watches this scan did not add again are removed; a folder added again keeps its descriptor.
    for (const auto& [descriptor, watch] : watches_) {
        if (nextWatches_.find(descriptor) == nextWatches_.end()) {
            ::inotify_rm_watch(inotifyDescriptor_, descriptor);
        }
    }
    watches_ = std::move(nextWatches_);
    nextWatches_.clear();
}

void ApplicationFolderIndex::readInotifyEvents()
{
    // Aligned so the events can be read in place from the buffer.
    alignas(inotify_event) char buffer[64 * 1024];
    bool relevant = false;
    for (;;) {
        // Reads until the queue is empty: an interrupted read is retried, and an error such as
        // EAGAIN, or a zero-length read, ends the loop.
        const ssize_t length = ::read(inotifyDescriptor_, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length <= 0) {
            break;
        }
        // Each event is its header followed by len bytes of padded, null-terminated name.
        for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            const QByteArray name = event->len > 0 ? QByteArray(event->name) : QByteArray();
            // isRelevant comes first so that it runs for every event, including IN_IGNORED ones
            // that must be forgotten, even after one event was already found relevant.
            relevant = isRelevant(event->wd, event->mask, name) || relevant;
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (relevant) {
        scheduleRescan();
    }
}

bool ApplicationFolderIndex::isRelevant(int watchDescriptor, uint32_t mask, const QByteArray& name)
{
    // An overflowed queue lost events, so only a full rescan can tell what changed.
    if (mask & IN_Q_OVERFLOW) {
        return true;
    }
    const auto found = watches_.find(watchDescriptor);
    // Events still queued for a watch that was already removed are dropped.
    if (found == watches_.end()) {
        return false;
    }
    // The kernel has dropped this watch; the change that caused it arrives as its own event.
    if (mask & IN_IGNORED) {
        watches_.erase(found);
        return false;
    }
    // A watched folder going away or being unmounted can remove bundles under it.
    if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        return true;
    }
    const Watch& watch = found->second;
    // In a listed folder, any subfolder counts, as does any name hasApplicationExtension accepts.
    if (watch.folder && ((mask & IN_ISDIR) || hasApplicationExtension(name))) {
        return true;
    }
    if (watch.bundle && name == "Contents") {
        return true;
    }
    if (watch.contents && name == "Info.plist") {
        return true;
    }
    // A watch made only to await a name reacts to that name alone.
    return watch.awaitedNames.count(name) > 0;
}

} // namespace vexlin::platform
