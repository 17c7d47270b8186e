/*
 * Adapts the platform file manager to the installer's file interface: each operation passes the
 * URL's path on unchanged, and whatever the platform layer throws reaches the caller as it is,
 * since nothing here catches it.
 */
#include "shell/ApplicationFileOperations.h"

namespace vexlin {

SystemApplicationFileOperations::SystemApplicationFileOperations(std::shared_ptr<platform::FileOperations> fileManager)
    : fileManager_(std::move(fileManager))
{
}

bool SystemApplicationFileOperations::fileExists(const QString& path)
{
    return fileManager_->itemExists(path);
}

void SystemApplicationFileOperations::createDirectory(const FileUrl& url)
{
    fileManager_->createDirectory(url.path());
}

void SystemApplicationFileOperations::copyItem(const FileUrl& source, const FileUrl& destination)
{
    fileManager_->copyItem(source.path(), destination.path());
}

void SystemApplicationFileOperations::replaceItem(const FileUrl& url, const FileUrl& replacement)
{
    fileManager_->replaceItem(url.path(), replacement.path());
}

void SystemApplicationFileOperations::moveItem(const FileUrl& source, const FileUrl& destination)
{
    fileManager_->moveItem(source.path(), destination.path());
}

void SystemApplicationFileOperations::removeItem(const FileUrl& url)
{
    fileManager_->removeItem(url.path());
}

std::vector<FileUrl> SystemApplicationFileOperations::ownItems(const FileUrl& folder)
{
    std::vector<FileUrl> items;
    // Each listed name becomes a URL inside the folder, passed false as its second argument, in
    // the order the file manager gives them; an empty listing gives an empty vector.
    for (const QString& name : fileManager_->ownItemNames(folder.path())) {
        items.push_back(folder.appendingPathComponent(name, false));
    }
    return items;
}

} // namespace vexlin
