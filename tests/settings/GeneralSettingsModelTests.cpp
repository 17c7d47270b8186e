/*
 * Tests GeneralSettingsModel, which sits between an AppPreferencesStore over in-memory defaults,
 * shortcut diagnostics and a LaunchAtLoginController built over fake login items and a fake
 * installer. A fixture wires these together and records every model notification and every store
 * change. Table-driven tests check four things. Each preference flows from model to store and back
 * exactly once, without echoing. Changing the modifier or the gesture ends a running shortcut
 * test. Reload falls back to defaults for unreadable values. The status texts and Launch at Login
 * attention cards, with their actions, match each state.
 */
#include "settings/GeneralSettingsModel.h"

#include "support/InMemoryUserDefaults.h"

#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::testing;
using namespace std::chrono_literals;
using platform::LoginItemStatus;

namespace {

// Fields are initialised in declaration order before the constructor body runs, so the body can
// use the fakes, preferences and diagnostics. The default bundle path is inside Applications;
// cases about running from elsewhere pass another path.
struct GeneralFixture {
    explicit GeneralFixture(QString bundlePath = QStringLiteral("/Applications/Vexlin.app"))
    {
        launchAtLogin = LaunchAtLoginController::create(loginItems, installer, FileUrl::fromPath(bundlePath, true));
        model = GeneralSettingsModel::create(preferences, diagnostics, launchAtLogin);
        // Each model notification increments changes. The token is kept as a field so the
        // observation lasts as long as the fixture.
        observation = model->observe([this] { ++changes; });
        // Every change the store publishes is recorded, so tests can count writes, including any
        // that would echo back from the model.
        storeObservation
            = preferences->observe([this](const AppPreferenceChange& change) { stored.push_back(change); });
    }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<AppPreferencesStore> preferences
        = AppPreferencesStore::create(std::make_shared<UserDefaultsAppPreferencesStorage>(defaults));
    // The fixture's diagnostics start out in the state the "ready" case expects: "Shortcut is
    // ready." with the test button enabled.
    std::shared_ptr<ShortcutDiagnostics> diagnostics = readyDiagnostics(queue);
    std::shared_ptr<FakeLaunchAtLoginManager> loginItems = std::make_shared<FakeLaunchAtLoginManager>();
    std::shared_ptr<FakeApplicationInstaller> installer = std::make_shared<FakeApplicationInstaller>();
    std::shared_ptr<LaunchAtLoginController> launchAtLogin;
    std::shared_ptr<GeneralSettingsModel> model;
    ObservationTokenPtr observation;
    ObservationTokenPtr storeObservation;
    std::vector<AppPreferenceChange> stored;
    int changes = 0;
};

// One preference as the model and the store read and write it.
struct PreferenceRow {
    const char* name;
    // Each row's value must differ from the default; otherwise the "once" checks in
    // EveryPreferenceGoesBothWays would see no write and no notification.
    std::function<void(GeneralSettingsModel&)> setInModel;
    std::function<void(AppPreferencesStore&)> setInStore;
    std::function<bool(const GeneralSettingsModel&)> modelHasIt;
    std::function<bool(const AppPreferencesStore&)> storeHasIt;
    // True only for the modifier and gesture rows: changing either must end a shortcut test that
    // is running.
    bool cancelsTest;
};

const std::vector<PreferenceRow>& preferenceRows()
{
    // The table is static, so it is built on first use and returned by reference on every later
    // call.
    static const std::vector<PreferenceRow> rows{
        {"window placement",
            [](GeneralSettingsModel& m) { m.setWindowPlacement(WindowPlacementPreference::displayUnderMouse); },
            [](AppPreferencesStore& s) { s.setWindowPlacement(WindowPlacementPreference::displayUnderMouse); },
            [](const GeneralSettingsModel& m) {
                return m.windowPlacement() == WindowPlacementPreference::displayUnderMouse;
            },
            [](const AppPreferencesStore& s) {
                return s.windowPlacement() == WindowPlacementPreference::displayUnderMouse;
            },
            false},
        {"HUD size", [](GeneralSettingsModel& m) { m.setHudSize(HUDSizePreference::large); },
            [](AppPreferencesStore& s) { s.setHudSize(HUDSizePreference::large); },
            [](const GeneralSettingsModel& m) { return m.hudSize() == HUDSizePreference::large; },
            [](const AppPreferencesStore& s) { return s.hudSize() == HUDSizePreference::large; }, false},
        {"activation modifier",
            [](GeneralSettingsModel& m) { m.setActivationModifier(ActivationModifierPreference::control); },
            [](AppPreferencesStore& s) { s.setActivationModifier(ActivationModifierPreference::control); },
            [](const GeneralSettingsModel& m) {
                return m.activationModifier() == ActivationModifierPreference::control;
            },
            [](const AppPreferencesStore& s) {
                return s.activationModifier() == ActivationModifierPreference::control;
            },
            true},
        {"activation gesture",
            [](GeneralSettingsModel& m) { m.setActivationGesture(HUDActivationGesturePreference::longPress); },
            [](AppPreferencesStore& s) { s.setHudActivationGesture(HUDActivationGesturePreference::longPress); },
            [](const GeneralSettingsModel& m) {
                return m.activationGesture() == HUDActivationGesturePreference::longPress;
            },
            [](const AppPreferencesStore& s) {
                return s.hudActivationGesture() == HUDActivationGesturePreference::longPress;
            },
            true},
        {"HUD theme", [](GeneralSettingsModel& m) { m.setHudTheme(HUDThemePreference::dark); },
            [](AppPreferencesStore& s) { s.setHudTheme(HUDThemePreference::dark); },
            [](const GeneralSettingsModel& m) { return m.hudTheme() == HUDThemePreference::dark; },
            [](const AppPreferencesStore& s) { return s.hudTheme() == HUDThemePreference::dark; }, false},
        {"HUD opacity", [](GeneralSettingsModel& m) { m.setHudOpacity(HUDOpacityPreference::seventy); },
            [](AppPreferencesStore& s) { s.setHudOpacity(HUDOpacityPreference::seventy); },
            [](const GeneralSettingsModel& m) { return m.hudOpacity() == HUDOpacityPreference::seventy; },
            [](const AppPreferencesStore& s) { return s.hudOpacity() == HUDOpacityPreference::seventy; }, false},
        {"shortcut animation", [](GeneralSettingsModel& m) { m.setShortcutAnimationEnabled(false); },
            [](AppPreferencesStore& s) { s.setShortcutAnimationEnabled(false); },
            [](const GeneralSettingsModel& m) { return !m.shortcutAnimationEnabled(); },
            [](const AppPreferencesStore& s) { return !s.shortcutAnimationEnabled(); }, false},
        {"animation display",
            [](GeneralSettingsModel& m) {
                m.setShortcutAnimationDisplay(ShortcutAnimationDisplayPreference::displayUnderMouse);
            },
            [](AppPreferencesStore& s) {
                s.setShortcutAnimationDisplay(ShortcutAnimationDisplayPreference::displayUnderMouse);
            },
            [](const GeneralSettingsModel& m) {
                return m.shortcutAnimationDisplay() == ShortcutAnimationDisplayPreference::displayUnderMouse;
            },
            [](const AppPreferencesStore& s) {
                return s.shortcutAnimationDisplay() == ShortcutAnimationDisplayPreference::displayUnderMouse;
            },
            false},
        {"hide when already active", [](GeneralSettingsModel& m) { m.setShortcutHidesFrontmostApplication(true); },
            [](AppPreferencesStore& s) { s.setShortcutHidesFrontmostApplication(true); },
            [](const GeneralSettingsModel& m) { return m.shortcutHidesFrontmostApplication(); },
            [](const AppPreferencesStore& s) { return s.shortcutHidesFrontmostApplication(); }, false},
    };
    return rows;
}

// Each row runs in two fresh fixtures, so counts from one direction never leak into the other.
TEST(GeneralSettingsModel, EveryPreferenceGoesBothWays)
{
    for (const PreferenceRow& row : preferenceRows()) {
        SCOPED_TRACE(row.name);
        {
            // From the pane to the store, once.
            GeneralFixture f;
            // A test with Alt (option) is started first, so the row's effect on a running test can
            // be observed.
            f.diagnostics->startTest(ActivationModifierPreference::option);
            row.setInModel(*f.model);
            EXPECT_TRUE(row.storeHasIt(*f.preferences));
            // One store change and one model notification, neither more nor less.
            EXPECT_EQ(f.stored.size(), 1u);
            EXPECT_EQ(f.changes, 1);
            // The test survives unless the row is one that cancels it.
            EXPECT_EQ(f.diagnostics->testedModifier().has_value(), !row.cancelsTest);
            // Writing the same value again must be a no-op for both the store and the observers.
            row.setInModel(*f.model);
            EXPECT_EQ(f.stored.size(), 1u) << "the same value again writes nothing";
            EXPECT_EQ(f.changes, 1);
        }
        {
            // From the store to the pane, while a test runs.
            GeneralFixture f;
            f.diagnostics->startTest(ActivationModifierPreference::option);
            row.setInStore(*f.preferences);
            EXPECT_TRUE(row.modelHasIt(*f.model));
            EXPECT_EQ(f.changes, 1);
            // The model reacts to the store's change without writing it back, so the store still
            // reports just the one change.
            EXPECT_EQ(f.stored.size(), 1u) << "no change circulates back";
            EXPECT_EQ(f.diagnostics->testedModifier().has_value(), !row.cancelsTest);
        }
    }
}

// Reload must replace an unparseable stored theme with the default, while leaving an earlier
// Launch at Login error in place.
TEST(GeneralSettingsModel, ReloadReadsDefaultsForUnreadableValuesAndKeepsLoginErrors)
{
    GeneralFixture f;
    f.model->setHudTheme(HUDThemePreference::dark);
    // Writing straight into the defaults bypasses the store's typed setter, so a theme name the
    // enum does not know ends up stored.
    ASSERT_TRUE(f.defaults->set(AppPreferencesStore::kHUDThemeKey, PropertyListValue(QStringLiteral("sepia"))).ok());
    f.loginItems->currentStatus = LoginItemStatus::enabled;
    // The controller must first see the item as enabled; only then does setEnabled(false) try an
    // unregister, which the injected error makes fail.
    f.launchAtLogin->refresh(false);
    f.loginItems->unregisterError = QStringLiteral("Permission denied");
    f.launchAtLogin->setEnabled(false);
    f.model->reloadFromPreferences();
    // "sepia" cannot be read, so the theme falls back to system rather than keeping the earlier
    // dark.
    EXPECT_EQ(f.model->hudTheme(), HUDThemePreference::system);
    EXPECT_EQ(f.launchAtLogin->errorMessage(), QStringLiteral("Permission denied"));
}

TEST(GeneralSettingsModel, FixedTextsAndOptions)
{
    GeneralFixture f;
    // Opacity options must be exactly five, from 60% to 100% in steps of ten, in that order.
    QStringList opacityTitles;
    for (const auto& option : f.model->hudOpacityOptions()) {
        opacityTitles.append(option.title);
    }
    EXPECT_EQ(opacityTitles, QStringList({"60%", "70%", "80%", "90%", "100%"}));
    EXPECT_EQ(f.model->hudThemeOptions().back().title, QStringLiteral("Follow System"));
    EXPECT_EQ(f.model->activationModifierOptions().front().title, QStringLiteral("Alt"));
    EXPECT_EQ(f.model->activationModifierOptions().back().title, QStringLiteral("Ctrl"));

    // The info is read after choosing long press. The expected message explains holding the
    // modifier and the 1–9 and A–Z switches.
    f.model->setActivationGesture(HUDActivationGesturePreference::longPress);
    const SettingsInfo info = f.model->shortcutInfo();
    EXPECT_EQ(info.id, QStringLiteral("shortcut"));
    EXPECT_EQ(info.title, QStringLiteral("Shortcut"));
    EXPECT_EQ(info.message,
        QStringLiteral("Choose the modifier used for the HUD and for switching applications.\n\nHold the modifier "
                       "to show the HUD; it closes when you let go.\n\nHold it with 1–9 to switch to the "
                       "applications pinned in the Dock file, or with A–Z to switch to mapped applications."));
}

// Each case builds a fresh fixture and sets up one state, then checks the status text, its tone,
// the button title and whether the button is enabled.
TEST(GeneralSettingsModel, ShortcutTestDisplay)
{
    struct Case {
        const char* name;
        std::function<void(GeneralFixture&)> arrange;
        QString text;
        ShortcutStatusTone tone;
        QString button;
        bool buttonEnabled;
    };
    const Case cases[] = {
        {"ready", [](GeneralFixture&) {}, "Shortcut is ready.", ShortcutStatusTone::ready, "Test Shortcut", true},
        {"the HUD is off", [](GeneralFixture& f) { f.diagnostics->update(false, std::nullopt); },
            "Enable Keyboard HUD before testing this shortcut.", ShortcutStatusTone::secondary, "Test Shortcut", false},
        {"the HUD is off with a warning",
            [](GeneralFixture& f) { f.diagnostics->update(false, QStringLiteral("The X server lacks XKB.")); },
            "The X server lacks XKB.", ShortcutStatusTone::attention, "Test Shortcut", false},
        {"a test of Control with both gestures",
            [](GeneralFixture& f) {
                // The gesture stays at its default, both, so the prompt names both double-tap and
                // long-press for Ctrl.
                f.model->setActivationModifier(ActivationModifierPreference::control);
                f.diagnostics->startTest(ActivationModifierPreference::control);
            },
            "Double-tap or long-press Ctrl within 5 seconds…", ShortcutStatusTone::secondary, "Testing…", false},
        {"a conflict for Alt with long press",
            [](GeneralFixture& f) {
                f.model->setActivationGesture(HUDActivationGesturePreference::longPress);
                f.diagnostics->startTest(ActivationModifierPreference::option);
                // Advancing the manual queue by the full 5 seconds ends the test with no gesture
                // seen. The tone turns to attention and the button becomes usable again.
                f.queue->advance(5s);
            },
            "No Alt long press detected. The window manager or another program may be holding the key.",
            ShortcutStatusTone::attention, "Test Shortcut", true},
        {"a double-tap test",
            [](GeneralFixture& f) {
                f.model->setActivationGesture(HUDActivationGesturePreference::doubleTap);
                f.diagnostics->startTest(ActivationModifierPreference::option);
            },
            "Double-tap Alt within 5 seconds…", ShortcutStatusTone::secondary, "Testing…", false},
    };
    // A status warning from diagnostics replaces the generic "Enable Keyboard HUD" text and raises
    // the tone from secondary to attention.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeneralFixture f;
        c.arrange(f);
        EXPECT_EQ(f.model->shortcutStatusText(), c.text);
        EXPECT_EQ(f.model->shortcutStatusTone(), c.tone);
        EXPECT_EQ(f.model->testButtonTitle(), c.button);
        EXPECT_EQ(f.model->isTestButtonEnabled(), c.buttonEnabled);
    }
}

