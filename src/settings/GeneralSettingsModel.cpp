#include "settings/GeneralSettingsModel.h"

#include "foundation/FileUrl.h"
#include "foundation/MainThread.h"

namespace vexlin {

namespace {

std::vector<GeneralSettingsOption<HUDOpacityPreference>> opacityOptions()
{
    // The percentages themselves, the same in every language.
    std::vector<GeneralSettingsOption<HUDOpacityPreference>> options;
    for (const HUDOpacityPreference opacity : PreferenceTraits<HUDOpacityPreference>::allCases) {
        options.push_back({opacity, QString::number(rawValue(opacity)) + QLatin1Char('%')});
    }
    return options;
}

QString gestureSentence(HUDActivationGesturePreference gesture)
{
    switch (gesture) {
    case HUDActivationGesturePreference::doubleTap:
        //% "Double-tap the modifier to open the HUD."
        return qtTrId("settings.general.shortcut.sentence.double-tap");
    case HUDActivationGesturePreference::longPress:
        //% "Hold the modifier to show the HUD; it closes when you let go."
        return qtTrId("settings.general.shortcut.sentence.long-press");
    case HUDActivationGesturePreference::both:
        //% "Double-tap the modifier to open the HUD, or hold it to show the HUD only while you hold."
        return qtTrId("settings.general.shortcut.sentence.both");
    }
    return QString();
}

QString testingText(HUDActivationGesturePreference gesture, const QString& modifier)
{
    switch (gesture) {
    case HUDActivationGesturePreference::doubleTap:
        //: %1 is the modifier key's name as printed on the key, Alt or Ctrl; it is not translated.
        //% "Double-tap %1 within 5 seconds…"
        return qtTrId("settings.general.diagnostic.testing.double-tap").arg(modifier);
    case HUDActivationGesturePreference::longPress:
        //: %1 is the modifier key's name as printed on the key, Alt or Ctrl; it is not translated.
        //% "Long-press %1 within 5 seconds…"
        return qtTrId("settings.general.diagnostic.testing.long-press").arg(modifier);
    case HUDActivationGesturePreference::both:
        //: %1 is the modifier key's name as printed on the key, Alt or Ctrl; it is not translated.
        //% "Double-tap or long-press %1 within 5 seconds…"
        return qtTrId("settings.general.diagnostic.testing.both").arg(modifier);
    }
    return QString();
}

QString conflictText(HUDActivationGesturePreference gesture, const QString& modifier)
{
    switch (gesture) {
    case HUDActivationGesturePreference::doubleTap:
        //: %1 is the modifier key's name as printed on the key, Alt or Ctrl; it is not translated.
        //% "No %1 double-tap detected. The window manager or another program may be holding the key."
        return qtTrId("settings.general.diagnostic.conflict.double-tap").arg(modifier);
    case HUDActivationGesturePreference::longPress:
        //: %1 is the modifier key's name as printed on the key, Alt or Ctrl; it is not translated.
        //% "No %1 long press detected. The window manager or another program may be holding the key."
        return qtTrId("settings.general.diagnostic.conflict.long-press").arg(modifier);
    case HUDActivationGesturePreference::both:
        //: %1 is the modifier key's name as printed on the key, Alt or Ctrl; it is not translated.
        //% "No %1 double-tap or long press detected. The window manager or another program may be holding the key."
        return qtTrId("settings.general.diagnostic.conflict.both").arg(modifier);
    }
    return QString();
}

QString repairTitle()
{
    //: Button that writes Vexlin's autostart entry again after a failure.
    //% "Repair"
    return qtTrId("settings.general.launch-at-login.repair");
}

} // namespace

std::shared_ptr<GeneralSettingsModel> GeneralSettingsModel::create(std::shared_ptr<AppPreferencesProviding> preferences,
    std::shared_ptr<ShortcutDiagnostics> shortcutDiagnostics,
    std::shared_ptr<LaunchAtLoginController> launchAtLoginController)
{
    std::shared_ptr<GeneralSettingsModel> model(new GeneralSettingsModel(
        std::move(preferences), std::move(shortcutDiagnostics), std::move(launchAtLoginController)));
    std::weak_ptr<GeneralSettingsModel> weak = model;
    model->preferenceObservation_ = model->preferences_->observe([weak](const AppPreferenceChange& change) {
        if (const auto self = weak.lock()) {
            self->applyPreferenceChange(change);
        }
    });
    return model;
}

GeneralSettingsModel::GeneralSettingsModel(std::shared_ptr<AppPreferencesProviding> preferences,
    std::shared_ptr<ShortcutDiagnostics> shortcutDiagnostics,
    std::shared_ptr<LaunchAtLoginController> launchAtLoginController)
    : launchAtLoginController_(std::move(launchAtLoginController))
    , hudPlacementInfo_{QStringLiteral("hud-placement"),
          //% "HUD Placement"
          qtTrId("settings.general.hud-placement.title"),
          //% "Choose which display shows the HUD and mapping editor.\n\nMain Display always centers them on the main display. Display Under Mouse uses the display containing the pointer when each window opens."
          qtTrId("settings.general.hud-placement.message")}
    , hudSizeInfo_{QStringLiteral("hud-size"),
          //% "HUD Size"
          qtTrId("settings.general.hud-size.title"),
          //% "Adjust the size of the keyboard HUD."
          qtTrId("settings.general.hud-size.message")}
    , hudThemeInfo_{QStringLiteral("hud-theme"),
          //% "HUD Theme"
          qtTrId("settings.general.hud-theme.title"),
          //% "Choose the appearance of the keyboard HUD."
          qtTrId("settings.general.hud-theme.message")}
    , hudOpacityInfo_{QStringLiteral("hud-opacity"),
          //% "HUD Opacity"
          qtTrId("settings.general.hud-opacity.title"),
          //% "Adjust the transparency of the entire keyboard HUD."
          qtTrId("settings.general.hud-opacity.message")}
    , shortcutAnimationInfo_{QStringLiteral("shortcut-animation"),
          //% "Shortcut Animation"
          qtTrId("settings.general.shortcut-animation.title"),
          //% "Show a brief application icon animation when a valid shortcut is triggered."
          qtTrId("settings.general.shortcut-animation.message")}
    , shortcutAnimationDisplayInfo_{QStringLiteral("shortcut-animation-display"),
          //% "Animation Display"
          qtTrId("settings.general.shortcut-animation-display.title"),
          //% "Choose where the shortcut animation appears."
          qtTrId("settings.general.shortcut-animation-display.message")}
    , activationGestureInfo_{QStringLiteral("activation-gesture"),
          //% "Activation Gesture"
          qtTrId("settings.general.activation-gesture.title"),
          //% "Choose which gestures open the HUD.\n\nDouble-Tap opens the HUD and leaves it open. Long Press shows the HUD after about half a second and closes it when you let go. Both enables either gesture."
          qtTrId("settings.general.activation-gesture.message")}
    , shortcutHidesFrontmostApplicationInfo_{QStringLiteral("shortcut-hides-frontmost-application"),
          //% "Hide When Already Active"
          qtTrId("settings.general.shortcut-hides-frontmost-application.title"),
          //% "If you press the shortcut for the application you are already in, Vexlin minimizes its windows instead of switching to it again. Press it again and the application comes back.\n\nThe HUD is unaffected: choosing an application on the HUD always switches to it."
          qtTrId("settings.general.shortcut-hides-frontmost-application.message")}
    , launchAtLoginInfo_{QStringLiteral("launch-at-login"),
          //% "Launch at Login"
          qtTrId("settings.general.launch-at-login.title"),
          //% "Open Vexlin automatically when you log in."
          qtTrId("settings.general.launch-at-login.message")}
    , preferences_(std::move(preferences))
    , shortcutDiagnostics_(std::move(shortcutDiagnostics))
    , windowPlacement_(preferences_->windowPlacement())
    , hudSize_(preferences_->hudSize())
    , activationModifier_(preferences_->activationModifier())
    , activationGesture_(preferences_->hudActivationGesture())
    , hudTheme_(preferences_->hudTheme())
    , hudOpacity_(preferences_->hudOpacity())
    , shortcutAnimationEnabled_(preferences_->shortcutAnimationEnabled())
    , shortcutAnimationDisplay_(preferences_->shortcutAnimationDisplay())
    , shortcutHidesFrontmostApplication_(preferences_->shortcutHidesFrontmostApplication())
    , activationModifierOptions_{
          {ActivationModifierPreference::option,
              //: The Alt key's name as printed on a PC keyboard; key combinations such as Alt+1 use the same
              //: word. Do not translate.
              //% "Alt"
              qtTrId("settings.general.shortcut.option.option")},
          {ActivationModifierPreference::control,
              //: The Ctrl key's name as printed on a PC keyboard; key combinations such as Ctrl+1 use the same
              //: word. Do not translate.
              //% "Ctrl"
              qtTrId("settings.general.shortcut.option.control")},
      }
    , activationGestureOptions_{
          {HUDActivationGesturePreference::doubleTap,
              //: Gesture that opens the keyboard HUD: two quick taps of the modifier key.
              //% "Double-Tap"
              qtTrId("settings.general.activation-gesture.option.double-tap")},
          {HUDActivationGesturePreference::longPress,
              //: Gesture that opens the keyboard HUD: holding the modifier key down.
              //% "Long Press"
              qtTrId("settings.general.activation-gesture.option.long-press")},
          {HUDActivationGesturePreference::both,
              //: Enables both the double-tap and the long-press gesture. Adjective, not a noun.
              //% "Both"
              qtTrId("settings.general.activation-gesture.option.both")},
      }
    , windowPlacementOptions_{
          {WindowPlacementPreference::mainDisplay,
              //: Show the HUD on the main display. Refers to a monitor, not a window.
              //% "Main Display"
              qtTrId("settings.general.hud-placement.option.main-display")},
          {WindowPlacementPreference::displayUnderMouse,
              //: Show the HUD on whichever monitor the pointer is on.
              //% "Display Under Mouse"
              qtTrId("settings.general.hud-placement.option.display-under-mouse")},
      }
    , hudSizeOptions_{
          {HUDSizePreference::small,
              //: Size of the keyboard HUD overlay.
              //% "Small"
              qtTrId("settings.general.hud-size.option.small")},
          {HUDSizePreference::standard,
              //: Size of the keyboard HUD overlay. The default of three sizes.
              //% "Standard"
              qtTrId("settings.general.hud-size.option.standard")},
          {HUDSizePreference::large,
              //: Size of the keyboard HUD overlay.
              //% "Large"
              qtTrId("settings.general.hud-size.option.large")},
      }
    , hudThemeOptions_{
          {HUDThemePreference::light,
              //: Appearance of the keyboard HUD: light colour scheme.
              //% "Light"
              qtTrId("settings.general.hud-theme.option.light")},
          {HUDThemePreference::dark,
              //: Appearance of the keyboard HUD: dark colour scheme.
              //% "Dark"
              qtTrId("settings.general.hud-theme.option.dark")},
          {HUDThemePreference::system,
              //: Appearance of the keyboard HUD follows the desktop's light or dark colour scheme.
              //% "Follow System"
              qtTrId("settings.general.hud-theme.option.system")},
      }
    , hudOpacityOptions_(opacityOptions())
    , shortcutAnimationDisplayOptions_{
          {ShortcutAnimationDisplayPreference::mainDisplay,
              //: Show the shortcut animation on the main display. Refers to a monitor.
              //% "Main Display"
              qtTrId("settings.general.shortcut-animation-display.option.main-display")},
          {ShortcutAnimationDisplayPreference::displayUnderMouse,
              //: Show the shortcut animation on whichever monitor the pointer is on.
              //% "Display Under Mouse"
              qtTrId("settings.general.shortcut-animation-display.option.display-under-mouse")},
      }
    //: Screen reader label for the shortcut status line.
    //% "Shortcut status"
    , shortcutDiagnosticAccessibilityLabel_(qtTrId("settings.general.diagnostic.a11y-label"))
    //: Applications is the folder /Applications, where Vexlin installs itself. Vexlin is not translated.
    //% "Move Vexlin to Applications…"
    , installInApplicationsButtonTitle_(qtTrId("settings.general.launch-at-login.move-action"))
{
}

GeneralSettingsModel::~GeneralSettingsModel()
{
    endObservation(preferenceObservation_);
}

ObservationTokenPtr GeneralSettingsModel::observe(std::function<void()> action)
{
    return observers_.add(std::move(action));
}

template <typename Value> bool GeneralSettingsModel::store(Value& field, const Value& value)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (field == value) {
        return false;
    }
    field = value;
    observers_.notify();
    return true;
}

