#include "platform/linux/applications/ApplicationFolderIndex.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "platform/linux/files/MountTableWatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace vexlin::platform {

namespace {

// Entries coming, going or renamed in a listed folder, and the folder itself
// going away; its or an entry's owner or mode changing (which decides whether
// it is looked at).
constexpr uint32_t kFolderMask
    = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB;
// A bundle's Contents appearing (watched only while it has none).
constexpr uint32_t kBundleMask = IN_CREATE | IN_MOVED_TO;
// Info.plist written, replaced or removed, and Contents itself going.
constexpr uint32_t kContentsMask
    = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
// A missing application folder (or a folder on the way to it) appearing.
constexpr uint32_t kAwaitedMask = IN_CREATE | IN_MOVED_TO;
// Anything that changes what a fingerprint reads of a covered folder's
// entries (type, inode, size, times) or of the folder itself. Reading files
// reports nothing here, so our own reads cause no events.
constexpr uint32_t kCoveredMask = IN_ATTRIB | IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM
    | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// Events after which the covered folders may be others than those watched.
constexpr uint32_t kCoveredFoldersChangedMask
    = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

// File systems whose changes made elsewhere (another machine, a userspace
// server) never reach inotify.
bool reportsEveryChange(uint32_t fileSystemType)
{
    switch (fileSystemType) {
    case 0x6969: // NFS
    case 0x517B: // SMB
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x65735546: // FUSE
    case 0x01021997: // 9P
    case 0x00C36400: // Ceph
    case 0x5346414F: // AFS
    case 0x6B414653: // kAFS
    case 0x73757245: // Coda
    case 0x564C: // NCP
    case 0x7461636F: // OCFS2
    case 0x01161970: // GFS2
    case 0x0BD00BD0: // Lustre
    case 0x786F4256: // VirtualBox shared folders
        return false;
    default:
        return true;
    }
}

std::optional<std::pair<uint64_t, uint64_t>> folderIdentity(const QByteArray& nativePath)
{
    struct stat status { };
    if (::stat(nativePath.constData(), &status) != 0) {
        return std::nullopt;
    }
    return std::make_pair(static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino));
}

} // namespace

std::shared_ptr<ApplicationFolderIndex> ApplicationFolderIndex::create(std::vector<QString> folders,
    std::shared_ptr<MainQueue> queue, std::shared_ptr<InotifyWatcher> inotify,
    std::shared_ptr<MountTableWatcher> mounts)
{
    if (!inotify) {
        inotify = InotifyWatcher::create(queue);
    }
    std::shared_ptr<ApplicationFolderIndex> index(
        new ApplicationFolderIndex(std::move(folders), std::move(queue), std::move(inotify)));
    if (mounts) {
        std::weak_ptr<ApplicationFolderIndex> weak = index;
        // A mount may cover or reveal bundles without any inotify event.
        index->mountToken_ = mounts->observeChangesFirst([weak](VolumeChange) {
            auto self = weak.lock();
            if (self && self->scanned_) {
                self->uncoverEveryBundle();
                self->scheduleRescan();
            }
        });
    }
    return index;
}

ApplicationFolderIndex::ApplicationFolderIndex(
    std::vector<QString> folders, std::shared_ptr<MainQueue> queue, std::shared_ptr<InotifyWatcher> inotify)
    : FolderCatalogQuery(std::move(queue))
    , folders_(std::move(folders))
    , inotify_(std::move(inotify))
{
}

ApplicationFolderIndex::~ApplicationFolderIndex()
{
    endObservation(mountToken_);
    closeInotify();
}

std::vector<QString> ApplicationFolderIndex::defaultApplicationFolders()
{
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

std::optional<bool> ApplicationFolderIndex::gatherResults(uint64_t)
{
    if (areUpdatesDisabled()) {
        ensureScanned();
        return false;
    }
    return rescan();
}

bool ApplicationFolderIndex::rescanForUpdate()
{
    return rescan();
}

size_t ApplicationFolderIndex::resultCount() const
{
    return bundles_.size();
}

ApplicationCatalogQueryResult ApplicationFolderIndex::result(size_t index) const
{
    if (index >= bundles_.size()) {
        return {};
    }
    const ScannedApplicationBundle& bundle = bundles_[index];
    return {bundle.bundleIdentifier, FileUrl::fromPath(bundle.path, true), bundle.path};
}

std::optional<std::vector<ApplicationCatalogQueryResult>> ApplicationFolderIndex::resultsWithBundleIdentifier(
    const QString& bundleIdentifier) const
{
    // The bundles as they stand: nothing is scanned for the answer.
    std::vector<ApplicationCatalogQueryResult> results;
    if (const auto found = urlsByBundleIdentifier_.find(bundleIdentifier); found != urlsByBundleIdentifier_.end()) {
        for (const FileUrl& url : found->second) {
            results.push_back({bundleIdentifier, url, url.path()});
        }
    }
    return results;
}

std::vector<FileUrl> ApplicationFolderIndex::applicationURLs(const QString& bundleIdentifier)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    ensureScanned();
    const auto found = urlsByBundleIdentifier_.find(bundleIdentifier);
    return found == urlsByBundleIdentifier_.end() ? std::vector<FileUrl>{} : found->second;
}

