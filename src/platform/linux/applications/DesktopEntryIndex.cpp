#include "platform/linux/applications/DesktopEntryIndex.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "platform/linux/files/ItemOwnership.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "platform/linux/files/ProgramPath.h"
#include "platform/linux/files/RegularFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <limits>
#include <set>
#include <tuple>
#include <type_traits>

#include <dirent.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlin::platform {

namespace {

// Entries coming, going, written or renamed, and the folder itself going.
constexpr uint32_t kEntryFolderMask
    = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// A missing folder (or one on the way to it) appearing.
constexpr uint32_t kEntryAwaitedMask = IN_CREATE | IN_MOVED_TO;
// The most work one pass over changed files does, the rest left to the next
// pass: a file that is gone counts once, one that is there (read and parsed)
// ten times. Thousands of entries removed at once (a package, a folder) then
// hold the main thread a few milliseconds a pass, never a second.
constexpr int kChangedFileWorkPerPass = 2048;
constexpr int kWorkOfAFileThere = 10;

QString folderOf(const QString& dataFolder)
{
    return standardizedPath(dataFolder + QStringLiteral("/applications"));
}

std::optional<FileIdentity> identityFollowingLinks(const QByteArray& native, bool* isDirectory, bool* isRegular)
{
    struct stat status { };
    if (::stat(native.constData(), &status) != 0) {
        return std::nullopt;
    }
    *isDirectory = S_ISDIR(status.st_mode);
    *isRegular = S_ISREG(status.st_mode);
    // Whole, as a read records it: the two are compared.
    return fileIdentityOf(status);
}

// Gives the pages that free memory left whole back to the system. A worker
// thread allocates from an arena of its own, which keeps the freed working
// memory of a scan (file bytes, parsed groups, listings) resident after the
// scan is handed over: nothing on the main thread could reuse it.
void returnFreedMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

// Whether the entry's file has a path of its own beside the one it was
// walked at.
bool isReachedThroughLinks(const InstalledDesktopEntry& entry)
{
    return !entry.resolvedPath().isEmpty() && entry.resolvedPath() != entry.path;
}

bool sameEntry(const InstalledDesktopEntry& a, const InstalledDesktopEntry& b)
{
    if (&a == &b) {
        return true;
    }
    return a.identifier == b.identifier && a.path == b.path && a.resolvedPath() == b.resolvedPath()
        && a.identity == b.identity && a.isOffered == b.isOffered && a.resolvedProgram == b.resolvedProgram
        && a.application == b.application;
}

} // namespace

DesktopEntryIndex::Environment DesktopEntryIndex::Environment::current()
{
    Environment environment;
    environment.currentDesktops
        = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    environment.programSearchPath = platform::programSearchPath();
    environment.preferredLanguages = QLocale::system().uiLanguages();
    return environment;
}

DesktopEntryIndex::BackgroundWork DesktopEntryIndex::workerThread()
{
    struct Worker {
        Worker()
        {
            pool.setObjectName(QStringLiteral("DesktopEntryScan"));
            pool.setMaxThreadCount(1);
        }
        ~Worker() { pool.waitForDone(); }
        QThreadPool pool;
    };
    auto worker = std::make_shared<Worker>();
    return [worker](std::function<void()> work) { worker->pool.start(std::move(work)); };
}

std::shared_ptr<DesktopEntryIndex> DesktopEntryIndex::create(std::vector<QString> folders,
    std::shared_ptr<MainQueue> queue, std::shared_ptr<InotifyWatcher> inotify, Environment environment,
    std::shared_ptr<const IdentifiedFileReader> files, BackgroundWork background)
{
    if (!inotify) {
        inotify = InotifyWatcher::create(queue);
    }
    if (!files) {
        files = std::make_shared<PosixFileSystem>();
    }
    auto index = std::shared_ptr<DesktopEntryIndex>(new DesktopEntryIndex(
        std::move(folders), std::move(queue), std::move(inotify), std::move(environment), std::move(files)));
    index->background_ = std::move(background);
    return index;
}

DesktopEntryIndex::DesktopEntryIndex(std::vector<QString> folders, std::shared_ptr<MainQueue> queue,
    std::shared_ptr<InotifyWatcher> inotify, Environment environment, std::shared_ptr<const IdentifiedFileReader> files)
    : FolderCatalogQuery(std::move(queue))
    , inotify_(std::move(inotify))
    , environment_(std::move(environment))
    , files_(std::move(files))
{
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
    if (scanning_) {
        // The worker stops walking; what it found is dropped.
        scanning_->cancelled_->store(true);
    }
    subscription_.reset();
}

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

ObservationTokenPtr DesktopEntryIndex::observeChanges(std::function<void()> handler)
{
    return changeObservers_.add(std::move(handler));
}

std::optional<bool> DesktopEntryIndex::gatherResults(uint64_t generation)
{
    if (!scanned_ && background_) {
        // Finished when the worker's scan is handed over.
        beginBackgroundScan();
        gatheringDuringScan_ = generation;
        return std::nullopt;
    }
    if (areUpdatesDisabled()) {
        ensureScanned();
        return false;
    }
    if (!scanned_ || needsFullRescan()) {
        return rescan();
    }
    if (!changedFiles_.empty()) {
        return rescanChangedFiles();
    }
    // What was found stands: the watches have seen no change since.
    return false;
}