TEST(GeneralSettingsModel, LaunchAtLoginAttention)
{
    using Action = LaunchAtLoginAttention::Action;
    // Each case fixes the bundle location and a setup, then the attention card expected: its
    // action, message and button title, or none at all.
    struct Case {
        const char* name;
        QString bundlePath;
        std::function<void(GeneralFixture&)> arrange;
        std::optional<Action> action;
        QString message;
        QString actionTitle;
    };
    const QString elsewhere = QStringLiteral("/home/user/Downloads/Vexlin.app");
    const QString applications = QStringLiteral("/Applications/Vexlin.app");
    const Case cases[] = {
        {"all well", applications, [](GeneralFixture&) {}, std::nullopt, {}, {}},
        {"a failed unregister", applications,
            [](GeneralFixture& f) {
                // The controller must see the item as enabled before the failing unregister, or
                // setEnabled(false) would have nothing to undo.
                f.loginItems->currentStatus = LoginItemStatus::enabled;
                f.launchAtLogin->refresh(false);
                f.loginItems->unregisterError = QStringLiteral("Permission denied");
                f.launchAtLogin->setEnabled(false);
            },
            Action::retryDisable, "Permission denied", "Retry Turning Off"},
        {"a failed register", applications,
            [](GeneralFixture& f) {
                f.loginItems->registerError = QStringLiteral("Read-only file system");
                f.launchAtLogin->setEnabled(true);
            },
            Action::repair, "Read-only file system", "Repair"},
        {"both errors: the move's wins", elsewhere,
            [](GeneralFixture& f) {
                // A failed register and a failed move are both present; the card reports the
                // move's failure and offers the move again.
                f.loginItems->registerError = QStringLiteral("Read-only file system");
                f.launchAtLogin->setEnabled(true);
                f.loginItems->currentStatus = LoginItemStatus::notFound;
                f.launchAtLogin->installApplication(false);
                f.installer->fail(QStringLiteral("Could not copy"));
            },
            Action::moveToApplications, "Could not copy", "Move Vexlin to Applications…"},
        {"missing while in Applications", applications,
            [](GeneralFixture& f) {
                // A missing login item gives a repair card when the app is in Applications, and a
                // move card when it runs from elsewhere.
                f.loginItems->currentStatus = LoginItemStatus::notFound;
                f.launchAtLogin->refresh(false);
            },
            Action::repair, "Repair Launch at Login to restore the missing autostart entry.", "Repair"},
        {"running from elsewhere", elsewhere,
            [](GeneralFixture& f) {
                f.loginItems->currentStatus = LoginItemStatus::notFound;
                f.launchAtLogin->refresh(false);
            },
            Action::moveToApplications, "Install Vexlin in Applications to enable Launch at Login.",
            "Move Vexlin to Applications…"},
        {"switched off by the desktop", applications,
            [](GeneralFixture& f) {
                // requiresApproval names the autostart entry and offers to open the autostart
                // folder, under the openSystemSettings action.
                f.loginItems->currentStatus = LoginItemStatus::requiresApproval;
                f.launchAtLogin->refresh(false);
            },
            Action::openSystemSettings,
            "Your desktop has switched off Vexlin's autostart entry com.plumfern.Vexlin.desktop. Turn it on in your "
            "desktop's startup applications, or delete the entry and turn Launch at Login on again.",
            "Open Autostart Folder…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeneralFixture f(c.bundlePath);
        c.arrange(f);
        // The card and the model's separate action title must appear and disappear together.
        const std::optional<LaunchAtLoginAttention> attention = f.model->launchAtLoginAttention();
        ASSERT_EQ(attention.has_value(), c.action.has_value());
        EXPECT_EQ(f.model->launchAtLoginAttentionActionTitle().has_value(), c.action.has_value());
        if (attention) {
            EXPECT_EQ(attention->title, QStringLiteral("Launch at Login Needs Attention"));
            EXPECT_EQ(attention->action, *c.action);
            EXPECT_EQ(attention->message, c.message);
            EXPECT_EQ(attention->actionTitle, c.actionTitle);
            EXPECT_EQ(f.model->launchAtLoginAttentionActionTitle(), c.actionTitle);
        }
    }
}

TEST(GeneralSettingsModel, AttentionActions)
{
    {
        // Running outside Applications with the login item not found makes the card offer the
        // move.
        GeneralFixture f(QStringLiteral("/home/user/Vexlin.app"));
        f.loginItems->currentStatus = LoginItemStatus::notFound;
        f.launchAtLogin->refresh(false);
        EXPECT_TRUE(f.model->canMoveToApplications());
        // The first move is requested without replacement (false). While it runs, the title reads
        // "Moving…", the move is no longer offered, and a second perform adds no request.
        f.model->performLaunchAtLoginAttentionAction();
        EXPECT_EQ(f.installer->requests, std::vector<bool>{false});
        EXPECT_EQ(f.model->launchAtLoginAttentionActionTitle(), QStringLiteral("Moving…"));
        EXPECT_FALSE(f.model->canMoveToApplications());
        f.model->performLaunchAtLoginAttentionAction();
        EXPECT_EQ(f.installer->requests.size(), 1u) << "nothing while a move runs";

        // Once the installer finishes this way, the controller asks to confirm a replacement;
        // confirming issues a second request with replacement (true).
        f.installer->finish(false);
        EXPECT_TRUE(f.launchAtLogin->showsInstallReplacementConfirmation());
        f.model->confirmInstallReplacement();
        EXPECT_FALSE(f.launchAtLogin->showsInstallReplacementConfirmation());
        EXPECT_EQ(f.installer->requests, (std::vector<bool>{false, true}));
        f.installer->fail(QStringLiteral("Could not copy"));
        f.loginItems->currentStatus = LoginItemStatus::requiresApproval;
        f.launchAtLogin->refresh(false);
        // Even after the move has failed and the status has changed to requiresApproval,
        // confirming still issues another replacing request.
        f.model->confirmInstallReplacement();
        EXPECT_EQ(f.installer->requests, (std::vector<bool>{false, true, true}))
            << "confirming moves with replacement even when nobody was asked";
    }
    {
        // The card offers the move after a failed one, but the login item
        // can be found: there is nothing to move for.
        GeneralFixture f(QStringLiteral("/home/user/Vexlin.app"));
        // The login item's status is never set to notFound here. So although the failed move
        // leaves the move card showing, performing its action requests nothing further.
        f.launchAtLogin->installApplication(false);
        f.installer->fail(QStringLiteral("Could not copy"));
        ASSERT_EQ(f.model->launchAtLoginAttention()->action, LaunchAtLoginAttention::Action::moveToApplications);
        f.model->performLaunchAtLoginAttentionAction();
        EXPECT_EQ(f.installer->requests.size(), 1u);
    }
    {
        GeneralFixture f;
        f.loginItems->currentStatus = LoginItemStatus::requiresApproval;
        f.launchAtLogin->refresh(false);
        // requiresApproval opens the settings once. After the item becomes enabled there is no
        // card, so a second perform opens nothing.
        f.model->performLaunchAtLoginAttentionAction();
        EXPECT_EQ(f.loginItems->openedSettings, 1);
        f.loginItems->currentStatus = LoginItemStatus::enabled;
        f.launchAtLogin->refresh(false);
        f.model->performLaunchAtLoginAttentionAction();
        EXPECT_EQ(f.loginItems->openedSettings, 1) << "approved meanwhile: no card, nothing opens";
    }
    {
        GeneralFixture f;
        f.loginItems->currentStatus = LoginItemStatus::enabled;
        f.launchAtLogin->refresh(false);
        f.loginItems->unregisterError = QStringLiteral("Permission denied");
        f.launchAtLogin->setEnabled(false);
        // The unregister error is cleared before retrying. The retry is the second unregistration
        // overall; it succeeds, so the state becomes disabled and the card goes away.
        f.loginItems->unregisterError.reset();
        f.model->performLaunchAtLoginAttentionAction();
        EXPECT_EQ(f.loginItems->unregistrations, 2);
        EXPECT_EQ(f.launchAtLogin->state(), LaunchAtLoginState::disabled);
        EXPECT_FALSE(f.model->launchAtLoginAttention());
    }
}

TEST(GeneralSettingsModel, ChangesAfterTheModelEndedAreIgnored)
{
    GeneralFixture f;
    // The weak pointer proves that nothing else (store, diagnostics or controller) keeps the model
    // alive once the fixture drops it.
    std::weak_ptr<GeneralSettingsModel> weak = f.model;
    f.observation.reset();
    f.model.reset();
    EXPECT_TRUE(weak.expired());
    // The store change after the model has gone must still apply, without reaching the released
    // model.
    f.preferences->setHudTheme(HUDThemePreference::dark);
    EXPECT_EQ(f.preferences->hudTheme(), HUDThemePreference::dark);
}

} // namespace
