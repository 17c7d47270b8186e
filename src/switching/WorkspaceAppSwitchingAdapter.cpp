#include "switching/WorkspaceAppSwitchingAdapter.h"

#include "foundation/MainThread.h"

#include <utility>

namespace vexlin {

namespace {

using Collaborators = WorkspaceAppSwitchingAdapter::Collaborators;

// The second try: the catalog rebuilt, the mapping resolved again, and its
// application opened without the presence check. What the open tells is the
// switch's.
void openAfterRefresh(const std::shared_ptr<const Collaborators>& parts, const AppMapping& mapping,
    std::shared_ptr<SwitchAttempt> attempt)
{
    parts->catalog->refresh();
    const ApplicationResolution resolution = parts->resolver->resolve(mapping.bundleIdentifier, mapping.lastKnownURL);
    if (const auto problem = resolution.problem()) {
        attempt->requested(std::make_exception_ptr(
            AppSwitchingError::configuration(AppSwitchConfigurationFailure::unresolved(*problem))));
        return;
    }
    parts->opener->openApplication(*resolution.resolvedUrl(), std::move(attempt));
}

} // namespace

WorkspaceAppSwitchingAdapter::WorkspaceAppSwitchingAdapter(Collaborators collaborators)
    : collaborators_(std::make_shared<const Collaborators>(std::move(collaborators)))
{
}

void WorkspaceAppSwitchingAdapter::switchToApplication(
    const AppMapping& mapping, std::shared_ptr<SwitchAttempt> attempt)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // The stored resolution may be stale: resolve afresh.
    const ApplicationResolution resolution
        = collaborators_->resolver->resolve(mapping.bundleIdentifier, mapping.lastKnownURL);
    const FileUrl* url = resolution.resolvedUrl();
    if (url == nullptr || !collaborators_->presenceChecker->isApplicationPresent(*url)) {
        openAfterRefresh(collaborators_, mapping, std::move(attempt));
        return;
    }
    // The first open's failure is not the switch's: the catalog is refreshed
    // and the retry's request is what the switch hears. Held weakly: the
    // retry is dropped unrun once the open's request went out, and whoever
    // tells the request holds the switch meanwhile.
    attempt->retryIfRequestFails([parts = collaborators_, mapping, weak = std::weak_ptr<SwitchAttempt>(attempt)] {
        if (const auto held = weak.lock()) {
            openAfterRefresh(parts, mapping, held);
        }
    });
    collaborators_->opener->openApplication(*url, std::move(attempt));
}

} // namespace vexlin
