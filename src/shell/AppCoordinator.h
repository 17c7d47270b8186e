#pragma once

#include "catalog/KeyboardMappings.h"

#include <QProcessEnvironment>

#include <functional>
#include <memory>
#include <optional>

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

// What the composition root hands the coordinator: one closure per thing the
// coordinator starts, stops or asks of the components. Each closure holds the
// component it commands. Main thread only.
struct AppCoordinatorLifecycle {
    std::function<void()> setAccessoryActivationPolicy;
    std::function<void()> startDock;
    std::function<KeyboardMappingSnapshot()> initialSnapshot;
    std::function<void(const KeyboardMappingSnapshot&)> preloadIcons;
    std::function<void()> prewarmShortcutAnimation;
    std::function<void()> startCatalogMonitoring;
    std::function<void()> startOptionDigits;
    std::function<void()> startRunningApplications;
    std::function<void()> restoreHUD;
    std::function<void()> synchronizeMenu;
    std::function<void()> showSettings;
    std::function<void()> hideHUD;
    std::function<void()> closeMappingEditor;
    std::function<void()> closeSettings;
    std::function<void()> stopEventTap;
    std::function<void()> stopOptionDigits;
    std::function<void()> stopShortcutAnimation;
    std::function<void()> stopSwitchCommands;
    std::function<void()> stopRunningApplications;
    std::function<void()> stopCatalogMonitoring;
    std::function<void()> stopMappings;
    std::function<void()> stopDock;
    std::function<void()> stopMenu;
};

// The built program: the object that keeps every component alive, and the
// closures that command them.
struct AppRuntime {
    std::shared_ptr<void> runtime;
    AppCoordinatorLifecycle lifecycle;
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
class AppCoordinator final : public AppCoordinating {
public:
    enum class State { initialized, running, stopped };

    using RuntimeFactory = std::function<AppRuntime()>;

    explicit AppCoordinator(const RuntimeFactory& makeRuntime,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~AppCoordinator() override;

    AppCoordinator(const AppCoordinator&) = delete;
    AppCoordinator& operator=(const AppCoordinator&) = delete;

    void start() override;
    void stop() override;
    void showSettings() override;

    State state() const { return state_; }
    const AppRuntimeConfiguration& configuration() const { return configuration_; }
    // False after stop(): neither the closures nor the runtime are held then.
    bool holdsRuntime() const { return lifecycle_.has_value() || retainedRuntime_ != nullptr; }

private:
    std::optional<AppCoordinatorLifecycle> lifecycle_;
    std::shared_ptr<void> retainedRuntime_;
    State state_ = State::initialized;
    AppRuntimeConfiguration configuration_;
};

} // namespace vexlin
