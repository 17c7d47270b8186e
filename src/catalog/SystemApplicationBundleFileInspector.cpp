#include "catalog/SystemApplicationBundleFileInspector.h"

#include <QDir>
#include <QFileInfo>

namespace vexlin {

SystemApplicationBundleFileInspector::SystemApplicationBundleFileInspector(
    std::shared_ptr<platform::FileSystem> fileSystem)
    : fileSystem_(std::move(fileSystem))
{
}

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
    if (path.isEmpty()) {
        return entries;
    }
    // Without QDir::Hidden, dot files stay out of the listing.
    const QFileInfoList infos
        = QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::NoSort);
    entries.reserve(static_cast<size_t>(infos.size()));
    for (const QFileInfo& info : infos) {
        entries.push_back(FileUrl::fromPath(info.absoluteFilePath(), info.isDir() && !info.isSymLink()));
    }
    return entries;
}

RegularFileRead SystemApplicationBundleFileInspector::readRegularFile(const QString& path, qint64 maximumSize) const
{
    return fileSystem_->readRegularFile(path, maximumSize);
}

} // namespace vexlin