bool DesktopEntryIndex::rescanForUpdate()
{
    return needsFullRescan() ? rescan() : rescanChangedFiles();
}

void DesktopEntryIndex::didChangeResults()
{
    changeObservers_.notify();
}

size_t DesktopEntryIndex::resultCount() const
{
    return orderedEntries_.size();
}

ApplicationCatalogQueryResult DesktopEntryIndex::result(size_t index) const
{
    if (index >= orderedEntries_.size()) {
        return {};
    }
    const InstalledDesktopEntry& entry = *orderedEntries_[index];
    return {entry.identifier, entry.url(), entry.path};
}

std::optional<std::vector<ApplicationCatalogQueryResult>> DesktopEntryIndex::resultsWithBundleIdentifier(
    const QString& bundleIdentifier) const
{
    // The results as they stand: nothing is scanned or read for the answer.
    const InstalledDesktopEntryPtr found = heldEntry(bundleIdentifier);
    if (!found) {
        return std::vector<ApplicationCatalogQueryResult>{};
    }
    return std::vector<ApplicationCatalogQueryResult>{{found->identifier, found->url(), found->path}};
}

std::vector<FileUrl> DesktopEntryIndex::applicationURLs(const QString& bundleIdentifier)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    ensureScanned();
    if (!scanned_) {
        const InstalledDesktopEntryPtr alone = entryReadAlone(bundleIdentifier);
        return alone ? std::vector<FileUrl>{alone->url()} : std::vector<FileUrl>{};
    }
    const InstalledDesktopEntryPtr found = heldEntry(bundleIdentifier);
    return found ? std::vector<FileUrl>{found->url()} : std::vector<FileUrl>{};
}

InstalledDesktopEntryPtr DesktopEntryIndex::entry(const QString& identifier)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    ensureScanned();
    if (!scanned_) {
        return entryReadAlone(identifier);
    }
    return heldEntry(identifier);
}

InstalledDesktopEntryPtr DesktopEntryIndex::heldEntry(const QString& identifier) const
{
    const auto found = std::lower_bound(orderedEntries_.begin(), orderedEntries_.end(), identifier,
        [](const InstalledDesktopEntryPtr& held, const QString& key) { return held->identifier < key; });
    return found != orderedEntries_.end() && (*found)->identifier == identifier ? *found : nullptr;
}

InstalledDesktopEntryPtr DesktopEntryIndex::entryAtPath(const QString& path)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    ensureScanned();
    if (!QDir::isAbsolutePath(path)) {
        return nullptr;
    }
    if (!scanned_) {
        return entryAtPathReadAlone(standardizedPath(path));
    }
    const QString standardized = standardizedPath(path);
    // The entry of the file itself comes before one that links to it.
    if (const PathRecord* record = heldRecord(standardized); record != nullptr && record->record.entry) {
        const InstalledDesktopEntryPtr held = heldEntry(record->record.entry->identifier);
        if (held && held->path == standardized) {
            return held;
        }
    }
    return entriesByResolvedPath_.value(standardized);
}

InstalledDesktopEntryPtr DesktopEntryIndex::entryReadAlone(const QString& identifier)
{
    if (identifier.isEmpty() || identifier.contains(QLatin1Char('/'))) {
        return nullptr;
    }
    for (const QString& folder : folders_) {
        const QString path = folder + QLatin1Char('/') + identifier + QStringLiteral(".desktop");
        bool isDirectory = false;
        bool isRegular = false;
        // Another user's file claims nothing: the next folder's may hold the
        // ID.
        if (identityFollowingLinks(QFile::encodeName(path), &isDirectory, &isRegular) && isRegular
            && !platform::whyOthersMayReplace(path, ::geteuid())) {
            return entryAtPathReadAlone(path);
        }
    }
    return nullptr;
}

InstalledDesktopEntryPtr DesktopEntryIndex::entryAtPathReadAlone(const QString& path)
{
    for (const QString& folder : folders_) {
        if (!DesktopEntryFiles::desktopFileId(folder, path)) {
            continue;
        }
        // The file of the same name in an earlier folder holds the ID.
        const QString relative = path.mid(folder.size());
        for (const QString& earlier : folders_) {
            if (earlier == folder) {
                break;
            }
            bool isDirectory = false;
            bool isRegular = false;
            if (identityFollowingLinks(QFile::encodeName(earlier + relative), &isDirectory, &isRegular) && isRegular
                && !platform::whyOthersMayReplace(earlier + relative, ::geteuid())) {
                return nullptr;
            }
        }
        // Judged as a walk would, and nothing of it kept: the worker's scan
        // is what the index holds once it is handed over.
        std::vector<InstalledDesktopEntryPtr> found;
        Records records;
        WalkClaims claims = std::move(nextClaims_);
        nextClaims_.clear();
        consider(folder, path, found, records);
        nextClaims_ = std::move(claims);
        return found.empty() ? nullptr : found.front();
    }
    return nullptr;
}

