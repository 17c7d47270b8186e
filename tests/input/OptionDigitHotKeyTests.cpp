/*
 * Tests the digit hot key feature. A registrar registers the nine modifier+digit hot keys with a
 * hot key center through a backend, and a controller starts it, stops it and reports its health to
 * observers. HotKeyFixture connects a fake center, mappings, recorders, preferences, a frontmost
 * application and a hider to the registrar. It can also add a manual main queue, which holds
 * problem reports until the queue runs, and a visible-HUD router, which takes presses while the
 * HUD shows. Tests press digits through the fake center and check what was submitted, hidden,
 * animated and reported, and that registration is all nine keys or none.
 */
#include "input/OptionDigitHotKeyFeatureController.h"
#include "input/OptionDigitHotKeyRegistrar.h"

#include "foundation/ManualMainQueue.h"

#include "InputTestSupport.h"
#include "support/InputFakes.h"

#include <gtest/gtest.h>

#include <map>

using namespace vexlin;
using namespace vexlin::testing;
using platform::HotKeyCenter;
using platform::HotKeyRefusal;
using platform::KeyPosition;
using platform::Modifier;
using platform::ModifierSet;

namespace {

// The keyboard HUD's routing as the tap offers it to the digit hot keys.
class FakeVisibleHUD final : public VisibleHUDKeyRouting {
public:
    // Records a key only while visible and returns the visibility. A false result leaves the press
    // to the registrar's own handling.
    bool routeThroughVisibleHUD(const HUDKey& key) override
    {
        if (visible) {
            routed.push_back(key);
        }
        return visible;
    }
    bool visible = false;
    std::vector<HUDKey> routed;
};

struct HotKeyFixture {
    // With a queue, what a press reports follows the press's answer; with a
    // HUD, a press while it shows is the HUD's.
    explicit HotKeyFixture(
        std::shared_ptr<ManualMainQueue> queue = nullptr, std::shared_ptr<VisibleHUDKeyRouting> hud = nullptr)
    {
        // Queue and HUD default to null; only the tests about deferred reports and HUD routing
        // pass them in.
        registrar = OptionDigitHotKeyRegistrar::create(
            {std::make_shared<CarbonOptionDigitHotKeyBackend>(center), mappings, submitter, failureHandler, reporter,
                animation, preferences, frontmost, hider, std::move(queue), std::move(hud)});
        // The controller is what tests start and stop; it reads the same preferences store as the
        // registrar.
        controller = OptionDigitHotKeyFeatureController::create(registrar, preferences);
        // The token lives in the fixture, so every health change made during a test is appended to
        // healthChanges in order.
        healthObservation = controller->observeHealth(
            [this](const OptionDigitHotKeyHealth& health) { healthChanges.push_back(health); });
    }

    std::shared_ptr<FakeHotKeyCenter> center = std::make_shared<FakeHotKeyCenter>();
    std::shared_ptr<PublishingMappingProvider> mappings = std::make_shared<PublishingMappingProvider>();
    std::shared_ptr<RecordingSubmitter> submitter = std::make_shared<RecordingSubmitter>();
    std::shared_ptr<RecordingFailureHandler> failureHandler = std::make_shared<RecordingFailureHandler>();
    std::shared_ptr<RecordingConfigurationReporter> reporter = std::make_shared<RecordingConfigurationReporter>();
    std::shared_ptr<RecordingShortcutAnimation> animation = std::make_shared<RecordingShortcutAnimation>();
    std::shared_ptr<AppPreferencesStore> preferences = makePreferences();
    std::shared_ptr<SettableFrontmostApplication> frontmost = std::make_shared<SettableFrontmostApplication>();
    std::shared_ptr<RecordingHider> hider = std::make_shared<RecordingHider>();
    std::shared_ptr<OptionDigitHotKeyRegistrar> registrar;
    std::shared_ptr<OptionDigitHotKeyFeatureController> controller;
    ObservationTokenPtr healthObservation;
    std::vector<OptionDigitHotKeyHealth> healthChanges;
};

// An example bundle identifier, used both as Dock position 1's application and as the frontmost
// application.
const QString kNotes = QStringLiteral("com.example.Notes");

} // namespace

