#pragma once

#include "foundation/ObservationToken.h"
#include "foundation/ObserverList.h"
#include "input/ShortcutDiagnostics.h"
#include "preferences/AppPreferences.h"
#include "settings/FullWidthSegmentedPicker.h"
#include "settings/LaunchAtLoginController.h"
#include "settings/SettingsViewKit.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vexlin {

// The controls of the shortcut card, leading to trailing.
enum class ShortcutControlElement { status, testButton, modifier };

struct GeneralShortcutControlPresentation {
    // The modifier picker's fixed width.
    double modifierWidth = 150;
    std::vector<ShortcutControlElement> orderedElements{
        ShortcutControlElement::status, ShortcutControlElement::testButton, ShortcutControlElement::modifier};

    friend bool operator==(const GeneralShortcutControlPresentation&, const GeneralShortcutControlPresentation&)
        = default;
};

struct GeneralSettingsTrailingControls {
    GeneralShortcutControlPresentation shortcut;

    friend bool operator==(const GeneralSettingsTrailingControls&, const GeneralSettingsTrailingControls&) = default;
};

// The colour of the shortcut card's status line.
enum class ShortcutStatusTone { secondary, ready, attention };

// The attention card of the Launch at Login row and what its button does.
struct LaunchAtLoginAttention {
    enum class Action { moveToApplications, repair, retryDisable, openSystemSettings };

    QString title;
    QString message;
    Action action;
    QString actionTitle;

    friend bool operator==(const LaunchAtLoginAttention&, const LaunchAtLoginAttention&) = default;
};

// The General pane's model: the nine preferences, kept in step with the
// preferences store both ways; the shortcut test's status line and button;
// and the Launch at Login row's attention card with its action. Observers
// hear of real changes of the preferences; the pane also follows the
// diagnostics and the launch-at-login controller, from which the derived
// values are read. Main thread.
class GeneralSettingsModel final : public std::enable_shared_from_this<GeneralSettingsModel> {
public:
    // Where the application must run from for the move to Applications to be done.
    static inline const QString kApplicationsBundlePath = QStringLiteral("/Applications/Vexlin.app");

    static std::shared_ptr<GeneralSettingsModel> create(std::shared_ptr<AppPreferencesProviding> preferences,
        std::shared_ptr<ShortcutDiagnostics> shortcutDiagnostics,
        std::shared_ptr<LaunchAtLoginController> launchAtLoginController);
    ~GeneralSettingsModel();

    GeneralSettingsModel(const GeneralSettingsModel&) = delete;
    GeneralSettingsModel& operator=(const GeneralSettingsModel&) = delete;

    ObservationTokenPtr observe(std::function<void()> action);

    const std::shared_ptr<LaunchAtLoginController>& launchAtLoginController() const { return launchAtLoginController_; }
    const std::shared_ptr<ShortcutDiagnostics>& shortcutDiagnostics() const { return shortcutDiagnostics_; }

    // Constant.
    const GeneralSettingsTrailingControls& trailingControls() const { return trailingControls_; }
    static inline const QString kShortcutCardID = QStringLiteral("shortcut");
    const SettingsInfo& hudPlacementInfo() const { return hudPlacementInfo_; }
    const SettingsInfo& hudSizeInfo() const { return hudSizeInfo_; }
    const SettingsInfo& hudThemeInfo() const { return hudThemeInfo_; }
    const SettingsInfo& hudOpacityInfo() const { return hudOpacityInfo_; }
    const SettingsInfo& shortcutAnimationInfo() const { return shortcutAnimationInfo_; }
    const SettingsInfo& shortcutAnimationDisplayInfo() const { return shortcutAnimationDisplayInfo_; }
    const SettingsInfo& activationGestureInfo() const { return activationGestureInfo_; }
    const SettingsInfo& shortcutHidesFrontmostApplicationInfo() const { return shortcutHidesFrontmostApplicationInfo_; }
    const SettingsInfo& launchAtLoginInfo() const { return launchAtLoginInfo_; }

    const std::vector<GeneralSettingsOption<ActivationModifierPreference>>& activationModifierOptions() const
    {
        return activationModifierOptions_;
    }
    const std::vector<GeneralSettingsOption<HUDActivationGesturePreference>>& activationGestureOptions() const
    {
        return activationGestureOptions_;
    }
    const std::vector<GeneralSettingsOption<WindowPlacementPreference>>& windowPlacementOptions() const
    {
        return windowPlacementOptions_;
    }
    const std::vector<GeneralSettingsOption<HUDSizePreference>>& hudSizeOptions() const { return hudSizeOptions_; }
    const std::vector<GeneralSettingsOption<HUDThemePreference>>& hudThemeOptions() const { return hudThemeOptions_; }
    const std::vector<GeneralSettingsOption<HUDOpacityPreference>>& hudOpacityOptions() const
    {
        return hudOpacityOptions_;
    }
    const std::vector<GeneralSettingsOption<ShortcutAnimationDisplayPreference>>&
    shortcutAnimationDisplayOptions() const
    {
        return shortcutAnimationDisplayOptions_;
    }
    const QString& shortcutDiagnosticAccessibilityLabel() const { return shortcutDiagnosticAccessibilityLabel_; }