void ApplicationFolderIndex::setFileSystemCheck(FileSystemCheck check)
{
    fileSystemCheck_ = std::move(check);
    changesReportedByDevice_.clear();
}

void ApplicationFolderIndex::synchronizeBundleWatches()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!isWatching() || coverages_.isEmpty()) {
        return;
    }
    subscription_->readPendingEvents();
    if (!coverages_.isEmpty() && foldersMoved()) {
        uncoverEveryBundle();
        scheduleRescan();
    }
}

std::shared_ptr<const ApplicationBundleWatch> ApplicationFolderIndex::bundleWatch(const QString& bundlePath)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const auto found = coverages_.constFind(bundlePath);
    return found == coverages_.constEnd() ? nullptr : found->watch;
}

void ApplicationFolderIndex::ensureScanned()
{
    if (!scanned_) {
        rescan();
    }
}

bool ApplicationFolderIndex::rescan()
{
    if (!subscription_ && !scanned_) {
        openInotify();
    }
    scanned_ = true;
    ApplicationFolderScan scan;
    if (isWatching()) {
        // Each folder is watched before it is listed, so nothing created while
        // the scan runs goes unseen.
        nextWatches_.clear();
        sharedTreeWatches_.clear();
        scan = scanner_.scan(
            folders_, [this](const QByteArray& path, ScannedFolderKind kind, const QByteArray& sharedTree) {
                Watch role;
                if (kind == ScannedFolderKind::folder) {
                    role.folder = true;
                    addWatch(path, kFolderMask, role, sharedTree);
                    return;
                }
                role.contents = true;
                if (!addWatch(path + "/Contents", kContentsMask, role, sharedTree) && errno != EDQUOT) {
                    Watch bundle;
                    bundle.bundle = true;
                    addWatch(path, kBundleMask, bundle, sharedTree);
                }
            });
        // Covering comes second, so that the watches which keep the index
        // itself current are not the ones a watch limit leaves out.
        for (const ScannedApplicationBundle& bundle : scan.bundles) {
            if (!coverScannedBundle(bundle)) {
                break;
            }
        }
        // A tree below its limit again is said again once it reaches it.
        for (auto tree = treesAtLimit_.begin(); tree != treesAtLimit_.end();) {
            tree = sharedTreeWatches_[*tree] < sharedTreeWatchLimit_ ? treesAtLimit_.erase(tree) : std::next(tree);
        }
        finishWatches(scan);
        // Bundles this scan did not cover any more.
        for (const BundleCoverage& coverage : std::as_const(coverages_)) {
            coverage.watch->isCovered = false;
            ++changeSequence_;
        }
        coverages_.swap(nextCoverages_);
        nextCoverages_.clear();
        bundlesToRecover_.clear();
        rememberFolderIdentities();
    } else {
        scan = scanner_.scan(folders_);
    }
    if (scan.bundles == bundles_) {
        return false;
    }
    bundles_ = std::move(scan.bundles);
    ++generation_;
    urlsByBundleIdentifier_.clear();
    for (const ScannedApplicationBundle& bundle : bundles_) {
        // The scanner gives identifiers as every reader takes them: trimmed,
        // never blank.
        if (bundle.bundleIdentifier) {
            urlsByBundleIdentifier_[*bundle.bundleIdentifier].push_back(
                FileUrl::fromPath(bundle.path, true).standardized());
        }
    }
    return true;
}

void ApplicationFolderIndex::openInotify()
{
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    subscription_ = inotify_->subscribe(
        [this](const std::vector<InotifyWatcher::Event>& events) { handleInotifyEvents(events); });
    if (!subscription_->isOpen()) {
        qCWarning(lcAppSwitching, "Application folders are not watched: inotify is unavailable");
    }
}

void ApplicationFolderIndex::closeInotify()
{
    uncoverEveryBundle();
    // Ending the subscription removes its watches.
    subscription_.reset();
    watches_.clear();
}

bool ApplicationFolderIndex::hasWatchLeftIn(const QByteArray& sharedTree)
{
    if (sharedTreeWatches_[sharedTree] < sharedTreeWatchLimit_) {
        return true;
    }
    if (treesAtLimit_.insert(sharedTree).second) {
        qCWarning(lcAppSwitching,
            "Some application folders below %s are not watched: other users may add to it, and the %zu watches "
            "Vexlin spends below such a folder are spent.",
            qUtf8Printable(QFile::decodeName(sharedTree)), sharedTreeWatchLimit_);
    }
    return false;
}