void GeneralSettingsModel::setWindowPlacement(WindowPlacementPreference value)
{
    if (store(windowPlacement_, value)) {
        preferences_->setWindowPlacement(value);
    }
}

void GeneralSettingsModel::setHudSize(HUDSizePreference value)
{
    if (store(hudSize_, value)) {
        preferences_->setHudSize(value);
    }
}

void GeneralSettingsModel::setActivationModifier(ActivationModifierPreference value)
{
    if (store(activationModifier_, value)) {
        shortcutDiagnostics_->cancelTest();
        preferences_->setActivationModifier(value);
    }
}

void GeneralSettingsModel::setActivationGesture(HUDActivationGesturePreference value)
{
    if (store(activationGesture_, value)) {
        shortcutDiagnostics_->cancelTest();
        preferences_->setHudActivationGesture(value);
    }
}

void GeneralSettingsModel::setHudTheme(HUDThemePreference value)
{
    if (store(hudTheme_, value)) {
        preferences_->setHudTheme(value);
    }
}

void GeneralSettingsModel::setHudOpacity(HUDOpacityPreference value)
{
    if (store(hudOpacity_, value)) {
        preferences_->setHudOpacity(value);
    }
}

void GeneralSettingsModel::setShortcutAnimationEnabled(bool value)
{
    if (store(shortcutAnimationEnabled_, value)) {
        preferences_->setShortcutAnimationEnabled(value);
    }
}