// For each modifier, starting registers exactly nine keys. They go from digit1 to digit9 in order,
// each with a mask holding only that modifier, and each request identifier pairs the shared
// signature with its digit.
TEST(OptionDigitHotKeys, RegistersTheNineDigitsOfTheModifier)
{
    // The array is indexed by digit minus one, matching the order in which registered() lists the
    // keys.
    const KeyPosition keyCodes[] = {KeyPosition::digit1, KeyPosition::digit2, KeyPosition::digit3, KeyPosition::digit4,
        KeyPosition::digit5, KeyPosition::digit6, KeyPosition::digit7, KeyPosition::digit8, KeyPosition::digit9};
    for (const auto& [name, modifier, mask] :
        {std::tuple("option", ActivationModifierPreference::option, ModifierSet(Modifier::option)),
            std::tuple("control", ActivationModifierPreference::control, ModifierSet(Modifier::control))}) {
        SCOPED_TRACE(name);
        HotKeyFixture fixture;
        // The preference is set before start, so the very first registration already uses this
        // modifier.
        fixture.preferences->setActivationModifier(modifier);
        fixture.controller->start();

        EXPECT_EQ(fixture.controller->health(), OptionDigitHotKeyHealth::ready());
        const auto registered = fixture.center->registered();
        ASSERT_EQ(registered.size(), 9u);
        const auto requests = optionDigitHotKeyRegistrationRequests(modifier);
        for (int digit = 1; digit <= 9; ++digit) {
            const auto& hotKey = registered[digit - 1];
            EXPECT_EQ(hotKey.keyCode, keyCodes[digit - 1]) << digit;
            EXPECT_EQ(hotKey.mask, mask);
            EXPECT_EQ(requests[digit - 1].digit.value(), digit);
            // The handler later recognises a press by this signature and digit pair.
            EXPECT_EQ(requests[digit - 1].identifier, (HotKeyIdentifier{0x56584C4E, requests[digit - 1].digit}));
        }
    }
}

// A refusal of any one digit undoes the keys already registered and installs no handler, and
// health changes exactly once, straight to the failure.
TEST(OptionDigitHotKeys, AFailureLeavesNothingRegistered)
{
    struct Case {
        const char* name;
        std::function<void(FakeHotKeyCenter&)> arrange;
        OptionDigitHotKeyError expected;
    };
    // Digit 6 fails after digits 1 to 5 succeeded, which tests the rollback; digit 1 fails before
    // anything was registered.
    const Case cases[] = {
        {"digit 6 held by another program",
            [](FakeHotKeyCenter& center) {
                center.refusedKeys.insert_or_assign(KeyPosition::digit6, HotKeyRefusal::heldElsewhere());
            },
            OptionDigitHotKeyError::registerFailed(
                ActivationModifierPreference::option, 6, HotKeyRefusal::heldElsewhere())},
        {"digit 1 refused, no session",
            [](FakeHotKeyCenter& center) {
                center.refusedKeys.insert_or_assign(KeyPosition::digit1, HotKeyRefusal::noSession());
            },
            OptionDigitHotKeyError::registerFailed(
                ActivationModifierPreference::option, 1, HotKeyRefusal::noSession())},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        HotKeyFixture fixture;
        row.arrange(*fixture.center);
        fixture.controller->start();

        EXPECT_EQ(fixture.controller->health(), OptionDigitHotKeyHealth::registrationFailed(row.expected));
        EXPECT_TRUE(fixture.center->hotKeys.empty());
        EXPECT_FALSE(fixture.registrar->hasHandler());
        // Only one health change appears, so no brief ready state was published before the
        // failure.
        EXPECT_EQ(fixture.healthChanges.size(), 1u);
    }
}

