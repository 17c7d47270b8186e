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

// Reads a whole regular file of at most maximumSize bytes. Anything else (a
// missing file, a folder, a pipe, a device, a larger file) is refused at once,
// without blocking; the reason goes to `error` and its kind to `problem` when
// given.
std::optional<QByteArray> readRegularFile(
    const QString& path, qint64 maximumSize, QString* error = nullptr, RegularFileProblem* problem = nullptr);

} // namespace vexlin
