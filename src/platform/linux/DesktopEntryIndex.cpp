/*
 * Keeps an index of the desktop entries found under a list of applications folders, keyed by
 * identifier, and keeps it current with inotify. A query or the gathering that start() posts runs
 * rescan(), which walks each folder, hands every .desktop file to consider(), and builds the
 * entries, a per-path cache of parsed files and the set of watches for the next round. Inotify
 * events that matter schedule one batched rescan, which is held back while disableUpdates() is in
 * force. A rescan that changes the entries replaces them, bumps generation_ and notifies the
 * change observers; didUpdate goes out only while started.
 */
#include "platform/linux/DesktopEntryIndex.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "platform/linux/ProgramPath.h"
#include "platform/linux/RegularFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>

namespace vexlin::platform {

namespace {

// Entries coming, going, written or renamed, and the folder itself going.
constexpr uint32_t kEntryFolderMask
    = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// A missing folder (or one on the way to it) appearing.
constexpr uint32_t kEntryAwaitedMask = IN_CREATE | IN_MOVED_TO;

// Appends "/applications" to a data folder and standardizes the result, so "/usr/share" gives
// "/usr/share/applications".
QString folderOf(const QString& dataFolder)
{
    return standardizedPath(dataFolder + QStringLiteral("/applications"));
}

// Uses stat, so links are followed. The flags are written only on success, which is why callers
// set them to false first. The modification time comes out in nanoseconds: 2 seconds and 5
// nanoseconds give 2000000005.
std::optional<FileIdentity> identityFollowingLinks(const QByteArray& native, bool* isDirectory, bool* isRegular)
{
    struct stat status { };
    if (::stat(native.constData(), &status) != 0) {
        return std::nullopt;
    }
    *isDirectory = S_ISDIR(status.st_mode);
    *isRegular = S_ISREG(status.st_mode);
    return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
        static_cast<int64_t>(status.st_size),
        static_cast<int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

// Compares every stored field except url, which consider() derives from path.
bool sameEntry(const InstalledDesktopEntry& a, const InstalledDesktopEntry& b)
{
    return a.identifier == b.identifier && a.path == b.path && a.resolvedPath == b.resolvedPath
        && a.identity == b.identity && a.isOffered == b.isOffered && a.resolvedProgram == b.resolvedProgram
        && a.application == b.application;
}

} // namespace

DesktopEntryIndex::Environment DesktopEntryIndex::Environment::current()
{
    Environment environment;
    // "GNOME:Unity" gives ["GNOME", "Unity"], and an unset variable gives an empty list.
    environment.currentDesktops
        = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    environment.programSearchPath = platform::programSearchPath();
    environment.preferredLanguages = QLocale::system().uiLanguages();
    return environment;
}

std::shared_ptr<DesktopEntryIndex> DesktopEntryIndex::create(std::vector<QString> folders,
    std::shared_ptr<MainQueue> queue, std::shared_ptr<InotifyWatcher> inotify, Environment environment)
{
    // With no watcher given, one is made on the same queue. The object lives in a shared_ptr
    // because its callbacks hold weak_from_this().
    if (!inotify) {
        inotify = InotifyWatcher::create(queue);
    }
    return std::shared_ptr<DesktopEntryIndex>(
        new DesktopEntryIndex(std::move(folders), std::move(queue), std::move(inotify), std::move(environment)));
}

DesktopEntryIndex::DesktopEntryIndex(std::vector<QString> folders, std::shared_ptr<MainQueue> queue,
    std::shared_ptr<InotifyWatcher> inotify, Environment environment)
    : queue_(std::move(queue))
    , inotify_(std::move(inotify))
    , environment_(std::move(environment))
{
    // Relative folders are dropped and standardized duplicates are kept once, in their first
    // position. Order matters, because the first folder to hold a desktop file ID claims it in
    // consider().
    for (const QString& folder : folders) {
        if (!QDir::isAbsolutePath(folder)) {
            continue;
        }
        const QString path = standardizedPath(folder);
        if (std::find(folders_.begin(), folders_.end(), path) == folders_.end()) {
            folders_.push_back(path);
        }
    }
}

DesktopEntryIndex::~DesktopEntryIndex()
{
    // The posted callbacks hold weak pointers, but the inotify callback captures this directly, so
    // the subscription is dropped here to stop any later delivery.
    for (DelayedWorkHandle* handle : {&pendingRescan_, &pendingGathering_}) {
        if (*handle) {
            (*handle)->cancel();
        }
    }
    subscription_.reset();
}

// Order gives precedence: XDG_DATA_HOME (or ~/.local/share), then XDG_DATA_DIRS (or its two
// defaults), then the Flatpak and Snap exports. Each becomes its applications folder, and a folder
// reached twice is kept at its first place.
std::vector<QString> DesktopEntryIndex::defaultApplicationFolders()
{
    std::vector<QString> dataFolders;
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(dataHome)) {
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    }
    dataFolders.push_back(dataHome);
    QStringList dataDirs = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (dataDirs.isEmpty()) {
        dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    }
    for (const QString& folder : dataDirs) {
        if (QDir::isAbsolutePath(folder)) {
            dataFolders.push_back(folder);
        }
    }
    // Flatpak and Snap add these to XDG_DATA_DIRS through the login shell's
    // profile, which a session started otherwise may not have read.
    for (const QString& exported : {dataHome + QStringLiteral("/flatpak/exports/share"),
             QStringLiteral("/var/lib/flatpak/exports/share"), QStringLiteral("/var/lib/snapd/desktop")}) {
        dataFolders.push_back(exported);
    }
    std::vector<QString> folders;
    for (const QString& data : dataFolders) {
        const QString folder = folderOf(data);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(folder);
        }
    }
    return folders;
}

