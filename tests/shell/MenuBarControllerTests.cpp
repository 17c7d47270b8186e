/*
 * Drives MenuBarController over a real MenuBarExtraStore, real preferences and real shortcut
 * diagnostics, with fakes for the HUD feature, the digit shortcuts, the explainer, the settings
 * and the failure panel. The tests check the rows and icon that HUD health, digit health, the
 * activation modifier, Dock-file snapshots and diagnostic conflicts produce. They then check that
 * commands sent through the store reach the right collaborator. Stopping or releasing the
 * controller must detach it from all of them and return the store to its initial presentation.
 */
#include "shell/MenuBarController.h"
#include "shell/MenuBarExtraStore.h"

#include "foundation/ManualMainQueue.h"
#include "platform/HotKeyCenter.h"
#include "preferences/AppPreferencesStore.h"
#include "support/InMemoryUserDefaults.h"

#include "MenuBarTestSupport.h"
#include "support/InputFakes.h"

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

// Every menu ends with these four rows. A row of "---" is a separator, and "label -> command"
// names the command an item sends.
const std::vector<std::string> kTail = {"---", "Settings… -> showSettings", "---", "Quit Vexlin -> quit"};

std::vector<std::string> withTail(std::vector<std::string> head)
{
    // Returns the given rows followed by the fixed tail, so each case lists only what varies.
    head.insert(head.end(), kTail.begin(), kTail.end());
    return head;
}

// A controller over a real store, real preferences and real diagnostics, with
// recording fakes for the rest.
struct MenuFixture {
    // Members are initialized in declaration order. The publish observer is therefore registered
    // before the controller is created, and publishCount includes anything the controller
    // publishes while it is being built or attached.
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<AppPreferencesStore> preferences = AppPreferencesStore::create(
        std::make_shared<UserDefaultsAppPreferencesStorage>(std::make_shared<InMemoryUserDefaults>()));
    std::shared_ptr<ShortcutDiagnostics> diagnostics
        = ShortcutDiagnostics::create(std::make_shared<TaskDelayedCallbackScheduler>(queue));
    std::shared_ptr<MenuBarExtraStore> store = std::make_shared<MenuBarExtraStore>();
    std::shared_ptr<RecordingFailurePresenter> panel = std::make_shared<RecordingFailurePresenter>();
    std::shared_ptr<FakeEnableExplainer> explainer = std::make_shared<FakeEnableExplainer>();
    std::shared_ptr<RecordingSettingsPresenter> settings = std::make_shared<RecordingSettingsPresenter>();
    int terminateCount = 0;
    int publishCount = 0;
    // The token is kept as a member so the observation lasts as long as the fixture. publishCount
    // lets tests tell whether an action republished.
    ObservationTokenPtr publishing = store->observePresentation([this](const MenuBarPresentation&) { ++publishCount; });
    // The terminate callback only counts calls, so the quit command can be tested without ending
    // the test process.
    std::shared_ptr<MenuBarController> controller = MenuBarController::create(
        {preferences, diagnostics, store, panel, explainer, settings, [this] { ++terminateCount; }});
    std::shared_ptr<FakeHUDFeature> feature = std::make_shared<FakeHUDFeature>();
    std::shared_ptr<FakeOptionDigits> digits = std::make_shared<FakeOptionDigits>();

    // Fields on the feature and digits fakes must be set before attach, since the tables expect
    // attach alone to produce the menu.
    void attach() { controller->attach(feature, digits); }
    // rows() turns the store's current presentation into the strings the tables compare.
    std::vector<std::string> shown() const { return rows(store->presentation()); }
};

} // namespace

