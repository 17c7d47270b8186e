#pragma once

#include "foundation/RegularFileReader.h"

#include <QString>

#include <optional>

namespace vexlin::platform {

// The identity of what is at the path (not following a final link); nothing
// when nothing is there or it cannot be examined.
std::optional<FileIdentity> fileIdentity(const QString& path);

// Reads a whole regular file of at most maximumSize bytes with open(2),
// O_NONBLOCK, so that a pipe or a device in its place is refused at once.
RegularFileRead readRegularFile(const QString& path, qint64 maximumSize);

} // namespace vexlin::platform
