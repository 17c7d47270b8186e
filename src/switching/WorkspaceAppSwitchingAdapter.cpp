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

// The first open's own attempt. Its failed request is not the switch's: it
// sets off the second try, whose words the switch hears. Once its request went
// out, what it hears is the switch's. Being an attempt of its own, whatever
// the first open says after its request failed is heard by nobody, and never
// taken for the second try's.
class FirstOpenAttempt final : public SwitchAttempt {
public:
    FirstOpenAttempt(
        std::shared_ptr<const Collaborators> parts, AppMapping mapping, std::shared_ptr<SwitchAttempt> switchAttempt)
        : parts_(std::move(parts))
        , mapping_(std::move(mapping))
        , switchAttempt_(std::move(switchAttempt))
    {
    }

protected:
    void requestedWith(std::exception_ptr error) override
    {
        // Let go of at once: the opener holds this attempt, and the opener
        // is among the parts.
        const std::shared_ptr<const Collaborators> parts = std::exchange(parts_, nullptr);
        if (error) {
            // Discarded: the second try tells the switch.
            openAfterRefresh(parts, mapping_, std::exchange(switchAttempt_, nullptr));
            return;
        }
        switchAttempt_->requested(nullptr);
    }

    void settledWith(std::exception_ptr error) override { switchAttempt_->settled(std::move(error)); }

private:
    std::shared_ptr<const Collaborators> parts_;
    AppMapping mapping_;
    std::shared_ptr<SwitchAttempt> switchAttempt_;
};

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
    // and the second open's request is what the switch hears.
    collaborators_->opener->openApplication(
        *url, std::make_shared<FirstOpenAttempt>(collaborators_, mapping, std::move(attempt)));
}

} // namespace vexlin
