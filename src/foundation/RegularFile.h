#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace vexlin {

// Which file is at a path and which bytes it holds, as far as the file
// system tells: another file in its place, or a write to it by anyone,
// changes one of these (the time of the last change of its status does not
// count: renaming a file changes it).
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    // Nanoseconds since 1970.
    int64_t modified = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of what is at the path (not following a final link); nothing
// when nothing is there or it cannot be examined.
std::optional<FileIdentity> fileIdentity(const QString& path);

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

// Reads a whole regular file of at most maximumSize bytes. Anything else (a
// missing file, a folder, a pipe, a device, a larger file) is refused at once,
// without blocking; the reason goes to `error` and its kind to `problem` when
// given. `identity`, when given, receives the identity of the file that was
// opened.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maximumSize, QString* error = nullptr,
    RegularFileProblem* problem = nullptr, FileIdentity* identity = nullptr);

} // namespace vexlin
