/*
 * Drives the shortcut diagnostics against a manual main queue, so the five-second test timeout
 * fires only when a test advances time. Each fixture builds fresh diagnostics whose delayed
 * callbacks go onto that queue, and it counts onChange calls and observer calls separately.
 * ready() must run before startTest has any effect. The table test runs one scenario per row, then
 * checks the final status, the number of notifications, that every change also reached the
 * observer, and that no live timeout is left behind. The health adapter tests map keyboard health
 * states to warning texts and push them into the diagnostics.
 */
#include "input/ShortcutDiagnostics.h"

#include "foundation/ManualMainQueue.h"

#include "InputTestSupport.h"

#include <gtest/gtest.h>

using namespace vexlin;
using namespace std::chrono_literals;

namespace {

// Shorthands for the two activation modifiers that the cases test and tell apart.
constexpr auto kOption = ActivationModifierPreference::option;
constexpr auto kControl = ActivationModifierPreference::control;

// Holds one diagnostics object, its queue and two counters; observed is never reset, so it also
// counts the notification from ready().
struct DiagnosticsFixture {
    DiagnosticsFixture()
    {
        // onChange and the observation are counted apart so the table can check that both hear
        // every change.
        diagnostics->onChange = [this] { ++changes; };
        // Keeping the token in a member ties the observation to the fixture's lifetime.
        observation = diagnostics->observe([this] { ++observed; });
    }

    // Marks the runtime as available with no warning; until this runs, startTest is ignored.
    void ready() { diagnostics->update(true, std::nullopt); }

    // Declared before diagnostics because that member's initializer reads queue, and members are
    // built in declaration order; swapping them would hand the scheduler an empty pointer.
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<ShortcutDiagnostics> diagnostics
        = ShortcutDiagnostics::create(std::make_shared<TaskDelayedCallbackScheduler>(queue));
    ObservationTokenPtr observation;
    int changes = 0;
    int observed = 0;
};

} // namespace

