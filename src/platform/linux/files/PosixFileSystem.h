#pragma once

#include "platform/FileIdentity.h"
#include "platform/FileSystem.h"

namespace vexlin::platform {

// Item attributes through lstat(2); reads through open(2) with O_NONBLOCK
// (platform/linux/files/RegularFile.h).
class PosixFileSystem final : public FileSystem, public IdentifiedFileReader {
public:
    std::optional<FileItemAttributes> attributesOfItem(const char* nativePath) override;
    RegularFileRead readRegularFile(const QString& path, qint64 maximumSize) const override;
    IdentifiedFileRead readIdentifiedFile(const QString& path, qint64 maximumSize) const override;
    std::optional<std::vector<QString>> folderEntries(const QString& path) const override;
    bool isDirectory(const QString& path) const override;
    bool isRegularFile(const QString& path) const override;
    // realpath(3); a relative path is taken from the current folder.
    std::optional<QString> canonicalPath(const QString& path) const override;
    // By ItemOwnership.h, for the effective user.
    std::optional<QString> whyOthersMayReplace(const QString& path) const override;
    std::optional<QString> whyOthersMayReplaceEntriesOf(const QString& folder) const override;
};

} // namespace vexlin::platform
