#include "catalog/SystemApplicationBundleFileInspector.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace vexlin {

ApplicationFileFingerprint::Attributes SystemApplicationBundleFileInspector::attributesOfItem(const InspectedPath& path)
{
    struct stat status;
    if (path.nativePath() == nullptr || ::lstat(path.nativePath(), &status) != 0) {
        return {};
    }
    ApplicationFileFingerprint::Attributes item;
    item.exists = true;
    item.isDirectory = S_ISDIR(status.st_mode);
    item.fileSystemNumber = static_cast<uint64_t>(status.st_dev);
    item.fileNumber = static_cast<uint64_t>(status.st_ino);
    item.modificationDate = ApplicationFileFingerprint::Date(
        std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec));
    item.fileSize = static_cast<uint64_t>(status.st_size);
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

} // namespace vexlin
