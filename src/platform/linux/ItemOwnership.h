#pragma once

#include <QString>

#include <optional>

#include <sys/types.h>

namespace vexlin::platform {

// Why a user other than `user` and root could replace the item at the
// absolute path or change what it holds; nothing when none can (see
// FileSystem::whyOthersMayReplace). The item and every folder above it must
// belong to the user or root; none may be writable by others (a group is no
// other user when it is the owner's own group with nobody else in it), except
// a folder above with the sticky bit, where only an entry's owner may replace
// the entry. A path that leads through links is checked as written and as
// resolved.
std::optional<QString> whyOthersMayReplace(const QString& path, uid_t user);

// The same for an item that the user would make in the folder: the folder
// too may have the sticky bit.
std::optional<QString> whyOthersMayReplaceEntriesOf(const QString& folder, uid_t user);

} // namespace vexlin::platform