// Each row starts from a ready runtime with the change count zeroed, so changes counts only what
// the scenario itself causes.
TEST(ShortcutDiagnostics, TheFiveSecondTest)
{
    struct Case {
        const char* name;
        std::function<void(DiagnosticsFixture&)> run;
        ShortcutDiagnosticStatus expected;
        int changes; // onChange calls after the runtime became ready
    };
    // A pass gives two changes (testing, then none), and so does a conflict (testing, then
    // conflict); restarting after a conflict and passing gives four: testing, conflict, testing,
    // none.
    const Case cases[] = {
        {"a gesture within five seconds passes",
            [](DiagnosticsFixture& f) {
                f.diagnostics->startTest(kOption);
                // Two seconds is inside the window; the extra ten seconds show that no timeout
                // fires afterwards to turn the pass into a conflict.
                f.queue->advance(2s);
                f.diagnostics->recordRecognizedGesture(kOption);
                f.queue->advance(10s);
            },
            ShortcutDiagnosticStatus::none(), 2},
        {"no gesture for five seconds is a conflict",
            [](DiagnosticsFixture& f) {
                f.diagnostics->startTest(kOption);
                // 4999 ms is one millisecond short of the deadline, so the status is still
                // testing; the next 1 ms reaches exactly five seconds and the timeout fires.
                f.queue->advance(4999ms);
                EXPECT_EQ(f.diagnostics->status(), ShortcutDiagnosticStatus::testing());
                f.queue->advance(1ms);
            },
            ShortcutDiagnosticStatus::conflict(kOption), 2},
        {"the other modifier's gesture does not count",
            [](DiagnosticsFixture& f) {
                f.diagnostics->startTest(kOption);
                // A gesture for a modifier other than the one under test neither passes the test
                // nor counts as a change.
                f.diagnostics->recordRecognizedGesture(kControl);
                EXPECT_EQ(f.diagnostics->status(), ShortcutDiagnosticStatus::testing());
                f.queue->advance(5s);
            },
            ShortcutDiagnosticStatus::conflict(kOption), 2},
        {"a passed test clears an earlier conflict",
            [](DiagnosticsFixture& f) {
                f.diagnostics->startTest(kOption);
                f.queue->advance(5s);
                // A start after a conflict is accepted and goes back to testing, which is the
                // third of the four changes.
                f.diagnostics->startTest(kOption);
                EXPECT_EQ(f.diagnostics->status(), ShortcutDiagnosticStatus::testing());
                f.diagnostics->recordRecognizedGesture(kOption);
            },
            ShortcutDiagnosticStatus::none(), 4},
        {"a second start while testing is ignored",
            [](DiagnosticsFixture& f) {
                f.diagnostics->startTest(kOption);
                f.queue->advance(3s);
                // A start while a test runs is ignored, so the option timeout set three seconds
                // earlier still fires two seconds later as an option conflict, and the count stays
                // at two.
                f.diagnostics->startTest(kControl);
                f.queue->advance(2s);
            },
            ShortcutDiagnosticStatus::conflict(kOption), 2},
        {"cancel with nothing running tells nobody", [](DiagnosticsFixture& f) { f.diagnostics->cancelTest(); },
            ShortcutDiagnosticStatus::none(), 0},
        {"cancel forgets a conflict",
            [](DiagnosticsFixture& f) {
                f.diagnostics->startTest(kControl);
                f.queue->advance(5s);
                // The changes are testing, conflict, and then none when cancel drops the conflict:
                // three in all.
                f.diagnostics->cancelTest();
            },
            ShortcutDiagnosticStatus::none(), 3},
        {"the runtime going away abandons the test without a conflict",
            [](DiagnosticsFixture& f) {
                f.diagnostics->startTest(kOption);
                // Losing the runtime drops the status to none and leaves no live timeout, so ten
                // more seconds add no conflict; this update is the second change.
                f.diagnostics->update(false, std::nullopt);
                f.queue->advance(10s);
            },
            ShortcutDiagnosticStatus::none(), 2},
        {"a warning shows over a conflict and the conflict stays underneath",
            [](DiagnosticsFixture& f) {
                f.diagnostics->startTest(kOption);
                f.queue->advance(5s);
                // The warning takes over the shown status while manualConflict still holds the
                // option conflict; start, conflict and warning make three changes.
                f.diagnostics->update(
                    false, QStringLiteral("The X server lacks XKB: run Vexlin on an X server with XKB."));
                EXPECT_EQ(f.diagnostics->manualConflict(), kOption);
            },
            ShortcutDiagnosticStatus::warning(
                QStringLiteral("The X server lacks XKB: run Vexlin on an X server with XKB.")),
            3},
        {"the same update twice notifies once",
            [](DiagnosticsFixture& f) {
                // The identical second update is seen as no change, so only one notification goes
                // out.
                f.diagnostics->update(false, QStringLiteral("Broken."));
                f.diagnostics->update(false, QStringLiteral("Broken."));
            },
            ShortcutDiagnosticStatus::warning(QStringLiteral("Broken.")), 1},
    };
    // Each row gets its own fixture, so queues and counters never carry over between cases.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        DiagnosticsFixture fixture;
        fixture.ready();
        // Zeroed after ready() so row.changes excludes the ready notification; observed is left
        // alone, which is why it must end one higher.
        fixture.changes = 0;
        row.run(fixture);
        EXPECT_EQ(fixture.diagnostics->status(), row.expected);
        EXPECT_EQ(fixture.changes, row.changes);
        EXPECT_EQ(fixture.observed, fixture.changes + 1);
        // No live pending callbacks left means each timeout either fired or was cancelled.
        EXPECT_EQ(fixture.queue->livePendingCount(), 0u);
    }
}

// Without ready() the runtime is unavailable, so startTest neither notifies nor records a
// modifier.
TEST(ShortcutDiagnostics, NoTestWithoutTheRuntimeOrWithAWarning)
{
    DiagnosticsFixture fixture;
    fixture.diagnostics->startTest(kOption);
    EXPECT_EQ(fixture.changes, 0);
    EXPECT_FALSE(fixture.diagnostics->testedModifier());

    // The runtime is available but carries a warning, which also blocks a test.
    fixture.diagnostics->update(true, QStringLiteral("Broken."));
    fixture.changes = 0;
    fixture.diagnostics->startTest(kOption);
    EXPECT_EQ(fixture.changes, 0);
    // pendingCount rather than livePendingCount: the refused start must not even queue a timeout.
    EXPECT_EQ(fixture.queue->pendingCount(), 0u);
}

