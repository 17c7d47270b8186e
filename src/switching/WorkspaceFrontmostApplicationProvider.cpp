#include "switching/WorkspaceFrontmostApplicationProvider.h"

#include "foundation/MainThread.h"
#include "platform/Workspace.h"

namespace vexlin {

WorkspaceFrontmostApplicationProvider::WorkspaceFrontmostApplicationProvider(
    std::shared_ptr<platform::Workspace> workspace)
    : workspace_(std::move(workspace))
{
}

std::optional<QString> WorkspaceFrontmostApplicationProvider::frontmostBundleIdentifier()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const auto application = workspace_->frontmostApplication();
    if (!application) {
        return std::nullopt;
    }
    return application->bundleIdentifier;
}

} // namespace vexlin
