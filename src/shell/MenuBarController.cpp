#include "shell/MenuBarController.h"

#include "foundation/Callbacks.h"
#include "foundation/MainThread.h"
#include "platform/HotKeyCenter.h"

#include <QStringList>

namespace vexlin {

namespace {

QString hudLine(HUDHealth::Kind kind)
{
    switch (kind) {
    case HUDHealth::Kind::needsPermission:
        //: The X server lacks an extension the keyboard HUD needs; the next lines say which.
        //% "Keyboard HUD: X Server Support Missing"
        return qtTrId("menu.status.hud.permission-required");
    case HUDHealth::Kind::tapFailure:
        //: Vexlin stopped hearing the keyboard through the X server; the next line says why.
        //% "Keyboard HUD: Keyboard Listener Failed"
        return qtTrId("menu.status.hud.event-tap-failed");
    case HUDHealth::Kind::disabled:
        //% "Keyboard HUD: Disabled"
        return qtTrId("menu.status.hud.disabled");
    case HUDHealth::Kind::ready:
        break;
    }
    //% "Keyboard HUD: Ready"
    return qtTrId("menu.status.hud.ready");
}

QString digitLine(OptionDigitHotKeyHealth::Kind kind)
{
    switch (kind) {
    case OptionDigitHotKeyHealth::Kind::registrationFailed:
        //% "Digit Shortcuts: Registration Failed"
        return qtTrId("menu.status.digit.registration-failed");
    case OptionDigitHotKeyHealth::Kind::ready:
        //% "Digit Shortcuts: Ready"
        return qtTrId("menu.status.digit.ready");
    case OptionDigitHotKeyHealth::Kind::notStarted:
        break;
    }
    //% "Digit Shortcuts: Not Started"
    return qtTrId("menu.status.digit.not-started");
}

} // namespace

std::shared_ptr<MenuBarController> MenuBarController::create(Collaborators collaborators)
{
    std::shared_ptr<MenuBarController> controller(new MenuBarController(std::move(collaborators)));
    controller->connect();
    return controller;
}

MenuBarController::MenuBarController(Collaborators collaborators)
    : collaborators_(std::move(collaborators))
    , diagnosticsHealthAdapter_(collaborators_.diagnostics)
{
    VEXLIN_ASSERT_MAIN_THREAD();
}

MenuBarController::~MenuBarController()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    stop();
}

void MenuBarController::connect()
{
    const std::weak_ptr<MenuBarController> weakSelf = weak_from_this();
    if (collaborators_.presentationPublisher) {
        collaborators_.presentationPublisher->setCommandHandler([weakSelf](const MenuBarCommand& command) {
            if (auto self = weakSelf.lock()) {
                self->perform(command);
            }
        });
    }
    if (collaborators_.preferences) {
        // Only the activation modifier shows in the menu (the digit retry
        // item's label).
        preferenceObservation_ = collaborators_.preferences->observe([weakSelf](const AppPreferenceChange& change) {
            if (change.preference() != AppPreferenceChange::Preference::activationModifier) {
                return;
            }
            if (auto self = weakSelf.lock()) {
                self->refresh();
            }
        });
    }
    if (collaborators_.diagnostics) {
        collaborators_.diagnostics->onChange = [weakSelf] {
            if (auto self = weakSelf.lock()) {
                self->refresh();
            }
        };
    }
    refresh();
}

void MenuBarController::attach(const std::shared_ptr<MenuBarHUDFeatureControlling>& feature,
    const std::shared_ptr<MenuBarOptionDigitControlling>& optionDigits)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (isStopped_) {
        return;
    }
    endObservation(featureHealthObservation_);
    endObservation(optionDigitHealthObservation_);
    feature_ = feature;
    optionDigits_ = optionDigits;

    const std::weak_ptr<MenuBarController> weakSelf = weak_from_this();
    if (feature) {
        featureHealthObservation_ = feature->observeHealth([weakSelf](const HUDHealth& health) {
            if (auto self = weakSelf.lock()) {
                self->handleHUDHealthChange(health);
            }
        });
    }
    if (optionDigits) {
        optionDigitHealthObservation_ = optionDigits->observeHealth([weakSelf](const OptionDigitHotKeyHealth&) {
            if (auto self = weakSelf.lock()) {
                self->refresh();
            }
        });
    }
    if (feature && collaborators_.diagnostics) {
        diagnosticsHealthAdapter_.apply(feature->health());
    }
    refresh();
}