ObservationTokenPtr DesktopEntryIndex::observe(std::function<void(ApplicationCatalogQueryEvent)> handler)
{
    return observers_.add(std::move(handler));
}

ObservationTokenPtr DesktopEntryIndex::observeChanges(std::function<void()> handler)
{
    return changeObservers_.add(std::move(handler));
}

void DesktopEntryIndex::setNotificationBatchingInterval(Milliseconds interval)
{
    // A negative interval is clamped to zero, which makes a rescan run on the next turn of the
    // queue.
    batchingInterval_ = std::max(interval, Milliseconds(0));
}

void DesktopEntryIndex::start()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (started_) {
        return;
    }
    started_ = true;
    // The generation lets stop() cancel a gathering already posted: start (1), stop (2), start (3)
    // leaves the first posted gather holding 1, so it returns.
    const uint64_t generation = ++startGeneration_;
    std::weak_ptr<DesktopEntryIndex> weak = weak_from_this();
    pendingGathering_ = queue_->post([weak, generation] {
        if (auto self = weak.lock()) {
            self->gather(generation);
        }
    });
}

void DesktopEntryIndex::stop()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!started_) {
        return;
    }
    started_ = false;
    ++startGeneration_;
    if (pendingGathering_) {
        pendingGathering_->cancel();
        pendingGathering_.reset();
    }
}

void DesktopEntryIndex::gather(uint64_t generation)
{
    pendingGathering_.reset();
    if (!started_ || generation != startGeneration_) {
        return;
    }
    observers_.notify(ApplicationCatalogQueryEvent::didStartGathering);
    bool changed = false;
    // While updates are disabled, the index is only filled if it has never been scanned, and no
    // change is announced.
    if (updatesDisabled_ > 0) {
        ensureScanned();
    } else {
        changed = rescan();
    }
    // Checked again because an observer of didStartGathering may have called stop().
    if (started_ && generation == startGeneration_) {
        observers_.notify(ApplicationCatalogQueryEvent::didFinishGathering);
    }
    if (changed) {
        changeObservers_.notify();
    }
}

void DesktopEntryIndex::disableUpdates()
{
    ++updatesDisabled_;
}

