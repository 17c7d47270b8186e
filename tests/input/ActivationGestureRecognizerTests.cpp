/*
 * Tests the activation gesture recognizer, which turns modifier presses and releases into a
 * double-tap toggle, or a long press that opens a transient HUD until release. GestureFixture
 * connects it to a FakeKeyState, a ManualMainQueue clock and a delayed-callback scheduler. It logs
 * each callback as a string and sets `hudVisible` on transient open and close, as the HUD would.
 * Each Step has an absolute time: `run` advances the queue to it, updates the fake key set, then
 * notifies the recognizer. From the cases, a second press up to 300 ms after a release toggles,
 * and a hold of 400 ms engages a long press.
 */
#include "input/ActivationGestureRecognizer.h"

#include "foundation/ManualMainQueue.h"

#include "support/InputFakes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace vexlin;
using vexlin::testing::FakeKeyState;
using namespace std::chrono_literals;

namespace {

using platform::KeyPosition;

constexpr KeyPosition kLeftOption = KeyPosition::leftOption;
constexpr KeyPosition kRightOption = KeyPosition::rightOption;
constexpr KeyPosition kLeftControl = KeyPosition::leftControl;
constexpr KeyPosition kShift = KeyPosition::leftShift;

// Fires the first timer a few milliseconds before its deadline, as a coarse
// system timer may.
class EarlyScheduler final : public ModifierLongPressScheduling {
public:
    explicit EarlyScheduler(std::shared_ptr<MainQueue> queue)
        : inner_(queue)
    {
    }
    DelayedCallbackCancellationPtr schedule(Milliseconds after, std::function<void()> callback) override
    {
        // Only the first schedule call fires early; for example, a 400 ms request becomes 395 ms,
        // and later calls keep their delay.
        const Milliseconds early = ++scheduled == 1 ? 5ms : 0ms;
        // Clamped at zero so a delay shorter than 5 ms does not go negative.
        return inner_.schedule(std::max(after - early, Milliseconds(0)), std::move(callback));
    }
    // Counts every schedule call, so a test can see that the early tick armed another timer.
    int scheduled = 0;

private:
    TaskDelayedCallbackScheduler inner_;
};

struct Step {
    enum class Kind { press, release, otherKey, silentRelease, hudCloses };
    Kind kind;
    // Time since the fixture's start, not a delay after the previous step.
    int atMilliseconds;
    // Ignored by otherKey and hudCloses steps.
    KeyPosition keyCode = kLeftOption;
};

Step press(int at, KeyPosition key = kLeftOption)
{
    return {Step::Kind::press, at, key};
}
Step release(int at, KeyPosition key = kLeftOption)
{
    return {Step::Kind::release, at, key};
}
Step otherKey(int at)
{
    return {Step::Kind::otherKey, at};
}
// The key goes up without any flags-changed event reaching the recognizer.
Step silentRelease(int at, KeyPosition key = kLeftOption)
{
    return {Step::Kind::silentRelease, at, key};
}
// Something else (Escape, an outside click) closes the HUD.
Step hudCloses(int at)
{
    return {Step::Kind::hudCloses, at};
}

class GestureFixture {
public:
    // With no scheduler given, timers run on the fixture's own queue. A caller that passes one
    // must drive the queue it was built on.
    explicit GestureFixture(ActivationModifierPreference modifier = ActivationModifierPreference::option,
        HUDActivationGesturePreference gesture = HUDActivationGesturePreference::both,
        std::shared_ptr<ModifierLongPressScheduling> scheduler = nullptr)
    {
        if (!scheduler) {
            scheduler = std::make_shared<TaskDelayedCallbackScheduler>(queue);
        }
        recognizer = ActivationGestureRecognizer::create(
            keys, [this] { return hudVisible; }, [this] { return queue->now(); }, scheduler, modifier, gesture);
        recognizer->onStickyToggle = [this](ActivationModifierPreference m) { log.push_back("toggle " + name(m)); };
        recognizer->onLongPressRecognized
            = [this](ActivationModifierPreference m) { log.push_back("long press " + name(m)); };
        recognizer->onTransientOpen = [this](ActivationModifierPreference m) {
            log.push_back("open " + name(m));
            // Sets the flag the recognizer reads back, as if the HUD had appeared.
            hudVisible = true;
        };
        recognizer->onTransientClose = [this] {
            log.push_back("close");
            hudVisible = false;
        };
    }

