/*
 * Keeps the shortcut test's state and reports each change both to registered observers and to the
 * single onChange callback. startTest arms a timeout through the scheduler. A matching gesture,
 * cancelTest, or an update that loses the runtime ends the test early, while the timeout records a
 * conflict. A generation counter, bumped on each start and each clearing, lets a stale timeout see
 * it no longer belongs to the current test.
 */
#include "input/ShortcutDiagnostics.h"

#include "foundation/Callbacks.h"
#include "foundation/MainThread.h"

#include <QStringList>

namespace vexlin {

// Uses new rather than make_shared because the constructor is private; a shared_ptr owner is
// needed for weak_from_this in startTest.
std::shared_ptr<ShortcutDiagnostics> ShortcutDiagnostics::create(
    std::shared_ptr<ShortcutDiagnosticScheduling> scheduler)
{
    return std::shared_ptr<ShortcutDiagnostics>(new ShortcutDiagnostics(std::move(scheduler)));
}

ShortcutDiagnostics::ShortcutDiagnostics(std::shared_ptr<ShortcutDiagnosticScheduling> scheduler)
    : scheduler_(std::move(scheduler))
{
}

ShortcutDiagnostics::~ShortcutDiagnostics()
{
    // Cancels any pending timeout so that no queued callback stays scheduled for destroyed
    // diagnostics.
    cancelTimeout();
}

ObservationTokenPtr ShortcutDiagnostics::observe(std::function<void()> action)
{
    return observers_.add(std::move(action));
}

ShortcutDiagnosticStatus ShortcutDiagnostics::status() const
{
    if (automaticWarning_) {
        return ShortcutDiagnosticStatus::warning(*automaticWarning_);
    }
    if (testedModifier_) {
        return ShortcutDiagnosticStatus::testing();
    }
    if (manualConflict_) {
        return ShortcutDiagnosticStatus::conflict(*manualConflict_);
    }
    return ShortcutDiagnosticStatus::none();
}

void ShortcutDiagnostics::startTest(ActivationModifierPreference modifier)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // A second start while a test runs is ignored; it does not restart the timer.
    if (!isRuntimeAvailable_ || automaticWarning_ || testedModifier_) {
        return;
    }
    cancelTimeout();
    // The callback captures this generation and modifier, and testTimedOut compares both, so a
    // timeout of an earlier test that still fires does nothing.
    const uint64_t generation = ++testGeneration_;
    testedModifier_ = modifier;
    // Captured weakly so the scheduled callback neither keeps the diagnostics alive nor touches
    // them once destroyed.
    std::weak_ptr<ShortcutDiagnostics> weakSelf = weak_from_this();
    timeout_ = scheduler_->schedule(kTestDuration, [weakSelf, modifier, generation] {
        if (const auto self = weakSelf.lock()) {
            self->testTimedOut(modifier, generation);
        }
    });
    notifyObservers();
    announce();
}

void ShortcutDiagnostics::testTimedOut(ActivationModifierPreference modifier, uint64_t generation)
{
    if (testGeneration_ != generation || testedModifier_ != modifier) {
        return;
    }
    timeout_.reset();
    testedModifier_.reset();
    // A test that runs its full five seconds with no matching gesture becomes a conflict for that
    // modifier, replacing any earlier conflict.
    manualConflict_ = modifier;
    notifyObservers();
    announce();
}

void ShortcutDiagnostics::recordRecognizedGesture(ActivationModifierPreference modifier)
{
    // Gestures of another modifier, or any gesture while no test runs, are ignored; a match also
    // clears a recorded conflict.
    if (testedModifier_ != modifier) {
        return;
    }
    clearTestAndConflict();
}

void ShortcutDiagnostics::cancelTest()
{
    // With nothing to clear, no notification is sent.
    if (!testedModifier_ && !manualConflict_) {
        return;
    }
    clearTestAndConflict();
}

void ShortcutDiagnostics::clearTestAndConflict()
{
    cancelTimeout();
    testedModifier_.reset();
    manualConflict_.reset();
    // Bumped so that a timeout already queued for the cleared test is ignored.
    ++testGeneration_;
    notifyObservers();
    announce();
}

void ShortcutDiagnostics::update(bool isRuntimeAvailable, const std::optional<QString>& automaticWarning)
{
    // Losing the runtime ends a running test without recording a conflict; the generation bump
    // keeps its timeout from recording one later.
    const bool abandonsTest = !isRuntimeAvailable && testedModifier_;
    // Only real changes notify; an identical push from the status menu does nothing.
    if (isRuntimeAvailable == isRuntimeAvailable_ && automaticWarning == automaticWarning_ && !abandonsTest) {
        return;
    }
    if (abandonsTest) {
        cancelTimeout();
        testedModifier_.reset();
        ++testGeneration_;
    }
    isRuntimeAvailable_ = isRuntimeAvailable;
    automaticWarning_ = automaticWarning;
    notifyObservers();
    announce();
}

void ShortcutDiagnostics::cancelTimeout()
{
    if (timeout_) {
        timeout_->cancel();
        timeout_.reset();
    }
}

void ShortcutDiagnostics::notifyObservers()
{
    observers_.notify();
}

void ShortcutDiagnostics::announce()
{
    invokeCopy(onChange);
}

std::optional<QString> ShortcutDiagnosticsHealthAdapter::message(const HUDHealth& health)
{
    switch (health.kind()) {
    case HUDHealth::Kind::needsPermission: {
        const EventTapPermissionStatus& status = *health.permissionStatus();
        QStringList missing;
        // On X11 the two permissions are the server's extensions.
        if (!status.accessibilityTrusted) {
            missing.append(QStringLiteral("XKB"));
        }
        if (!status.inputMonitoringGranted) {
            missing.append(QStringLiteral("XInput 2.1"));
        }
        // If neither permission flag is missing yet permission is still needed, this falls back to
        // a generic requirement message.
        if (missing.isEmpty()) {
            return QStringLiteral("The keyboard HUD needs an X server with XInput 2.1 and XKB.");
        }
        // Example: with both missing, lacking is "XKB and XInput 2.1", and arg fills both %1
        // places with it.
        const QString lacking = missing.join(QStringLiteral(" and "));
        return QStringLiteral("The X server lacks %1: run Vexlin on an X server with %1.").arg(lacking);
    }
    case HUDHealth::Kind::tapFailure:
        return health.failure()->description();
    // Disabled and ready health produce no warning.
    case HUDHealth::Kind::disabled:
    case HUDHealth::Kind::ready:
        break;
    }
    return std::nullopt;
}

void ShortcutDiagnosticsHealthAdapter::apply(const HUDHealth& health)
{
    if (const auto diagnostics = diagnostics_.lock()) {
        diagnostics->update(health.isReady(), message(health));
    }
}

} // namespace vexlin