// Calls nest. An extra enable at zero is ignored, and the last enable runs a rescan that was
// deferred in the meantime.
void DesktopEntryIndex::enableUpdates()
{
    if (updatesDisabled_ == 0) {
        return;
    }
    if (--updatesDisabled_ == 0 && rescanDeferred_) {
        rescanDeferred_ = false;
        scheduleRescan();
    }
}

size_t DesktopEntryIndex::resultCount() const
{
    return orderedEntries_.size();
}

ApplicationCatalogQueryResult DesktopEntryIndex::result(size_t index) const
{
    // An index out of range gives an empty result, not an error.
    if (index >= orderedEntries_.size()) {
        return {};
    }
    const InstalledDesktopEntry& entry = *orderedEntries_[index];
    return {entry.identifier, entry.url, entry.path};
}

std::vector<FileUrl> DesktopEntryIndex::applicationURLs(const QString& bundleIdentifier)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // The first query before start() does the scan itself. Each identifier has at most one entry,
    // so at most one URL comes back.
    ensureScanned();
    const auto found = entries_.find(bundleIdentifier);
    return found == entries_.end() ? std::vector<FileUrl>{} : std::vector<FileUrl>{found->second->url};
}

InstalledDesktopEntryPtr DesktopEntryIndex::entry(const QString& identifier)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    ensureScanned();
    const auto found = entries_.find(identifier);
    return found == entries_.end() ? nullptr : found->second;
}

InstalledDesktopEntryPtr DesktopEntryIndex::entryAtPath(const QString& path)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    ensureScanned();
    if (!QDir::isAbsolutePath(path)) {
        return nullptr;
    }
    // A relative path finds nothing. A standardized path matches either an entry's own path or the
    // path it resolves to.
    return entriesByPath_.value(standardizedPath(path));
}

std::vector<InstalledDesktopEntryPtr> DesktopEntryIndex::entries()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    ensureScanned();
    return orderedEntries_;
}

void DesktopEntryIndex::ensureScanned()
{
    if (!scanned_) {
        rescan();
    }
}

// Subscribes once, at the first scan, and only when a Qt application exists. Without a
// subscription, watchFolder and awaitFolder do nothing. The records are rebuilt from scratch, so
// cached readings of files that vanished are dropped.
bool DesktopEntryIndex::rescan()
{
    if (!subscription_ && !scanned_ && QCoreApplication::instance() != nullptr) {
        subscription_ = inotify_->subscribe(
            [this](const std::vector<InotifyWatcher::Event>& events) { handleInotifyEvents(events); });
        if (!subscription_->isOpen()) {
            qCWarning(lcAppSwitching, "Desktop entries are not followed: inotify is unavailable");
        }
    }
    scanned_ = true;
    nextWatches_.clear();

    std::map<QString, InstalledDesktopEntryPtr> found;
    std::set<QString> claimed;
    std::map<QString, FileRecord> records;
    for (const QString& folder : folders_) {
        std::set<std::pair<uint64_t, uint64_t>> visited;
        bool isDirectory = false;
        bool isRegular = false;
        if (!identityFollowingLinks(QFile::encodeName(folder), &isDirectory, &isRegular) || !isDirectory) {
            awaitFolder(folder);
            continue;
        }
        walk(folder, folder, 0, visited, found, claimed, records);
    }
    records_ = std::move(records);

    // Watches the walk did not add again are removed; a folder watched again keeps its descriptor,
    // as inotify returns the existing one for the same inode.
    if (isWatching()) {
        for (const auto& [descriptor, watch] : watches_) {
            if (nextWatches_.find(descriptor) == nextWatches_.end()) {
                subscription_->removeWatch(descriptor);
            }
        }
        watches_ = std::move(nextWatches_);
    }
    nextWatches_.clear();

    // Entries that did not change keep their object, so that holders can
    // tell an unchanged entry by its address.
    bool changed = found.size() != entries_.size();
    // The size test catches removals. This loop catches additions and changed entries: with equal
    // counts, one identifier swapped for another still finds no previous entry, so changed is set.
    for (auto& [identifier, entry] : found) {
        const auto previous = entries_.find(identifier);
        if (previous != entries_.end() && sameEntry(*previous->second, *entry)) {
            entry = previous->second;
        } else {
            changed = true;
        }
    }
    if (!changed) {
        return false;
    }
    entries_ = std::move(found);
    orderedEntries_.clear();
    entriesByPath_.clear();
    for (const auto& [identifier, entry] : entries_) {
        orderedEntries_.push_back(entry);
        entriesByPath_.insert(entry->path, entry);
        if (!entry->resolvedPath.isEmpty()) {
            entriesByPath_.insert(entry->resolvedPath, entry);
        }
    }
    ++generation_;
    return true;
}

