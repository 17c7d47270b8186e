#include "switching/WorkspaceAppHider.h"

#include "foundation/MainThread.h"
#include "platform/Workspace.h"

namespace vexlin {

RunningApplicationHideTarget::RunningApplicationHideTarget(
    platform::RunningApplication application, std::shared_ptr<platform::Workspace> workspace)
    : application_(std::move(application))
    , workspace_(std::move(workspace))
{
}

bool RunningApplicationHideTarget::hide()
{
    return workspace_->hideApplication(application_);
}

WorkspaceAppHider::WorkspaceAppHider(std::shared_ptr<platform::Workspace> workspace)
    : workspace_(std::move(workspace))
{
}

std::unique_ptr<HidableApplication> WorkspaceAppHider::frontmostApplication() const
{
    auto application = workspace_->frontmostApplication();
    if (!application) {
        return nullptr;
    }
    return std::make_unique<RunningApplicationHideTarget>(std::move(*application), workspace_);
}

bool WorkspaceAppHider::hideIfFrontmost(const AppMapping& mapping)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const std::unique_ptr<HidableApplication> frontmost = frontmostApplication();
    if (!frontmost) {
        return false;
    }
    return isFrontmostApplication(mapping, frontmost->bundleIdentifier()) && frontmost->hide();
}

} // namespace vexlin