std::vector<InstalledDesktopEntryPtr> DesktopEntryIndex::entries()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    ensureScanned();
    return orderedEntries_;
}

void DesktopEntryIndex::ensureScanned()
{
    if (scanned_) {
        return;
    }
    if (background_) {
        // Answered from what is known until the worker is done.
        beginBackgroundScan();
        return;
    }
    rescan();
}

void DesktopEntryIndex::beginBackgroundScan()
{
    if (scanning_ || scanned_) {
        return;
    }
    if (!subscription_ && QCoreApplication::instance() != nullptr) {
        subscription_ = inotify_->subscribe(
            [this](const std::vector<InotifyWatcher::Event>& events) { handleInotifyEvents(events); });
        if (!subscription_->isOpen()) {
            qCWarning(lcAppSwitching, "Desktop entries are not followed: inotify is unavailable");
        }
    }
    // The applications folders are watched before the worker lists them:
    // nothing written there meanwhile goes unseen.
    nextWatches_.clear();
    for (const QString& folder : folders_) {
        bool isDirectory = false;
        bool isRegular = false;
        if (identityFollowingLinks(QFile::encodeName(folder), &isDirectory, &isRegular) && isDirectory) {
            watchFolder(folder, folder, sharedTreeOf(folder));
        } else {
            awaitFolder(folder);
        }
    }
    watches_ = std::move(nextWatches_);
    nextWatches_.clear();

    // The worker scans into an index of its own, which nothing else touches
    // until it is handed back (it needs no queue: it schedules nothing).
    auto scan
        = std::shared_ptr<DesktopEntryIndex>(new DesktopEntryIndex(folders_, nullptr, nullptr, environment_, files_));
    scan->cancelled_ = std::make_shared<std::atomic<bool>>(false);
    scanning_ = scan;
    background_([scan, queue = queue_, weak = weak_from_this()] {
        scan->rescan();
        queue->post([scan, weak] {
            if (const auto self = weak.lock()) {
                self->takeOverScan(scan);
            }
        });
    });
}

void DesktopEntryIndex::takeOverScan(const std::shared_ptr<DesktopEntryIndex>& scan)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (scanning_ != scan) {
        return;
    }
    scanning_.reset();
    scanned_ = true;
    // The worker's walk is as fresh as a rescan's: only what the folders
    // tell from now on, or what changed where they were watched late, is
    // looked at again.
    foldersChanged_ = false;
    records_ = std::move(scan->records_);
    claims_ = std::move(scan->claims_);
    programs_ = std::move(scan->programs_);
    programFolders_ = std::move(scan->programFolders_);
    programsGeneration_ = scan->programsGeneration_;
    reported_.merge(scan->reported_);
    reportedReplaceable_.merge(scan->reportedReplaceable_);

    // Every folder the worker walked is followed from now on. A sub-folder
    // was watched only now: what changed in it since the worker listed it
    // is looked at by the next rescan.
    const std::map<int, Watch> before = watches_;
    nextWatches_.clear();
    sharedTreeWatches_.clear();
    for (const QString& path : scan->awaitedFolders_) {
        awaitFolder(path);
    }
    for (const WalkedFolder& walked : scan->walkedFolders_) {
        watchFolder(walked.folder, walked.path, walked.sharedTree);
    }
    forgetTreesBelowLimit();
    if (isWatching()) {
        for (const auto& [descriptor, watch] : before) {
            if (nextWatches_.find(descriptor) == nextWatches_.end()) {
                subscription_->removeWatch(descriptor);
            }
        }
        std::set<QString> watchedLate;
        for (const WalkedFolder& walked : scan->walkedFolders_) {
            const auto watch = std::find_if(nextWatches_.begin(), nextWatches_.end(),
                [&walked](const auto& held) { return held.second.walked && held.second.path == walked.path; });
            if (watch == nextWatches_.end() || before.find(watch->first) != before.end()) {
                continue;
            }
            // An entry added, removed or renamed there changed the folder.
            bool isDirectory = false;
            bool isRegular = false;
            if (identityFollowingLinks(QFile::encodeName(walked.path), &isDirectory, &isRegular) != walked.identity) {
                foldersChanged_ = true;
            }
            watchedLate.insert(walked.path);
        }
        // A file edited in place leaves its folder as it was: each one there
        // is looked at again (and read only when it changed).
        if (!watchedLate.empty() && !foldersChanged_) {
            for (const IdentifiedClaim& held : claims_) {
                const Claim claim = claimOf(held);
                if (watchedLate.count(claim.path.left(claim.path.lastIndexOf(QLatin1Char('/')))) != 0) {
                    changedFiles_.insert_or_assign(claim.path, claim);
                }
            }
        }
        watches_ = std::move(nextWatches_);
    } else {
        foldersChanged_ = true;
    }
    nextWatches_.clear();

    const bool changed = !scan->orderedEntries_.empty();
    orderedEntries_ = std::move(scan->orderedEntries_);
    entriesByResolvedPath_ = std::move(scan->entriesByResolvedPath_);
    // Before the observers below build on the entries: the scan's working
    // memory is gone by now (the worker freed it as it went), and what it
    // freed is returned rather than kept beside what they make.
    returnFreedMemory();
    if (changed) {
        ++generation_;
    }

    // What the folders told meanwhile.
    handleInotifyEvents(std::exchange(eventsDuringScan_, {}));
    if (isWatching() && (foldersChanged_ || !changedFiles_.empty())) {
        scheduleRescan();
    }

    const std::optional<uint64_t> gathering = std::exchange(gatheringDuringScan_, std::nullopt);
    if (started_ && gathering == startGeneration_) {
        observers_.notify(ApplicationCatalogQueryEvent::didFinishGathering);
    } else if (started_ && changed) {
        observers_.notify(ApplicationCatalogQueryEvent::didUpdate);
    }
    if (changed) {
        changeObservers_.notify();
    }
}