namespace {

// Where the Dock file goes, when the snapshot says it has not been written.
QString missingDockFile(const KeyboardMappingSnapshot& snapshot)
{
    const auto first = snapshot.numberEntries.find(1);
    const NumberMappingProblem* problem = first == snapshot.numberEntries.end() ? nullptr : first->second.problem();
    return problem != nullptr && problem->kind() == NumberMappingProblem::Kind::dockFileMissing ? problem->location()
                                                                                                : QString();
}

} // namespace

void MenuBarController::followMappings(const std::shared_ptr<KeyboardMappingProviding>& mappings)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (isStopped_ || !mappings) {
        return;
    }
    endObservation(mappingObservation_);
    const std::weak_ptr<MenuBarController> weakSelf = weak_from_this();
    // Most snapshots change letters or icons: only a change of the Dock
    // file's presence redraws the menu.
    mappingObservation_ = mappings->observe([weakSelf](const KeyboardMappingSnapshot& snapshot) {
        const auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        QString location = missingDockFile(snapshot);
        if (location != self->missingDockFile_) {
            self->missingDockFile_ = std::move(location);
            self->refresh();
        }
    });
    missingDockFile_ = missingDockFile(mappings->snapshot());
    refresh();
}

void MenuBarController::handleHUDHealthChange(const HUDHealth& health)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // The adapter holds the diagnostics weakly and tells them nothing once
    // they are gone.
    diagnosticsHealthAdapter_.apply(health);
    refresh();
}

void MenuBarController::refresh()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (isStopped_) {
        return;
    }
    const auto feature = feature_.lock();
    const auto optionDigits = optionDigits_.lock();
    health_ = MenuBarHealth{feature ? feature->health() : HUDHealth::disabled(),
        optionDigits ? optionDigits->health() : OptionDigitHotKeyHealth::notStarted(), missingDockFile_};
    const bool hudEnabled = feature && feature->isEnabled();
    const ActivationModifierPreference modifier = collaborators_.preferences
        ? collaborators_.preferences->activationModifier()
        : PreferenceTraits<ActivationModifierPreference>::defaultValue;
    const auto& diagnostics = collaborators_.diagnostics;
    const bool diagnosticsHoldIssue
        = diagnostics && (diagnostics->automaticWarning().has_value() || diagnostics->manualConflict().has_value());

    presentation_ = makePresentation(health_, hudEnabled, modifier, diagnosticsHoldIssue);
    if (collaborators_.presentationPublisher) {
        collaborators_.presentationPublisher->publish(presentation_);
    }
}

