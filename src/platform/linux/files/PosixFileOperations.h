#pragma once

#include "platform/FileOperations.h"

namespace vexlin::platform {

// Bundle file operations with POSIX calls: copies walk the tree without
// following links and flush every file before they return; a replacement is
// one renameat2(RENAME_EXCHANGE) followed by the removal of the old item;
// a move never overwrites (RENAME_NOREPLACE).
class PosixFileOperations final : public FileOperations {
public:
    bool itemExists(const QString& path) override;
    bool isWritableDirectory(const QString& path) override;
    void createDirectory(const QString& path) override;
    void copyItem(const QString& source, const QString& destination) override;
    void replaceItem(const QString& destination, const QString& replacement) override;
    void moveItem(const QString& source, const QString& destination) override;
    void removeItem(const QString& path) override;
    std::vector<QString> ownItemNames(const QString& folder) override;

private:
    void removeReplacedItem(const QString& path);
};

} // namespace vexlin::platform
