/*
 * Drives GlobalKeyboardEventTap end to end through fakes. TapFixture wires a recording HUD, a
 * mapping provider that publishes snapshots, preferences, metrics, the frontmost application, a
 * fake event source and key state, and a switchable layout into the tap. The tests then deliver
 * keyboard events and read back the dispositions, HUD logs, gesture callbacks and the set of keys
 * the source is told to intercept. Table rows cover which key-downs are consumed or forwarded with
 * the HUD hidden or visible. Other tests cover the modifier gestures and what cancels them,
 * deferred window actions, disable notifications, start and stop, and interception following the
 * mappings, the modifier and the layout. Time moves only when a test advances the manual queue.
 */
#include "input/GlobalKeyboardEventTap.h"

#include "foundation/ManualMainQueue.h"
#include "platform/KeyboardLayout.h"

#include "InputTestSupport.h"
#include "support/InputFakes.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace vexlin;
using namespace vexlin::testing;
using platform::KeyboardEvent;
using platform::KeyboardEventDisposition;
using platform::KeyPosition;
using platform::Modifier;
using platform::ModifierSet;

namespace {

// These are the two answers a delivered event can get: pass it on to other programs, or swallow
// it.
constexpr auto kForward = KeyboardEventDisposition::forward;
constexpr auto kConsume = KeyboardEventDisposition::consume;

// These are physical key positions; the layout decides which character each one types, and the
// fixture's empty layout gives the US characters.
constexpr KeyPosition kKeyS = KeyPosition::s;
constexpr KeyPosition kKeyA = KeyPosition::a;
constexpr KeyPosition kKeyQ = KeyPosition::q;
constexpr KeyPosition kKeyM = KeyPosition::m;
constexpr KeyPosition kKey1 = KeyPosition::digit1;
constexpr KeyPosition kComma = KeyPosition::comma;
constexpr KeyPosition kEscape = KeyPosition::escape;
constexpr KeyPosition kLeftOption = KeyPosition::leftOption;
constexpr KeyPosition kLeftControl = KeyPosition::leftControl;

// These are the bundle identifiers that the default snapshot maps S and M to; the hide test and
// later snapshots reuse them.
const QString kShell = QStringLiteral("com.example.Shell");
const QString kMail = QStringLiteral("com.example.Mail");

// Each test, and each table row, builds a fresh fixture so no key, HUD or gesture state leaks
// between cases. The constructor installs the default snapshot before build creates the tap.
struct TapFixture {
    TapFixture()
    {
        // The default mappings are dock slot 1 and letters S and M, all resolved, plus letter A
        // with an ambiguous resolution. The routing table expects A to be typed while the HUD is
        // hidden and to open the editor while it is visible.
        mappings->current = SnapshotBuilder()
                                .dock(1, QStringLiteral("com.example.Notes"))
                                .letter(u'S', kShell)
                                .letter(u'A', QStringLiteral("com.example.Twice"), ambiguousResolution())
                                .letter(u'M', kMail);
        build();
    }

    // build can be called again after a member such as hud or actionQueue changes; it replaces the
    // tap with one built from the current parts and reattaches the callbacks.
    void build()
    {
        // The clock lambda holds its own shared_ptr to the queue, so the queue lives as long as
        // the tap keeps the lambda.
        auto queueRef = queue;
        tap = GlobalKeyboardEventTap::create(hud, mappings, preferences, metrics, frontmost,
            {std::make_shared<SystemKeyboardEventTapBackend>(events),
                std::make_shared<KeyboardEventTranslator>(
                    std::make_shared<CurrentInputSourceCharacterTranslator>(layout), makeUSANSILetterTable()),
                keys, std::make_shared<TaskDelayedCallbackScheduler>(queue), [queueRef] { return queueRef->now(); },
                layout, actionQueue});
        // The callbacks capture this and append to the fixture's fields, so a test reads failures
        // and gestureLog directly.
        tap->onFailure = [this](GlobalKeyboardEventTapFailure failure) { failures.push_back(failure); };
        tap->onSelectedModifierDoubleTap = [this](ActivationModifierPreference) { gestureLog.push_back("double-tap"); };
        tap->onSelectedModifierLongPress = [this](ActivationModifierPreference) { gestureLog.push_back("long press"); };
    }

    // Returns whatever disposition the fake source reports for the event; autorepeat marks a
    // repeat of a key that is already held.
    KeyboardEventDisposition keyDown(KeyPosition keyCode, ModifierSet flags = {}, bool autorepeat = false)
    {
        return events->deliver({KeyboardEvent::Kind::keyDown, keyCode, autorepeat, flags});
    }
    // A key-down the tap only sees: it went on already.
    KeyboardEventDisposition seenKeyDown(KeyPosition keyCode, ModifierSet flags = {})
    {
        // observedOnly marks an event that was already passed on. The tap may react to it, but the
        // routing table always expects such an event to be forwarded.
        KeyboardEvent event{KeyboardEvent::Kind::keyDown, keyCode, false, flags};
        event.observedOnly = true;
        return events->deliver(event);
    }
    KeyboardEventDisposition keyUp(KeyPosition keyCode)
    {
        return events->deliver({KeyboardEvent::Kind::keyUp, keyCode, false, {}});
    }
    // The event itself carries empty flags, so the key state is what tells a press from a release.
    // It is updated before delivery so the tap sees the modifier as down while it handles the
    // change.
    KeyboardEventDisposition modifierDown(KeyPosition keyCode)
    {
        keys->down.insert(keyCode);
        return events->deliver({KeyboardEvent::Kind::modifierChanged, keyCode, false, {}});
    }
    KeyboardEventDisposition modifierUp(KeyPosition keyCode)
    {
        // This mirrors modifierDown: the modifier is erased before delivery so the tap reads it as
        // released.
        keys->down.erase(keyCode);
        return events->deliver({KeyboardEvent::Kind::modifierChanged, keyCode, false, {}});
    }
    // A modifier change while a key that is no modifier is held (and repeats).
    KeyboardEventDisposition modifierChangedOverAHeldKey(KeyPosition keyCode, bool down)
    {
        if (down) {
            keys->down.insert(keyCode);
        } else {
            keys->down.erase(keyCode);
        }
        // otherKeysHeld tells the tap that a non-modifier key is down.
        // AKeyHeldDownThroughTheModifierEndsTheGesture shows that this cancels both the double-tap
        // and the long press.
        KeyboardEvent event{KeyboardEvent::Kind::modifierChanged, keyCode, false, {}};
        event.otherKeysHeld = true;
        return events->deliver(event);
    }

