#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace vexlin {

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

// Why a file could not be read.
enum class RegularFileProblem {
    // Nothing at the path.
    missing,
    // The file may be fine but could not be opened or read now (no
    // permission, out of descriptors, an I/O error, an unusable path).
    inaccessible,
    // A folder, a pipe, a device.
    notRegular,
    // Larger than allowed.
    tooLarge,
};

// What a read of a whole regular file came to.
struct RegularFileRead {
    // The file's bytes; nothing when it could not be read.
    std::optional<QByteArray> bytes;
    // Why it could not be read, naming the path.
    QString error;
    RegularFileProblem problem = RegularFileProblem::missing;
    // The identity of the file that was opened, when one was (also when it
    // was then refused as no regular file or too large).
    std::optional<FileIdentity> identity;
};

// Reads whole regular files of outside data (bundles, preferences, icons).
// Anything else (a missing file, a folder, a pipe, a device, a file larger
// than allowed) is refused at once, without blocking. The platform does the
// reading: foundation makes no calls of the operating system. Any thread.
class RegularFileReader {
public:
    virtual ~RegularFileReader() = default;

    virtual RegularFileRead readRegularFile(const QString& path, qint64 maximumSize) const = 0;
};

} // namespace vexlin
