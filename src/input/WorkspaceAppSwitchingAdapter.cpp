#include "input/WorkspaceAppSwitchingAdapter.h"

#include "foundation/MainThread.h"

namespace vexlin {

namespace {

using Collaborators = WorkspaceAppSwitchingAdapter::Collaborators;

void retryAfterRefresh(const std::shared_ptr<const Collaborators>& parts, const AppMapping& mapping,
    AsyncCompletion completion, LateFailure lateFailure)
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
        std::move(lateFailure));
}

// A started program's failure, told as the switch's own error would be.
LateFailure activationFailure(LateFailure lateFailure)
{
    if (!lateFailure) {
        return {};
    }
    return [lateFailure = std::move(lateFailure)](std::exception_ptr error) {
        lateFailure(std::make_exception_ptr(AppSwitchingError::activationFailed(error)));
    };
}

} // namespace

WorkspaceAppSwitchingAdapter::WorkspaceAppSwitchingAdapter(Collaborators collaborators)
    : collaborators_(std::make_shared<const Collaborators>(std::move(collaborators)))
{
}

void WorkspaceAppSwitchingAdapter::switchToApplication(
    const AppMapping& mapping, AsyncCompletion completion, LateFailure lateFailure)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Only an open that started a program can fail late, and an open that
    // started one succeeded: the retry, which follows a failed open, never
    // starts a second copy.
    LateFailure started = activationFailure(std::move(lateFailure));
    // The stored resolution may be stale: resolve afresh.
    const ApplicationResolution resolution
        = collaborators_->resolver->resolve(mapping.bundleIdentifier, mapping.lastKnownURL);
    const FileUrl* url = resolution.resolvedUrl();
    if (url == nullptr || !collaborators_->presenceChecker->isApplicationPresent(*url)) {
        retryAfterRefresh(collaborators_, mapping, std::move(completion), std::move(started));
        return;
    }
    collaborators_->opener->openApplication(
        *url,
        [parts = collaborators_, mapping, completion = std::move(completion), started](
            std::exception_ptr error) mutable {
            if (!error) {
                completion(nullptr);
                return;
            }
            // The first error is dropped: the retry's outcome is what counts.
            retryAfterRefresh(parts, mapping, std::move(completion), std::move(started));
        },
        started);
}

} // namespace vexlin