    // The nine preferences. Setting a new value tells observers, cancels the
    // shortcut test for the modifier and the gesture, then writes the store;
    // setting the current value does nothing.
    WindowPlacementPreference windowPlacement() const { return windowPlacement_; }
    void setWindowPlacement(WindowPlacementPreference value);
    HUDSizePreference hudSize() const { return hudSize_; }
    void setHudSize(HUDSizePreference value);
    ActivationModifierPreference activationModifier() const { return activationModifier_; }
    void setActivationModifier(ActivationModifierPreference value);
    HUDActivationGesturePreference activationGesture() const { return activationGesture_; }
    void setActivationGesture(HUDActivationGesturePreference value);
    HUDThemePreference hudTheme() const { return hudTheme_; }
    void setHudTheme(HUDThemePreference value);
    HUDOpacityPreference hudOpacity() const { return hudOpacity_; }
    void setHudOpacity(HUDOpacityPreference value);
    bool shortcutAnimationEnabled() const { return shortcutAnimationEnabled_; }
    void setShortcutAnimationEnabled(bool value);
    ShortcutAnimationDisplayPreference shortcutAnimationDisplay() const { return shortcutAnimationDisplay_; }
    void setShortcutAnimationDisplay(ShortcutAnimationDisplayPreference value);
    bool shortcutHidesFrontmostApplication() const { return shortcutHidesFrontmostApplication_; }
    void setShortcutHidesFrontmostApplication(bool value);

    // Derived, read afresh at every call.
    SettingsInfo shortcutInfo() const;
    QString shortcutStatusText() const;
    ShortcutStatusTone shortcutStatusTone() const;
    QString testButtonTitle() const;
    bool isTestButtonEnabled() const;
    std::optional<LaunchAtLoginAttention> launchAtLoginAttention() const;
    std::optional<QString> launchAtLoginAttentionActionTitle() const;
    bool canMoveToApplications() const;
    // A shortcut test is running (not merely recorded or warned about).
    bool isShortcutTestRunning() const;

    // Copies one change announced by the store.
    void applyPreferenceChange(const AppPreferenceChange& change);
    // Re-reads all nine and refreshes launch at login, keeping its errors.
    void reloadFromPreferences();
    // The attention card's button.
    void performLaunchAtLoginAttentionAction();
    // The user confirmed replacing the copy in Applications.
    void confirmInstallReplacement();

private:
    GeneralSettingsModel(std::shared_ptr<AppPreferencesProviding> preferences,
        std::shared_ptr<ShortcutDiagnostics> shortcutDiagnostics,
        std::shared_ptr<LaunchAtLoginController> launchAtLoginController);

    template <typename Value> bool store(Value& field, const Value& value);
    bool runsFromApplicationsFolder() const;

    std::shared_ptr<LaunchAtLoginController> launchAtLoginController_;
    GeneralSettingsTrailingControls trailingControls_;
    SettingsInfo hudPlacementInfo_;
    SettingsInfo hudSizeInfo_;
    SettingsInfo hudThemeInfo_;
    SettingsInfo hudOpacityInfo_;
    SettingsInfo shortcutAnimationInfo_;
    SettingsInfo shortcutAnimationDisplayInfo_;
    SettingsInfo activationGestureInfo_;
    SettingsInfo shortcutHidesFrontmostApplicationInfo_;
    SettingsInfo launchAtLoginInfo_;
    std::shared_ptr<AppPreferencesProviding> preferences_;
    std::shared_ptr<ShortcutDiagnostics> shortcutDiagnostics_;
    AppPreferenceObservationPtr preferenceObservation_;

    WindowPlacementPreference windowPlacement_;
    HUDSizePreference hudSize_;
    ActivationModifierPreference activationModifier_;
    HUDActivationGesturePreference activationGesture_;
    HUDThemePreference hudTheme_;
    HUDOpacityPreference hudOpacity_;
    bool shortcutAnimationEnabled_;
    ShortcutAnimationDisplayPreference shortcutAnimationDisplay_;
    bool shortcutHidesFrontmostApplication_;

    std::vector<GeneralSettingsOption<ActivationModifierPreference>> activationModifierOptions_;
    std::vector<GeneralSettingsOption<HUDActivationGesturePreference>> activationGestureOptions_;
    std::vector<GeneralSettingsOption<WindowPlacementPreference>> windowPlacementOptions_;
    std::vector<GeneralSettingsOption<HUDSizePreference>> hudSizeOptions_;
    std::vector<GeneralSettingsOption<HUDThemePreference>> hudThemeOptions_;
    std::vector<GeneralSettingsOption<HUDOpacityPreference>> hudOpacityOptions_;
    std::vector<GeneralSettingsOption<ShortcutAnimationDisplayPreference>> shortcutAnimationDisplayOptions_;
    QString shortcutDiagnosticAccessibilityLabel_;
    QString installInApplicationsButtonTitle_;

    ObserverList<> observers_;
};

} // namespace vexlin