void GeneralSettingsModel::setShortcutAnimationDisplay(ShortcutAnimationDisplayPreference value)
{
    if (store(shortcutAnimationDisplay_, value)) {
        preferences_->setShortcutAnimationDisplay(value);
    }
}

void GeneralSettingsModel::setShortcutHidesFrontmostApplication(bool value)
{
    if (store(shortcutHidesFrontmostApplication_, value)) {
        preferences_->setShortcutHidesFrontmostApplication(value);
    }
}

void GeneralSettingsModel::applyPreferenceChange(const AppPreferenceChange& change)
{
    // Each setter ignores a value the model already holds.
    if (const auto value = change.windowPlacement()) {
        setWindowPlacement(*value);
    } else if (const auto size = change.hudSize()) {
        setHudSize(*size);
    } else if (const auto modifier = change.activationModifier()) {
        setActivationModifier(*modifier);
    } else if (const auto gesture = change.hudActivationGesture()) {
        setActivationGesture(*gesture);
    } else if (const auto theme = change.hudTheme()) {
        setHudTheme(*theme);
    } else if (const auto opacity = change.hudOpacity()) {
        setHudOpacity(*opacity);
    } else if (const auto enabled = change.shortcutAnimationEnabled()) {
        setShortcutAnimationEnabled(*enabled);
    } else if (const auto display = change.shortcutAnimationDisplay()) {
        setShortcutAnimationDisplay(*display);
    } else if (const auto hides = change.shortcutHidesFrontmostApplication()) {
        setShortcutHidesFrontmostApplication(*hides);
    }
}