bool DesktopEntryIndex::rescan()
{
    if (!subscription_ && !scanned_ && inotify_ && QCoreApplication::instance() != nullptr) {
        subscription_ = inotify_->subscribe(
            [this](const std::vector<InotifyWatcher::Event>& events) { handleInotifyEvents(events); });
        if (!subscription_->isOpen()) {
            qCWarning(lcAppSwitching, "Desktop entries are not followed: inotify is unavailable");
        }
    }
    scanned_ = true;
    nextWatches_.clear();
    sharedTreeWatches_.clear();
    nextClaims_.clear();
    changedFiles_.clear();
    foldersChanged_ = false;
    checkProgramFolders();

    std::vector<InstalledDesktopEntryPtr> found;
    Records records;
    for (const QString& folder : folders_) {
        std::set<std::pair<uint64_t, uint64_t>> visited;
        bool isDirectory = false;
        bool isRegular = false;
        if (!identityFollowingLinks(QFile::encodeName(folder), &isDirectory, &isRegular) || !isDirectory) {
            if (cancelled_) {
                awaitedFolders_.push_back(folder);
            }
            awaitFolder(folder);
            continue;
        }
        walk(folder, folder, 0, visited, found, records, sharedTreeOf(folder));
    }
    forgetTreesBelowLimit();
    sortRecords(records);
    records_ = std::move(records);
    claims_ = nextClaims_.take();

    if (isWatching()) {
        for (const auto& [descriptor, watch] : watches_) {
            if (nextWatches_.find(descriptor) == nextWatches_.end()) {
                subscription_->removeWatch(descriptor);
            }
        }
        watches_ = std::move(nextWatches_);
    }
    nextWatches_.clear();

    if (!isWatching()) {
        // Nothing tells of changes: every rescan walks.
        foldersChanged_ = true;
    }

    // Entries that did not change keep their object, so that holders can
    // tell an unchanged entry by its address.
    std::sort(found.begin(), found.end(), [](const InstalledDesktopEntryPtr& a, const InstalledDesktopEntryPtr& b) {
        return a->identifier < b->identifier;
    });
    bool changed = found.size() != orderedEntries_.size();
    for (InstalledDesktopEntryPtr& entry : found) {
        const InstalledDesktopEntryPtr previous = heldEntry(entry->identifier);
        if (previous && sameEntry(*previous, *entry)) {
            entry = previous;
        } else {
            changed = true;
        }
    }
    if (!changed) {
        return false;
    }
    // Gathered one by one: what it grew beyond them is given back.
    found.shrink_to_fit();
    orderedEntries_ = std::move(found);
    entriesByResolvedPath_.clear();
    for (const InstalledDesktopEntryPtr& entry : orderedEntries_) {
        if (isReachedThroughLinks(*entry)) {
            entriesByResolvedPath_.insert(entry->resolvedPath(), entry);
        }
    }
    ++generation_;
    return true;
}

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

void DesktopEntryIndex::walk(const QString& folder, const QString& path, int depth,
    std::set<std::pair<uint64_t, uint64_t>>& visited, std::vector<InstalledDesktopEntryPtr>& found, Records& records,
    const QString& sharedTree)
{
    const QByteArray native = QFile::encodeName(path);
    bool isDirectory = false;
    bool isRegular = false;
    const std::optional<FileIdentity> identity = identityFollowingLinks(native, &isDirectory, &isRegular);
    // A folder reached twice (a link back up) is walked once.
    if (!identity || !isDirectory || !visited.emplace(identity->device, identity->inode).second) {
        return;
    }
    if (cancelled_) {
        // A worker's scan: its folders are watched once it is handed over.
        if (cancelled_->load()) {
            return;
        }
        walkedFolders_.push_back(WalkedFolder{folder, path, *identity, sharedTree});
    }
    // Watched before it is listed: nothing created meanwhile goes unseen.
    watchFolder(folder, path, sharedTree);
    const uid_t user = ::geteuid();
    // A sub-folder was checked before it was walked; an applications folder
    // is checked with every folder above it, and only watched when it fails.
    if (depth == 0 && whyOthersMayReplaceEntriesOf(path, user)) {
        return;
    }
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
        // At its size: an entry's path is kept for as long as the entry.
        const QString decoded = QFile::decodeName(name);
        QString child;
        child.reserve(path.size() + 1 + decoded.size());
        child.append(path).append(QLatin1Char('/')).append(decoded);
        if (name.endsWith(".desktop")) {
            consider(folder, child, found, records, true);
        } else if (depth < kMaximumFolderDepth && !leadsOutOfTheFolders(child)
            && !whyOthersMayReplaceBelow(path, decoded, user, OwnershipItemKind::folder)) {
            const QString below = sharedTree.isEmpty() && othersMayAddTo(child) ? child : sharedTree;
            walk(folder, child, depth + 1, visited, found, records, below);
        }
    }
}

