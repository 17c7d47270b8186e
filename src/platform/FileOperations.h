#pragma once

#include "platform/PlatformError.h"

#include <QString>

#include <exception>
#include <string>
#include <vector>

namespace vexlin::platform {

// Why a file operation failed. The description is shown to the user as it is.
class FileOperationError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

// Copying, moving and removing whole application bundles. Paths are
// absolute. Symbolic links are never followed: a link is copied, moved and
// removed as the link it is. Failures throw FileOperationError.
class FileOperations {
public:
    virtual ~FileOperations() = default;

    // An item of any kind is at the path (a dangling link too).
    virtual bool itemExists(const QString& path) = 0;
    // A folder the user may create items in.
    virtual bool isWritableDirectory(const QString& path) = 0;
    // Creates the folder and its missing parents.
    virtual void createDirectory(const QString& path) = 0;
    // Copies the item and everything in it to a path where nothing is,
    // keeping permission bits (not set-id bits) and links as they are.
    virtual void copyItem(const QString& source, const QString& destination) = 0;
    // Puts the replacement in the place of the item at the destination in
    // one step, so that a complete item is there at every moment, then
    // removes the old item. The replacement's path is gone afterwards.
    virtual void replaceItem(const QString& destination, const QString& replacement) = 0;
    // Renames the item to a path where nothing is (never over an item).
    virtual void moveItem(const QString& source, const QString& destination) = 0;
    // Removes the item and everything in it.
    virtual void removeItem(const QString& path) = 0;
    // The names of the items in the folder (hidden ones too) that belong to
    // the user running Vexlin; none when the folder cannot be read.
    virtual std::vector<QString> ownItemNames(const QString& folder) = 0;
};

} // namespace vexlin::platform
