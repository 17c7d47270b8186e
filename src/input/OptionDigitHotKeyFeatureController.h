#pragma once

#include "foundation/ObserverList.h"
#include "input/MenuBarOptionDigitControlling.h"
#include "input/OptionDigitHotKeyRegistrar.h"
#include "preferences/AppPreferences.h"

#include <functional>
#include <memory>

namespace vexlin {

// Starts and stops the digit hot keys, re-registers them when the activation
// modifier changes, and publishes their health for the status menu.
class OptionDigitHotKeyFeatureController final
    : public MenuBarOptionDigitControlling,
      public std::enable_shared_from_this<OptionDigitHotKeyFeatureController> {
public:
    static std::shared_ptr<OptionDigitHotKeyFeatureController> create(
        std::shared_ptr<OptionDigitHotKeyRegistering> registrar, std::shared_ptr<AppPreferencesProviding> preferences);
    ~OptionDigitHotKeyFeatureController() override;

    OptionDigitHotKeyFeatureController(const OptionDigitHotKeyFeatureController&) = delete;
    OptionDigitHotKeyFeatureController& operator=(const OptionDigitHotKeyFeatureController&) = delete;

    const OptionDigitHotKeyHealth& health() const override { return health_; }
    // Each observer is called with every new health, after it is stored.
    [[nodiscard]] ObservationTokenPtr observeHealth(
        std::function<void(const OptionDigitHotKeyHealth&)> handler) override;

    // Registers for the current modifier and follows its changes. Also the
    // status menu's retry. A hot key the desktop takes away later fails the
    // registration as one refused at start would.
    void start() override;
    // Unregisters everything; the health goes back to notStarted.
    void stop();

private:
    OptionDigitHotKeyFeatureController(
        std::shared_ptr<OptionDigitHotKeyRegistering> registrar, std::shared_ptr<AppPreferencesProviding> preferences);

    void registerForCurrentModifier();
    void setHealth(OptionDigitHotKeyHealth health);

    OptionDigitHotKeyHealth health_ = OptionDigitHotKeyHealth::notStarted();
    ObserverList<const OptionDigitHotKeyHealth&> healthObservers_;
    std::shared_ptr<OptionDigitHotKeyRegistering> registrar_;
    std::shared_ptr<AppPreferencesProviding> preferences_;
    AppPreferenceObservationPtr preferenceObservation_;
};

} // namespace vexlin
