#pragma once

#include "foundation/FileUrl.h"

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
    bool isApplicationPresent(const FileUrl& url) override;
};

} // namespace vexlin