// Returns false for anything that is not a symbolic link. A link whose target cannot be resolved
// counts as leading out. Otherwise, the link stays in only if its target is a resolved folder root
// or lies under one.
bool DesktopEntryIndex::leadsOutOfTheFolders(const QString& path)
{
    struct stat status { };
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &status) != 0 || !S_ISLNK(status.st_mode)) {
        return false;
    }
    // A link inside an applications folder is followed only into an
    // applications folder: a link up or out (to the home folder, to "/")
    // would make the walk cover, and watch, a whole disk and take in other
    // users' entries.
    const QString target = resolvedFilePath(path);
    if (target.isEmpty()) {
        return true;
    }
    for (const QString& folder : folders_) {
        const QString root = resolvedFilePath(folder);
        if (!root.isEmpty()
            && (target == root || target.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/')))) {
            return false;
        }
    }
    // Said once per link (its path and a modification time no entry has).
    if (reported_.emplace(path, std::numeric_limits<int64_t>::min()).second) {
        qCWarning(lcAppSwitching,
            "The folder link %s is not followed: it leads to %s, outside the applications folders",
            qUtf8Printable(path), qUtf8Printable(target));
    }
    return true;
}

// visited is per root folder and keyed by device and inode. Hidden names are skipped, and names
// are sorted bytewise so that, among files sharing an ID, the same one claims it on every scan.
// Only names not ending in .desktop are walked into; a plain file among them returns at the
// identity check.
void DesktopEntryIndex::walk(const QString& folder, const QString& path, int depth,
    std::set<std::pair<uint64_t, uint64_t>>& visited, std::map<QString, InstalledDesktopEntryPtr>& found,
    std::set<QString>& claimed, std::map<QString, FileRecord>& records)
{
    const QByteArray native = QFile::encodeName(path);
    bool isDirectory = false;
    bool isRegular = false;
    const std::optional<FileIdentity> identity = identityFollowingLinks(native, &isDirectory, &isRegular);
    // A folder reached twice (a link back up) is walked once.
    if (!identity || !isDirectory || !visited.emplace(identity->device, identity->inode).second) {
        return;
    }
    // Watched before it is listed: nothing created meanwhile goes unseen.
    watchFolder(path);
    DIR* directory = ::opendir(native.constData());
    if (directory == nullptr) {
        return;
    }
    std::vector<QByteArray> names;
    while (const dirent* item = ::readdir(directory)) {
        if (item->d_name[0] != '.') {
            names.emplace_back(item->d_name);
        }
    }
    ::closedir(directory);
    std::sort(names.begin(), names.end());
    for (const QByteArray& name : names) {
        const QString child = path + QLatin1Char('/') + QFile::decodeName(name);
        if (name.endsWith(".desktop")) {
            // A folder named *.desktop also ends up here; consider() drops it because it is not a
            // regular file.
            consider(folder, child, found, claimed, records);
        } else if (depth < kMaximumFolderDepth && !leadsOutOfTheFolders(child)) {
            walk(folder, child, depth + 1, visited, found, claimed, records);
        }
    }
}

