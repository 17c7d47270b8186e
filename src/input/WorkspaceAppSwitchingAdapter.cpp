#include "input/WorkspaceAppSwitchingAdapter.h"

#include "foundation/MainThread.h"

namespace vexlin {

namespace {

using Collaborators = WorkspaceAppSwitchingAdapter::Collaborators;

void retryAfterRefresh(const std::shared_ptr<const Collaborators>& parts, const AppMapping& mapping,
    AsyncCompletion completion, SwitchOutcome outcome)
{
    parts->catalog->refresh();
    const ApplicationResolution resolution = parts->resolver->resolve(mapping.bundleIdentifier, mapping.lastKnownURL);
    if (const auto problem = resolution.problem()) {
        completion(std::make_exception_ptr(
            AppSwitchingError::configuration(AppSwitchConfigurationFailure::unresolved(*problem))));
        return;
    }
    parts->opener->openApplication(
        *resolution.resolvedUrl(),
        [completion = std::move(completion)](std::exception_ptr error) {
            completion(error ? std::make_exception_ptr(AppSwitchingError::activationFailed(error)) : nullptr);
        },
        std::move(outcome));
}

// A started program's failure, told as the switch's own error would be.
SwitchOutcome asSwitchOutcome(SwitchOutcome outcome)
{
    if (!outcome) {
        return {};
    }
    return [outcome = std::move(outcome)](std::exception_ptr error) {
        outcome(error ? std::make_exception_ptr(AppSwitchingError::activationFailed(error)) : nullptr);
    };
}

} // namespace

WorkspaceAppSwitchingAdapter::WorkspaceAppSwitchingAdapter(Collaborators collaborators)
    : collaborators_(std::make_shared<const Collaborators>(std::move(collaborators)))
{
}

void WorkspaceAppSwitchingAdapter::switchToApplication(
    const AppMapping& mapping, AsyncCompletion completion, SwitchOutcome outcome)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Only an open that succeeded tells its outcome, and the retry follows
    // a failed open: one switch tells it once.
    SwitchOutcome opened = asSwitchOutcome(std::move(outcome));
    // The stored resolution may be stale: resolve afresh.
    const ApplicationResolution resolution
        = collaborators_->resolver->resolve(mapping.bundleIdentifier, mapping.lastKnownURL);
    const FileUrl* url = resolution.resolvedUrl();
    if (url == nullptr || !collaborators_->presenceChecker->isApplicationPresent(*url)) {
        retryAfterRefresh(collaborators_, mapping, std::move(completion), std::move(opened));
        return;
    }
    collaborators_->opener->openApplication(
        *url,
        [parts = collaborators_, mapping, completion = std::move(completion), opened](
            std::exception_ptr error) mutable {
            if (!error) {
                completion(nullptr);
                return;
            }
            // The first error is dropped: the retry's outcome is what counts.
            retryAfterRefresh(parts, mapping, std::move(completion), std::move(opened));
        },
        opened);
}

} // namespace vexlin
