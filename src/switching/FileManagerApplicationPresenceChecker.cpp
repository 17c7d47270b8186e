#include "switching/FileManagerApplicationPresenceChecker.h"

#include "platform/ApplicationLocation.h"

namespace vexlin {

FileManagerApplicationPresenceChecker::FileManagerApplicationPresenceChecker(
    std::shared_ptr<const platform::FileSystem> files)
    : files_(std::move(files))
{
}

bool FileManagerApplicationPresenceChecker::isApplicationPresent(const FileUrl& url)
{
    if (!url.isFileUrl() || url.path().isEmpty()) {
        return false;
    }
    // A bundle is a folder, a desktop entry a file.
    const QString& path = url.path();
    return platform::isDesktopEntryLocation(url) ? files_->isRegularFile(path) : files_->isDirectory(path);
}

} // namespace vexlin
