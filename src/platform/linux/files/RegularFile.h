#pragma once

#include "platform/FileIdentity.h"

#include <QString>

#include <optional>

struct stat;

namespace vexlin::platform {

// The identity of the file at the path, following symbolic links as a read
// does; nothing when nothing is there (a link that leads nowhere included) or
// it cannot be examined.
std::optional<FileIdentity> fileIdentity(const QString& path);

// The identity of an open file.
FileIdentity fileIdentityOf(const struct stat& status);

// Where the path leads once every symbolic link in its last component is
// followed (a link to a link, a link to a relative name): the path itself
// when it is no link. The file there need not exist. A chain longer than the
// system follows gives the path itself, which then fails to open.
QString finalLinkTarget(const QString& path);

// Reads a whole regular file of at most maximumSize bytes. A pipe or a device
// in its place is refused without being opened, and what is opened (with
// O_NONBLOCK and O_NOCTTY) is checked again: nothing blocks the read, and no
// terminal becomes the program's controlling terminal.
IdentifiedFileRead readRegularFile(const QString& path, qint64 maximumSize);

} // namespace vexlin::platform