void DesktopEntryIndex::consider(const QString& folder, const QString& path,
    std::map<QString, InstalledDesktopEntryPtr>& found, std::set<QString>& claimed,
    std::map<QString, FileRecord>& records)
{
    // A path that yields no desktop file ID is skipped before the ID can be claimed.
    const std::optional<QString> desktopFileId = DesktopEntryFiles::desktopFileId(folder, path);
    if (!desktopFileId) {
        return;
    }
    const QByteArray native = QFile::encodeName(path);
    bool isDirectory = false;
    bool isRegular = false;
    const std::optional<FileIdentity> identity = identityFollowingLinks(native, &isDirectory, &isRegular);
    if (!identity || !isRegular) {
        return;
    }
    // The first file of an ID holds it, whatever it turns out to be.
    if (!claimed.insert(*desktopFileId).second) {
        return;
    }

    FileRecord record;
    const auto cached = records_.find(path);
    // A file whose device, inode, size and modification time all match the last scan keeps its
    // parsed reading without being read again.
    if (cached != records_.end() && cached->second.identity == *identity) {
        record = cached->second;
    } else {
        const RegularFileRead read = readRegularFile(path, DesktopEntryFiles::kMaximumFileSize);
        // The identity seen by the read is preferred, as the file may have changed between the
        // stat and the read.
        record.identity = read.identity.value_or(*identity);
        if (read.bytes) {
            record.reading = DesktopEntryReading::read(*read.bytes);
            if (record.reading.application && !environment_.preferredLanguages.isEmpty()) {
                record.reading.application->keepNamesFor(environment_.preferredLanguages);
            }
        } else {
            record.reading.kind = DesktopEntryReading::Kind::invalid;
            record.reading.problem = read.problem == RegularFileProblem::tooLarge
                ? QStringLiteral("it is larger than %1 bytes").arg(DesktopEntryFiles::kMaximumFileSize)
                : read.error;
        }
    }
    const FileRecord& kept = records.insert_or_assign(path, std::move(record)).first->second;
    if (kept.reading.kind == DesktopEntryReading::Kind::invalid) {
        // Reported once per path and modification time, so rewriting the file with new content
        // still invalid warns again.
        if (reported_.emplace(path, kept.identity.modified).second) {
            qCWarning(lcAppSwitching, "The desktop entry %s is left out: %s", qUtf8Printable(path),
                qUtf8Printable(kept.reading.problem));
        }
        return;
    }
    // Other kinds of reading keep their ID claimed but yield no entry.
    if (kept.reading.kind != DesktopEntryReading::Kind::application || !kept.reading.application) {
        return;
    }
    const DesktopApplication& application = *kept.reading.application;
    // A TryExec program missing from the search path leaves the entry out while the ID stays
    // claimed, so a later file with that ID is not used instead.
    if (application.tryExec && findProgram(*application.tryExec, environment_.programSearchPath).isEmpty()) {
        return;
    }
    auto entry = std::make_shared<InstalledDesktopEntry>();
    entry->identifier = DesktopEntryFiles::identifierOfDesktopFileId(*desktopFileId);
    entry->path = path;
    entry->resolvedPath = resolvedFilePath(path);
    entry->url = FileUrl::fromPath(path, false);
    entry->identity = kept.identity;
    entry->application = application;
    entry->isOffered = !application.noDisplay && application.isShownIn(environment_.currentDesktops);
    const QString program = findProgram(application.program(), environment_.programSearchPath);
    // Empty when the Exec program is not found on the search path.
    entry->resolvedProgram = program.isEmpty() ? QString() : resolvedFilePath(program);
    found.emplace(entry->identifier, std::move(entry));
}

