#include "platform/linux/applications/ApplicationFolderScanner.h"

#include "foundation/FileUrl.h"
#include "foundation/PropertyList.h"
#include "platform/BundleInfoPlist.h"
#include "platform/linux/files/ItemOwnership.h"
#include "platform/linux/files/PosixFileSystem.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <deque>
#include <iterator>
#include <optional>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlin::platform {

bool hasApplicationExtension(const QByteArray& name)
{
    static const QByteArray extension(".app");
    return name.size() > extension.size() && name.right(extension.size()).toLower() == extension;
}

namespace {

// Names that do not survive decoding cannot be handed on as paths: nothing
// else in the program could open them again.
bool decodesCleanly(const QByteArray& name)
{
    return QFile::encodeName(QFile::decodeName(name)) == name;
}

QByteArray childPath(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

int64_t nanoseconds(const timespec& time)
{
    return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

bool isDirectory(const QByteArray& path)
{
    struct stat status { };
    return ::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// For a missing application folder: its nearest existing ancestor and the
// name below that ancestor on the way to the folder.
std::optional<std::pair<QByteArray, QByteArray>> awaitedEntry(const QByteArray& folder)
{
    QByteArray path = folder;
    while (path.size() > 1) {
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray parent = slash <= 0 ? QByteArray("/") : path.left(slash);
        const QByteArray name = path.mid(slash + 1);
        if (isDirectory(parent)) {
            return std::make_pair(parent, name);
        }
        path = parent;
    }
    return std::nullopt;
}

// Whether no other user could change the bundle listed in the folder, or what
// its Info.plist says (see ItemOwnership.h): the bundle, Contents and
// Info.plist are looked at from the folder; a link among them is followed
// step by step. Sets infoStatus to Info.plist's when it is a regular file.
bool isSoundBundle(
    int folder, const QString& folderPath, const QByteArray& name, uid_t user, std::optional<struct stat>& infoStatus)
{
    const QByteArray steps[] = {name, name + "/Contents", name + "/Contents/Info.plist"};
    for (size_t step = 0; step < std::size(steps); ++step) {
        struct stat status { };
        if (::fstatat(folder, steps[step].constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            // Without Contents or Info.plist there is nothing to read.
            return step > 0;
        }
        if (S_ISLNK(status.st_mode)) {
            struct stat info { };
            const bool hasInfo = ::fstatat(folder, steps[2].constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
            return !whyOthersMayReplaceBelow(folderPath, QFile::decodeName(hasInfo ? steps[2] : steps[step]), user);
        }
        const bool last = step + 1 == std::size(steps);
        if (whyOthersMayChange(QString(), status, user, last ? OwnershipItemKind::item : OwnershipItemKind::folder)) {
            return false;
        }
        if (last && S_ISREG(status.st_mode)) {
            infoStatus = status;
        }
    }
    return true;
}

} // namespace

ApplicationFolderScanner::ApplicationFolderScanner(qint64 maximumInfoPlistSize)
    : maximumInfoPlistSize_(maximumInfoPlistSize)
{
}

ApplicationFolderScan ApplicationFolderScanner::scan(const std::vector<QString>& folders, const ScanVisitor& visitor)
{
    ApplicationFolderScan result;
    std::set<std::pair<dev_t, ino_t>> visited;
    struct Pending {
        QByteArray path;
        bool isRoot;
        QByteArray sharedTree;
    };
    const uid_t user = ::geteuid();
    std::deque<Pending> pending;
    for (const QString& folder : folders) {
        if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
            continue;
        }
        const QByteArray path = QFile::encodeName(standardizedPath(folder));
        if (isDirectory(path)) {
            pending.push_back({path, true, QByteArray()});
        } else if (auto awaited = awaitedEntry(path)) {
            result.awaitedEntries.push_back(std::move(*awaited));
        }
    }

    nextCache_.clear();
    while (!pending.empty()) {
        const Pending folder = std::move(pending.front());
        pending.pop_front();
        // Only the application folders themselves may be links.
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (folder.isRoot ? 0 : O_NOFOLLOW);
        const int descriptor = ::open(folder.path.constData(), flags);
        if (descriptor < 0) {
            continue;
        }
        struct stat status { };
        if (::fstat(descriptor, &status) != 0 || !visited.insert({status.st_dev, status.st_ino}).second) {
            ::close(descriptor);
            continue;
        }
        const QByteArray sharedTree
            = folder.sharedTree.isEmpty() && othersMayAddTo(status) ? folder.path : folder.sharedTree;
        // A sub-folder was checked before it was queued; an application
        // folder is checked with every folder above it, and watched all the
        // same, so that a change of its owner or mode is seen.
        const QString folderPath = QFile::decodeName(folder.path);
        const bool sound = !folder.isRoot || !whyOthersMayReplaceEntriesOf(folderPath, user);
        if (!sound) {
            if (visitor) {
                visitor(folder.path, ScannedFolderKind::folder, sharedTree);
            }
            ::close(descriptor);
            continue;
        }
        DIR* directory = ::fdopendir(descriptor);
        if (directory == nullptr) {
            ::close(descriptor);
            continue;
        }
        if (visitor) {
            visitor(folder.path, ScannedFolderKind::folder, sharedTree);
        }
        while (const dirent* entry = ::readdir(directory)) {
            const QByteArray name(entry->d_name);
            // Hidden names are not applications: among them the copy an
            // interrupted install left beside its destination.
            if (name.startsWith('.') || !decodesCleanly(name)) {
                continue;
            }
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat entryStatus { };
                if (::fstatat(::dirfd(directory), entry->d_name, &entryStatus, AT_SYMLINK_NOFOLLOW) != 0) {
                    continue;
                }
                type = S_ISDIR(entryStatus.st_mode) ? DT_DIR : S_ISLNK(entryStatus.st_mode) ? DT_LNK : DT_REG;
            }
            const QByteArray path = childPath(folder.path, name);
            const bool isBundleName = hasApplicationExtension(name);
            bool isBundle = false;
            if (type == DT_DIR) {
                if (isBundleName) {
                    isBundle = true;
                } else if (!whyOthersMayReplaceBelow(
                               folderPath, QFile::decodeName(name), user, OwnershipItemKind::folder)) {
                    pending.push_back({path, false, sharedTree});
                }
            } else if (type == DT_LNK && isBundleName) {
                struct stat target { };
                isBundle = ::fstatat(::dirfd(directory), entry->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode);
            }
            if (isBundle) {
                // Nothing of a bundle another user could change is read: its
                // Info.plist names who it is and what it runs.
                std::optional<struct stat> info;
                if (!isSoundBundle(::dirfd(directory), folderPath, name, user, info)) {
                    continue;
                }
                if (visitor) {
                    visitor(path, ScannedFolderKind::bundle, sharedTree);
                }
                result.bundles.push_back(
                    {QFile::decodeName(path), readBundleIdentifier(path, info ? &*info : nullptr), sharedTree});
            }
        }
        ::closedir(directory);
    }
    // Forget the Info.plist files of bundles that are gone.
    cache_.swap(nextCache_);
    nextCache_.clear();

    std::sort(result.bundles.begin(), result.bundles.end(),
        [](const ScannedApplicationBundle& a, const ScannedApplicationBundle& b) { return a.path < b.path; });
    return result;
}

std::optional<QString> ApplicationFolderScanner::readBundleIdentifier(
    const QByteArray& bundlePath, const struct stat* infoStatus)
{
    const QByteArray infoPath = QFile::encodeName(BundleInfoPlist::infoPlistPath(QFile::decodeName(bundlePath)));
    struct stat status { };
    if (infoStatus != nullptr) {
        status = *infoStatus;
    } else if (::stat(infoPath.constData(), &status) != 0) {
        return std::nullopt;
    }
    // Only regular files: opening a FIFO would block.
    if (!S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    CachedInfo info;
    info.device = status.st_dev;
    info.inode = status.st_ino;
    info.size = status.st_size;
    info.modified = nanoseconds(status.st_mtim);
    info.changed = nanoseconds(status.st_ctim);

    const auto cached = cache_.find(infoPath);
    if (cached != cache_.end() && cached->second.device == info.device && cached->second.inode == info.inode
        && cached->second.size == info.size && cached->second.modified == info.modified
        && cached->second.changed == info.changed) {
        info.bundleIdentifier = cached->second.bundleIdentifier;
    } else if (info.size <= maximumInfoPlistSize_) {
        if (const std::optional<BundleInfoPlist> plist = BundleInfoPlist::from(
                PropertyList::readFile(PosixFileSystem(), QFile::decodeName(infoPath), maximumInfoPlistSize_))) {
            info.bundleIdentifier = plist->bundleIdentifier();
        }
    }
    nextCache_.insert_or_assign(infoPath, info);
    return info.bundleIdentifier;
}

} // namespace vexlin::platform
