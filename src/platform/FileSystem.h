#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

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

// The file-system queries that Qt does not answer cheaply enough: a catalog
// refresh asks for the attributes of thousands of files twice a second.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // The attributes of the item itself, a symbolic link not followed; nothing
    // when the item is missing or cannot be examined. nativePath is the
    // NUL-terminated file-system form of the path.
    virtual std::optional<FileItemAttributes> attributesOfItem(const char* nativePath) = 0;
};

// Where no file system can be examined: every item is missing.
class InertFileSystem final : public FileSystem {
public:
    std::optional<FileItemAttributes> attributesOfItem(const char*) override { return std::nullopt; }
};

} // namespace vexlin::platform
