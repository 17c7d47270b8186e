/*
 * Passes each open request, with its completion and switch outcome, straight to the workspace,
 * adding nothing of its own.
 */
#include "input/WorkspaceApplicationOpener.h"

#include "platform/Workspace.h"

namespace vexlin {

WorkspaceApplicationOpener::WorkspaceApplicationOpener(std::shared_ptr<platform::Workspace> workspace)
    : workspace_(std::move(workspace))
{
}

void WorkspaceApplicationOpener::openApplication(const FileUrl& url, AsyncCompletion completion, SwitchOutcome outcome)
{
    workspace_->openApplication(url, std::move(completion), std::move(outcome));
}

} // namespace vexlin