TEST(ShortcutDiagnostics, ReleasingItCancelsThePendingTimeout)
{
    DiagnosticsFixture fixture;
    fixture.ready();
    fixture.diagnostics->startTest(kOption);
    // Dropping the fixture's pointer destroys the diagnostics, and the five-second timeout it had
    // queued must not stay live.
    fixture.diagnostics.reset();
    EXPECT_EQ(fixture.queue->livePendingCount(), 0u);
}

TEST(ShortcutDiagnosticsHealthAdapter, WarningTexts)
{
    using R = platform::KeyboardEventSourceRefusal;
    // Wraps a refusal reason in the tap error type that HUDTapFailure::creationFailed takes.
    const auto creationFailed = [](R why) { return GlobalKeyboardEventTapError::creationFailed(why); };
    struct Case {
        const char* name;
        HUDHealth health;
        std::optional<QString> expected;
    };
    // needsPermission takes two flags: a false first flag names XKB as missing and a false second
    // flag names XInput 2.1; with both true it falls back to a general sentence. disabled and
    // ready give no warning.
    const Case cases[] = {
        {"XKB missing", HUDHealth::needsPermission({false, true}),
            QStringLiteral("The X server lacks XKB: run Vexlin on an X server with XKB.")},
        {"XInput missing", HUDHealth::needsPermission({true, false}),
            QStringLiteral("The X server lacks XInput 2.1: run Vexlin on an X server with XInput 2.1.")},
        {"both missing", HUDHealth::needsPermission({false, false}),
            QStringLiteral(
                "The X server lacks XKB and XInput 2.1: run Vexlin on an X server with XKB and XInput 2.1.")},
        {"a status with nothing missing", HUDHealth::needsPermission({true, true}),
            QStringLiteral("The keyboard HUD needs an X server with XInput 2.1 and XKB.")},
        {"runtime failure",
            HUDHealth::tapFailure(HUDTapFailure::runtime(GlobalKeyboardEventTapFailure::repeatedDisable)),
            QStringLiteral("The keyboard listener stopped again before it received a key.")},
        {"unexpected failure", HUDHealth::tapFailure(HUDTapFailure::unexpected(QStringLiteral("No display."))),
            QStringLiteral("No display.")},
        {"creation failed", HUDHealth::tapFailure(HUDTapFailure::creationFailed(creationFailed(R::noRawKeys))),
            QStringLiteral("Vexlin could not start listening to the keyboard through XInput 2.1 on this X server.")},
        {"creation failed without a session",
            HUDHealth::tapFailure(HUDTapFailure::creationFailed(creationFailed(R::noSession))),
            QStringLiteral("Vexlin could not start listening to the keyboard: it has no connection to the X server.")},
        {"creation failed while listening",
            HUDHealth::tapFailure(HUDTapFailure::creationFailed(creationFailed(R::alreadyStarted))),
            QStringLiteral("Vexlin could not start listening to the keyboard: it is listening already.")},
        {"disabled", HUDHealth::disabled(), std::nullopt},
        {"ready", HUDHealth::ready(), std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ShortcutDiagnosticsHealthAdapter::message(row.health), row.expected);
    }
}

// The adapter turns each health value into the runtime flag and the automatic warning on the
// diagnostics it was given.
TEST(ShortcutDiagnosticsHealthAdapter, PushesHealthIntoTheDiagnosticsWhileTheyExist)
{
    DiagnosticsFixture fixture;
    ShortcutDiagnosticsHealthAdapter adapter(fixture.diagnostics);
    adapter.apply(HUDHealth::ready());
    EXPECT_TRUE(fixture.diagnostics->isRuntimeAvailable());
    adapter.apply(HUDHealth::needsPermission({false, true}));
    EXPECT_FALSE(fixture.diagnostics->isRuntimeAvailable());
    EXPECT_EQ(fixture.diagnostics->automaticWarning(),
        QStringLiteral("The X server lacks XKB: run Vexlin on an X server with XKB."));
    fixture.diagnostics.reset();
    // After the fixture drops its pointer, apply must still return without a fatal failure.
    EXPECT_NO_FATAL_FAILURE(adapter.apply(HUDHealth::ready()));
}
