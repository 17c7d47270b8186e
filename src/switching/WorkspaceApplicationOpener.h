#pragma once

#include "foundation/FileUrl.h"
#include "switching/AppSwitching.h"

#include <memory>

namespace vexlin {

namespace platform {
class Workspace;
}

// Opens an application bundle and brings it to the front. Main thread.
class ApplicationOpening {
public:
    virtual ~ApplicationOpening() = default;

    // Tells the attempt on the main thread its request, possibly before this
    // returns: nothing once the application's window was asked to the front
    // or its program started, or the desktop's error. After a request that
    // went out, how it settled: nothing once a window of it is the active
    // one, the desktop's error when none became active (see
    // platform::Workspace::openApplication).
    virtual void openApplication(const FileUrl& url, std::shared_ptr<SwitchAttempt> attempt) = 0;
};

// Opens through the desktop workspace, asking it to activate the application.
class WorkspaceApplicationOpener final : public ApplicationOpening {
public:
    explicit WorkspaceApplicationOpener(std::shared_ptr<platform::Workspace> workspace);

    void openApplication(const FileUrl& url, std::shared_ptr<SwitchAttempt> attempt) override;

private:
    std::shared_ptr<platform::Workspace> workspace_;
};

} // namespace vexlin