    void run(const std::vector<Step>& steps)
    {
        for (const Step& step : steps) {
            advanceTo(step.atMilliseconds);
            switch (step.kind) {
            case Step::Kind::press:
                // The key set changes before flagsChanged, so the key state the recognizer can
                // read already matches the event.
                keys->down.insert(step.keyCode);
                recognizer->flagsChanged(step.keyCode);
                break;
            case Step::Kind::release:
                keys->down.erase(step.keyCode);
                recognizer->flagsChanged(step.keyCode);
                break;
            case Step::Kind::otherKey:
                recognizer->otherKeyDown();
                break;
            case Step::Kind::silentRelease:
                // Only the key set changes; the recognizer gets no event for this release.
                keys->down.erase(step.keyCode);
                break;
            case Step::Kind::hudCloses:
                // Only the flag changes; no callback runs, as when the HUD closes without the
                // recognizer's involvement.
                hudVisible = false;
                break;
            }
        }
    }

    // `advance` takes a relative delta, so steps must come in non-decreasing time order. Timers
    // that fall due run during the advance, which is how a long press fires between steps.
    void advanceTo(int milliseconds) { queue->advance(Milliseconds(milliseconds) - queue->now()); }

    static std::string name(ActivationModifierPreference modifier)
    {
        // Every value other than control is printed as "option".
        return modifier == ActivationModifierPreference::control ? "control" : "option";
    }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<FakeKeyState> keys = std::make_shared<FakeKeyState>();
    std::shared_ptr<ActivationGestureRecognizer> recognizer;
    bool hudVisible = false;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

} // namespace

TEST(ActivationGestureRecognizer, DoubleTapTiming)
{
    struct Case {
        const char* name;
        ActivationModifierPreference modifier;
        HUDActivationGesturePreference gesture;
        std::vector<Step> steps;
        Log expected;
    };
    const auto option = ActivationModifierPreference::option;
    const auto both = HUDActivationGesturePreference::both;
    // Traces: a release at 80 and a press at 380 is exactly 300 ms, so it toggles. A press at 390
    // is 310 ms and too late, but it starts a new attempt: release at 450 and press at 500 is 50
    // ms, so it toggles. With both gestures, a 5000 ms hold engages a long press, so that press
    // cannot also be a first tap.
    const Case cases[] = {
        {"second press within 0.3 s", option, both, {press(0), release(80), press(300)}, {"toggle option"}},
        {"second press exactly 0.3 s after the release", option, both, {press(0), release(80), press(380)},
            {"toggle option"}},
        {"0.31 s is too late but starts a new attempt", option, both,
            {press(0), release(80), press(390), release(450), press(500)}, {"toggle option"}},
        {"0.31 s alone recognises nothing", option, both, {press(0), release(80), press(390)}, {}},
        {"the first press may be held for any time", option, HUDActivationGesturePreference::doubleTap,
            {press(0), release(5000), press(5100)}, {"toggle option"}},
        {"an engaged long press is never a first tap", option, both, {press(0), release(5000), press(5100)},
            {"long press option", "open option", "close"}},
        {"a third quick press starts a new attempt", option, both,
            {press(0), release(50), press(100), release(150), press(200)}, {"toggle option"}},
        {"two double-taps in a row", option, both,
            {press(0), release(50), press(100), release(150), press(200), release(250), press(300)},
            {"toggle option", "toggle option"}},
        {"left then right is no double-tap", option, both, {press(0), release(50), press(100, kRightOption)}, {}},
        {"right side taps", option, both, {press(0, kRightOption), release(50, kRightOption), press(100, kRightOption)},
            {"toggle option"}},
        {"a key between the taps", option, both, {press(0), release(50), otherKey(70), press(100)}, {}},
        {"shift between the taps does not interrupt", option, both,
            {press(0), release(50), press(60, kShift), release(70, kShift), press(100)}, {"toggle option"}},
        {"control ignores the option keys", ActivationModifierPreference::control, both,
            {press(0), release(50), press(100)}, {}},
        {"control taps", ActivationModifierPreference::control, both,
            {press(0, kLeftControl), release(50, kLeftControl), press(100, kLeftControl)}, {"toggle control"}},
        {"long press only: a double-tap does nothing", option, HUDActivationGesturePreference::longPress,
            {press(0), release(50), press(100), release(150)}, {}},
        {"double-tap only", option, HUDActivationGesturePreference::doubleTap, {press(0), release(50), press(100)},
            {"toggle option"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        GestureFixture fixture(row.modifier, row.gesture);
        fixture.run(row.steps);
        EXPECT_EQ(fixture.log, row.expected);
    }
}

TEST(ActivationGestureRecognizer, LongPressTiming)
{
    struct Case {
        const char* name;
        HUDActivationGesturePreference gesture;
        bool hudVisibleAtStart;
        std::vector<Step> steps;
        Log expected;
    };
    const auto both = HUDActivationGesturePreference::both;
    // In the second-side cases, the right press at 300 restarts the wait. A release at 650 is only
    // 350 ms later, so nothing happens; a release at 750 is 450 ms later, so the long press
    // engages at 700 and the release closes it.
    const Case cases[] = {
        {"held 0.4 s opens, release closes", both, false, {press(0), release(1000)},
            {"long press option", "open option", "close"}},
        {"released at 0.399 s", both, false, {press(0), release(399)}, {}},
        {"over a visible HUD: recognised, opens and closes nothing", both, true, {press(0), release(1000)},
            {"long press option"}},
        {"double-tap only never engages", HUDActivationGesturePreference::doubleTap, false, {press(0), release(2000)},
            {}},
        {"long press only", HUDActivationGesturePreference::longPress, false, {press(0), release(500)},
            {"long press option", "open option", "close"}},
        {"another key during the wait abandons it", both, false, {press(0), otherKey(200), release(900)}, {}},
        {"a key the HUD ignores keeps the long-press HUD open", both, false,
            {press(0), otherKey(600), otherKey(700), release(900)}, {"long press option", "open option", "close"}},
        {"HUD closed another way: the release closes nothing", both, false, {press(0), hudCloses(600), release(900)},
            {"long press option", "open option"}},
        {"a release never seen abandons the press", both, false, {press(0), silentRelease(100), press(1000)}, {}},
        {"a second side restarts the wait", both, false,
            {press(0), press(300, kRightOption), silentRelease(350), release(650, kRightOption)}, {}},
        {"the second side engages after its own wait", both, false,
            {press(0), press(300, kRightOption), release(750, kRightOption)},
            {"long press option", "open option", "close"}},
        {"a double-tap cancels a pending long press", both, false, {press(0), release(50), press(100), release(2000)},
            {"toggle option"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        GestureFixture fixture(ActivationModifierPreference::option, row.gesture);
        fixture.hudVisible = row.hudVisibleAtStart;
        fixture.run(row.steps);
        // Running well past every deadline makes a long-press timer that fires late still show in
        // the log.
        fixture.advanceTo(3000);
        EXPECT_EQ(fixture.log, row.expected);
    }
}

TEST(ActivationGestureRecognizer, AnEarlyTimerTickWaitsForTheRestOfTheHold)
{
    auto queue = std::make_shared<ManualMainQueue>();
    auto scheduler = std::make_shared<EarlyScheduler>(queue);
    GestureFixture fixture(ActivationModifierPreference::option, HUDActivationGesturePreference::both, scheduler);
    // The constructor's recognizer used this scheduler but the fixture's default queue as its
    // clock. The queue is replaced and the recognizer rebuilt so the clock and the timers share
    // one queue.
    fixture.queue = queue;
    fixture.recognizer = ActivationGestureRecognizer::create(
        fixture.keys, [&] { return fixture.hudVisible; }, [queue] { return queue->now(); }, scheduler,
        ActivationModifierPreference::option, HUDActivationGesturePreference::both);
    // Only the open callback is set on the new recognizer, so the log records nothing else.
    fixture.recognizer->onTransientOpen = [&](ActivationModifierPreference) { fixture.log.push_back("open"); };

    fixture.run({press(0)});
    // The 395 ms tick has fired, but the clock reads below 400 ms, so the recognizer opens nothing
    // and arms a second timer.
    fixture.advanceTo(396); // the first tick, 5 ms early
    EXPECT_TRUE(fixture.log.empty());
    EXPECT_EQ(scheduler->scheduled, 2);
    fixture.advanceTo(400); // the re-armed tick: fires at once, at or past the deadline
    EXPECT_EQ(fixture.log, Log{"open"});
}

// Option is already down when it becomes the activation modifier, so it is held through the
// change.
TEST(ActivationGestureRecognizer, AModifierHeldAtSynchronisationIsIgnoredUntilReleased)
{
    GestureFixture fixture(ActivationModifierPreference::control);
    fixture.keys->down.insert(kLeftOption);
    fixture.recognizer->setActivationModifier(ActivationModifierPreference::option);
    EXPECT_TRUE(fixture.recognizer->normalizer().suppressedUntilRelease.left);

    // Holding it on is no long press, and its release no input; the next
    // presses are.
    fixture.advanceTo(1000);
    fixture.run({release(1100)});
    EXPECT_EQ(fixture.log, Log{});
    fixture.run({press(1200), release(1250), press(1300)});
    EXPECT_EQ(fixture.log, Log{"toggle option"});
}

TEST(ActivationGestureRecognizer, PreferenceChangesResetAndCloseALongPressHUD)
{
    GestureFixture fixture;
    fixture.run({press(0)});
    fixture.advanceTo(500);
    ASSERT_EQ(fixture.log, (Log{"long press option", "open option"}));

    // Setting the same gesture again leaves the open long-press HUD alone.
    fixture.recognizer->setActivationGesture(HUDActivationGesturePreference::both); // unchanged: nothing
    EXPECT_EQ(fixture.log.size(), 2u);
    fixture.recognizer->setActivationGesture(HUDActivationGesturePreference::doubleTap);
    EXPECT_EQ(fixture.log.back(), "close");
    // Option is still held: suppressed, and its release is no input.
    EXPECT_TRUE(fixture.recognizer->normalizer().suppressedUntilRelease.left);
    // The first release only lifts the suppression; the presses at 700 and 800 then form the
    // double-tap.
    fixture.run({release(600), press(700), release(750), press(800)});
    EXPECT_EQ(fixture.log.back(), "toggle option");
}

TEST(ActivationGestureRecognizer, ACallbackThatClearsItselfKeepsRunning)
{
    GestureFixture fixture;
    auto witness = std::make_shared<std::string>("still here");
    fixture.recognizer->onStickyToggle = [&fixture, witness](ActivationModifierPreference) {
        fixture.recognizer->onStickyToggle = nullptr; // destroys the stored callable
        fixture.log.push_back(*witness);
    };
    // The test drops its reference, so the string lives only in the lambda's capture. The log
    // entry shows the callable stayed alive for its whole call, even after it cleared itself.
    witness.reset();
    fixture.run({press(0), release(50), press(100)});
    EXPECT_EQ(fixture.log, Log{"still here"});
}

TEST(ActivationGestureRecognizer, ATimerOutlivingTheRecognizerDoesNothing)
{
    GestureFixture fixture;
    fixture.run({press(0)});
    // The recognizer is destroyed while its long-press timer is still pending.
    fixture.recognizer.reset();
    EXPECT_NO_FATAL_FAILURE(fixture.advanceTo(1000));
    // Advancing past the deadline fires that timer, which logs nothing.
    EXPECT_TRUE(fixture.log.empty());
}