void GeneralSettingsModel::reloadFromPreferences()
{
    setWindowPlacement(preferences_->windowPlacement());
    setHudSize(preferences_->hudSize());
    setActivationModifier(preferences_->activationModifier());
    setActivationGesture(preferences_->hudActivationGesture());
    setHudTheme(preferences_->hudTheme());
    setHudOpacity(preferences_->hudOpacity());
    setShortcutAnimationEnabled(preferences_->shortcutAnimationEnabled());
    setShortcutAnimationDisplay(preferences_->shortcutAnimationDisplay());
    setShortcutHidesFrontmostApplication(preferences_->shortcutHidesFrontmostApplication());
    launchAtLoginController_->refresh(false);
}

SettingsInfo GeneralSettingsModel::shortcutInfo() const
{
    return SettingsInfo{kShortcutCardID,
        //% "Shortcut"
        qtTrId("settings.general.shortcut.title"),
        //% "Choose the modifier used for the HUD and for switching applications.\n\n%1\n\nHold it with 1–9 to switch to the applications pinned in the Dock file, or with A–Z to switch to mapped applications."
        qtTrId("settings.general.shortcut.message").arg(gestureSentence(activationGesture_))};
}

bool GeneralSettingsModel::isShortcutTestRunning() const
{
    return shortcutDiagnostics_->status().kind() == ShortcutDiagnosticStatus::Kind::testing;
}