TEST(MenuBarController, WhatTheMenuShowsForEachHealth)
{
    // Both errors concern digit 4 with the option modifier. Only the refusal differs: a key held
    // by another program, or a refusal carrying code 2.
    const auto registerError = OptionDigitHotKeyError::registerFailed(
        ActivationModifierPreference::option, 4, platform::HotKeyRefusal::heldElsewhere());
    const auto refusedError = OptionDigitHotKeyError::registerFailed(
        ActivationModifierPreference::option, 4, platform::HotKeyRefusal::refused(2));
    struct Case {
        const char* name;
        HUDHealth hud;
        bool hudEnabled;
        OptionDigitHotKeyHealth digits;
        ActivationModifierPreference modifier;
        std::vector<std::string> rows;
        MenuBarIconState icon;
    };
    // The icon asks for attention whenever the HUD lacks server support, its listener failed, or
    // the digits failed to register. A disabled HUD or digits that have not started do not count.
    // A needs-permission health with both parts present still gets attention, but it gets no
    // Missing line and no instructions.
    const Case cases[] = {
        {"HUD off, digits not started: no attention", HUDHealth::disabled(), false,
            OptionDigitHotKeyHealth::notStarted(), ActivationModifierPreference::option,
            withTail({"Keyboard HUD: Disabled", "Digit Shortcuts: Not Started", "Enable Keyboard HUD… -> toggleHUD"}),
            MenuBarIconState::normal},
        {"everything ready", HUDHealth::ready(), true, OptionDigitHotKeyHealth::ready(),
            ActivationModifierPreference::option,
            withTail({"Keyboard HUD: Ready", "Digit Shortcuts: Ready", "Disable Keyboard HUD -> toggleHUD"}),
            MenuBarIconState::normal},
        {"both permissions missing", HUDHealth::needsPermission({false, false}), true, OptionDigitHotKeyHealth::ready(),
            ActivationModifierPreference::option,
            withTail({"Keyboard HUD: X Server Support Missing", "Missing: XKB, XInput 2.1",
                "Run Vexlin on an X server with the XKB extension.",
                "Run Vexlin on an X server with XInput 2.1 or later.", "Digit Shortcuts: Ready",
                "Disable Keyboard HUD -> toggleHUD"}),
            MenuBarIconState::attention},
        {"only XInput missing", HUDHealth::needsPermission({true, false}), true, OptionDigitHotKeyHealth::ready(),
            ActivationModifierPreference::option,
            withTail({"Keyboard HUD: X Server Support Missing", "Missing: XInput 2.1",
                "Run Vexlin on an X server with XInput 2.1 or later.", "Digit Shortcuts: Ready",
                "Disable Keyboard HUD -> toggleHUD"}),
            MenuBarIconState::attention},
        {"needs permission although both are granted", HUDHealth::needsPermission({true, true}), true,
            OptionDigitHotKeyHealth::ready(), ActivationModifierPreference::option,
            withTail({"Keyboard HUD: X Server Support Missing", "Digit Shortcuts: Ready",
                "Disable Keyboard HUD -> toggleHUD"}),
            MenuBarIconState::attention},
        {"tap failed with its own text", HUDHealth::tapFailure(HUDTapFailure::unexpected(QStringLiteral("boom"))), true,
            OptionDigitHotKeyHealth::ready(), ActivationModifierPreference::option,
            withTail({"Keyboard HUD: Keyboard Listener Failed", "HUD issue: boom", "Digit Shortcuts: Ready",
                "Disable Keyboard HUD -> toggleHUD", "Retry Keyboard HUD -> retryHUD"}),
            MenuBarIconState::attention},
        {"digit refused: the conflict names the error's modifier, the retry the preference's", HUDHealth::disabled(),
            false, OptionDigitHotKeyHealth::registrationFailed(registerError), ActivationModifierPreference::control,
            withTail({"Keyboard HUD: Disabled", "Digit Shortcuts: Registration Failed",
                "Shortcut issue: " + registerError.description().toStdString(),
                "Quit or reconfigure programs using Alt+1 through Alt+9, then retry.",
                "Enable Keyboard HUD… -> toggleHUD", "Retry Ctrl+Digit Shortcuts -> retryOptionDigits"}),
            MenuBarIconState::attention},
        {"digit refused for another reason: no program to quit", HUDHealth::disabled(), false,
            OptionDigitHotKeyHealth::registrationFailed(refusedError), ActivationModifierPreference::option,
            withTail({"Keyboard HUD: Disabled", "Digit Shortcuts: Registration Failed",
                "Shortcut issue: Unable to register Alt+4: the X server refused the key grab (X error 2).",
                "Enable Keyboard HUD… -> toggleHUD", "Retry Alt+Digit Shortcuts -> retryOptionDigits"}),
            MenuBarIconState::attention},
        {"handler not installed: no conflict line", HUDHealth::disabled(), false,
            OptionDigitHotKeyHealth::registrationFailed(
                OptionDigitHotKeyError::installHandler(platform::HotKeyRefusal::refused(-9))),
            ActivationModifierPreference::option,
            withTail({"Keyboard HUD: Disabled", "Digit Shortcuts: Registration Failed",
                "Shortcut issue: "
                    + OptionDigitHotKeyError::installHandler(platform::HotKeyRefusal::refused(-9))
                          .description()
                          .toStdString(),
                "Enable Keyboard HUD… -> toggleHUD", "Retry Alt+Digit Shortcuts -> retryOptionDigits"}),
            MenuBarIconState::attention},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        MenuFixture fixture;
        fixture.preferences->setActivationModifier(row.modifier);
        fixture.feature->currentHealth = row.hud;
        fixture.feature->enabled = row.hudEnabled;
        fixture.digits->currentHealth = row.digits;
        fixture.attach();

        // Every case checks the rows, the icon, the accessibility text that follows the icon, and
        // the health the controller reports.
        EXPECT_EQ(fixture.shown(), row.rows);
        EXPECT_EQ(fixture.store->presentation().iconState, row.icon);
        EXPECT_EQ(fixture.store->presentation().accessibilityDescription.toStdString(),
            row.icon == MenuBarIconState::normal ? "Vexlin" : "Vexlin needs attention");
        // The third health member is expected to be empty here, since no case follows any
        // mappings.
        EXPECT_EQ(fixture.controller->health(), (MenuBarHealth{row.hud, row.digits, QString()}));
    }
}