int ApplicationFolderIndex::addWatch(
    const QByteArray& path, uint32_t mask, const Watch& role, std::map<int, Watch>& into, const QByteArray& sharedTree)
{
    if (!sharedTree.isEmpty() && !hasWatchLeftIn(sharedTree)) {
        errno = EDQUOT;
        return -1;
    }
    // Masks add up: two paths may lead to one folder (a linked bundle), and
    // one folder may be watched for several reasons.
    const int descriptor = subscription_->addWatch(path, mask | IN_ONLYDIR);
    if (descriptor < 0) {
        const int error = errno;
        if (error == ENOSPC && !reportedWatchLimit_) {
            reportedWatchLimit_ = true;
            qCWarning(lcAppSwitching, "Some application folders are not watched: the inotify watch limit is reached.");
        }
        errno = error;
        return -1;
    }
    if (!sharedTree.isEmpty() && into.find(descriptor) == into.end()) {
        ++sharedTreeWatches_[sharedTree];
    }
    Watch& merged = into[descriptor];
    merged.folder = merged.folder || role.folder;
    merged.bundle = merged.bundle || role.bundle;
    merged.contents = merged.contents || role.contents;
    merged.awaitedNames.insert(role.awaitedNames.begin(), role.awaitedNames.end());
    for (const QString& bundle : role.coveredBundles) {
        if (std::find(merged.coveredBundles.begin(), merged.coveredBundles.end(), bundle)
            == merged.coveredBundles.end()) {
            merged.coveredBundles.push_back(bundle);
        }
    }
    return descriptor;
}

bool ApplicationFolderIndex::addWatch(
    const QByteArray& path, uint32_t mask, const Watch& role, const QByteArray& sharedTree)
{
    return addWatch(path, mask, role, nextWatches_, sharedTree) >= 0;
}

std::optional<std::array<int, 3>> ApplicationFolderIndex::coverBundle(const QString& bundlePath,
    const QByteArray& nativePath, std::map<int, Watch>& into, bool* outOfWatches, const QByteArray& sharedTree)
{
    // A link would lead the fingerprint's reads somewhere no watch follows.
    struct stat status { };
    if (::lstat(nativePath.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return std::nullopt;
    }
    if (!fileSystemReportsChanges(nativePath, static_cast<uint64_t>(status.st_dev))) {
        return std::nullopt;
    }

    Watch role;
    role.coveredBundles.push_back(bundlePath);
    std::array<int, 3> descriptors{-1, -1, -1};
    QByteArray folder = nativePath;
    for (size_t level = 0; level < descriptors.size(); ++level) {
        if (level == 1) {
            folder += "/Contents";
        } else if (level == 2) {
            folder += "/Resources";
        }
        const int descriptor = addWatch(folder, kCoveredMask | IN_DONT_FOLLOW, role, into, sharedTree);
        if (descriptor < 0) {
            // A missing Contents or Resources is covered by the folder above,
            // which reports its arrival; a link, or no watch left, is not.
            const int error = errno;
            if (error == ENOENT && level > 0) {
                break;
            }
            if (outOfWatches != nullptr) {
                *outOfWatches = error == ENOSPC;
            }
            return std::nullopt;
        }
        descriptors[level] = descriptor;
    }
    return descriptors;
}

bool ApplicationFolderIndex::coverScannedBundle(const ScannedApplicationBundle& bundle)
{
    const QString& path = bundle.path;
    BundleCoverage coverage = coverages_.take(path);
    bool outOfWatches = false;
    const std::optional<std::array<int, 3>> descriptors
        = coverBundle(path, QFile::encodeName(path), nextWatches_, &outOfWatches, bundle.sharedTree);
    if (!descriptors) {
        if (coverage.watch) {
            coverage.watch->isCovered = false;
            ++changeSequence_;
        }
        return !outOfWatches;
    }
    if (!coverage.watch) {
        coverage.watch = std::make_shared<ApplicationBundleWatch>();
        coverage.watch->isCovered = true;
        coverage.watch->changeCount = ++changeSequence_;
    } else if (coverage.descriptors != *descriptors) {
        // Other folders than before: whatever was seen of the old ones says
        // nothing of these.
        coverage.watch->changeCount = ++changeSequence_;
    }
    coverage.descriptors = *descriptors;
    nextCoverages_.insert(path, std::move(coverage));
    return true;
}

void ApplicationFolderIndex::noteCoveredChange(const Watch& watch, uint32_t mask)
{
    for (const QString& path : watch.coveredBundles) {
        const auto found = coverages_.find(path);
        if (found == coverages_.end()) {
            continue;
        }
        found->watch->changeCount = ++changeSequence_;
        if (mask & kCoveredFoldersChangedMask) {
            bundlesToRecover_.push_back(path);
        }
    }
}

void ApplicationFolderIndex::recoverChangedBundles()
{
    if (bundlesToRecover_.empty()) {
        return;
    }
    std::vector<QString> paths;
    paths.swap(bundlesToRecover_);
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    for (const QString& path : paths) {
        const auto found = coverages_.find(path);
        if (found == coverages_.end()) {
            continue;
        }
        // The events already moved the count; the new folders are watched
        // before anyone reads it again.
        const std::optional<std::array<int, 3>> descriptors = coverBundle(path, QFile::encodeName(path), watches_);
        if (!descriptors) {
            found->watch->isCovered = false;
            ++changeSequence_;
            coverages_.erase(found);
            continue;
        }
        found->descriptors = *descriptors;
    }
}

void ApplicationFolderIndex::uncoverEveryBundle()
{
    for (const BundleCoverage& coverage : std::as_const(coverages_)) {
        coverage.watch->isCovered = false;
    }
    ++changeSequence_;
    coverages_.clear();
    bundlesToRecover_.clear();
}

bool ApplicationFolderIndex::fileSystemReportsChanges(const QByteArray& nativePath, uint64_t device)
{
    if (fileSystemCheck_) {
        return fileSystemCheck_(nativePath);
    }
    const auto known = changesReportedByDevice_.find(device);
    if (known != changesReportedByDevice_.end()) {
        return known->second;
    }
    struct statfs fileSystem { };
    const bool reported = ::statfs(nativePath.constData(), &fileSystem) == 0
        && reportsEveryChange(static_cast<uint32_t>(fileSystem.f_type));
    changesReportedByDevice_.emplace(device, reported);
    return reported;
}

void ApplicationFolderIndex::rememberFolderIdentities()
{
    folderIdentities_.clear();
    for (const QString& folder : folders_) {
        if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
            continue;
        }
        const QByteArray path = QFile::encodeName(standardizedPath(folder));
        folderIdentities_.emplace_back(path, folderIdentity(path));
    }
}