TEST(OptionDigitHotKeys, AHotKeyTakenAwayLaterFailsTheWholeRegistrationUntilARetry)
{
    HotKeyFixture fixture;
    fixture.controller->start();
    ASSERT_EQ(fixture.controller->health(), OptionDigitHotKeyHealth::ready());

    // The keymap changed and another program holds Alt+4 now.
    fixture.center->loseDigit(4);
    // A key lost after start is reported as the same registerFailed error a refusal at start would
    // give.
    const OptionDigitHotKeyHealth failed
        = OptionDigitHotKeyHealth::registrationFailed(OptionDigitHotKeyError::registerFailed(
            ActivationModifierPreference::option, 4, HotKeyRefusal::heldElsewhere()));
    EXPECT_EQ(fixture.controller->health(), failed) << "said as a refusal at start is";
    EXPECT_TRUE(fixture.center->hotKeys.empty()) << "all nine or none";
    EXPECT_FALSE(fixture.registrar->hasHandler());
    // With the handler gone, a press is no longer handled and reaches other programs.
    EXPECT_EQ(fixture.center->pressDigit(1), HotKeyCenter::EventStatus::notHandled);
    // The observer saw ready and then the failure, one change each.
    EXPECT_EQ(fixture.healthChanges, (std::vector{OptionDigitHotKeyHealth::ready(), failed}));

    // The status menu's retry registers them again.
    fixture.controller->start();
    EXPECT_EQ(fixture.controller->health(), OptionDigitHotKeyHealth::ready());
    EXPECT_EQ(fixture.center->hotKeys.size(), 9u);
    EXPECT_EQ(fixture.center->pressDigit(1), HotKeyCenter::EventStatus::handled);

    // A stopped feature hears of no loss.
    fixture.controller->stop();
    fixture.center->loseDigit(2);
    // After stop, losing a key leaves health at notStarted instead of reporting a failure.
    EXPECT_EQ(fixture.controller->health(), OptionDigitHotKeyHealth::notStarted());
}

TEST(OptionDigitHotKeys, FollowsTheActivationModifierAndOnlyIt)
{
    HotKeyFixture fixture;
    fixture.controller->start();
    fixture.controller->start(); // a second start re-registers, with one preference handler
    EXPECT_EQ(fixture.center->registered().size(), 9u);
    EXPECT_EQ(fixture.center->registrations, 2 * 9);
    // The second start registered all nine keys again, but health stayed ready, so the observer
    // was not called a second time.
    EXPECT_EQ(fixture.healthChanges, std::vector{OptionDigitHotKeyHealth::ready()});

    // A change to an unrelated preference does not trigger a new registration.
    fixture.preferences->setHudTheme(HUDThemePreference::dark);
    EXPECT_EQ(fixture.center->registrations, 2 * 9);

    fixture.preferences->setActivationModifier(ActivationModifierPreference::control);
    // Two starts followed by one modifier change give 27 registrations, so the second start did
    // not add a second preference handler.
    EXPECT_EQ(fixture.center->registrations, 3 * 9); // once, not once per handler
    const auto registered = fixture.center->registered();
    ASSERT_EQ(registered.size(), 9u);
    for (const auto& hotKey : registered) {
        EXPECT_EQ(hotKey.mask, ModifierSet(Modifier::control));
    }
    EXPECT_EQ(fixture.registrar->activeModifier(), ActivationModifierPreference::control);
    EXPECT_EQ(fixture.controller->health(), OptionDigitHotKeyHealth::ready());
}

TEST(OptionDigitHotKeys, StopUnregistersEverythingAndTellsTheMenuOnce)
{
    HotKeyFixture fixture;
    // A mapping exists for digit 1, so the unhandled press below shows that the keys are gone, not
    // that the Dock was empty.
    fixture.mappings->current = SnapshotBuilder().dock(1, kNotes);
    fixture.controller->start();
    fixture.controller->stop();

    EXPECT_EQ(fixture.controller->health(), OptionDigitHotKeyHealth::notStarted());
    EXPECT_EQ(
        fixture.healthChanges, (std::vector{OptionDigitHotKeyHealth::ready(), OptionDigitHotKeyHealth::notStarted()}));
    EXPECT_TRUE(fixture.center->hotKeys.empty());
    EXPECT_EQ(fixture.center->pressDigit(1), HotKeyCenter::EventStatus::notHandled);
    EXPECT_TRUE(fixture.submitter->submitted.empty());

    // The modifier no longer matters once stopped.
    fixture.preferences->setActivationModifier(ActivationModifierPreference::control);
    EXPECT_TRUE(fixture.center->hotKeys.empty());
}

