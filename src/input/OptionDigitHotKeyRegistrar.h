#pragma once

// The activation modifier with a digit 1–9 brings forward the application
// pinned at that Dock position: nine system-wide hot keys, all or none.

#include "catalog/KeyboardMappings.h"
#include "input/CarbonOptionDigitHotKeyBackend.h"
#include "input/HUDKey.h"
#include "input/OptionDigitHotKeyHealth.h"
#include "input/VisibleHUDKeyRouting.h"
#include "preferences/AppPreferences.h"

#include <functional>
#include <memory>
#include <vector>

namespace vexlin {

class AppHiding;
class AppSwitchCommandSubmitting;
class AppSwitchFailureHandling;
class ConfigurationFailureReporting;
class FrontmostApplicationProviding;
class MainQueue;
class ShortcutAnimationPresenting;
struct ConfigurationFailure;

class OptionDigitHotKeyRegistering {
public:
    virtual ~OptionDigitHotKeyRegistering() = default;

    // Registers the handler and the nine hot keys for the modifier, or
    // nothing: throws OptionDigitHotKeyError with nothing left registered.
    // ("register" is a C++ keyword.)
    virtual void registerHotKeys(ActivationModifierPreference modifier) = 0;
    virtual void unregisterAll() = 0;
    // Told when the desktop takes a registered hot key away (another program
    // holds it since the keymap changed), once everything is unregistered:
    // all nine or none.
    virtual void setOnRegistrationLost(std::function<void(const OptionDigitHotKeyError& error)> handler) = 0;
};

class OptionDigitHotKeyRegistrar final : public OptionDigitHotKeyRegistering,
                                         public std::enable_shared_from_this<OptionDigitHotKeyRegistrar> {
public:
    struct Collaborators {
        std::shared_ptr<OptionDigitHotKeyBackend> backend;
        std::shared_ptr<KeyboardMappingProviding> mappings;
        std::shared_ptr<AppSwitchCommandSubmitting> switchCommands;
        std::shared_ptr<AppSwitchFailureHandling> failureHandler;
        std::shared_ptr<ConfigurationFailureReporting> configurationReporter;
        std::shared_ptr<ShortcutAnimationPresenting> shortcutAnimation;
        std::shared_ptr<AppPreferencesProviding> preferences;
        std::shared_ptr<FrontmostApplicationProviding> frontmostApplications;
        std::shared_ptr<AppHiding> appHider;
        // The queue on which the reports of a press follow its answer: a
        // panel is never built while the keyboard waits for the press. None
        // reports at once.
        std::shared_ptr<MainQueue> queue = nullptr;
        // The keyboard HUD's routing: while the HUD is visible, a digit goes
        // through it like every other key it routes. None switches directly.
        std::shared_ptr<VisibleHUDKeyRouting> visibleHUD = nullptr;
    };

    static std::shared_ptr<OptionDigitHotKeyRegistrar> create(Collaborators collaborators);
    ~OptionDigitHotKeyRegistrar() override;

    OptionDigitHotKeyRegistrar(const OptionDigitHotKeyRegistrar&) = delete;
    OptionDigitHotKeyRegistrar& operator=(const OptionDigitHotKeyRegistrar&) = delete;

    void registerHotKeys(ActivationModifierPreference modifier) override;
    void unregisterAll() override;
    void setOnRegistrationLost(std::function<void(const OptionDigitHotKeyError& error)> handler) override
    {
        onRegistrationLost_ = std::move(handler);
    }

    // A press of the modifier with a digit: with the HUD visible, the
    // HUD's; otherwise report an unusable Dock
    // position, hand an unusable mapping to the failure handler, hide the
    // frontmost application when the hide rule says so, or animate and
    // submit the switch.
    void handlePress(HotKeyDigit digit);

    ActivationModifierPreference activeModifier() const { return activeModifier_; }
    size_t registeredHotKeyCount() const { return hotKeyRegistrations_.size(); }
    bool hasHandler() const { return handlerRegistration_ != nullptr; }

    // The one-time report of an unusable Dock position.
    static ConfigurationFailure dockPositionFailure(int digit, const NumberMappingProblem& problem);

private:
    explicit OptionDigitHotKeyRegistrar(Collaborators collaborators);
    void handleRegistrationLost(const OptionDigitHotKeyError& error);
    void afterAnswer(std::function<void()> work);
    void reportAfterAnswer(ConfigurationFailure failure);

    Collaborators collaborators_;
    std::function<void(const OptionDigitHotKeyError& error)> onRegistrationLost_;
    ActivationModifierPreference activeModifier_ = ActivationModifierPreference::option;
    OptionDigitHotKeyRegistrationPtr handlerRegistration_;
    std::vector<OptionDigitHotKeyRegistrationPtr> hotKeyRegistrations_;
};

} // namespace vexlin
