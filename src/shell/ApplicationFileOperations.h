#pragma once

#include "foundation/FileUrl.h"
#include "platform/FileOperations.h"

#include <memory>
#include <vector>

namespace vexlin {

// The file operations the installer needs. All but fileExists throw the
// file system's error.
class ApplicationFileOperating {
public:
    virtual ~ApplicationFileOperating() = default;

    virtual bool fileExists(const QString& path) = 0;
    virtual void createDirectory(const FileUrl& url) = 0;
    virtual void copyItem(const FileUrl& source, const FileUrl& destination) = 0;
    // Puts the replacement in the place of the item at the URL; the
    // replacement's URL is gone afterwards.
    virtual void replaceItem(const FileUrl& url, const FileUrl& replacement) = 0;
    virtual void moveItem(const FileUrl& source, const FileUrl& destination) = 0;
    virtual void removeItem(const FileUrl& url) = 0;
    // The items in the folder that belong to the user running Vexlin.
    virtual std::vector<FileUrl> ownItems(const FileUrl& folder) = 0;
};

class SystemApplicationFileOperations final : public ApplicationFileOperating {
public:
    explicit SystemApplicationFileOperations(std::shared_ptr<platform::FileOperations> fileManager);

    bool fileExists(const QString& path) override;
    void createDirectory(const FileUrl& url) override;
    void copyItem(const FileUrl& source, const FileUrl& destination) override;
    void replaceItem(const FileUrl& url, const FileUrl& replacement) override;
    void moveItem(const FileUrl& source, const FileUrl& destination) override;
    void removeItem(const FileUrl& url) override;
    std::vector<FileUrl> ownItems(const FileUrl& folder) override;

private:
    std::shared_ptr<platform::FileOperations> fileManager_;
};

} // namespace vexlin