    // This one queue supplies both the tap's clock and its delayed callbacks, so a long press can
    // fire only when a test calls advance.
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<RecordingHUD> hud = std::make_shared<RecordingHUD>();
    std::shared_ptr<PublishingMappingProvider> mappings = std::make_shared<PublishingMappingProvider>();
    std::shared_ptr<AppPreferencesStore> preferences = makePreferences();
    std::shared_ptr<CountingPresentationMetrics> metrics = std::make_shared<CountingPresentationMetrics>();
    std::shared_ptr<SettableFrontmostApplication> frontmost = std::make_shared<SettableFrontmostApplication>();
    std::shared_ptr<FakeKeyboardEventSource> events = std::make_shared<FakeKeyboardEventSource>();
    std::shared_ptr<FakeKeyState> keys = std::make_shared<FakeKeyState>();
    // Empty: the US positions.
    std::shared_ptr<SwitchableKeyboardLayout> layout = std::make_shared<SwitchableKeyboardLayout>();
    // Where the HUD's window-opening actions wait for the key's answer; none
    // performs them at once.
    std::shared_ptr<ManualMainQueue> actionQueue;
    std::shared_ptr<GlobalKeyboardEventTap> tap;
    // Holds the failure codes the tap reported through onFailure, in order.
    std::vector<GlobalKeyboardEventTapFailure> failures;
    // Holds the gesture callbacks, by name, in the order the tap fired them.
    std::vector<std::string> gestureLog;
};

// One event of a table row and the disposition it must get.
struct Event {
    // seen: a key-down that went on before the tap saw it (another program
    // holds it, or it was not intercepted).
    enum class Kind { down, seen, repeat, up, showHUD, hideHUD, restart, releaseOption };
    // The kinds down, seen, repeat and up deliver a key event and check its disposition. The other
    // kinds act on the HUD, the tap or the modifier and check nothing.
    Kind kind;
    // These defaults let the non-key kinds be written with only their kind.
    KeyPosition keyCode = KeyPosition::a;
    ModifierSet flags = {};
    KeyboardEventDisposition expected = kForward;
};

Event down(KeyPosition keyCode, ModifierSet flags, KeyboardEventDisposition expected)
{
    return {Event::Kind::down, keyCode, flags, expected};
}
Event seen(KeyPosition keyCode, ModifierSet flags)
{
    // A seen key-down is always expected to be forwarded, whatever its key or flags.
    return {Event::Kind::seen, keyCode, flags, kForward};
}
Event repeat(KeyPosition keyCode, ModifierSet flags, KeyboardEventDisposition expected)
{
    return {Event::Kind::repeat, keyCode, flags, expected};
}
Event up(KeyPosition keyCode, KeyboardEventDisposition expected)
{
    // Key-ups carry no modifier flags, just as the fixture's keyUp delivers them.
    return {Event::Kind::up, keyCode, {}, expected};
}
Event showHUD()
{
    return {Event::Kind::showHUD};
}
Event hideHUD()
{
    return {Event::Kind::hideHUD};
}
Event restart()
{
    return {Event::Kind::restart};
}
Event releaseOption()
{
    return {Event::Kind::releaseOption};
}

} // namespace

