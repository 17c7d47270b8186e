#pragma once

#include "foundation/FileUrl.h"
#include "platform/FileSystem.h"

#include <memory>

namespace vexlin {

// Whether an application bundle is where the catalog says it is. Main thread.
class ApplicationPresenceChecking {
public:
    virtual ~ApplicationPresenceChecking() = default;

    virtual bool isApplicationPresent(const FileUrl& url) = 0;
};

// Present when a directory exists at the URL's path (following links): an
// application bundle is a directory; for a desktop entry, a file.
class FileManagerApplicationPresenceChecker final : public ApplicationPresenceChecking {
public:
    explicit FileManagerApplicationPresenceChecker(std::shared_ptr<const platform::FileSystem> files);

    bool isApplicationPresent(const FileUrl& url) override;

private:
    std::shared_ptr<const platform::FileSystem> files_;
};

} // namespace vexlin
