#pragma once

#include "catalog/KeyboardMappings.h"
#include "foundation/MainQueue.h"

#include <QProcessEnvironment>

#include <functional>
#include <memory>

namespace vexlin {

// How this run was launched.
struct AppRuntimeConfiguration {
    // Set for HUD performance runs: application-catalog monitoring is then
    // neither started nor stopped.
    bool isHUDPerformanceMeasurement = false;

    // True only when VEXLIN_RUN_HUD_PERFORMANCE_TESTS is exactly "1".
    static AppRuntimeConfiguration fromEnvironment(const QProcessEnvironment& environment);

    friend bool operator==(const AppRuntimeConfiguration&, const AppRuntimeConfiguration&) = default;
};

// What the coordinator starts, stops and asks of the running program: one
// operation per step, in the order of the start and stop sequences. The
// composition root implements it, so no step can be left out unnoticed; the
// object also keeps every component alive. Main thread only.
class AppCoordinatorLifecycle {
public:
    virtual ~AppCoordinatorLifecycle() = default;

    virtual void setAccessoryActivationPolicy() = 0;
    virtual void startDock() = 0;
    virtual KeyboardMappingSnapshot initialSnapshot() = 0;
    virtual void preloadIcons(const KeyboardMappingSnapshot& snapshot) = 0;
    virtual void prewarmShortcutAnimation() = 0;
    virtual void startCatalogMonitoring() = 0;
    virtual void startOptionDigits() = 0;
    virtual void startRunningApplications() = 0;
    virtual void restoreHUD() = 0;
    virtual void synchronizeMenu() = 0;
    virtual void showSettings() = 0;
    virtual void hideHUD() = 0;
    virtual void closeMappingEditor() = 0;
    virtual void closeSettings() = 0;
    virtual void stopEventTap() = 0;
    virtual void stopOptionDigits() = 0;
    virtual void stopShortcutAnimation() = 0;
    virtual void stopSwitchCommands() = 0;
    virtual void stopRunningApplications() = 0;
    virtual void stopCatalogMonitoring() = 0;
    virtual void stopMappings() = 0;
    virtual void stopDock() = 0;
    virtual void stopMenu() = 0;
};

// How the application delegate and the Settings command reach the running program.
class AppCoordinating {
public:
    virtual ~AppCoordinating() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void showSettings() = 0;
};

// Owns the running program: starts its components once in a fixed order,
// stops them once in another, then lets go of them. A stopped coordinator
// never starts again.
//
// Given a main queue, the start does only what the keys and the status item
// need, in the caller's turn of the event loop (the hot keys are registered
// there, beside the status item the caller installs next); the shortcut
// animation's panel is built ahead, and the catalog's monitoring, whose first
// pass reads every application folder, starts, on a later turn, once the
// status item is up.
class AppCoordinator final : public AppCoordinating {
public:
    enum class State { initialized, running, stopped };

    // Builds the running program; null: nothing to run.
    using RuntimeFactory = std::function<std::shared_ptr<AppCoordinatorLifecycle>()>;

    explicit AppCoordinator(const RuntimeFactory& makeRuntime,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
        std::shared_ptr<MainQueue> queue = nullptr);
    ~AppCoordinator() override;

    AppCoordinator(const AppCoordinator&) = delete;
    AppCoordinator& operator=(const AppCoordinator&) = delete;

    void start() override;
    void stop() override;
    void showSettings() override;

    State state() const { return state_; }
    const AppRuntimeConfiguration& configuration() const { return configuration_; }
    // False after stop(): the runtime is let go of then.
    bool holdsRuntime() const { return lifecycle_ != nullptr; }

private:
    // The steps the status item does not wait for.
    void startAfterStatusItem();

    std::shared_ptr<AppCoordinatorLifecycle> lifecycle_;
    std::shared_ptr<MainQueue> queue_;
    DelayedWorkHandle deferredStart_;
    State state_ = State::initialized;
    AppRuntimeConfiguration configuration_;
};

} // namespace vexlin