TEST(MenuBarController, BeforeAnythingIsAttachedTheMenuReadsDisabledAndNotStarted)
{
    MenuFixture fixture;
    EXPECT_EQ(fixture.shown(),
        withTail({"Keyboard HUD: Disabled", "Digit Shortcuts: Not Started", "Enable Keyboard HUD… -> toggleHUD"}));
    EXPECT_EQ(fixture.store->presentation().iconState, MenuBarIconState::normal);

    // A feature that has gone away reads as absent again.
    fixture.feature->currentHealth = HUDHealth::ready();
    fixture.attach();
    EXPECT_EQ(fixture.shown()[0], "Keyboard HUD: Ready");
    // Drops the fixture's reference to the feature. After refresh the test expects the controller
    // not to keep it alive, so the row reverts to Disabled.
    fixture.feature.reset();
    fixture.controller->refresh();
    EXPECT_EQ(fixture.shown()[0], "Keyboard HUD: Disabled");
}

TEST(MenuBarController, AShortcutTestConflictAloneAsksForAttention)
{
    MenuFixture fixture;
    fixture.feature->currentHealth = HUDHealth::ready();
    fixture.digits->currentHealth = OptionDigitHotKeyHealth::ready();
    fixture.attach();
    ASSERT_EQ(fixture.store->presentation().iconState, MenuBarIconState::normal);

    // The test times out without a gesture: the diagnostics record a conflict
    // and tell the menu.
    fixture.diagnostics->startTest(ActivationModifierPreference::option);
    // Advancing the manual queue by the test duration fires the timeout scheduled through the
    // delayed-callback scheduler, with no gesture having been recorded.
    fixture.queue->advance(ShortcutDiagnostics::kTestDuration);
    ASSERT_TRUE(fixture.diagnostics->manualConflict().has_value());
    EXPECT_EQ(fixture.store->presentation().iconState, MenuBarIconState::attention);
    // The conflict changes only the icon; the HUD row still reads Ready.
    EXPECT_EQ(fixture.shown()[0], "Keyboard HUD: Ready");
}

