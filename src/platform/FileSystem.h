#pragma once

#include "foundation/RegularFileReader.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace vexlin::platform {

// What the file system tells about one item.
struct FileItemAttributes {
    bool isDirectory = false;
    uint64_t fileSystemNumber = 0;
    uint64_t fileNumber = 0;
    std::chrono::sys_time<std::chrono::nanoseconds> modificationDate;
    uint64_t fileSize = 0;

    friend bool operator==(const FileItemAttributes&, const FileItemAttributes&) = default;
};

// The file-system queries that Qt does not answer cheaply enough, or not
// safely: a catalog refresh asks for the attributes of thousands of files
// twice a second, and a bundle's files are outside data that may be pipes or
// devices in disguise (readRegularFile).
class FileSystem : public RegularFileReader {
public:
    virtual ~FileSystem() = default;

    // The attributes of the item itself, a symbolic link not followed; nothing
    // when the item is missing or cannot be examined. nativePath is the
    // NUL-terminated file-system form of the path.
    virtual std::optional<FileItemAttributes> attributesOfItem(const char* nativePath) = 0;

    // The names in a folder (links followed to it), hidden ones included, in
    // no particular order; nothing when it cannot be listed. Any thread.
    virtual std::optional<std::vector<QString>> folderEntries(const QString& path) const = 0;

    // Whether a folder is at the path, symbolic links followed. Any thread.
    virtual bool isDirectory(const QString& path) const = 0;
    // Whether a regular file (no folder, pipe or device) is at the path,
    // symbolic links followed. Any thread.
    virtual bool isRegularFile(const QString& path) const = 0;
    // The absolute path of the item, every symbolic link, "." and ".."
    // resolved; nothing when the item is missing or a folder on its way
    // cannot be searched. Any thread.
    virtual std::optional<QString> canonicalPath(const QString& path) const = 0;
};

} // namespace vexlin::platform