TEST(OptionDigitHotKeys, OnlyOurSignatureAndDigitsAreHandled)
{
    // A digit outside 1 to 9 is never made, so no press carries one.
    for (const int outside : {0, 10, -1}) {
        // HotKeyDigit::of returns nothing for values outside 1 to 9, so an invalid digit cannot
        // reach the handler.
        EXPECT_FALSE(HotKeyDigit::of(outside)) << outside;
    }
    const HotKeyDigit three = *HotKeyDigit::of(3);
    CarbonOptionDigitHotKeyBackend backend(std::make_shared<FakeHotKeyCenter>());
    std::vector<int> digits;
    // Installs a handler straight on a backend with a fresh fake center, without a registrar or
    // controller. The callback only collects digits.
    const OptionDigitHotKeyRegistrationPtr installed
        = backend.installHotKeyHandler([&digits](HotKeyDigit digit) { digits.push_back(digit.value()); }, {});
    // The cast reaches handleEvent and throws std::bad_cast if the backend returns a different
    // registration type.
    auto& handler = dynamic_cast<CarbonOptionDigitEventHandlerRegistration&>(*installed);

    struct Case {
        const char* name;
        HotKeyIdentifier identifier;
        HotKeyCenter::EventStatus expected;
    };
    // Only presses with our signature reach the callback; another signature is left unhandled, so
    // other hot keys on the same center pass on.
    const Case cases[] = {
        {"our digit 3", HotKeyIdentifier{kOptionDigitHotKeySignature, three}, HotKeyCenter::EventStatus::handled},
        {"another signature", HotKeyIdentifier{0x41424344, three}, HotKeyCenter::EventStatus::notHandled},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(handler.handleEvent(row.identifier), row.expected);
    }
    // Only digit 3 reached the callback; the press with the other signature never did.
    EXPECT_EQ(digits, std::vector{3});

    // Once removed, the handler passes even our own presses on.
    installed->invalidate();
    EXPECT_EQ(handler.handleEvent(HotKeyIdentifier{kOptionDigitHotKeySignature, three}),
        HotKeyCenter::EventStatus::notHandled);
    EXPECT_EQ(digits, std::vector{3});
}

