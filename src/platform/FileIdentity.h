#pragma once

#include "foundation/RegularFileReader.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vexlin::platform {

// Which file is at a path and which bytes it holds, as far as the file
// system tells: another file in its place, a write to it by anyone, or a
// change of its permissions or owner changes one of these. (Renaming a file
// changes the time of its last status change too: a writer takes the
// identity of what it wrote after renaming it into place.)
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    // Nanoseconds since 1970.
    int64_t modified = 0;
    // Its permissions and owner, and the last change of its status (these,
    // links, a rename), nanoseconds since 1970: the time alone may not move
    // between two changes in quick succession.
    uint32_t mode = 0;
    uint32_t owner = 0;
    uint32_t group = 0;
    int64_t statusChanged = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A read of a whole regular file, and which file it read.
struct IdentifiedFileRead : RegularFileRead {
    // The identity of the file that was opened, when one was (also when it
    // was then refused as no regular file or too large).
    std::optional<FileIdentity> identity;
};

// Reads whole regular files as a RegularFileReader does, telling which file
// each read opened: a reader that reads a file again only once it changed
// compares that identity with the file's. Any thread.
class IdentifiedFileReader {
public:
    virtual ~IdentifiedFileReader() = default;

    virtual IdentifiedFileRead readIdentifiedFile(const QString& path, qint64 maximumSize) const = 0;
};

} // namespace vexlin::platform
