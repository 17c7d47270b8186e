/*
 * Adapts platform::FileSystem for bundle inspection. Item attributes become fingerprint
 * attributes, and folder listings become FileUrls marked as folders or not. The replace and read
 * queries pass straight through to the file system.
 */
#include "catalog/SystemApplicationBundleFileInspector.h"

namespace vexlin {

SystemApplicationBundleFileInspector::SystemApplicationBundleFileInspector(
    std::shared_ptr<platform::FileSystem> fileSystem)
    : fileSystem_(std::move(fileSystem))
{
}

// A failed lookup returns value-initialised Attributes; only a found item sets exists and copies
// the identity, date and size fields.
ApplicationFileFingerprint::Attributes SystemApplicationBundleFileInspector::attributesOfItem(const InspectedPath& path)
{
    const std::optional<platform::FileItemAttributes> found = fileSystem_->attributesOfItem(path.nativePath());
    if (!found) {
        return {};
    }
    ApplicationFileFingerprint::Attributes item;
    item.exists = true;
    item.isDirectory = found->isDirectory;
    item.fileSystemNumber = found->fileSystemNumber;
    item.fileNumber = found->fileNumber;
    item.modificationDate = found->modificationDate;
    item.fileSize = found->fileSize;
    return item;
}

std::vector<FileUrl> SystemApplicationBundleFileInspector::contentsOfDirectory(const QString& path)
{
    std::vector<FileUrl> entries;
    // Only absolute paths are listed. A relative path or an unreadable folder gives an empty list,
    // the same as an empty folder does.
    if (!path.startsWith(QLatin1Char('/'))) {
        return entries;
    }
    const std::optional<std::vector<QString>> names = fileSystem_->folderEntries(path);
    if (!names) {
        return entries;
    }
    entries.reserve(names->size());
    for (const QString& name : *names) {
        // Dot files are hidden: they stay out of the listing.
        if (name.startsWith(QLatin1Char('.'))) {
            continue;
        }
        const QString entryPath = standardizedPath(path + QLatin1Char('/') + name);
        // A link to a folder is listed as the link it is.
        const QByteArray native = entryPath.toLocal8Bit();
        // An entry whose attributes cannot be read is still listed, marked as not a folder.
        const std::optional<platform::FileItemAttributes> item = fileSystem_->attributesOfItem(native.constData());
        entries.push_back(FileUrl::fromPath(entryPath, item && item->isDirectory));
    }
    return entries;
}

std::optional<QString> SystemApplicationBundleFileInspector::whyOthersMayReplace(const QString& path)
{
    return fileSystem_->whyOthersMayReplace(path);
}

// The size limit and the result both come from the file system unchanged.
RegularFileRead SystemApplicationBundleFileInspector::readRegularFile(const QString& path, qint64 maximumSize) const
{
    return fileSystem_->readRegularFile(path, maximumSize);
}

} // namespace vexlin