std::optional<QString> DesktopEntryIndex::whyOthersMayReplace(const QString& path, bool folderChecked)
{
    const uid_t user = ::geteuid();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    std::optional<QString> reason = folderChecked && slash > 0
        ? whyOthersMayReplaceBelow(path.left(slash), path.mid(slash + 1), user)
        : platform::whyOthersMayReplace(path, user);
    // Another user decides how many such files there are, and can rename
    // them at will: what is said of them, and remembered, stops at a limit.
    if (reason && reportedReplaceable_.size() < kReplaceableReportLimit
        && reportedReplaceable_.emplace(path, *reason).second) {
        qCWarning(
            lcAppSwitching, "The desktop entry %s is left out: %s", qUtf8Printable(path), qUtf8Printable(*reason));
        if (reportedReplaceable_.size() == kReplaceableReportLimit) {
            qCWarning(lcAppSwitching,
                "Further desktop entries that other users could change are left out without a line in the log.");
        }
    }
    return reason;
}

bool DesktopEntryIndex::consider(const QString& folder, const QString& path,
    std::vector<InstalledDesktopEntryPtr>& found, Records& records, bool folderChecked)
{
    const std::optional<QString> desktopFileId = DesktopEntryFiles::desktopFileId(folder, path);
    if (!desktopFileId) {
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    bool isDirectory = false;
    bool isRegular = false;
    const std::optional<FileIdentity> identity = identityFollowingLinks(native, &isDirectory, &isRegular);
    if (!identity || !isRegular) {
        return false;
    }
    // Before anything is read or claimed: another user's entry (a Hidden=true
    // one above all) must not take the ID from the user's.
    if (whyOthersMayReplace(path, folderChecked)) {
        return false;
    }
    // The texts the last scan made for this file are shared rather than made
    // again: a rescan's maps stand beside the last ones until it is done, and
    // its entries keep the path they were made with.
    PathRecord* const cached = heldRecord(path);
    const QString filePath = cached != nullptr ? cached->path : path;
    // Claims are kept by identifier, the text the entry names itself by.
    const QString claimedId = DesktopEntryFiles::identifierOfDesktopFileId(*desktopFileId);
    const auto claimedBefore = claimsOf(claimedId).first;
    const QString id = claimedBefore != claims_.end() && claimedBefore->identifier == claimedId
        ? claimedBefore->identifier
        : claimedId;
    // The first file of an ID holds it, whatever it turns out to be.
    if (!nextClaims_.add(IdentifiedClaim{id, filePath, folderIndex(folder)})) {
        return false;
    }

    FileRecord record;
    bool judged = false;
    // An entry made of this reading: nobody holds it yet.
    std::shared_ptr<InstalledDesktopEntry> made;
    if (cached != nullptr && cached->record.identity() == *identity) {
        // Taken over: what is left in records_ is dropped after the walk.
        record = std::exchange(cached->record, FileRecord{});
        judged = record.programsGeneration == programsGeneration_;
    } else {
        const IdentifiedFileRead read = files_->readIdentifiedFile(path, DesktopEntryFiles::kMaximumFileSize);
        const FileIdentity readIdentity = read.identity.value_or(*identity);
        DesktopEntryReading reading;
        if (read.bytes) {
            reading = DesktopEntryReading::read(*read.bytes);
        } else {
            reading.kind = DesktopEntryReading::Kind::invalid;
            reading.problem = read.problem == RegularFileProblem::tooLarge
                ? QStringLiteral("it is larger than %1 bytes").arg(DesktopEntryFiles::kMaximumFileSize)
                : read.error;
        }
        record.kind = reading.kind;
        if (reading.kind == DesktopEntryReading::Kind::application && reading.application) {
            if (!environment_.preferredLanguages.isEmpty()) {
                reading.application->keepNamesFor(environment_.preferredLanguages);
            }
            made = std::make_shared<InstalledDesktopEntry>();
            made->path = filePath;
            // Kept apart only where a link was followed.
            made->setResolvedPath(resolvedFilePath(filePath));
            made->identity = readIdentity;
            made->application = std::move(*reading.application);
            made->isOffered = !made->application.noDisplay && made->application.isShownIn(environment_.currentDesktops);
            record.entry = made;
        } else {
            record.unmade
                = std::make_unique<FileRecord::Unmade>(FileRecord::Unmade{readIdentity, std::move(reading.problem)});
        }
    }
    const QString& identifier = id;
    if (record.entry && (!judged || record.entry->identifier != identifier)) {
        // Its programs looked for again (a new reading, or PATH's folders
        // changed): the entry is replaced only when the answer differs, so
        // that holders of the old one see it unchanged.
        const DesktopApplication& application = record.entry->application;
        const std::optional<QString> tryExec = application.tryExec();
        record.tryExecFound = !tryExec || !program(*tryExec).path.isEmpty();
        const QString resolvedProgram = program(application.program()).resolved;
        if (made) {
            made->identifier = identifier;
            made->resolvedProgram = resolvedProgram;
        } else if (record.entry->identifier != identifier || record.entry->resolvedProgram != resolvedProgram) {
            auto entry = std::make_shared<InstalledDesktopEntry>(*record.entry);
            entry->identifier = identifier;
            entry->resolvedProgram = resolvedProgram;
            record.entry = std::move(entry);
        }
        record.programsGeneration = programsGeneration_;
    }
    records.push_back(PathRecord{filePath, std::move(record)});
    const FileRecord& kept = records.back().record;
    if (kept.kind == DesktopEntryReading::Kind::invalid) {
        if (reported_.emplace(path, kept.identity().modified).second) {
            qCWarning(lcAppSwitching, "The desktop entry %s is left out: %s", qUtf8Printable(path),
                qUtf8Printable(kept.unmade->problem));
        }
        return true;
    }
    if (!kept.entry || !kept.tryExecFound) {
        return true;
    }
    // Each ID once: only the first file of an ID gets here.
    found.push_back(kept.entry);
    return true;
}

const DesktopEntryIndex::FoundProgram& DesktopEntryIndex::program(const QString& name)
{
    const auto known = programs_.constFind(name);
    if (known != programs_.constEnd()) {
        return *known;
    }
    // The folders where it is looked for, remembered as they are now.
    QStringList folders;
    if (name.contains(QLatin1Char('/'))) {
        const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
        folders.push_back(slash == 0 ? QStringLiteral("/") : name.left(slash));
    } else {
        folders = environment_.programSearchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    }
    for (const QString& folder : folders) {
        if (folder.startsWith(QLatin1Char('/')) && programFolders_.find(folder) == programFolders_.end()) {
            programFolders_.emplace(folder, fileIdentity(folder));
        }
    }
    FoundProgram found;
    found.path = findProgram(name, environment_.programSearchPath);
    if (!found.path.isEmpty()) {
        found.resolved = resolvedFilePath(found.path);
    }
    return *programs_.insert(name, std::move(found));
}

void DesktopEntryIndex::checkProgramFolders()
{
    for (const auto& [folder, identity] : programFolders_) {
        if (fileIdentity(folder) != identity) {
            programs_.clear();
            programFolders_.clear();
            ++programsGeneration_;
            return;
        }
    }
}

bool DesktopEntryIndex::needsFullRescan() const
{
    return foldersChanged_ || !isWatching();
}

void DesktopEntryIndex::sortRecords(Records& records)
{
    // A walk meets each path once.
    std::sort(records.begin(), records.end(), [](const PathRecord& a, const PathRecord& b) { return a.path < b.path; });
    records.shrink_to_fit();
}

DesktopEntryIndex::PathRecord* DesktopEntryIndex::heldRecord(const QString& path)
{
    const auto found = std::lower_bound(records_.begin(), records_.end(), path,
        [](const PathRecord& held, const QString& key) { return held.path < key; });
    return found != records_.end() && found->path == path && !found->record.isTaken() ? &*found : nullptr;
}

DesktopEntryIndex::Claim DesktopEntryIndex::claimOf(const IdentifiedClaim& held) const
{
    return Claim{held.folder < folders_.size() ? folders_[held.folder] : QString(), held.path};
}

uint32_t DesktopEntryIndex::folderIndex(const QString& folder) const
{
    return static_cast<uint32_t>(std::find(folders_.begin(), folders_.end(), folder) - folders_.begin());
}

bool DesktopEntryIndex::WalkClaims::add(IdentifiedClaim claim)
{
    const QString& identifier = claim.identifier;
    if ((claims_.size() + 1) * 2 > firstOfId_.size()) {
        // Half full at most: a new ID finds an empty place in a few steps.
        std::vector<int32_t> held
            = std::exchange(firstOfId_, std::vector<int32_t>(std::max<size_t>(64, firstOfId_.size() * 2), -1));
        for (const int32_t index : held) {
            if (index >= 0) {
                placeFirst(index);
            }
        }
    }
    const size_t mask = firstOfId_.size() - 1;
    for (size_t slot = qHash(identifier) & mask; firstOfId_[slot] >= 0; slot = (slot + 1) & mask) {
        if (claims_[static_cast<size_t>(firstOfId_[slot])].identifier == identifier) {
            claims_.push_back(std::move(claim));
            return false;
        }
    }
    claims_.push_back(std::move(claim));
    placeFirst(static_cast<int32_t>(claims_.size() - 1));
    return true;
}

void DesktopEntryIndex::WalkClaims::placeFirst(int32_t index)
{
    const size_t mask = firstOfId_.size() - 1;
    size_t slot = qHash(claims_[static_cast<size_t>(index)].identifier) & mask;
    while (firstOfId_[slot] >= 0) {
        slot = (slot + 1) & mask;
    }
    firstOfId_[slot] = index;
}

DesktopEntryIndex::Claims DesktopEntryIndex::WalkClaims::take()
{
    std::stable_sort(claims_.begin(), claims_.end(),
        [](const IdentifiedClaim& a, const IdentifiedClaim& b) { return a.identifier < b.identifier; });
    claims_.shrink_to_fit();
    Claims taken = std::move(claims_);
    clear();
    return taken;
}

void DesktopEntryIndex::WalkClaims::clear()
{
    claims_.clear();
    firstOfId_ = {};
}

std::pair<DesktopEntryIndex::Claims::iterator, DesktopEntryIndex::Claims::iterator> DesktopEntryIndex::claimsOf(
    const QString& identifier)
{
    return std::equal_range(claims_.begin(), claims_.end(), identifier, [](const auto& a, const auto& b) {
        const auto key = [](const auto& one) -> const QString& {
            if constexpr (std::is_same_v<std::decay_t<decltype(one)>, QString>) {
                return one;
            } else {
                return one.identifier;
            }
        };
        return key(a) < key(b);
    });
}

bool DesktopEntryIndex::walkedBefore(const Claim& a, const Claim& b) const
{
    if (a.folder != b.folder) {
        const auto position = [this](const QString& folder) {
            return std::find(folders_.begin(), folders_.end(), folder) - folders_.begin();
        };
        return position(a.folder) < position(b.folder);
    }
    // Each folder's names in byte order, a sub-folder where its name falls.
    const QList<QByteArray> left = QFile::encodeName(a.path.mid(a.folder.size() + 1)).split('/');
    const QList<QByteArray> right = QFile::encodeName(b.path.mid(b.folder.size() + 1)).split('/');
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

bool DesktopEntryIndex::rescanChangedFiles()
{
    const uint32_t programs = programsGeneration_;
    checkProgramFolders();
    if (programsGeneration_ != programs) {
        // Every entry's programs are to be looked for again.
        return rescan();
    }
    // The claims of the changed files, as a walk would find them now. Those
    // of files gone are dropped once all are looked at, in one pass over the
    // lists rather than one each.
    std::set<QString> identifiers;
    std::set<QString> goneClaims;
    std::set<QString> goneRecords;
    int work = 0;
    while (!changedFiles_.empty() && work < kChangedFileWorkPerPass) {
        auto changedFile = changedFiles_.extract(changedFiles_.begin());
        const QString path = changedFile.key();
        const Claim& claim = changedFile.mapped();
        const std::optional<QString> desktopFileId = DesktopEntryFiles::desktopFileId(claim.folder, path);
        if (!desktopFileId) {
            continue;
        }
        const QString identifier = DesktopEntryFiles::identifierOfDesktopFileId(*desktopFileId);
        auto [first, last] = claimsOf(identifier);
        const auto held = std::find_if(first, last, [&](const IdentifiedClaim& one) { return one.path == path; });
        bool isDirectory = false;
        bool isRegular = false;
        const bool isThere = identityFollowingLinks(QFile::encodeName(path), &isDirectory, &isRegular) && isRegular;
        work += isThere ? kWorkOfAFileThere : 1;
        if (held != last && isThere) {
            // Edited in place: its claim stays where the walk meets it, and
            // the list is not moved about for it.
        } else if (isThere) {
            const auto place = std::upper_bound(first, last, claim,
                [this](const Claim& a, const IdentifiedClaim& b) { return walkedBefore(a, claimOf(b)); });
            claims_.insert(place,
                IdentifiedClaim{first != last ? first->identifier : identifier, claim.path, folderIndex(claim.folder)});
        } else {
            if (held != last) {
                goneClaims.insert(path);
            }
            if (heldRecord(path) != nullptr) {
                goneRecords.insert(path);
            }
        }
        identifiers.insert(identifier);
    }
    if (!goneClaims.empty()) {
        std::erase_if(claims_, [&](const IdentifiedClaim& one) { return goneClaims.count(one.path) != 0; });
    }
    if (!goneRecords.empty()) {
        std::erase_if(records_, [&](const PathRecord& one) { return goneRecords.count(one.path) != 0; });
    }
    if (!changedFiles_.empty()) {
        // The rest in the next pass.
        scheduleRescan();
    }

    // The file holding each of those IDs now, judged as a walk would. The
    // entries gone leave the list together at the end.
    bool entriesChanged = false;
    std::set<const InstalledDesktopEntry*> goneEntries;
    for (const QString& identifier : identifiers) {
        std::vector<InstalledDesktopEntryPtr> found;
        if (const auto claims = claimsOf(identifier); claims.first != claims.second) {
            Records records;
            // The first that passes the ownership rule holds the ID.
            for (auto claim = claims.first; claim != claims.second; ++claim) {
                const Claim holder = claimOf(*claim);
                const bool held = consider(holder.folder, holder.path, found, records);
                nextClaims_.clear();
                if (held) {
                    break;
                }
            }
            for (PathRecord& made : records) {
                const auto place = std::lower_bound(records_.begin(), records_.end(), made.path,
                    [](const PathRecord& held, const QString& key) { return held.path < key; });
                if (place != records_.end() && place->path == made.path) {
                    place->record = std::move(made.record);
                } else {
                    records_.insert(place, std::move(made));
                }
            }
        }
        const InstalledDesktopEntryPtr entry = found.empty() ? nullptr : found.front();
        // The same place in identifier order, found without a pass over all.
        const auto ordered = std::lower_bound(orderedEntries_.begin(), orderedEntries_.end(), identifier,
            [](const InstalledDesktopEntryPtr& held, const QString& key) { return held->identifier < key; });
        const bool wasThere = ordered != orderedEntries_.end() && (*ordered)->identifier == identifier;
        const InstalledDesktopEntryPtr previous = wasThere ? *ordered : nullptr;
        if (!previous ? entry == nullptr : entry && sameEntry(*previous, *entry)) {
            continue;
        }
        if (previous && isReachedThroughLinks(*previous)
            && entriesByResolvedPath_.value(previous->resolvedPath()) == previous) {
            entriesByResolvedPath_.remove(previous->resolvedPath());
        }
        if (entry && isReachedThroughLinks(*entry)) {
            entriesByResolvedPath_.insert(entry->resolvedPath(), entry);
        }
        if (wasThere && entry) {
            *ordered = entry;
        } else if (wasThere) {
            goneEntries.insert(previous.get());
        } else if (entry) {
            orderedEntries_.insert(ordered, entry);
        }
        entriesChanged = true;
    }
    if (!goneEntries.empty()) {
        std::erase_if(
            orderedEntries_, [&](const InstalledDesktopEntryPtr& held) { return goneEntries.count(held.get()) != 0; });
    }
    if (!entriesChanged) {
        return false;
    }
    ++generation_;
    return true;
}

QString DesktopEntryIndex::sharedTreeOf(const QString& applicationsFolder)
{
    return othersMayAddTo(applicationsFolder) ? applicationsFolder : QString();
}

void DesktopEntryIndex::forgetTreesBelowLimit()
{
    // A tree below its limit again is said again once it reaches it.
    for (auto tree = treesAtLimit_.begin(); tree != treesAtLimit_.end();) {
        tree = sharedTreeWatches_[*tree] < sharedTreeWatchLimit_ ? treesAtLimit_.erase(tree) : std::next(tree);
    }
}

void DesktopEntryIndex::watchFolder(const QString& folder, const QString& path, const QString& sharedTree)
{
    if (!isWatching()) {
        return;
    }
    if (!sharedTree.isEmpty()) {
        size_t& spent = sharedTreeWatches_[sharedTree];
        if (spent >= sharedTreeWatchLimit_) {
            if (treesAtLimit_.insert(sharedTree).second) {
                qCWarning(lcAppSwitching,
                    "Some desktop entry folders below %s are not followed: other users may add to it, and the %zu "
                    "watches Vexlin spends below such a folder are spent.",
                    qUtf8Printable(sharedTree), sharedTreeWatchLimit_);
            }
            return;
        }
        ++spent;
    }
    const int descriptor = subscription_->addWatch(QFile::encodeName(path), kEntryFolderMask | IN_ONLYDIR);
    if (descriptor < 0) {
        if (errno == ENOSPC && !reportedWatchLimit_) {
            reportedWatchLimit_ = true;
            qCWarning(
                lcAppSwitching, "Some desktop entry folders are not followed: the inotify watch limit is reached.");
        }
        return;
    }
    Watch& watch = nextWatches_[descriptor];
    if (watch.walked && (watch.path != path || watch.applicationsFolder != folder)) {
        watch.ambiguous = true;
    }
    watch.walked = true;
    watch.path = path;
    watch.applicationsFolder = folder;
}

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
    if (scanning_) {
        // Told once the worker's scan is handed over, with its watches.
        eventsDuringScan_.insert(eventsDuringScan_.end(), events.begin(), events.end());
        return;
    }
    bool relevant = false;
    for (const InotifyWatcher::Event& event : events) {
        if (event.mask & IN_Q_OVERFLOW) {
            relevant = true;
            foldersChanged_ = true;
            continue;
        }
        const auto found = watches_.find(event.watch);
        if (found == watches_.end()) {
            continue;
        }
        if (event.mask & IN_IGNORED) {
            watches_.erase(found);
            continue;
        }
        const Watch& watch = found->second;
        if (watch.awaitedNames.count(event.name) != 0) {
            relevant = true;
            foldersChanged_ = true;
        }
        if (!watch.walked || event.name.startsWith('.')) {
            continue;
        }
        // A folder's own owner or mode changing may change what it holds
        // for the user.
        if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_ISDIR))
            || (event.name.isEmpty() && (event.mask & IN_ATTRIB))) {
            relevant = true;
            foldersChanged_ = true;
        } else if (event.name.endsWith(".desktop")) {
            relevant = true;
            if (watch.ambiguous) {
                foldersChanged_ = true;
            } else {
                const QString path = watch.path + QLatin1Char('/') + QFile::decodeName(event.name);
                changedFiles_.insert_or_assign(path, Claim{watch.applicationsFolder, path});
            }
        }
    }
    if (relevant) {
        scheduleRescan();
    }
}

} // namespace vexlin::platform
