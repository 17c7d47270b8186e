#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vexlin {

// Reads a whole regular file of at most maximumSize bytes. Anything else (a
// missing file, a folder, a pipe, a device, a larger file) is refused at once,
// without blocking; the reason goes to `error` when given.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maximumSize, QString* error = nullptr);

} // namespace vexlin
