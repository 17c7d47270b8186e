#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vexlin {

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
