/*
 * Drives the application's runtime through a one-way lifecycle: initialized, then running, then
 * stopped. The constructor builds the runtime from an optional factory and reads the configuration
 * from the environment. start runs the start-up steps in a fixed order and checks before each that
 * no earlier step stopped the coordinator. The steps that follow the status item are posted to the
 * main queue when one is given. stop tears the runtime down in its own order and drops it, so a
 * stopped coordinator never starts again.
 */
#include "shell/AppCoordinator.h"

#include "foundation/MainThread.h"

namespace vexlin {

AppRuntimeConfiguration AppRuntimeConfiguration::fromEnvironment(const QProcessEnvironment& environment)
{
    const QString key = QStringLiteral("VEXLIN_RUN_HUD_PERFORMANCE_TESTS");
    // Only the exact value "1" turns measurement on; any other value, or an absent variable,
    // leaves it off.
    return {environment.contains(key) && environment.value(key) == QStringLiteral("1")};
}

AppCoordinator::AppCoordinator(
    const RuntimeFactory& makeRuntime, const QProcessEnvironment& environment, std::shared_ptr<MainQueue> queue)
    : queue_(std::move(queue))
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (makeRuntime) {
        // Without a factory lifecycle_ stays null, and start, stop and showSettings then return at
        // once.
        lifecycle_ = makeRuntime();
    }
    configuration_ = AppRuntimeConfiguration::fromEnvironment(environment);
}

AppCoordinator::~AppCoordinator()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    stop();
    if (deferredStart_) {
        deferredStart_->cancel();
    }
}

void AppCoordinator::start()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Start runs at most once: a second call, or a call after stop, returns here.
    if (state_ != State::initialized || !lifecycle_) {
        return;
    }
    state_ = State::running;
    // Held here, so a step that stops the coordinator cannot pull the runtime
    // out from under this sequence.
    const std::shared_ptr<AppCoordinatorLifecycle> lifecycle = lifecycle_;

    // A step may stop the coordinator (a failure during start-up, a quit
    // request); nothing is started after that.
    const auto startStep = [this, &lifecycle](void (AppCoordinatorLifecycle::*step)()) {
        if (state_ == State::running) {
            ((*lifecycle).*step)();
        }
    };

    startStep(&AppCoordinatorLifecycle::setAccessoryActivationPolicy);
    startStep(&AppCoordinatorLifecycle::startDock);
    if (state_ == State::running) {
        const KeyboardMappingSnapshot snapshot = lifecycle->initialSnapshot();
        // initialSnapshot may itself stop the coordinator, so the state is checked again before
        // preloading.
        if (state_ == State::running) {
            lifecycle->preloadIcons(snapshot);
        }
    }
    if (queue_) {
        // The posted work runs after start returns, so running applications through the menu start
        // before the prewarm and catalog monitoring; the work captures this, and stop and the
        // destructor cancel it.
        deferredStart_ = queue_->post([this] {
            deferredStart_.reset();
            startAfterStatusItem();
        });
    } else {
        // Without a queue these steps run inline, before the remaining start steps.
        startAfterStatusItem();
    }
    // Running applications go before the digit hot keys, whatever the
    // declaration order says.
    startStep(&AppCoordinatorLifecycle::startRunningApplications);
    startStep(&AppCoordinatorLifecycle::startOptionDigits);
    startStep(&AppCoordinatorLifecycle::restoreHUD);
    startStep(&AppCoordinatorLifecycle::synchronizeMenu);
}

void AppCoordinator::startAfterStatusItem()
{
    if (state_ != State::running || !lifecycle_) {
        return;
    }
    const std::shared_ptr<AppCoordinatorLifecycle> lifecycle = lifecycle_;
    // A switch shown before this builds the animation's panel itself.
    lifecycle->prewarmShortcutAnimation();
    // The prewarm may stop the coordinator as well.
    if (state_ == State::running && !configuration_.isHUDPerformanceMeasurement) {
        lifecycle->startCatalogMonitoring();
    }
}

void AppCoordinator::stop()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (state_ != State::running || !lifecycle_) {
        return;
    }
    // Set before the teardown, so a stop reached from inside a step returns at the check above.
    state_ = State::stopped;
    if (deferredStart_) {
        deferredStart_->cancel();
        deferredStart_.reset();
    }
    const std::shared_ptr<AppCoordinatorLifecycle> lifecycle = lifecycle_;

    lifecycle->hideHUD();
    lifecycle->closeMappingEditor();
    lifecycle->closeSettings();
    lifecycle->stopEventTap();
    lifecycle->stopOptionDigits();
    lifecycle->stopShortcutAnimation();
    lifecycle->stopSwitchCommands();
    lifecycle->stopRunningApplications();
    // Mirrors start, which never begins catalog monitoring while measuring HUD performance.
    if (!configuration_.isHUDPerformanceMeasurement) {
        lifecycle->stopCatalogMonitoring();
    }
    lifecycle->stopMappings();
    lifecycle->stopDock();
    lifecycle->stopMenu();

    // The runtime ends once this sequence has returned.
    lifecycle_.reset();
}

void AppCoordinator::showSettings()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (state_ != State::running || !lifecycle_) {
        return;
    }
    const std::shared_ptr<AppCoordinatorLifecycle> lifecycle = lifecycle_;
    lifecycle->showSettings();
}

} // namespace vexlin