MenuBarPresentation MenuBarController::makePresentation(const MenuBarHealth& health, bool hudEnabled,
    ActivationModifierPreference activationModifier, bool diagnosticsHoldIssue)
{
    using Item = MenuBarItemPresentation;
    std::vector<Item> items;

    const HUDHealth::Kind hudKind = health.hud.kind();
    items.push_back(Item::line(hudLine(hudKind)));

    bool accessibilityMissing = false;
    bool inputMonitoringMissing = false;
    if (const EventTapPermissionStatus* status = health.hud.permissionStatus()) {
        accessibilityMissing = !status->accessibilityTrusted;
        inputMonitoringMissing = !status->inputMonitoringGranted;
        QStringList missing;
        if (accessibilityMissing) {
            //: XKB, the X server's keyboard extension; not translated.
            //% "XKB"
            missing.append(qtTrId("menu.status.permission.accessibility"));
        }
        if (inputMonitoringMissing) {
            //: XInput 2.1, the version of the X server's input extension the HUD needs; not translated.
            //% "XInput 2.1"
            missing.append(qtTrId("menu.status.permission.input-monitoring"));
        }
        if (!missing.isEmpty()) {
            //: %1 lists the X server extensions the keyboard HUD lacks, such as "XKB, XInput 2.1".
            //% "Missing: %1"
            items.push_back(
                Item::line(qtTrId("menu.status.missing-permissions").arg(missing.join(QStringLiteral(", ")))));
        }
        // What to do about it: no settings pane grants these, only another
        // X server does.
        if (accessibilityMissing) {
            items.push_back(Item::line(
                //: XKB is an extension of the X server; not translated.
                //% "Run Vexlin on an X server with the XKB extension."
                qtTrId("menu.permissions.accessibility")));
        }
        if (inputMonitoringMissing) {
            items.push_back(Item::line(
                //: XInput is an extension of the X server; not translated.
                //% "Run Vexlin on an X server with XInput 2.1 or later."
                qtTrId("menu.permissions.input-monitoring")));
        }
    } else if (const HUDTapFailure* failure = health.hud.failure()) {
        //% "HUD issue: %1"
        items.push_back(Item::line(qtTrId("menu.status.hud.issue").arg(failure->description())));
    }

    const OptionDigitHotKeyError* digitError = health.optionDigits.error();
    if (digitError == nullptr && !health.missingDockFile.isEmpty()) {
        // The keys are there but reach nothing: say why, and where to start.
        //: Nothing is pinned to the digits because the Dock file has not been written yet. Dock is not translated.
        //% "Digit Shortcuts: No Dock File Yet"
        items.push_back(Item::line(qtTrId("menu.status.digit.no-dock-file")));
        //: %1 is the path of the Dock file, which pins the applications of the digits 1–9. Dock is not translated.
        //% "Pin applications in %1"
        items.push_back(Item::line(qtTrId("menu.status.digit.dock-file-location").arg(health.missingDockFile)));
        //: “Pin and map installed programs” is the title of a section of Vexlin's README, which the installed
        //: Vexlin.app keeps at the path named; neither is translated.
        //% "as “Pin and map installed programs” in Vexlin.app/Contents/Resources/README.md shows."
        items.push_back(Item::line(qtTrId("menu.status.digit.dock-file-help")));
    } else {
        items.push_back(Item::line(digitLine(health.optionDigits.kind())));
    }
    if (digitError != nullptr) {
        //% "Shortcut issue: %1"
        items.push_back(Item::line(qtTrId("menu.status.digit.issue").arg(digitError->description())));
        // Only a key that another program holds is the user's to free.
        if (digitError->kind() == OptionDigitHotKeyError::Kind::registerFailed
            && digitError->refusal()->kind() == platform::HotKeyRefusal::Kind::heldElsewhere) {
            //: %1 and %2 are key combinations, such as Alt+1 and Alt+9; they are not translated.
            //% "Quit or reconfigure programs using %1 through %2, then retry."
            items.push_back(Item::line(qtTrId("menu.status.digit.conflict")
                                           .arg(activationShortcutText(digitError->modifier(), QStringLiteral("1")),
                                               activationShortcutText(digitError->modifier(), QStringLiteral("9")))));
        }
    }

    if (hudEnabled) {
        //% "Disable Keyboard HUD"
        items.push_back(Item::item(qtTrId("menu.hud.disable"), MenuBarCommand::toggleHUD()));
    } else {
        //% "Enable Keyboard HUD…"
        items.push_back(Item::item(qtTrId("menu.hud.enable"), MenuBarCommand::toggleHUD()));
    }

    if (hudKind == HUDHealth::Kind::tapFailure) {
        //% "Retry Keyboard HUD"
        items.push_back(Item::item(qtTrId("menu.hud.retry"), MenuBarCommand::retryHUD()));
    }

    if (digitError != nullptr) {
        items.push_back(Item::item(
            //: %1 is the modifier key's name, Alt or Ctrl; it is not translated. The shortcuts are the modifier
            //: with a digit, written the way key combinations are (Alt+1).
            //% "Retry %1+Digit Shortcuts"
            qtTrId("menu.digit-shortcuts.retry").arg(activationModifierName(activationModifier)),
            MenuBarCommand::retryOptionDigits()));
    }

    items.push_back(Item::separator());
    //% "Settings…"
    items.push_back(Item::item(qtTrId("menu.settings"), MenuBarCommand::showSettings()));
    items.push_back(Item::separator());
    //% "Quit Vexlin"
    items.push_back(Item::item(qtTrId("menu.quit"), MenuBarCommand::quit()));

    // Digits that have not started yet ask for no attention; a HUD that
    // needs a permission or whose tap failed always does.
    const bool healthy = (hudKind == HUDHealth::Kind::disabled || hudKind == HUDHealth::Kind::ready)
        && digitError == nullptr && !diagnosticsHoldIssue;

    MenuBarPresentation presentation;
    presentation.items = std::move(items);
    if (!healthy) {
        presentation.iconState = MenuBarIconState::attention;
        //% "Vexlin needs attention"
        presentation.accessibilityDescription = qtTrId("menu.status.needs-attention");
    }
    return presentation;
}