QString GeneralSettingsModel::shortcutStatusText() const
{
    if (!shortcutDiagnostics_->isRuntimeAvailable() && !shortcutDiagnostics_->automaticWarning()) {
        //% "Enable Keyboard HUD before testing this shortcut."
        return qtTrId("settings.general.diagnostic.hud-disabled");
    }
    const ShortcutDiagnosticStatus status = shortcutDiagnostics_->status();
    switch (status.kind()) {
    case ShortcutDiagnosticStatus::Kind::warning:
        return status.warningText();
    case ShortcutDiagnosticStatus::Kind::testing:
        return testingText(activationGesture_,
            activationModifierName(shortcutDiagnostics_->testedModifier().value_or(activationModifier_)));
    case ShortcutDiagnosticStatus::Kind::conflict:
        return conflictText(activationGesture_, activationModifierName(status.conflictModifier()));
    case ShortcutDiagnosticStatus::Kind::none:
        break;
    }
    //% "Shortcut is ready."
    return qtTrId("settings.general.diagnostic.ready");
}

ShortcutStatusTone GeneralSettingsModel::shortcutStatusTone() const
{
    if (!shortcutDiagnostics_->isRuntimeAvailable() && !shortcutDiagnostics_->automaticWarning()) {
        return ShortcutStatusTone::secondary;
    }
    switch (shortcutDiagnostics_->status().kind()) {
    case ShortcutDiagnosticStatus::Kind::none:
        return ShortcutStatusTone::ready;
    case ShortcutDiagnosticStatus::Kind::testing:
        return ShortcutStatusTone::secondary;
    case ShortcutDiagnosticStatus::Kind::conflict:
    case ShortcutDiagnosticStatus::Kind::warning:
        return ShortcutStatusTone::attention;
    }
    return ShortcutStatusTone::secondary;
}

QString GeneralSettingsModel::testButtonTitle() const
{
    if (isShortcutTestRunning()) {
        //% "Testing…"
        return qtTrId("settings.general.diagnostic.test-button.running");
    }
    //: Button that starts a five-second shortcut test.
    //% "Test Shortcut"
    return qtTrId("settings.general.diagnostic.test-button.idle");
}

bool GeneralSettingsModel::isTestButtonEnabled() const
{
    return shortcutDiagnostics_->isRuntimeAvailable() && !shortcutDiagnostics_->automaticWarning()
        && !isShortcutTestRunning();
}

bool GeneralSettingsModel::runsFromApplicationsFolder() const
{
    return launchAtLoginController_->applicationBundleURL().path()
        == FileUrl::fromPath(kApplicationsBundlePath, true).standardized().path();
}

