/*
 * Reports the frontmost application's bundle identifier by calling a stored lookup each time; make
 * binds that lookup to the workspace.
 */
#include "input/WorkspaceFrontmostApplicationProvider.h"

#include "foundation/MainThread.h"
#include "platform/Workspace.h"

namespace vexlin {

WorkspaceFrontmostApplicationProvider::WorkspaceFrontmostApplicationProvider(FrontmostApplication frontmostApplication)
    : frontmostApplication_(std::move(frontmostApplication))
{
}

std::shared_ptr<WorkspaceFrontmostApplicationProvider> WorkspaceFrontmostApplicationProvider::make(
    std::shared_ptr<platform::Workspace> workspace)
{
    // The workspace is captured by shared pointer, so the provider keeps it alive.
    return std::make_shared<WorkspaceFrontmostApplicationProvider>(
        [workspace] { return workspace->frontmostApplication(); });
}

std::optional<QString> WorkspaceFrontmostApplicationProvider::frontmostBundleIdentifier()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const auto application = frontmostApplication_();
    if (!application) {
        // When no application is frontmost, the answer is nothing.
        return std::nullopt;
    }
    return application->bundleIdentifier;
}

} // namespace vexlin