bool ApplicationFolderIndex::foldersMoved() const
{
    return std::any_of(folderIdentities_.begin(), folderIdentities_.end(),
        [](const auto& folder) { return folderIdentity(folder.first) != folder.second; });
}

void ApplicationFolderIndex::finishWatches(const ApplicationFolderScan& scan)
{
    for (const auto& [ancestor, name] : scan.awaitedEntries) {
        Watch awaited;
        awaited.awaitedNames.insert(name);
        addWatch(ancestor, kAwaitedMask, awaited);
    }
    for (const auto& [descriptor, watch] : watches_) {
        if (nextWatches_.find(descriptor) == nextWatches_.end()) {
            subscription_->removeWatch(descriptor);
        }
    }
    watches_ = std::move(nextWatches_);
    nextWatches_.clear();
}

void ApplicationFolderIndex::handleInotifyEvents(const std::vector<InotifyWatcher::Event>& events)
{
    bool relevant = false;
    bool uncover = false;
    for (const InotifyWatcher::Event& event : events) {
        if (event.mask & IN_Q_OVERFLOW) {
            uncover = true;
        } else if (const auto found = watches_.find(event.watch); found != watches_.end()) {
            noteCoveredChange(found->second, event.mask);
            // A folder that moves or goes takes its bundles along, which
            // their own watches do not report.
            if (found->second.folder && (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))) {
                uncover = true;
            }
        }
        relevant = isRelevant(event.watch, event.mask, event.name) || relevant;
    }
    if (uncover) {
        uncoverEveryBundle();
        relevant = true;
    } else {
        recoverChangedBundles();
    }
    if (relevant) {
        scheduleRescan();
    }
}

bool ApplicationFolderIndex::isRelevant(int watchDescriptor, uint32_t mask, const QByteArray& name)
{
    if (mask & IN_Q_OVERFLOW) {
        return true;
    }
    const auto found = watches_.find(watchDescriptor);
    if (found == watches_.end()) {
        return false;
    }
    if (mask & IN_IGNORED) {
        watches_.erase(found);
        return false;
    }
    if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        return true;
    }
    const Watch& watch = found->second;
    // A listed folder's own owner or mode changed: whether it is looked at
    // may have changed with it.
    if (watch.folder && name.isEmpty() && (mask & IN_ATTRIB)) {
        return true;
    }
    // Hidden names are never scanned: a copy being made beside the
    // destination by an install stirs nothing.
    if (watch.folder && !name.startsWith('.') && ((mask & IN_ISDIR) || hasApplicationExtension(name))) {
        return true;
    }
    if (watch.bundle && name == "Contents") {
        return true;
    }
    if (watch.contents && name == "Info.plist") {
        return true;
    }
    return watch.awaitedNames.count(name) > 0;
}

} // namespace vexlin::platform
