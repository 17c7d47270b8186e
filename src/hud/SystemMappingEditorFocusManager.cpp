#include "hud/SystemMappingEditorFocusManager.h"

#include "foundation/MainThread.h"

#include <QCoreApplication>

namespace vexlin {

SystemMappingEditorFocusManager::SystemMappingEditorFocusManager(int64_t currentProcessIdentifier,
    FrontmostApplication frontmostApplication, std::function<void()> activateCurrentApplication,
    std::function<void()> deactivateCurrentApplication)
    : currentProcessIdentifier_(currentProcessIdentifier)
    , frontmostApplication_(std::move(frontmostApplication))
    , activateCurrentApplication_(std::move(activateCurrentApplication))
    , deactivateCurrentApplication_(std::move(deactivateCurrentApplication))
{
}

std::shared_ptr<SystemMappingEditorFocusManager> SystemMappingEditorFocusManager::make(
    std::shared_ptr<platform::WindowFocus> windowFocus)
{
    // An X application is activated through one of its windows: the editor's
    // presenter activates the editor's own when it shows it. Closing it
    // leaves the focus to the window manager until the remembered window
    // takes it back.
    return std::make_shared<SystemMappingEditorFocusManager>(
        QCoreApplication::applicationPid(), [windowFocus] { return frontmostFocusTarget(windowFocus); }, [] {}, [] {});
}

std::optional<ApplicationFocusTarget> SystemMappingEditorFocusManager::frontmostFocusTarget(
    const std::shared_ptr<platform::WindowFocus>& windowFocus)
{
    const std::optional<platform::ActiveWindow> active = windowFocus->activeWindow();
    if (!active) {
        return std::nullopt;
    }
    const platform::WindowId window = active->window;
    ApplicationFocusTarget target;
    target.processIdentifier = active->processIdentifier.value_or(0);
    target.activationPolicy
        = active->isApplicationWindow ? ApplicationActivationPolicy::regular : ApplicationActivationPolicy::accessory;
    target.isTerminated = [windowFocus, window] { return !windowFocus->windowExists(window); };
    // Nothing to yield: the window manager decides, and the request below
    // is the user's own.
    target.yieldActivation = [] {};
    target.activate = [windowFocus, window] { return windowFocus->activateWindow(window); };
    return target;
}

void SystemMappingEditorFocusManager::capturePriorApplication()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    std::optional<ApplicationFocusTarget> target = frontmostApplication_();
    if (!target) {
        priorApplication_.reset();
        return;
    }
    if (target->processIdentifier == currentProcessIdentifier_) {
        // The editor (or another window of ours) is in front: the application
        // remembered when it opened stays remembered.
        return;
    }
    if (target->activationPolicy == ApplicationActivationPolicy::regular && !target->isTerminated()) {
        priorApplication_ = std::move(target);
    } else {
        priorApplication_.reset();
    }
}

void SystemMappingEditorFocusManager::activateCurrentApplication()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    activateCurrentApplication_();
}

void SystemMappingEditorFocusManager::restorePriorApplication()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const std::optional<ApplicationFocusTarget> prior = std::exchange(priorApplication_, std::nullopt);
    if (prior && !prior->isTerminated()) {
        prior->yieldActivation();
        prior->activate();
    }
    deactivateCurrentApplication_();
}

std::optional<int64_t> SystemMappingEditorFocusManager::priorProcessIdentifier() const
{
    if (!priorApplication_) {
        return std::nullopt;
    }
    return priorApplication_->processIdentifier;
}

} // namespace vexlin