void DesktopEntryIndex::watchFolder(const QString& path)
{
    if (!isWatching()) {
        return;
    }
    // Only walked folders get the full mask; IN_ONLYDIR makes the call fail if the path is no
    // longer a folder.
    const int descriptor = subscription_->addWatch(QFile::encodeName(path), kEntryFolderMask | IN_ONLYDIR);
    if (descriptor < 0) {
        // The watch limit is reported once for the lifetime of the index; other failures are
        // silent.
        if (errno == ENOSPC && !reportedWatchLimit_) {
            reportedWatchLimit_ = true;
            qCWarning(
                lcAppSwitching, "Some desktop entry folders are not followed: the inotify watch limit is reached.");
        }
        return;
    }
    nextWatches_[descriptor].walked = true;
}

// Climbs from the missing folder: for /home/u/.local/share/applications with share missing, it
// first tests /home/u/.local/share, then watches /home/u/.local for "share" to appear. The rescan
// that follows then waits one level deeper.
void DesktopEntryIndex::awaitFolder(const QString& path)
{
    if (!isWatching()) {
        return;
    }
    // The nearest existing folder above, and the name that would lead on.
    QString missing = path;
    for (;;) {
        const qsizetype slash = missing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0) {
            return;
        }
        const QString parent = slash == 0 ? QStringLiteral("/") : missing.left(slash);
        const QByteArray name = QFile::encodeName(missing.mid(slash + 1));
        bool isDirectory = false;
        bool isRegular = false;
        if (identityFollowingLinks(QFile::encodeName(parent), &isDirectory, &isRegular) && isDirectory) {
            const int descriptor = subscription_->addWatch(QFile::encodeName(parent), kEntryAwaitedMask | IN_ONLYDIR);
            if (descriptor >= 0) {
                // Several missing folders can share a parent; adding a watch on the same parent
                // returns the same descriptor, so the names accumulate.
                nextWatches_[descriptor].awaitedNames.insert(name);
            }
            return;
        }
        if (parent == QLatin1String("/")) {
            return;
        }
        missing = parent;
    }
}

void DesktopEntryIndex::handleInotifyEvents(const std::vector<InotifyWatcher::Event>& events)
{
    bool relevant = false;
    for (const InotifyWatcher::Event& event : events) {
        // An overflow means events were lost, so a rescan is the only way to catch up.
        if (event.mask & IN_Q_OVERFLOW) {
            relevant = true;
            continue;
        }
        const auto found = watches_.find(event.watch);
        if (found == watches_.end()) {
            continue;
        }
        // The kernel has dropped this watch, so its record goes too.
        if (event.mask & IN_IGNORED) {
            watches_.erase(found);
            continue;
        }
        const Watch& watch = found->second;
        if (watch.awaitedNames.count(event.name) != 0) {
            relevant = true;
        }
        // In a walked folder, a rescan is needed when the folder itself goes, when any subfolder
        // changes, or when a visible .desktop name changes.
        if (watch.walked
            && ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_ISDIR)) || event.name.endsWith(".desktop"))
            && !event.name.startsWith('.')) {
            relevant = true;
        }
    }
    if (relevant) {
        scheduleRescan();
    }
}

void DesktopEntryIndex::scheduleRescan()
{
    // At most one rescan is pending, so a burst of events within the batching interval leads to
    // one rescan.
    if (pendingRescan_ && !pendingRescan_->isCancelled()) {
        return;
    }
    std::weak_ptr<DesktopEntryIndex> weak = weak_from_this();
    pendingRescan_ = queue_->postAfter(batchingInterval_, [weak] {
        if (auto self = weak.lock()) {
            self->performScheduledRescan();
        }
    });
}

void DesktopEntryIndex::performScheduledRescan()
{
    pendingRescan_.reset();
    // Held back while updates are disabled; enableUpdates() reschedules it.
    if (updatesDisabled_ > 0) {
        rescanDeferred_ = true;
        return;
    }
    if (!rescan()) {
        return;
    }
    // didUpdate is for query observers and needs the index started; change observers hear of every
    // change.
    if (started_) {
        observers_.notify(ApplicationCatalogQueryEvent::didUpdate);
    }
    changeObservers_.notify();
}

} // namespace vexlin::platform
