#pragma once

#include "catalog/KeyboardMappings.h"
#include "hud/SettingsPresenting.h"
#include "input/MenuBarHUDFeatureControlling.h"
#include "input/MenuBarOptionDigitControlling.h"
#include "input/ShortcutDiagnostics.h"
#include "preferences/AppPreferences.h"
#include "preferences/ConfigurationFailurePresenting.h"
#include "shell/HUDEnableExplaining.h"
#include "shell/MenuBarPresentationPublishing.h"

#include <functional>
#include <memory>

namespace vexlin {

// Decides what the status menu shows from the health of the keyboard HUD and
// of the digit hot keys, the HUD switch, the activation modifier and the
// shortcut diagnostics; carries out the commands chosen in it; and passes
// configuration failures on to the failure panel until it is stopped.
// Main thread only.
class MenuBarController final : public ConfigurationFailurePresenting,
                                public std::enable_shared_from_this<MenuBarController> {
public:
    struct Collaborators {
        std::shared_ptr<AppPreferencesProviding> preferences;
        std::shared_ptr<ShortcutDiagnostics> diagnostics;
        std::shared_ptr<MenuBarPresentationPublishing> presentationPublisher;
        std::shared_ptr<ConfigurationFailurePresenting> configurationFailurePresenter;
        std::shared_ptr<HUDEnableExplaining> enableExplainer;
        std::shared_ptr<SettingsPresenting> settingsPresenter;
        // Ends the application.
        std::function<void()> terminateApplication;
    };

    // Installs the command handler, follows the activation modifier and the
    // diagnostics, and publishes the first presentation.
    static std::shared_ptr<MenuBarController> create(Collaborators collaborators);
    ~MenuBarController() override;

    MenuBarController(const MenuBarController&) = delete;
    MenuBarController& operator=(const MenuBarController&) = delete;

    // Follows the health of both controllers (held weakly) from now on, in
    // place of any attached before.
    void attach(const std::shared_ptr<MenuBarHUDFeatureControlling>& feature,
        const std::shared_ptr<MenuBarOptionDigitControlling>& optionDigits);

    // Follows the digits' mappings (until stopped) for whether the Dock file
    // exists: while it does not, the digit line says so.
    void followMappings(const std::shared_ptr<KeyboardMappingProviding>& mappings);

    // Collects the health and publishes a new presentation, changed or not.
    void refresh();
    void perform(const MenuBarCommand& command);
    void present(const ConfigurationFailure& failure) override;
    // Detaches everything and resets the store; afterwards nothing acts.
    void stop();

    // The feature's health callback: tells the diagnostics, then refreshes.
    void handleHUDHealthChange(const HUDHealth& health);

    const MenuBarHealth& health() const { return health_; }
    const MenuBarPresentation& presentation() const { return presentation_; }

    // The presentation for one state of things.
    static MenuBarPresentation makePresentation(const MenuBarHealth& health, bool hudEnabled,
        ActivationModifierPreference activationModifier, bool diagnosticsHoldIssue);

private:
    explicit MenuBarController(Collaborators collaborators);
    void connect();

    std::weak_ptr<MenuBarHUDFeatureControlling> feature_;
    std::weak_ptr<MenuBarOptionDigitControlling> optionDigits_;
    ObservationTokenPtr featureHealthObservation_;
    ObservationTokenPtr optionDigitHealthObservation_;
    Collaborators collaborators_;
    ShortcutDiagnosticsHealthAdapter diagnosticsHealthAdapter_;
    AppPreferenceObservationPtr preferenceObservation_;
    MappingObservationTokenPtr mappingObservation_;
    // From the last snapshot of the mappings: where the Dock file goes while
    // it is missing.
    QString missingDockFile_;
    bool isStopped_ = false;
    MenuBarHealth health_;
    MenuBarPresentation presentation_ = MenuBarPresentation::initial();
};

} // namespace vexlin
