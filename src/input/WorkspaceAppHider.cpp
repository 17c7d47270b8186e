/*
 * Hides the frontmost application only when its bundle identifier equals the mapping's. The
 * frontmost lookup is a stored function, which make binds to the workspace.
 */
#include "input/WorkspaceAppHider.h"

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

WorkspaceAppHider::WorkspaceAppHider(FrontmostApplication frontmostApplication)
    : frontmostApplication_(std::move(frontmostApplication))
{
}

std::shared_ptr<WorkspaceAppHider> WorkspaceAppHider::make(std::shared_ptr<platform::Workspace> workspace)
{
    // Each call asks the workspace afresh; when no application is frontmost, the target is null.
    return std::make_shared<WorkspaceAppHider>([workspace]() -> std::unique_ptr<HidableApplication> {
        auto application = workspace->frontmostApplication();
        if (!application) {
            return nullptr;
        }
        return std::make_unique<RunningApplicationHideTarget>(std::move(*application), workspace);
    });
}

bool WorkspaceAppHider::hideIfFrontmost(const AppMapping& mapping)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const std::unique_ptr<HidableApplication> frontmost = frontmostApplication_();
    if (!frontmost) {
        return false;
    }
    const std::optional<QString> bundleIdentifier = frontmost->bundleIdentifier();
    // An application without a bundle identifier never matches.
    if (!bundleIdentifier || *bundleIdentifier != mapping.bundleIdentifier) {
        return false;
    }
    // The result is the workspace's own answer to the hide request.
    return frontmost->hide();
}

} // namespace vexlin