TEST(OptionDigitHotKeys, PressHandling)
{
    // Notes is fully resolved. The tool resolves to a path that lacks the app extension, which the
    // table treats as a failure that goes to the failure handler.
    const AppMapping notes = resolvedMapping(MappingSource::dock(1), kNotes);
    const AppMapping badURL = appMapping(MappingSource::dock(2), QStringLiteral("com.example.Tool"),
        ApplicationResolution::resolved(FileUrl::fromPath(QStringLiteral("/usr/bin/tool"), false)));
    // Digit 1 is Notes, 2 is the bad URL, 3 is an unreadable entry, 4 is left out so its position
    // is empty, and 5 is ambiguous.
    const KeyboardMappingSnapshot snapshot
        = SnapshotBuilder()
              .dock(1, kNotes)
              .dockEntry(2, NumberMappingEntry::mapped(badURL))
              .dockEntry(3,
                  NumberMappingEntry::unavailable(NumberMappingProblem::invalidDockEntry(QStringLiteral("Bad tile."))))
              .dockEntry(5,
                  NumberMappingEntry::mapped(
                      appMapping(MappingSource::dock(5), QStringLiteral("com.example.Twice"), ambiguousResolution())));

    struct Case {
        const char* name;
        int digit;
        bool hides;
        std::optional<QString> frontmost;
        std::vector<AppMapping> submitted;
        std::vector<AppMapping> hidden;
        std::vector<QString> reportIds;
        size_t handledFailures;
        // Times the frontmost application was asked for: only with the
        // preference on, since asking may wait for the X server while the
        // keyboard is frozen.
        int frontmostReads = 0;
    };
    // As traces: with the preference off, Notes is switched to and the frontmost application is
    // never read. With it on and Notes frontmost, Notes is hidden instead of submitted. A
    // lowercase identifier does not match, so Notes is switched to. Digits 3 and 4 are reported by
    // id, and digits 2 and 5 go to the failure handler.
    const Case cases[] = {
        {"mapped digit switches", 1, false, std::nullopt, {notes}, {}, {}, 0},
        {"hide preference off: frontmost switches", 1, false, kNotes, {notes}, {}, {}, 0},
        {"hide preference on, another application frontmost", 1, true, QStringLiteral("com.example.Mail"), {notes}, {},
            {}, 0, 1},
        {"hide preference on, same application frontmost", 1, true, kNotes, {}, {notes}, {}, 0, 1},
        {"identifier must match exactly", 1, true, QStringLiteral("com.example.notes"), {notes}, {}, {}, 0, 1},
        {"URL without the app extension", 2, true, kNotes, {}, {}, {}, 1},
        {"unreadable Dock entry", 3, false, std::nullopt, {}, {},
            {QStringLiteral("switch.configuration.dock.3.invalid-entry")}, 0},
        {"empty Dock position", 4, false, std::nullopt, {}, {},
            {QStringLiteral("switch.configuration.dock.4.empty-position")}, 0},
        {"ambiguous application", 5, false, std::nullopt, {}, {}, {}, 1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        HotKeyFixture fixture;
        fixture.mappings->current = snapshot;
        fixture.preferences->setShortcutHidesFrontmostApplication(row.hides);
        fixture.frontmost->bundleIdentifier = row.frontmost;
        fixture.controller->start();

        // Every press is handled, including ones that fail, so no digit ever reaches another
        // program.
        EXPECT_EQ(fixture.center->pressDigit(row.digit), HotKeyCenter::EventStatus::handled);
        // The snapshot is read once, for the press itself; starting reads none.
        EXPECT_EQ(fixture.mappings->snapshotCount, 1);
        EXPECT_EQ(fixture.submitter->submitted, row.submitted);
        EXPECT_EQ(fixture.hider->hidden, row.hidden);
        std::vector<QString> ids;
        for (const auto& failure : fixture.reporter->failures) {
            ids.push_back(failure.id);
        }
        EXPECT_EQ(ids, row.reportIds);
        EXPECT_EQ(fixture.failureHandler->handled.size(), row.handledFailures);
        EXPECT_EQ(fixture.frontmost->reads, row.frontmostReads);
        // The animation comes with the switch and only with it.
        ASSERT_EQ(fixture.animation->presented.size(), row.submitted.size());
        for (const auto& presentation : fixture.animation->presented) {
            EXPECT_EQ(presentation.modifier, ActivationModifierPreference::option);
            EXPECT_EQ(presentation.trigger, HUDKey::number(row.digit));
        }
    }
}

TEST(OptionDigitHotKeys, TheAnimationFollowsTheSwitchsRequest)
{
    HotKeyFixture fixture;
    fixture.mappings->current = SnapshotBuilder().dock(1, kNotes);
    // The submitter holds back what follows its request, so the test can look between the request
    // and its completion.
    fixture.submitter->holdAfterRequests = true;
    fixture.controller->start();
    fixture.center->pressDigit(1);
    ASSERT_EQ(fixture.submitter->submitted.size(), 1u);
    // The request has been submitted but the animation has not appeared yet; it waits for the held
    // work.
    EXPECT_TRUE(fixture.animation->presented.empty()) << "the animation came before the switch";
    fixture.submitter->runHeld();
    ASSERT_EQ(fixture.animation->presented.size(), 1u);
    EXPECT_EQ(fixture.animation->presented[0].trigger, HUDKey::number(1));
}

// The press is answered when the handler returns, and the keyboard waits
// for that answer: the panel that explains a problem is built afterwards.
TEST(OptionDigitHotKeys, AProblemIsReportedOnlyOnceThePressIsAnswered)
{
    const auto queue = std::make_shared<ManualMainQueue>();
    // The manual queue runs nothing until runUntilIdle, so the test can observe the state right
    // after each press is answered.
    HotKeyFixture fixture(queue);
    fixture.mappings->current = SnapshotBuilder().dockEntry(
        1, NumberMappingEntry::mapped(appMapping(MappingSource::dock(1), kNotes, ambiguousResolution())));
    fixture.controller->start();

    // Digit 4 is missing from the snapshot, so its position is empty, while digit 1 is ambiguous.
    // Both presses are answered at once, but their handling waits on the queue.
    EXPECT_EQ(fixture.center->pressDigit(4), HotKeyCenter::EventStatus::handled);
    EXPECT_EQ(fixture.center->pressDigit(1), HotKeyCenter::EventStatus::handled);
    EXPECT_TRUE(fixture.reporter->failures.empty()) << "a panel was built while the keyboard waited";
    EXPECT_TRUE(fixture.failureHandler->handled.empty());
    queue->runUntilIdle();
    ASSERT_EQ(fixture.reporter->failures.size(), 1u);
    // Only the empty position produced a report; the ambiguous mapping went to the failure
    // handler.
    EXPECT_EQ(fixture.reporter->failures[0].id, QStringLiteral("switch.configuration.dock.4.empty-position"));
    EXPECT_EQ(fixture.failureHandler->handled.size(), 1u);
}

// While the HUD shows, Alt+digit is the HUD's digit: it switches through the
// HUD (which closes it, and never hides), explains an empty position the
// HUD's way, and nothing is switched to, hidden or reported around it.
TEST(OptionDigitHotKeys, WhileTheHUDShowsADigitGoesThroughIt)
{
    const auto queue = std::make_shared<ManualMainQueue>();
    const auto hud = std::make_shared<FakeVisibleHUD>();
    HotKeyFixture fixture(queue, hud);
    fixture.mappings->current = SnapshotBuilder().dock(1, kNotes);
    fixture.preferences->setShortcutHidesFrontmostApplication(true);
    fixture.frontmost->bundleIdentifier = kNotes;
    fixture.controller->start();

    hud->visible = true;
    // Both presses go to the HUD, including digit 4, which has no mapping. Nothing else is
    // submitted, hidden or reported, even after the queue runs.
    EXPECT_EQ(fixture.center->pressDigit(1), HotKeyCenter::EventStatus::handled);
    EXPECT_EQ(fixture.center->pressDigit(4), HotKeyCenter::EventStatus::handled);
    queue->runUntilIdle();
    EXPECT_EQ(hud->routed, (std::vector<HUDKey>{HUDKey::number(1), HUDKey::number(4)}));
    EXPECT_TRUE(fixture.submitter->submitted.empty());
    EXPECT_TRUE(fixture.hider->hidden.empty());
    EXPECT_TRUE(fixture.reporter->failures.empty());

    hud->visible = false;
    fixture.center->pressDigit(1);
    EXPECT_EQ(fixture.hider->hidden.size(), 1u) << "with the HUD hidden, the hide rule applies again";
}

TEST(OptionDigitHotKeys, AnEmptyDockPositionIsExplained)
{
    // The failure id contains the digit and the kind of problem, and the message explains that
    // digits follow the Dock.
    const ConfigurationFailure failure
        = OptionDigitHotKeyRegistrar::dockPositionFailure(4, NumberMappingProblem::emptyDockPosition());
    EXPECT_EQ(failure.id, QStringLiteral("switch.configuration.dock.4.empty-position"));
    EXPECT_EQ(failure.title, QStringLiteral("Digit Shortcuts Follow the Dock"));
    EXPECT_EQ(failure.message,
        QStringLiteral("Dock position 4 does not contain a pinned application. Digit shortcuts follow the order of "
                       "the persistent-apps array in the Dock file (com.apple.dock.plist, in the folder of Vexlin's "
                       "settings) and cannot be edited in Vexlin."));

    const ConfigurationFailure unreadable = OptionDigitHotKeyRegistrar::dockPositionFailure(
        7, NumberMappingProblem::preferencesUnavailable(QStringLiteral("The Dock could not be read.")));
    EXPECT_EQ(unreadable.id, QStringLiteral("switch.configuration.dock.7.preferences-unavailable"));
    // For an unreadable Dock, the message starts with the problem's own text and then adds the
    // standard explanation.
    EXPECT_TRUE(unreadable.message.startsWith(QStringLiteral("The Dock could not be read. Digit shortcuts")));

    // No Dock file yet is about the file, whichever digit was pressed: one
    // panel that says so, not one per digit about a read-only Dock.
    const NumberMappingProblem missing = NumberMappingProblem::dockFileMissing(
        QStringLiteral("There is no Dock file yet."), QStringLiteral("/home/me/com.apple.dock.plist"));
    // Digits 1 and 9 give the same id, title and message, so repeated presses point to one problem
    // about the file.
    for (const int digit : {1, 9}) {
        const ConfigurationFailure noFile = OptionDigitHotKeyRegistrar::dockPositionFailure(digit, missing);
        EXPECT_EQ(noFile.id, QStringLiteral("switch.configuration.dock.file-missing"));
        EXPECT_EQ(noFile.title, QStringLiteral("No Dock File Yet"));
        EXPECT_EQ(noFile.message, QStringLiteral("There is no Dock file yet."));
    }
}

TEST(OptionDigitHotKeys, APressAfterTheRegistrarIsGoneDoesNothing)
{
    HotKeyFixture fixture;
    fixture.mappings->current = SnapshotBuilder().dock(1, kNotes);
    fixture.controller->start();
    fixture.controller.reset();
    fixture.registrar.reset(); // releasing the registrar unregisters everything
    // Once the registrar is released, the fake center has no hot keys left, and nothing was
    // submitted.
    EXPECT_TRUE(fixture.center->hotKeys.empty());
    EXPECT_TRUE(fixture.submitter->submitted.empty());
}
