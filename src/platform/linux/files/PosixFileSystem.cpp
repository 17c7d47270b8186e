/*
 * Answers the platform-neutral FileSystem questions with POSIX calls on the locale-encoded path.
 * Type checks follow links through stat, while attributesOfItem uses lstat so a link reports
 * itself. Reads, canonical paths and ownership questions go to the RegularFile, ProgramPath and
 * ItemOwnership helpers. A path that encodes to nothing or holds a NUL is answered like a missing
 * file: nothing, or false.
 */
#include "platform/linux/files/PosixFileSystem.h"

#include "platform/linux/files/ItemOwnership.h"
#include "platform/linux/files/ProgramPath.h"
#include "platform/linux/files/RegularFile.h"

#include <QFile>

#include <string_view>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlin::platform {

namespace {

// The path as the system takes it; nothing for a path that names no file
// here (empty, or with a NUL inside, which would cut it short).
std::optional<QByteArray> checkedNativePath(const QString& path)
{
    QByteArray native = QFile::encodeName(path);
    if (native.isEmpty() || native.contains('\0')) {
        return std::nullopt;
    }
    return native;
}

// The status of what the path leads to, links followed.
std::optional<struct stat> followedStatus(const QString& path)
{
    const std::optional<QByteArray> native = checkedNativePath(path);
    struct stat status;
    if (!native || ::stat(native->constData(), &status) != 0) {
        return std::nullopt;
    }
    return status;
}

} // namespace

std::optional<FileItemAttributes> PosixFileSystem::attributesOfItem(const char* nativePath)
{
    struct stat status;
    // lstat, so a symbolic link gives its own attributes: isDirectory is false for a link to a
    // folder, and the size is the link's.
    if (nativePath == nullptr || ::lstat(nativePath, &status) != 0) {
        return std::nullopt;
    }
    FileItemAttributes item;
    item.isDirectory = S_ISDIR(status.st_mode);
    item.fileSystemNumber = static_cast<uint64_t>(status.st_dev);
    item.fileNumber = static_cast<uint64_t>(status.st_ino);
    // Nanoseconds are kept: tv_sec 10 with tv_nsec 5 gives 10,000,000,005 ns after the epoch.
    item.modificationDate = std::chrono::sys_time<std::chrono::nanoseconds>(
        std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec));
    item.fileSize = static_cast<uint64_t>(status.st_size);
    return item;
}

RegularFileRead PosixFileSystem::readRegularFile(const QString& path, qint64 maximumSize) const
{
    // Both reads share the one helper; here its IdentifiedFileRead result is converted to
    // RegularFileRead.
    return platform::readRegularFile(path, maximumSize);
}

IdentifiedFileRead PosixFileSystem::readIdentifiedFile(const QString& path, qint64 maximumSize) const
{
    return platform::readRegularFile(path, maximumSize);
}

std::optional<std::vector<QString>> PosixFileSystem::folderEntries(const QString& path) const
{
    const std::optional<QByteArray> native = checkedNativePath(path);
    if (!native) {
        return std::nullopt;
    }
    DIR* folder = ::opendir(native->constData());
    if (folder == nullptr) {
        return std::nullopt;
    }
    std::vector<QString> names;
    // Names come unsorted, in the order the file system gives them. A readdir error partway
    // through ends the loop just as the end of the folder does, so a partial list is returned.
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") {
            names.push_back(QFile::decodeName(entry->d_name));
        }
    }
    ::closedir(folder);
    return names;
}

bool PosixFileSystem::isDirectory(const QString& path) const
{
    const std::optional<struct stat> status = followedStatus(path);
    return status && S_ISDIR(status->st_mode);
}

bool PosixFileSystem::isRegularFile(const QString& path) const
{
    const std::optional<struct stat> status = followedStatus(path);
    return status && S_ISREG(status->st_mode);
}

std::optional<QString> PosixFileSystem::canonicalPath(const QString& path) const
{
    // An empty result from resolvedFilePath becomes nothing. That covers a missing item, a broken
    // link or a path that cannot be encoded.
    QString resolved = resolvedFilePath(path);
    if (resolved.isEmpty()) {
        return std::nullopt;
    }
    return resolved;
}

std::optional<QString> PosixFileSystem::whyOthersMayReplace(const QString& path) const
{
    // The checks compare owners against the effective user id, not the real one.
    return platform::whyOthersMayReplace(path, ::geteuid());
}

std::optional<QString> PosixFileSystem::whyOthersMayReplaceEntriesOf(const QString& folder) const
{
    return platform::whyOthersMayReplaceEntriesOf(folder, ::geteuid());
}

} // namespace vexlin::platform