// Each row starts a fresh tap with the chosen activation modifier, plays its events in order while
// checking each disposition, and compares the whole HUD log at the end. For example, with Option
// as the modifier, Option+S is consumed and executes the S mapping. Its key-up is consumed too, as
// is every repeat of a consumed key.
TEST(GlobalKeyboardEventTap, KeyRouting)
{
    const ModifierSet option = Modifier::option;
    struct Case {
        const char* name;
        ActivationModifierPreference modifier;
        bool optionHeldAtStart;
        std::vector<Event> events;
        std::vector<std::string> hudLog;
    };
    const auto optionModifier = ActivationModifierPreference::option;
    // With the HUD hidden, the rows require the exact activation modifier plus a usable mapped
    // letter, with caps lock ignored and any extra shift or control making the key pass. With the
    // HUD visible, digits, mapped letters and Escape are consumed even with shift, an ambiguous
    // letter opens the editor, and only Ctrl+comma opens settings. A key's first disposition holds
    // for its repeats and its key-up, even when the HUD appears or closes meanwhile; only a
    // restart forgets it.
    const Case cases[] = {
        {"hidden: option-letter switches, key-up swallowed too", optionModifier, false,
            {down(kKeyS, option, kConsume), up(kKeyS, kConsume)},
            {"perform execute(letter:S|com.example.Shell, letter S)"}},
        {"hidden: plain typing passes", optionModifier, false, {down(kKeyS, {}, kForward), up(kKeyS, kForward)}, {}},
        {"hidden: caps lock does not count", optionModifier, false,
            {down(kKeyS, option | Modifier::capsLock, kConsume)},
            {"perform execute(letter:S|com.example.Shell, letter S)"}},
        {"hidden: option-shift-letter passes", optionModifier, false, {down(kKeyS, option | Modifier::shift, kForward)},
            {}},
        {"hidden: control-option-letter passes", optionModifier, false,
            {down(kKeyS, option | Modifier::control, kForward)}, {}},
        {"hidden: control-letter passes with option as modifier", optionModifier, false,
            {down(kKeyS, Modifier::control, kForward)}, {}},
        {"hidden: control-letter switches with control as modifier", ActivationModifierPreference::control, false,
            {down(kKeyS, Modifier::control, kConsume)}, {"perform execute(letter:S|com.example.Shell, letter S)"}},
        {"hidden: ambiguous and unmapped letters are typed", optionModifier, false,
            {down(kKeyA, option, kForward), down(kKeyQ, option, kForward)}, {}},
        {"hidden: option-digit belongs to the hot keys", optionModifier, false, {down(kKey1, option, kForward)}, {}},
        {"hidden: escape passes", optionModifier, false, {down(kEscape, {}, kForward)}, {}},
        {"option held at start: passes until released once", optionModifier, true,
            {down(kKeyS, option, kForward), up(kKeyS, kForward), releaseOption(), down(kKeyS, option, kConsume)},
            {"perform execute(letter:S|com.example.Shell, letter S)"}},
        {"visible: digit, mapped letter and escape are swallowed", optionModifier, false,
            {showHUD(), down(kKey1, {}, kConsume), up(kKey1, kConsume), down(kKeyS, Modifier::shift, kConsume),
                down(kKeyQ, {}, kForward), down(kEscape, {}, kConsume)},
            {"show", "perform execute(dock:1|com.example.Notes, number 1)",
                "perform execute(letter:S|com.example.Shell, letter S)", "perform dismiss"}},
        {"visible: ambiguous letter opens the editor", optionModifier, false, {showHUD(), down(kKeyA, {}, kConsume)},
            {"show", "perform openLetterEditor(A, ambiguous)"}},
        {"visible: ctrl-comma opens settings, its repeats too", optionModifier, false,
            {showHUD(), down(kComma, Modifier::control, kConsume), repeat(kComma, Modifier::control, kConsume),
                up(kComma, kConsume)},
            {"show", "perform openSettings"}},
        {"visible: ctrl-comma with caps lock", optionModifier, false,
            {showHUD(), down(kComma, Modifier::control | Modifier::capsLock, kConsume)},
            {"show", "perform openSettings"}},
        {"visible: ctrl-comma with ctrl as the modifier", ActivationModifierPreference::control, false,
            {showHUD(), down(kComma, Modifier::control, kConsume)}, {"show", "perform openSettings"}},
        {"visible: ctrl-shift-comma and super-comma pass", optionModifier, false,
            {showHUD(), down(kComma, Modifier::control | Modifier::shift, kForward),
                down(kComma, Modifier::command, kForward)},
            {"show"}},
        {"hidden: ctrl-comma passes", optionModifier, false, {down(kComma, Modifier::control, kForward)}, {}},
        {"a key seen only is nobody's shortcut, the HUD hidden or visible", optionModifier, false,
            {seen(kKeyS, option), showHUD(), seen(kKey1, {}), seen(kEscape, {}), seen(kComma, Modifier::control)},
            {"show"}},
        {"a swallowed key repeats swallowed", optionModifier, false,
            {down(kKeyS, option, kConsume), repeat(kKeyS, option, kConsume), up(kKeyS, kConsume)},
            {"perform execute(letter:S|com.example.Shell, letter S)"}},
        {"a passed key repeats passed even when the HUD appears meanwhile", optionModifier, false,
            {down(kKey1, {}, kForward), showHUD(), repeat(kKey1, {}, kForward), up(kKey1, kForward)}, {"show"}},
        {"the key-up after a restart passes", optionModifier, false,
            {down(kKeyS, option, kConsume), restart(), up(kKeyS, kForward)},
            {"perform execute(letter:S|com.example.Shell, letter S)"}},
        {"the HUD closing keeps a swallowed key's key-up", optionModifier, false,
            {showHUD(), down(kKey1, {}, kConsume), hideHUD(), up(kKey1, kConsume)},
            {"show", "perform execute(dock:1|com.example.Notes, number 1)", "dismiss"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TapFixture fixture;
        fixture.preferences->setActivationModifier(row.modifier);
        // Putting left Option into the key state before start makes the tap find the modifier
        // already held. The row then expects modifier shortcuts to pass until one release of
        // Option is delivered.
        if (row.optionHeldAtStart) {
            fixture.keys->down.insert(kLeftOption);
        }
        fixture.tap->start();
        for (size_t index = 0; index < row.events.size(); ++index) {
            const Event& event = row.events[index];
            // Tracing the index makes a failing expectation name its position within the row.
            SCOPED_TRACE(index);
            switch (event.kind) {
            case Event::Kind::down:
                EXPECT_EQ(fixture.keyDown(event.keyCode, event.flags), event.expected);
                break;
            case Event::Kind::seen:
                EXPECT_EQ(fixture.seenKeyDown(event.keyCode, event.flags), event.expected);
                break;
            case Event::Kind::repeat:
                EXPECT_EQ(fixture.keyDown(event.keyCode, event.flags, true), event.expected);
                break;
            case Event::Kind::up:
                EXPECT_EQ(fixture.keyUp(event.keyCode), event.expected);
                break;
            case Event::Kind::showHUD:
                fixture.hud->show();
                break;
            case Event::Kind::hideHUD:
                fixture.hud->dismiss();
                break;
            // Stopping and starting again clears the record of consumed keys, so the row expects
            // the following key-up to be forwarded.
            case Event::Kind::restart:
                fixture.tap->stop();
                fixture.tap->start();
                break;
            case Event::Kind::releaseOption:
                fixture.modifierUp(kLeftOption);
                break;
            }
        }
        // The log is compared whole, so this also checks that nothing extra was shown or
        // performed.
        EXPECT_EQ(fixture.hud->log, row.hudLog);
    }
}

TEST(GlobalKeyboardEventTap, HideRuleWithTheHUDHidden)
{
    TapFixture fixture;
    // With the hide preference on and Mail frontmost, Option+M hides Mail instead of switching to
    // it.
    fixture.preferences->setShortcutHidesFrontmostApplication(true);
    fixture.frontmost->bundleIdentifier = kMail;
    fixture.tap->start();

    EXPECT_EQ(fixture.keyDown(kKeyM, Modifier::option), kConsume);
    EXPECT_EQ(fixture.hud->log, std::vector<std::string>{"perform hideApplication(letter:M|com.example.Mail)"});
    // Plain typing never asks who is in front.
    const int reads = fixture.frontmost->reads;
    fixture.keyDown(kKeyM);
    EXPECT_EQ(fixture.frontmost->reads, reads);
}

TEST(GlobalKeyboardEventTap, ChangesTakeEffectAtTheNextKeyWithoutARestart)
{
    // Preference and mapping changes made after start apply to the very next event, and
    // tapsStarted staying at 1 shows the backend was never restarted for them.
    TapFixture fixture;
    fixture.tap->start();
    fixture.preferences->setActivationModifier(ActivationModifierPreference::control);
    EXPECT_EQ(fixture.keyDown(kKeyS, Modifier::option), kForward);
    EXPECT_EQ(fixture.keyDown(kKeyS, Modifier::control), kConsume);

    // The new snapshot maps only Q, so Control+Q is consumed and Control+M, which was mapped
    // before, now passes.
    fixture.mappings->publish(SnapshotBuilder().letter(u'Q', kMail));
    EXPECT_EQ(fixture.keyDown(kKeyQ, Modifier::control), kConsume);
    EXPECT_EQ(fixture.keyDown(kKeyM, Modifier::control), kForward);
    EXPECT_EQ(fixture.events->tapsStarted, 1);

    // Control taps now open the HUD; Option taps do nothing.
    fixture.modifierDown(kLeftOption);
    fixture.modifierUp(kLeftOption);
    fixture.modifierDown(kLeftOption);
    fixture.modifierUp(kLeftOption);
    EXPECT_FALSE(fixture.hud->visible);
    // There is no final release: the HUD shows on the second press's key-down, without waiting for
    // that press to be let go.
    fixture.modifierDown(kLeftControl);
    fixture.modifierUp(kLeftControl);
    fixture.modifierDown(kLeftControl);
    EXPECT_TRUE(fixture.hud->visible);
}

TEST(GlobalKeyboardEventTap, GesturesDriveTheHUDAndTheMeasurement)
{
    TapFixture fixture;
    fixture.tap->start();
    // This is two full presses of left Option; the second release arrives after the second press
    // has already shown or closed the HUD.
    const auto doubleTap = [&] {
        fixture.modifierDown(kLeftOption);
        fixture.modifierUp(kLeftOption);
        fixture.modifierDown(kLeftOption);
        fixture.modifierUp(kLeftOption);
    };

    doubleTap(); // hidden: measured and shown
    EXPECT_EQ(fixture.hud->log, std::vector<std::string>{"show"});
    // recognitions counts only gestures that open the HUD, so the double-tap that closes it leaves
    // the count at 1.
    EXPECT_EQ(fixture.metrics->recognitions, 1);
    doubleTap(); // visible: dismissed, no measurement
    EXPECT_EQ(fixture.hud->log, (std::vector<std::string>{"show", "dismiss"}));
    EXPECT_EQ(fixture.metrics->recognitions, 1);

    fixture.modifierDown(kLeftOption);
    // Holding Option alone for 400 ms makes a long press: the HUD shows and a second recognition
    // is counted.
    fixture.queue->advance(Milliseconds(400));
    EXPECT_EQ(fixture.hud->log.back(), "show");
    EXPECT_EQ(fixture.metrics->recognitions, 2);
    // An unmapped letter while holding keeps the HUD; the release closes it.
    EXPECT_EQ(fixture.keyDown(kKeyQ, Modifier::option), kForward);
    EXPECT_TRUE(fixture.hud->visible);
    fixture.modifierUp(kLeftOption);
    EXPECT_EQ(fixture.hud->log.back(), "dismiss");
    // The callbacks fire for the closing double-tap too, so the log holds both double-taps and
    // then the long press.
    EXPECT_EQ(fixture.gestureLog, (std::vector<std::string>{"double-tap", "double-tap", "long press"}));
}

// Alt tapped, then pressed again and held over a key that is no HUD key
// (Alt+F for a menu, Alt+Tab): the second press is part of that shortcut,
// not a tap. The HUD it opened goes, and the keys typed next are typed, not
// taken by it. A HUD key with it is the HUD's; once the second press is let
// go, the HUD stays whatever is typed.
TEST(GlobalKeyboardEventTap, ASecondPressThatGoesOnAsAnotherShortcutClosesTheHUDItOpened)
{
    // Each row begins with Option tapped and then held, with the HUD shown by that second press.
    TapFixture fixture;
    fixture.tap->start();
    const auto tapThenHold = [&] {
        fixture.modifierDown(kLeftOption);
        fixture.modifierUp(kLeftOption);
        fixture.modifierDown(kLeftOption);
        ASSERT_TRUE(fixture.hud->visible);
    };
    struct Case {
        const char* name;
        std::function<void()> withTheSecondPress;
        bool stays;
    };
    // A key passed on, whether held by another program or an unmapped letter, closes the HUD. A
    // digit handed to the HUD or a consumed mapped letter keeps it open.
    const Case cases[] = {
        {"a key another program holds", [&] { fixture.seenKeyDown(KeyPosition::other, Modifier::option); }, false},
        {"an unmapped letter", [&] { fixture.seenKeyDown(kKeyQ, Modifier::option); }, false},
        {"a digit the hot keys hand to the HUD", [&] { fixture.seenKeyDown(kKey1, Modifier::option); }, true},
        {"a mapped letter", [&] { EXPECT_EQ(fixture.keyDown(kKeyS, Modifier::option), kConsume); }, true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        tapThenHold();
        testCase.withTheSecondPress();
        EXPECT_EQ(fixture.hud->visible, testCase.stays);
        // This cleanup between rows releases Option, sends a stray S key-up, and dismisses any HUD
        // left open. Advancing one second keeps this row's timing from pairing with the next row's
        // presses.
        fixture.modifierUp(kLeftOption);
        fixture.keyUp(kKeyS);
        if (fixture.hud->visible) {
            fixture.hud->dismiss();
        }
        fixture.queue->advance(Milliseconds(1000));
    }

    // Let go, the HUD stays: what is typed next passes it by.
    fixture.hud->log.clear();
    tapThenHold();
    fixture.modifierUp(kLeftOption);
    fixture.seenKeyDown(kKeyQ);
    fixture.seenKeyDown(KeyPosition::other, Modifier::option);
    EXPECT_TRUE(fixture.hud->visible);
    EXPECT_EQ(fixture.hud->log, std::vector<std::string>{"show"});
}

TEST(GlobalKeyboardEventTap, AnyOtherKeyEndsAGestureEvenOneTheTapOnlySees)
{
    // Alt+Left twice (back, back), Alt held over End or a volume key: keys
    // outside the main block, which the tap never swallows.
    TapFixture fixture;
    fixture.tap->start();
    // Each press has a seen key in between, so neither release counts as a tap and the two presses
    // do not make a double-tap.
    fixture.modifierDown(kLeftOption);
    fixture.seenKeyDown(KeyPosition::other, Modifier::option);
    fixture.modifierUp(kLeftOption);
    fixture.modifierDown(kLeftOption);
    fixture.seenKeyDown(KeyPosition::other, Modifier::option);
    fixture.modifierUp(kLeftOption);
    EXPECT_FALSE(fixture.hud->visible) << "no double-tap";

    fixture.modifierDown(kLeftOption);
    fixture.seenKeyDown(KeyPosition::other, Modifier::option);
    // A full second of holding still shows nothing, because the seen key already ended this press
    // as a gesture.
    fixture.queue->advance(Milliseconds(1000));
    EXPECT_FALSE(fixture.hud->visible) << "no long press";
    fixture.modifierUp(kLeftOption);
    EXPECT_TRUE(fixture.hud->log.empty());
    EXPECT_TRUE(fixture.gestureLog.empty());
}

TEST(GlobalKeyboardEventTap, AKeyHeldDownThroughTheModifierEndsTheGesture)
{
    // Left or BackSpace held while Alt is tapped twice or held: the held key
    // repeats, and every key-down ends a gesture, even though the server
    // tells no repeat.
    TapFixture fixture;
    fixture.tap->start();
    // The held key is signalled only by otherKeysHeld on each modifier change; no key-down of it
    // is delivered to the tap.
    fixture.modifierChangedOverAHeldKey(kLeftOption, true);
    fixture.modifierChangedOverAHeldKey(kLeftOption, false);
    fixture.modifierChangedOverAHeldKey(kLeftOption, true);
    EXPECT_FALSE(fixture.hud->visible) << "a double-tap";
    fixture.queue->advance(Milliseconds(1000));
    EXPECT_FALSE(fixture.hud->visible) << "a long press";
    fixture.modifierChangedOverAHeldKey(kLeftOption, false);
    EXPECT_TRUE(fixture.gestureLog.empty());

    // Let go of the key, both gestures work again.
    fixture.modifierDown(kLeftOption);
    fixture.queue->advance(Milliseconds(400));
    EXPECT_TRUE(fixture.hud->visible);
    fixture.modifierUp(kLeftOption);
    EXPECT_FALSE(fixture.hud->visible);
}

// The digit hot keys hold Alt+digit, so the tap never sees it: they hand it
// to the visible HUD, which routes it like its own digit.
TEST(GlobalKeyboardEventTap, ADigitFromTheHotKeysGoesThroughTheVisibleHUD)
{
    // While hidden, routeThroughVisibleHUD returns false and performs nothing. Once the HUD is
    // shown it returns true: digit 1 executes the dock slot 1 mapping, and digit 4, which has no
    // mapping, becomes OpenNumericInfo.
    TapFixture fixture;
    fixture.tap->start();
    EXPECT_FALSE(fixture.tap->routeThroughVisibleHUD(HUDKey::number(1)));
    EXPECT_TRUE(fixture.hud->performed.empty());

    fixture.hud->show();
    EXPECT_TRUE(fixture.tap->routeThroughVisibleHUD(HUDKey::number(1)));
    EXPECT_TRUE(fixture.tap->routeThroughVisibleHUD(HUDKey::number(4)));
    ASSERT_EQ(fixture.hud->performed.size(), 2u);
    EXPECT_TRUE(fixture.hud->performed[0].is<HUDKeyboardAction::Execute>());
    EXPECT_TRUE(fixture.hud->performed[1].is<HUDKeyboardAction::OpenNumericInfo>());
}

// A key the HUD turns into a window (the mapping editor, Settings) is
// answered first: the HUD goes at once, the window once the key is answered.
TEST(GlobalKeyboardEventTap, AWindowAKeyOpensFollowsTheKeysAnswer)
{
    // Assigning actionQueue and rebuilding replaces the tap the constructor made with one that
    // defers window actions to this queue.
    TapFixture fixture;
    fixture.actionQueue = std::make_shared<ManualMainQueue>();
    fixture.build();
    fixture.tap->start();
    // A, which is ambiguous, opens the editor; Ctrl+comma opens settings; S switches. Only the
    // first two must have hidden the HUD before their window.
    for (const KeyPosition key : {kKeyA, kComma, kKeyS}) {
        fixture.hud->show();
        fixture.hud->log.clear();
        EXPECT_EQ(fixture.keyDown(key, key == kComma ? ModifierSet(Modifier::control) : ModifierSet()), kConsume);
        if (key != kKeyS) {
            EXPECT_FALSE(fixture.hud->visible) << "the HUD waited for the window";
        }
        fixture.keyUp(key);
        // Running the action queue performs any window action that the key-down queued.
        fixture.actionQueue->runUntilIdle();
    }
    std::vector<std::string> kinds;
    for (const HUDKeyboardAction& action : fixture.hud->performed) {
        kinds.push_back(action.is<HUDKeyboardAction::OpenLetterEditor>() ? "editor"
                : action.is<HUDKeyboardAction::OpenSettings>()           ? "settings"
                : action.is<HUDKeyboardAction::Execute>()                ? "switch"
                                                                         : "other");
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"editor", "settings", "switch"}));

    // Until the answer, the window waits.
    fixture.hud->show();
    fixture.keyDown(kKeyA);
    // Right after the key-down the count is unchanged, so the editor is not opened while the key
    // is being handled; only running the queue performs it.
    EXPECT_EQ(fixture.hud->performed.size(), 3u);
    fixture.actionQueue->runUntilIdle();
    EXPECT_EQ(fixture.hud->performed.size(), 4u);
}

TEST(GlobalKeyboardEventTap, GesturesShowNothingWhileAnotherProgramHoldsTheKeyboard)
{
    TapFixture fixture;
    fixture.tap->start();
    const auto doubleTap = [&] {
        fixture.modifierDown(kLeftOption);
        fixture.modifierUp(kLeftOption);
        fixture.modifierDown(kLeftOption);
        fixture.modifierUp(kLeftOption);
    };
    const auto longPress = [&] {
        fixture.modifierDown(kLeftOption);
        fixture.queue->advance(Milliseconds(400));
    };

    // A screen locker holds it: neither gesture shows the HUD or counts for
    // the shortcut test.
    fixture.events->heldElsewhere = true;
    doubleTap();
    longPress();
    EXPECT_FALSE(fixture.hud->visible);
    fixture.modifierUp(kLeftOption);
    EXPECT_TRUE(fixture.hud->log.empty());
    EXPECT_TRUE(fixture.gestureLog.empty());
    EXPECT_EQ(fixture.metrics->recognitions, 0);
    EXPECT_EQ(fixture.events->heldElsewhereAsked, 2) << "asked once per gesture";

    // Typing never asks: only a gesture does.
    fixture.keyDown(kKeyS, Modifier::option);
    fixture.keyDown(kKeyQ);
    EXPECT_EQ(fixture.events->heldElsewhereAsked, 2);

    // Unlocked, both work again.
    fixture.events->heldElsewhere = false;
    longPress();
    EXPECT_TRUE(fixture.hud->visible);
    fixture.modifierUp(kLeftOption);
    EXPECT_FALSE(fixture.hud->visible);
    doubleTap();
    EXPECT_TRUE(fixture.hud->visible);
    // A HUD already on screen still closes: closing shows nothing.
    fixture.events->heldElsewhere = true;
    doubleTap();
    EXPECT_FALSE(fixture.hud->visible);
    // The callback log skips both gestures made while the keyboard was held elsewhere, but it
    // includes the closing double-tap made while it was held.
    EXPECT_EQ(fixture.gestureLog, (std::vector<std::string>{"long press", "double-tap", "double-tap"}));
}

TEST(GlobalKeyboardEventTap, TapDisabledNotifications)
{
    // What the backend tells the tap; a loss comes from the desktop, the
    // others straight from the backend. A keyDown stands for any normal
    // event in between.
    enum class Step { timeout, userInput, keyDown, lost };
    struct Case {
        const char* name;
        std::vector<Step> sequence;
        std::vector<GlobalKeyboardEventTapFailure> expected;
        bool runningAfter;
    };
    // A single timeout is recovered. A second disable with no normal event between the two fails
    // as repeatedDisable, even when the second one comes from user input. Otherwise, user input
    // fails as disabledByUserInput and a lost desktop fails as timeoutRecoveryFailed. Every
    // failing row leaves the tap stopped.
    const Case cases[] = {
        {"a timeout is recovered", {Step::timeout}, {}, true},
        {"timeouts separated by a normal event are each recovered", {Step::timeout, Step::keyDown, Step::timeout}, {},
            true},
        {"two timeouts in a row", {Step::timeout, Step::timeout}, {GlobalKeyboardEventTapFailure::repeatedDisable},
            false},
        {"a lost desktop: a timeout that cannot be recovered", {Step::lost},
            {GlobalKeyboardEventTapFailure::timeoutRecoveryFailed}, false},
        {"user input", {Step::userInput}, {GlobalKeyboardEventTapFailure::disabledByUserInput}, false},
        {"user input right after a recovered timeout", {Step::timeout, Step::userInput},
            {GlobalKeyboardEventTapFailure::repeatedDisable}, false},
        {"user input after a normal event", {Step::timeout, Step::keyDown, Step::userInput},
            {GlobalKeyboardEventTapFailure::disabledByUserInput}, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TapFixture fixture;
        fixture.tap->start();
        // The backend must be installed before the steps, so that a row ending uninstalled proves
        // a step removed it.
        ASSERT_TRUE(fixture.events->installed());
        for (const Step step : row.sequence) {
            switch (step) {
            case Step::timeout:
                fixture.tap->handleDisabled(KeyboardEventTapDisabling::byTimeout);
                break;
            case Step::userInput:
                fixture.tap->handleDisabled(KeyboardEventTapDisabling::byUserInput);
                break;
            case Step::keyDown:
                fixture.keyDown(kKeyQ);
                break;
            case Step::lost:
                fixture.events->lose();
                break;
            }
        }
        EXPECT_EQ(fixture.failures, row.expected);
        EXPECT_EQ(fixture.tap->isRunning(), row.runningAfter);
        // The installed state must match the running state in every row, so a failure also
        // uninstalls the backend.
        EXPECT_EQ(fixture.events->installed(), row.runningAfter);
    }
}

TEST(GlobalKeyboardEventTap, AFailureHandlerThatStopsTheTapFromInside)
{
    TapFixture fixture;
    // The test drops its own reference, leaving the handler's capture as the only owner of
    // witness. The handler reads witness after clearing onFailure, which passes only if the tap
    // keeps the handler alive while calling it.
    auto witness = std::make_shared<int>(7);
    fixture.tap->onFailure = [&fixture, witness](GlobalKeyboardEventTapFailure failure) {
        fixture.tap->stop();
        fixture.tap->onFailure = nullptr; // destroys the stored handler
        fixture.failures.push_back(failure);
        EXPECT_EQ(*witness, 7);
    };
    witness.reset();
    fixture.tap->start();
    fixture.tap->handleDisabled(KeyboardEventTapDisabling::byUserInput);
    EXPECT_EQ(fixture.failures, std::vector{GlobalKeyboardEventTapFailure::disabledByUserInput});
    EXPECT_FALSE(fixture.tap->isRunning());
}

TEST(GlobalKeyboardEventTap, StartAndStop)
{
    TapFixture fixture;
    fixture.tap->start();
    fixture.tap->start(); // running: nothing changes
    EXPECT_EQ(fixture.events->tapsStarted, 1);
    EXPECT_TRUE(fixture.events->installed());

    EXPECT_EQ(fixture.keyDown(kKeyS, Modifier::option), kConsume);
    fixture.tap->stop();
    EXPECT_FALSE(fixture.events->installed());
    // stop clears the record of consumed keys, so S's key-up after stop is forwarded instead of
    // swallowed.
    EXPECT_TRUE(fixture.tap->consumedKeyCodes().empty());
    EXPECT_NO_THROW(fixture.tap->stop()); // stopped: only the key state is reset
    EXPECT_EQ(fixture.keyUp(kKeyS), kForward);
}

TEST(GlobalKeyboardEventTap, ACreationFailureLeavesNothingBehind)
{
    TapFixture fixture;
    // The fake source refuses to start, and start must throw GlobalKeyboardEventTapError carrying
    // that refusal.
    fixture.events->refuseStart = platform::KeyboardEventSourceRefusal::noRawKeys;
    try {
        fixture.tap->start();
        // This is reached only if start returned normally.
        ADD_FAILURE() << "the tap started";
    } catch (const GlobalKeyboardEventTapError& error) {
        // The source's reason is the error's.
        EXPECT_EQ(error.refusal(), platform::KeyboardEventSourceRefusal::noRawKeys);
    }
    EXPECT_FALSE(fixture.tap->isRunning());
    EXPECT_FALSE(fixture.events->installed());
    // Nothing of the failed start stays: the next start runs.
    fixture.events->refuseStart.reset();
    fixture.tap->start();
    EXPECT_TRUE(fixture.tap->isRunning());
}

TEST(GlobalKeyboardEventTap, WithoutAHUDKeysPassAndGesturesShowNothing)
{
    TapFixture fixture;
    // Rebuilding with a null HUD makes Option+S pass. The double-tap callback still fires, but no
    // recognition is counted.
    fixture.hud.reset();
    fixture.build();
    fixture.tap->start();
    EXPECT_EQ(fixture.keyDown(kKeyS, Modifier::option), kForward);
    fixture.modifierDown(kLeftOption);
    fixture.modifierUp(kLeftOption);
    fixture.modifierDown(kLeftOption);
    EXPECT_EQ(fixture.gestureLog, std::vector<std::string>{"double-tap"});
    EXPECT_EQ(fixture.metrics->recognitions, 0);
}

TEST(GlobalKeyboardEventTap, ReleasingTheTapRemovesIt)
{
    TapFixture fixture;
    fixture.tap->start();
    // Dropping the test's only reference to the tap must uninstall the source and leave the
    // mapping provider with no observers.
    fixture.tap.reset();
    EXPECT_FALSE(fixture.events->installed());
    EXPECT_TRUE(fixture.mappings->observers.empty());
}

TEST(GlobalKeyboardEventTap, InterceptsOnlyWhatItMaySwallowNow)
{
    using platform::InterceptedKey;
    TapFixture fixture;
    fixture.tap->start();
    // Hidden: the modifier with the usable letters (S and M; A is ambiguous).
    EXPECT_EQ(fixture.events->intercepted,
        (std::vector<InterceptedKey>{{kKeyS, Modifier::option, false}, {kKeyM, Modifier::option, false}}));

    // Changing the preference rewrites the intercepted set at once, with no key event needed.
    fixture.preferences->setActivationModifier(ActivationModifierPreference::control);
    EXPECT_EQ(fixture.events->intercepted,
        (std::vector<InterceptedKey>{{kKeyS, Modifier::control, false}, {kKeyM, Modifier::control, false}}));

    fixture.mappings->publish(SnapshotBuilder().dock(1, kMail).letter(u'Q', kMail));
    // The dock slot adds nothing while the HUD is hidden; only the mapped letter Q is intercepted,
    // with the current modifier.
    EXPECT_EQ(fixture.events->intercepted, (std::vector<InterceptedKey>{{kKeyQ, Modifier::control, false}}));

    // Visible: the digits, mapped letters and Escape with any modifiers (each
    // used with the activation modifier too: a long-press HUD hears its keys
    // with the modifier held), and Ctrl+comma.
    fixture.modifierDown(kLeftControl);
    fixture.modifierUp(kLeftControl);
    fixture.modifierDown(kLeftControl);
    ASSERT_TRUE(fixture.hud->visible);
    std::vector<InterceptedKey> visible;
    // Entries flagged true are the keys the comment above says are taken with any modifiers;
    // Ctrl+comma is the only visible entry flagged false.
    for (const KeyPosition digit : {KeyPosition::digit1, KeyPosition::digit2, KeyPosition::digit3, KeyPosition::digit4,
             KeyPosition::digit6, KeyPosition::digit5, KeyPosition::digit9, KeyPosition::digit7, KeyPosition::digit8}) {
        visible.push_back({digit, Modifier::control, true});
    }
    visible.push_back({kKeyQ, Modifier::control, true});
    visible.push_back({kComma, Modifier::control, false});
    visible.push_back({kEscape, Modifier::control, true});
    // Sorting makes the listed order of the digits irrelevant; the source's list must come out in
    // sorted order.
    std::sort(visible.begin(), visible.end());
    EXPECT_EQ(fixture.events->intercepted, visible);

    // The HUD closed by a click: its keys are let go at once, before any
    // key comes, and the next key is decided as usual.
    fixture.hud->visible = false;
    // Setting visible directly skips the HUD's own path, so the test calls hudVisibilityChanged
    // itself, as a close by a click would.
    fixture.tap->hudVisibilityChanged();
    EXPECT_EQ(fixture.events->intercepted, (std::vector<InterceptedKey>{{kKeyQ, Modifier::control, false}}));
    // The count is taken after the change, so the keys that follow must not alter the
    // interception.
    const int changes = fixture.events->interceptionChanges;
    EXPECT_EQ(fixture.keyDown(kKey1), kForward);
    fixture.keyDown(kKeyA);
    EXPECT_EQ(fixture.events->interceptionChanges, changes); // nothing changed, nothing sent
}

// Which keys type the mapped letters is worked out when the mappings, the
// modifier or the layout change, not again at every swallowed key: a swallowed
// shortcut adds and removes only its own key.
TEST(GlobalKeyboardEventTap, ASwallowedKeyAsksTheLayoutNothing)
{
    using platform::InterceptedKey;
    TapFixture fixture;
    fixture.tap->start();
    // Lookups are counted from after start, so only the key handling below is measured.
    const int lookups = fixture.layout->lookups;
    EXPECT_EQ(fixture.keyDown(kKeyS, Modifier::option), kConsume);
    // While S is held as a consumed key, an extra S entry with empty flags marked true is
    // intercepted. The key-up below removes it again, leaving the set as it was.
    EXPECT_EQ(fixture.events->intercepted,
        (std::vector<InterceptedKey>{
            {kKeyS, {}, true}, {kKeyS, Modifier::option, false}, {kKeyM, Modifier::option, false}}));
    EXPECT_EQ(fixture.keyDown(kKeyS, Modifier::option, /*autorepeat=*/true), kConsume);
    EXPECT_EQ(fixture.keyUp(kKeyS), kConsume);
    EXPECT_EQ(fixture.events->intercepted,
        (std::vector<InterceptedKey>{{kKeyS, Modifier::option, false}, {kKeyM, Modifier::option, false}}));
    // Only the pressed key itself was looked at.
    EXPECT_LE(fixture.layout->lookups - lookups, 2);

    // A change of the mappings is worked out again.
    fixture.mappings->publish(SnapshotBuilder().letter(u'Q', kMail));
    // Publishing a snapshot recomputes the letters through the layout, which takes more lookups
    // than the held key did.
    EXPECT_GT(fixture.layout->lookups - lookups, 2);
    EXPECT_EQ(fixture.events->intercepted, (std::vector<InterceptedKey>{{kKeyQ, Modifier::option, false}}));
}

TEST(GlobalKeyboardEventTap, TheInterceptedLettersFollowTheLayout)
{
    using platform::InterceptedKey;
    TapFixture fixture;
    // The snapshot is published before start, so the first interception already targets Q.
    fixture.mappings->publish(SnapshotBuilder().letter(u'Q', kMail));
    fixture.tap->start();
    EXPECT_EQ(fixture.events->intercepted, (std::vector<InterceptedKey>{{kKeyQ, Modifier::option, false}}));

    // A French layout types Q on the US A key, and A on the US Q key.
    fixture.layout->switchTo({{kKeyA, QStringLiteral("q")}, {kKeyQ, QStringLiteral("a")}});
    // Switching layouts recomputes the interception immediately: the key that now types Q is the
    // US A position.
    EXPECT_EQ(fixture.events->intercepted, (std::vector<InterceptedKey>{{kKeyA, Modifier::option, false}}));
    EXPECT_EQ(fixture.keyDown(kKeyA, Modifier::option), kConsume);
    fixture.keyUp(kKeyA);
    // The US Q key now types A, which is unmapped in this snapshot, so it passes, and only one
    // execute is recorded.
    EXPECT_EQ(fixture.keyDown(kKeyQ, Modifier::option), kForward);
    fixture.keyUp(kKeyQ);
    ASSERT_EQ(fixture.hud->performed.size(), 1u);
    EXPECT_TRUE(fixture.hud->performed.front().is<HUDKeyboardAction::Execute>());

    // An empty table returns to the US positions, and the Q key is intercepted again.
    fixture.layout->switchTo({});
    EXPECT_EQ(fixture.events->intercepted, (std::vector<InterceptedKey>{{kKeyQ, Modifier::option, false}}));
}
