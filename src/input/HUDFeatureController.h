#pragma once

// Whether the keyboard HUD runs: the persisted on/off switch, the one-time
// permission request, the permission poll while the switch is on, starting
// and stopping the event tap, and a tap failure latched until the user
// retries, published as the HUD's health.

#include "foundation/MainQueue.h"
#include "foundation/ObserverList.h"
#include "input/EventTapPermissionProviding.h"
#include "input/HUDHealth.h"
#include "input/MenuBarHUDFeatureControlling.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vexlin {

class KeyboardEventTapping;
class UserDefaults;

// The two persisted switches of the HUD feature.
class HUDFeaturePreferenceStoring {
public:
    virtual ~HUDFeaturePreferenceStoring() = default;

    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool permissionRequested() const = 0;
    virtual void setPermissionRequested(bool requested) = 0;
};

// Booleans under "keyboardHUD.enabled" and "keyboardHUD.permissionRequested",
// false when nothing is stored. A write the store refuses is logged and the
// value kept for this run.
class UserDefaultsHUDFeaturePreferences final : public HUDFeaturePreferenceStoring {
public:
    static inline const QString kEnabledKey = QStringLiteral("keyboardHUD.enabled");
    static inline const QString kPermissionRequestedKey = QStringLiteral("keyboardHUD.permissionRequested");

    explicit UserDefaultsHUDFeaturePreferences(std::shared_ptr<UserDefaults> defaults);

    bool isEnabled() const override;
    void setEnabled(bool enabled) override;
    bool permissionRequested() const override;
    void setPermissionRequested(bool requested) override;

private:
    bool read(const QString& key, const std::optional<bool>& unsaved) const;
    void write(const QString& key, bool value, std::optional<bool>& unsaved);

    std::shared_ptr<UserDefaults> defaults_;
    std::optional<bool> unsavedEnabled_;
    std::optional<bool> unsavedPermissionRequested_;
};

// A repeating main-thread tick.
class HUDPermissionPolling {
public:
    virtual ~HUDPermissionPolling() = default;

    // Nothing when already started. The interval must be above zero and at
    // most two seconds.
    virtual void start(Milliseconds interval, std::function<void()> handler) = 0;
    virtual void stop() = 0;
};

// Ticks on the main queue; Qt's timers keep firing while menus and modal
// dialogs run, like a timer in every run-loop mode.
class CommonModeHUDPermissionPoller final : public HUDPermissionPolling {
public:
    explicit CommonModeHUDPermissionPoller(std::shared_ptr<MainQueue> queue);
    ~CommonModeHUDPermissionPoller() override;

    void start(Milliseconds interval, std::function<void()> handler) override;
    void stop() override;

    bool isRunning() const { return static_cast<bool>(timer_); }

private:
    struct Timer {
        Milliseconds interval;
        std::function<void()> handler;
        DelayedWorkHandle next;
    };

    void schedule();

    std::shared_ptr<MainQueue> queue_;
    std::shared_ptr<Timer> timer_;
};

class HUDFeatureController final : public MenuBarHUDFeatureControlling,
                                   public std::enable_shared_from_this<HUDFeatureController> {
public:
    static constexpr Milliseconds kPermissionPollInterval{1000};

    static std::shared_ptr<HUDFeatureController> create(std::shared_ptr<EventTapPermissionProviding> permission,
        std::shared_ptr<KeyboardEventTapping> eventTap, std::shared_ptr<HUDFeaturePreferenceStoring> preferences,
        std::shared_ptr<HUDPermissionPolling> permissionPoller);
    ~HUDFeatureController() override;

    HUDFeatureController(const HUDFeatureController&) = delete;
    HUDFeatureController& operator=(const HUDFeatureController&) = delete;

    const HUDHealth& health() const override { return health_; }
    bool isEnabled() const override;
    // Each observer is called with every new health, after it is stored.
    [[nodiscard]] ObservationTokenPtr observeHealth(std::function<void(const HUDHealth&)> handler) override;
    bool isPolling() const { return isPolling_; }

    // The status menu's commands.
    void enable() override;
    void disable() override;
    void retry() override;
    // Start-up: resumes the feature when the switch is on.
    void restore();
    // The event tap's runtime failure.
    void handleTapFailure(GlobalKeyboardEventTapFailure failure);

    // The one place that decides the health.
    void reconcile();

private:
    HUDFeatureController(std::shared_ptr<EventTapPermissionProviding> permission,
        std::shared_ptr<KeyboardEventTapping> eventTap, std::shared_ptr<HUDFeaturePreferenceStoring> preferences,
        std::shared_ptr<HUDPermissionPolling> permissionPoller);

    void startPermissionPolling();
    void stopPollingAndTap();
    void setHealth(HUDHealth health);

    HUDHealth health_ = HUDHealth::disabled();
    ObserverList<const HUDHealth&> healthObservers_;
    std::shared_ptr<EventTapPermissionProviding> permission_;
    std::shared_ptr<KeyboardEventTapping> eventTap_;
    std::shared_ptr<HUDFeaturePreferenceStoring> preferences_;
    std::shared_ptr<HUDPermissionPolling> permissionPoller_;
    bool isPolling_ = false;
    std::optional<HUDTapFailure> latchedTapFailure_;
};

} // namespace vexlin