std::optional<LaunchAtLoginAttention> GeneralSettingsModel::launchAtLoginAttention() const
{
    const LaunchAtLoginController& controller = *launchAtLoginController_;
    //% "Launch at Login Needs Attention"
    const QString title = qtTrId("settings.general.launch-at-login.attention-title");
    if (const auto& message = controller.installationErrorMessage()) {
        return LaunchAtLoginAttention{
            title, *message, LaunchAtLoginAttention::Action::moveToApplications, installInApplicationsButtonTitle_};
    }
    if (const auto& message = controller.errorMessage()) {
        if (controller.failedOperation() == LaunchAtLoginFailedOperation::unregistration) {
            return LaunchAtLoginAttention{title, *message, LaunchAtLoginAttention::Action::retryDisable,
                //% "Retry Turning Off"
                qtTrId("settings.general.launch-at-login.retry-turning-off")};
        }
        return LaunchAtLoginAttention{title, *message, LaunchAtLoginAttention::Action::repair, repairTitle()};
    }
    if (controller.state() == LaunchAtLoginState::unavailable) {
        if (runsFromApplicationsFolder()) {
            return LaunchAtLoginAttention{title,
                //: The autostart entry is the XDG desktop file that starts Vexlin at login.
                //% "Repair Launch at Login to restore the missing autostart entry."
                qtTrId("settings.general.launch-at-login.repair-missing"), LaunchAtLoginAttention::Action::repair,
                repairTitle()};
        }
        return LaunchAtLoginAttention{title,
            //: Vexlin is the product name and is not translated; Applications is the folder /Applications.
            //% "Install Vexlin in Applications to enable Launch at Login."
            qtTrId("settings.general.launch-at-login.install-required"),
            LaunchAtLoginAttention::Action::moveToApplications, installInApplicationsButtonTitle_};
    }
    if (controller.state() == LaunchAtLoginState::requiresApproval) {
        return LaunchAtLoginAttention{title,
            //: The autostart entry is the XDG desktop file that starts Vexlin at login, in the autostart folder;
            //: its file name and Vexlin are not translated.
            //% "Your desktop has switched off Vexlin's autostart entry com.plumfern.Vexlin.desktop. Turn it on in your desktop's startup applications, or delete the entry and turn Launch at Login on again."
            qtTrId("settings.general.launch-at-login.approval-required"),
            LaunchAtLoginAttention::Action::openSystemSettings,
            //: Opens the folder of XDG autostart entries in the file manager.
            //% "Open Autostart Folder…"
            qtTrId("settings.general.launch-at-login.open-login-items")};
    }
    return std::nullopt;
}

std::optional<QString> GeneralSettingsModel::launchAtLoginAttentionActionTitle() const
{
    const std::optional<LaunchAtLoginAttention> attention = launchAtLoginAttention();
    if (!attention) {
        return std::nullopt;
    }
    if (launchAtLoginController_->isInstallingApplication()) {
        //% "Moving…"
        return qtTrId("settings.general.launch-at-login.moving");
    }
    return attention->actionTitle;
}

bool GeneralSettingsModel::canMoveToApplications() const
{
    const LaunchAtLoginController& controller = *launchAtLoginController_;
    return controller.state() == LaunchAtLoginState::unavailable && controller.hasApplicationInstaller()
        && !runsFromApplicationsFolder() && !controller.isInstallingApplication();
}

void GeneralSettingsModel::performLaunchAtLoginAttentionAction()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    LaunchAtLoginController& controller = *launchAtLoginController_;
    const std::optional<LaunchAtLoginAttention> attention = launchAtLoginAttention();
    if (controller.isInstallingApplication() || !attention) {
        return;
    }
    switch (attention->action) {
    case LaunchAtLoginAttention::Action::moveToApplications:
        if (canMoveToApplications()) {
            controller.installApplication(false);
        }
        break;
    case LaunchAtLoginAttention::Action::repair:
        controller.repair();
        break;
    case LaunchAtLoginAttention::Action::retryDisable:
        controller.setEnabled(false);
        break;
    case LaunchAtLoginAttention::Action::openSystemSettings:
        if (controller.state() == LaunchAtLoginState::requiresApproval) {
            controller.openLoginItemsSettings();
        }
        break;
    }
}

void GeneralSettingsModel::confirmInstallReplacement()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    launchAtLoginController_->setShowsInstallReplacementConfirmation(false);
    launchAtLoginController_->installApplication(true);
}

} // namespace vexlin
