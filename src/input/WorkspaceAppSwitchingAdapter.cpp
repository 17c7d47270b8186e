#include "input/WorkspaceAppSwitchingAdapter.h"

#include "foundation/MainThread.h"

#include <utility>

namespace vexlin {

namespace {

using Collaborators = WorkspaceAppSwitchingAdapter::Collaborators;

// The desktop's error, told as the switch's own.
std::exception_ptr asSwitchError(const std::exception_ptr& error)
{
    return error ? std::make_exception_ptr(AppSwitchingError::activationFailed(error)) : nullptr;
}

void openAfterRefresh(const std::shared_ptr<const Collaborators>& parts, const AppMapping& mapping,
    std::shared_ptr<SwitchAttempt> attempt);

// One open of a switch, told to the switch's attempt. The first open's
// failure is not: the catalog is refreshed and the retry's request is what
// the switch hears. Its attempt's rules keep that failed open from settling
// the switch later.
class OpenOfSwitch final : public SwitchAttempt {
public:
    // With retry collaborators for the first open, without for the retry.
    OpenOfSwitch(std::shared_ptr<SwitchAttempt> attempt, std::shared_ptr<const Collaborators> retryWith = nullptr,
        AppMapping mapping = {})
        : attempt_(std::move(attempt))
        , retryWith_(std::move(retryWith))
        , mapping_(std::move(mapping))
    {
    }

protected:
    void requestedWith(std::exception_ptr error) override
    {
        // Released either way: the desktop may keep this open while it waits
        // for a started program's window.
        const auto retryWith = std::exchange(retryWith_, nullptr);
        if (error && retryWith) {
            openAfterRefresh(retryWith, mapping_, std::move(attempt_));
            return;
        }
        attempt_->requested(asSwitchError(error));
    }

    void settledWith(std::exception_ptr error) override { attempt_->settled(asSwitchError(error)); }

private:
    std::shared_ptr<SwitchAttempt> attempt_;
    std::shared_ptr<const Collaborators> retryWith_;
    AppMapping mapping_;
};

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
    parts->opener->openApplication(*resolution.resolvedUrl(), std::make_shared<OpenOfSwitch>(std::move(attempt)));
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
    collaborators_->opener->openApplication(
        *url, std::make_shared<OpenOfSwitch>(std::move(attempt), collaborators_, mapping));
}

} // namespace vexlin