void MenuBarController::perform(const MenuBarCommand& command)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (isStopped_) {
        return;
    }
    switch (command.kind()) {
    case MenuBarCommand::Kind::toggleHUD: {
        const auto feature = feature_.lock();
        if (!feature) {
            return;
        }
        if (feature->isEnabled()) {
            feature->disable();
        } else if (collaborators_.enableExplainer && collaborators_.enableExplainer->confirmEnable()) {
            // The explanation waits for its answer while the rest of Vexlin
            // runs: the controller may have been stopped while it was up.
            if (!isStopped_) {
                feature->enable();
            }
        }
        refresh();
        return;
    }
    case MenuBarCommand::Kind::retryHUD:
        if (const auto feature = feature_.lock()) {
            feature->retry();
        }
        refresh();
        return;
    case MenuBarCommand::Kind::retryOptionDigits:
        if (const auto optionDigits = optionDigits_.lock()) {
            optionDigits->start();
        }
        refresh();
        return;
    case MenuBarCommand::Kind::showSettings:
        if (collaborators_.settingsPresenter) {
            collaborators_.settingsPresenter->show(false);
        }
        return;
    case MenuBarCommand::Kind::quit:
        invokeCopy(collaborators_.terminateApplication);
        return;
    }
}

void MenuBarController::present(const ConfigurationFailure& failure)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (isStopped_ || !collaborators_.configurationFailurePresenter) {
        return;
    }
    collaborators_.configurationFailurePresenter->present(failure);
}

void MenuBarController::stop()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (isStopped_) {
        return;
    }
    isStopped_ = true;
    endObservation(featureHealthObservation_);
    endObservation(optionDigitHealthObservation_);
    endObservation(preferenceObservation_);
    endObservation(mappingObservation_);
    if (collaborators_.diagnostics) {
        collaborators_.diagnostics->onChange = nullptr;
    }
    feature_.reset();
    optionDigits_.reset();
    if (collaborators_.presentationPublisher) {
        collaborators_.presentationPublisher->reset();
    }
}

QString MenuBarCommand::description() const
{
    switch (kind_) {
    case Kind::toggleHUD:
        return QStringLiteral("toggleHUD");
    case Kind::retryHUD:
        return QStringLiteral("retryHUD");
    case Kind::retryOptionDigits:
        return QStringLiteral("retryOptionDigits");
    case Kind::showSettings:
        return QStringLiteral("showSettings");
    case Kind::quit:
        break;
    }
    return QStringLiteral("quit");
}

} // namespace vexlin
