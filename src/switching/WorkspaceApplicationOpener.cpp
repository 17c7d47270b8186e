#include "switching/WorkspaceApplicationOpener.h"

#include "platform/Workspace.h"

namespace vexlin {

WorkspaceApplicationOpener::WorkspaceApplicationOpener(std::shared_ptr<platform::Workspace> workspace)
    : workspace_(std::move(workspace))
{
}

void WorkspaceApplicationOpener::openApplication(const FileUrl& url, std::shared_ptr<SwitchAttempt> attempt)
{
    workspace_->openApplication(url, std::move(attempt));
}

} // namespace vexlin