TEST(MenuBarController, HealthChangesReachTheMenuAndTheDiagnostics)
{
    MenuFixture fixture;
    fixture.attach();
    EXPECT_FALSE(fixture.diagnostics->isRuntimeAvailable());

    // change() goes through the callback the controller installed on attach. The diagnostics learn
    // whether the runtime is available, plus any automatic warning derived from the health.
    fixture.feature->change(HUDHealth::ready());
    EXPECT_TRUE(fixture.diagnostics->isRuntimeAvailable());
    EXPECT_FALSE(fixture.diagnostics->automaticWarning().has_value());
    EXPECT_EQ(fixture.shown()[0], "Keyboard HUD: Ready");

    fixture.feature->change(HUDHealth::needsPermission({false, true}));
    EXPECT_FALSE(fixture.diagnostics->isRuntimeAvailable());
    EXPECT_EQ(fixture.diagnostics->automaticWarning(),
        ShortcutDiagnosticsHealthAdapter::message(HUDHealth::needsPermission({false, true})));
    EXPECT_EQ(fixture.shown()[0], "Keyboard HUD: X Server Support Missing");

    fixture.digits->change(OptionDigitHotKeyHealth::ready());
    // Index 3 holds the digit row. With only XKB missing, the rows before it are the HUD status,
    // the Missing line and a single instruction.
    EXPECT_EQ(fixture.shown()[3], "Digit Shortcuts: Ready");
}

TEST(MenuBarController, AttachingAgainLetsGoOfTheEarlierControllers)
{
    MenuFixture fixture;
    fixture.attach();
    auto otherFeature = std::make_shared<FakeHUDFeature>();
    otherFeature->currentHealth = HUDHealth::ready();
    auto otherDigits = std::make_shared<FakeOptionDigits>();
    fixture.controller->attach(otherFeature, otherDigits);

    // Re-attaching clears the callbacks on the old fakes, so late reports from them reach nothing.
    EXPECT_FALSE(fixture.feature->onHealthChanged);
    EXPECT_FALSE(fixture.digits->onHealthChanged);
    EXPECT_TRUE(otherFeature->onHealthChanged);
    // Attaching tells the diagnostics the new feature's health at once.
    EXPECT_TRUE(fixture.diagnostics->isRuntimeAvailable());
    EXPECT_EQ(fixture.shown()[0], "Keyboard HUD: Ready");
}

TEST(MenuBarController, OnlyTheActivationModifierOfAllPreferencesRefreshesTheMenu)
{
    MenuFixture fixture;
    fixture.digits->currentHealth = OptionDigitHotKeyHealth::registrationFailed(
        OptionDigitHotKeyError::installHandler(platform::HotKeyRefusal::refused(1)));
    fixture.attach();
    // The digits failed to install their handler, which puts a retry row naming the modifier at
    // index 4: HUD, digit status, issue, enable, retry. There is no conflict row.
    const int before = fixture.publishCount;

    fixture.preferences->setHudTheme(HUDThemePreference::dark);
    fixture.preferences->setHudSize(HUDSizePreference::large);
    // The theme and size changes publish nothing.
    EXPECT_EQ(fixture.publishCount, before);

    fixture.preferences->setActivationModifier(ActivationModifierPreference::control);
    EXPECT_EQ(fixture.publishCount, before + 1);
    EXPECT_EQ(fixture.shown()[4], "Retry Ctrl+Digit Shortcuts -> retryOptionDigits");
}

