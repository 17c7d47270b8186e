#include "shell/AppCoordinator.h"

#include "foundation/MainThread.h"

namespace vexlin {

namespace {

// The composition root fills every closure; one left empty (a component
// that does not exist in this build) is skipped rather than called.
void run(const std::function<void()>& closure)
{
    if (closure) {
        closure();
    }
}

} // namespace

AppRuntimeConfiguration AppRuntimeConfiguration::fromEnvironment(const QProcessEnvironment& environment)
{
    const QString key = QStringLiteral("VEXLIN_RUN_HUD_PERFORMANCE_TESTS");
    return {environment.contains(key) && environment.value(key) == QStringLiteral("1")};
}

AppCoordinator::AppCoordinator(const RuntimeFactory& makeRuntime, const QProcessEnvironment& environment)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (makeRuntime) {
        AppRuntime built = makeRuntime();
        lifecycle_ = std::move(built.lifecycle);
        retainedRuntime_ = std::move(built.runtime);
    }
    configuration_ = AppRuntimeConfiguration::fromEnvironment(environment);
}

AppCoordinator::~AppCoordinator()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    stop();
}

void AppCoordinator::start()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (state_ != State::initialized || !lifecycle_) {
        return;
    }
    state_ = State::running;
    // A copy, so a closure that stops the coordinator cannot pull the record
    // out from under this sequence.
    const AppCoordinatorLifecycle lifecycle = *lifecycle_;

    // A closure may stop the coordinator (a failure during start-up, a quit
    // request); nothing is started after that.
    const auto startStep = [this](const std::function<void()>& closure) {
        if (state_ == State::running) {
            run(closure);
        }
    };

    startStep(lifecycle.setAccessoryActivationPolicy);
    startStep(lifecycle.startDock);
    if (state_ == State::running) {
        const KeyboardMappingSnapshot snapshot
            = lifecycle.initialSnapshot ? lifecycle.initialSnapshot() : KeyboardMappingSnapshot::empty();
        if (state_ == State::running && lifecycle.preloadIcons) {
            lifecycle.preloadIcons(snapshot);
        }
    }
    startStep(lifecycle.prewarmShortcutAnimation);
    if (!configuration_.isHUDPerformanceMeasurement) {
        startStep(lifecycle.startCatalogMonitoring);
    }
    // Running applications go before the digit hot keys, whatever the
    // record's field order says.
    startStep(lifecycle.startRunningApplications);
    startStep(lifecycle.startOptionDigits);
    startStep(lifecycle.restoreHUD);
    startStep(lifecycle.synchronizeMenu);
}

void AppCoordinator::stop()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (state_ != State::running || !lifecycle_) {
        return;
    }
    state_ = State::stopped;
    const AppCoordinatorLifecycle lifecycle = *lifecycle_;

    run(lifecycle.hideHUD);
    run(lifecycle.closeMappingEditor);
    run(lifecycle.closeSettings);
    run(lifecycle.stopEventTap);
    run(lifecycle.stopOptionDigits);
    run(lifecycle.stopShortcutAnimation);
    run(lifecycle.stopSwitchCommands);
    run(lifecycle.stopRunningApplications);
    if (!configuration_.isHUDPerformanceMeasurement) {
        run(lifecycle.stopCatalogMonitoring);
    }
    run(lifecycle.stopMappings);
    run(lifecycle.stopDock);
    run(lifecycle.stopMenu);

    lifecycle_.reset();
    retainedRuntime_.reset();
}

void AppCoordinator::showSettings()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (state_ != State::running || !lifecycle_) {
        return;
    }
    const auto showSettingsClosure = lifecycle_->showSettings;
    run(showSettingsClosure);
}

} // namespace vexlin
