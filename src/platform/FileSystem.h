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
    // Why a user other than the one running Vexlin and root could replace the
    // item or change what it holds, by the rule ssh and sudo keep for the
    // files they trust: the item and every folder above it (through links
    // too) must belong to the user or root, and none may be writable by
    // others, except a folder with the sticky bit, where only an entry's owner
    // may replace it. Nothing when no other user can; a reason for the log
    // otherwise, also when the item cannot be examined. Any thread.
    virtual std::optional<QString> whyOthersMayReplace(const QString& path) const = 0;
    // The same for an item the user would make in the folder: the folder
    // itself may then have the sticky bit too.
    virtual std::optional<QString> whyOthersMayReplaceEntriesOf(const QString& folder) const = 0;
};

} // namespace vexlin::platform