TEST(MenuBarController, Commands)
{
    struct Case {
        const char* name;
        bool hudEnabled;
        bool explainerAnswer;
        MenuBarCommand command;
        std::vector<std::string> featureCalls;
        int explainerQuestions;
        int digitStarts;
        std::vector<bool> settingsShown;
        int terminations;
        bool refreshes;
    };
    // Cancelling the explanation still refreshes. Opening settings passes false and does not
    // refresh, and neither does quitting. Only enabling asks the explainer first.
    const Case cases[] = {
        {"enabling asks first and enables on Continue", false, true, MenuBarCommand::toggleHUD(), {"enable"}, 1, 0, {},
            0, true},
        {"cancelling the explanation leaves the HUD off but refreshes", false, false, MenuBarCommand::toggleHUD(), {},
            1, 0, {}, 0, true},
        {"disabling asks nothing", true, true, MenuBarCommand::toggleHUD(), {"disable"}, 0, 0, {}, 0, true},
        {"retry the HUD", true, true, MenuBarCommand::retryHUD(), {"retry"}, 0, 0, {}, 0, true},
        {"retry the digits", true, true, MenuBarCommand::retryOptionDigits(), {}, 0, 1, {}, 0, true},
        {"Settings without focus", true, true, MenuBarCommand::showSettings(), {}, 0, 0, {false}, 0, false},
        {"quit", true, true, MenuBarCommand::quit(), {}, 0, 0, {}, 1, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        MenuFixture fixture;
        fixture.feature->enabled = row.hudEnabled;
        fixture.explainer->answer = row.explainerAnswer;
        fixture.attach();
        const int before = fixture.publishCount;

        // The road a chosen menu item takes: through the store's handler.
        fixture.store->perform(row.command);

        EXPECT_EQ(fixture.feature->calls, row.featureCalls);
        EXPECT_EQ(fixture.explainer->askCount, row.explainerQuestions);
        EXPECT_EQ(fixture.digits->startCount, row.digitStarts);
        EXPECT_EQ(fixture.settings->shown, row.settingsShown);
        EXPECT_EQ(fixture.terminateCount, row.terminations);
        EXPECT_EQ(fixture.publishCount > before, row.refreshes);
    }
}

TEST(MenuBarController, CommandsWithoutAttachedControllers)
{
    MenuFixture fixture;
    const int before = fixture.publishCount;
    // With nothing attached, toggling does nothing at all, while each retry still republishes
    // once.
    fixture.controller->perform(MenuBarCommand::toggleHUD());
    EXPECT_EQ(fixture.publishCount, before) << "no feature: no question, not even a refresh";
    EXPECT_EQ(fixture.explainer->askCount, 0);
    fixture.controller->perform(MenuBarCommand::retryHUD());
    fixture.controller->perform(MenuBarCommand::retryOptionDigits());
    EXPECT_EQ(fixture.publishCount, before + 2);
}

// Before the Dock file is written (a first start) the keys are grabbed but
// reach nothing: the digit line says why and where the file goes, until the
// file brings a digit.
TEST(MenuBarController, WithoutADockFileTheDigitLineSaysWhyNoDigitWorks)
{
    const QString location = QStringLiteral("/home/me/.config/vexlin/Preferences/com.apple.dock.plist");
    const auto snapshotWith = [](const NumberMappingEntry& first) {
        KeyboardMappingSnapshot snapshot = KeyboardMappingSnapshot::empty();
        snapshot.numberEntries.insert_or_assign(1, first);
        return snapshot;
    };
    // Every digit from 1 to 9 reports the missing Dock file. snapshotWith, by contrast, starts
    // from an empty snapshot and sets digit 1 alone.
    const KeyboardMappingSnapshot noDockFile = [&] {
        KeyboardMappingSnapshot snapshot;
        for (int digit = 1; digit <= 9; ++digit) {
            snapshot.numberEntries.emplace(digit,
                NumberMappingEntry::unavailable(
                    NumberMappingProblem::dockFileMissing(QStringLiteral("text"), location)));
        }
        return snapshot;
    }();
    // Three rows replace the single digit row, naming the file's location and where the
    // instructions are found.
    const std::vector<std::string> missingLines
        = {"Digit Shortcuts: No Dock File Yet", "Pin applications in " + location.toStdString(),
            "as “Pin and map installed programs” in Vexlin.app/Contents/Resources/README.md shows."};

    MenuFixture fixture;
    fixture.feature->currentHealth = HUDHealth::ready();
    fixture.feature->enabled = true;
    fixture.digits->currentHealth = OptionDigitHotKeyHealth::ready();
    fixture.attach();
    const auto mappings = std::make_shared<PublishingMappingProvider>();
    mappings->current = noDockFile;
    fixture.controller->followMappings(mappings);

    std::vector<std::string> expected = {"Keyboard HUD: Ready"};
    expected.insert(expected.end(), missingLines.begin(), missingLines.end());
    expected.push_back("Disable Keyboard HUD -> toggleHUD");
    EXPECT_EQ(fixture.shown(), withTail(expected));
    EXPECT_EQ(fixture.controller->health().missingDockFile, location);
    EXPECT_EQ(fixture.store->presentation().iconState, MenuBarIconState::normal) << "a first start is no fault";

    // Keys another program holds are the first thing to fix.
    fixture.digits->currentHealth = OptionDigitHotKeyHealth::registrationFailed(OptionDigitHotKeyError::registerFailed(
        ActivationModifierPreference::option, 1, platform::HotKeyRefusal::heldElsewhere()));
    // A registration failure replaces the missing-file rows at index 1.
    fixture.controller->refresh();
    EXPECT_EQ(fixture.shown().at(1), "Digit Shortcuts: Registration Failed");
    fixture.digits->currentHealth = OptionDigitHotKeyHealth::ready();

    // The file is written and pins digit 1; other snapshots redraw nothing.
    AppMapping mail{QStringLiteral("Mail"), QStringLiteral("com.example.mail"),
        *FileUrl::parse(QStringLiteral("file:///Applications/Mail.app/")), ApplicationResolution::notFound(),
        MappingSource::dock(1)};
    mappings->publish(snapshotWith(NumberMappingEntry::mapped(mail)));
    EXPECT_EQ(fixture.shown(),
        withTail({"Keyboard HUD: Ready", "Digit Shortcuts: Ready", "Disable Keyboard HUD -> toggleHUD"}));
    const int published = fixture.publishCount;
    // The new snapshot differs from the last only in a name that no menu row shows, and the
    // publish count must stay the same.
    mail.displayName = QStringLiteral("Mail 2");
    mappings->publish(snapshotWith(NumberMappingEntry::mapped(mail)));
    EXPECT_EQ(fixture.publishCount, published);

    // A file without the array, or an unreadable one, is told where Alt+1 is pressed.
    mappings->publish(snapshotWith(NumberMappingEntry::unavailable(
        NumberMappingProblem::preferencesUnavailable(QStringLiteral("has no persistent-apps array")))));
    // An unreadable file, or one without the array, keeps the digit row at Ready instead of
    // showing the missing-file rows.
    EXPECT_EQ(fixture.shown().at(1), "Digit Shortcuts: Ready");

    mappings->publish(noDockFile);
    EXPECT_EQ(fixture.shown().at(1), missingLines.front());
    // Stopping removes the controller's observer from the mapping provider.
    fixture.controller->stop();
    EXPECT_TRUE(mappings->observers.empty());
}

TEST(MenuBarController, FailuresReachThePanelUntilStopped)
{
    MenuFixture fixture;
    fixture.controller->present(
        {QStringLiteral("mapping.persistence.corrupt"), QStringLiteral("t"), QStringLiteral("m")});
    // Before the stop, the failure's identifier is forwarded to the panel. After it, a second
    // failure is dropped.
    EXPECT_EQ(fixture.panel->presented, QStringList{QStringLiteral("mapping.persistence.corrupt")});

    fixture.controller->stop();
    fixture.controller->present({QStringLiteral("switch.configuration.x"), QStringLiteral("t"), QStringLiteral("m")});
    EXPECT_EQ(fixture.panel->presented, QStringList{QStringLiteral("mapping.persistence.corrupt")});
}

TEST(MenuBarController, StopDetachesEverythingAndResetsTheStore)
{
    MenuFixture fixture;
    fixture.feature->currentHealth = HUDHealth::needsPermission({false, false});
    fixture.attach();
    ASSERT_EQ(fixture.store->presentation().iconState, MenuBarIconState::attention);

    fixture.controller->stop();
    // Stopping publishes the initial presentation, clears the store's handler, and removes the
    // callbacks on the feature, the digits and the diagnostics.
    EXPECT_EQ(fixture.store->presentation(), MenuBarPresentation::initial());
    EXPECT_FALSE(fixture.store->commandHandler());
    EXPECT_FALSE(fixture.feature->onHealthChanged);
    EXPECT_FALSE(fixture.digits->onHealthChanged);
    EXPECT_FALSE(fixture.diagnostics->onChange);

    // Nothing acts any more: commands, refreshes, preference changes, attaching.
    const int before = fixture.publishCount;
    fixture.controller->perform(MenuBarCommand::quit());
    fixture.controller->perform(MenuBarCommand::toggleHUD());
    fixture.controller->refresh();
    fixture.preferences->setActivationModifier(ActivationModifierPreference::control);
    // Attaching after a stop must not reinstall callbacks either.
    fixture.controller->attach(fixture.feature, fixture.digits);
    EXPECT_EQ(fixture.terminateCount, 0);
    EXPECT_TRUE(fixture.feature->calls.empty());
    EXPECT_EQ(fixture.publishCount, before);
    EXPECT_FALSE(fixture.feature->onHealthChanged);
}

TEST(MenuBarController, AStopDuringTheEnableQuestionEnablesNothing)
{
    MenuFixture fixture;
    fixture.attach();
    // The explainer's hook stops the controller while the question is still open, and enable must
    // not follow.
    fixture.explainer->duringQuestion = [&fixture] { fixture.controller->stop(); };
    fixture.store->perform(MenuBarCommand::toggleHUD());
    EXPECT_TRUE(fixture.feature->calls.empty());
}

TEST(MenuBarController, ReleasingTheControllerStopsIt)
{
    MenuFixture fixture;
    fixture.feature->currentHealth = HUDHealth::ready();
    fixture.attach();
    // Releasing the fixture's reference is expected to have the same effects as stop.
    fixture.controller.reset();
    EXPECT_EQ(fixture.store->presentation(), MenuBarPresentation::initial());
    EXPECT_FALSE(fixture.feature->onHealthChanged);
    EXPECT_FALSE(fixture.diagnostics->onChange);
}

TEST(MenuBarExtraStore, PublishesToObserversAndDropsCommandsWithoutAHandler)
{
    MenuBarExtraStore store;
    EXPECT_EQ(store.presentation(), MenuBarPresentation::initial());
    std::vector<MenuBarIconState> seen;
    auto token = store.observePresentation([&seen](const MenuBarPresentation& p) { seen.push_back(p.iconState); });

    // With no handler set, the command is dropped without any effect.
    store.perform(MenuBarCommand::quit()); // no handler: nothing happens

    MenuBarPresentation attention;
    attention.iconState = MenuBarIconState::attention;
    store.publish(attention);
    std::vector<MenuBarCommand> handled;
    store.setCommandHandler([&handled](const MenuBarCommand& command) { handled.push_back(command); });
    store.perform(MenuBarCommand::showSettings());
    // reset publishes the initial presentation, which accounts for the second state seen, and
    // clears the handler, so the quit after it is dropped.
    store.reset();
    store.perform(MenuBarCommand::quit());

    EXPECT_EQ(seen, (std::vector<MenuBarIconState>{MenuBarIconState::attention, MenuBarIconState::normal}));
    EXPECT_EQ(handled, std::vector<MenuBarCommand>{MenuBarCommand::showSettings()});
    EXPECT_EQ(store.presentation(), MenuBarPresentation::initial());
}
