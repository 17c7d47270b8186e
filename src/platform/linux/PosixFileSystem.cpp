/*
 * Describes filesystem items through lstat and hands regular-file reads to the shared reader.
 */
#include "platform/linux/PosixFileSystem.h"

#include "platform/linux/RegularFile.h"

#include <sys/stat.h>

namespace vexlin::platform {

std::optional<FileItemAttributes> PosixFileSystem::attributesOfItem(const char* nativePath)
{
    struct stat status;
    // lstat describes a symbolic link itself, not its target; a null path or a failed call gives
    // nothing.
    if (nativePath == nullptr || ::lstat(nativePath, &status) != 0) {
        return std::nullopt;
    }
    FileItemAttributes item;
    item.isDirectory = S_ISDIR(status.st_mode);
    item.fileSystemNumber = static_cast<uint64_t>(status.st_dev);
    item.fileNumber = static_cast<uint64_t>(status.st_ino);
    // Seconds and nanoseconds are joined: 5 s and 250000000 ns give 5.25 s.
    item.modificationDate = std::chrono::sys_time<std::chrono::nanoseconds>(
        std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec));
    item.fileSize = static_cast<uint64_t>(status.st_size);
    return item;
}

RegularFileRead PosixFileSystem::readRegularFile(const QString& path, qint64 maximumSize) const
{
    return platform::readRegularFile(path, maximumSize);
}

} // namespace vexlin::platform
