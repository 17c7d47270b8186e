#pragma once

// The five-second shortcut test and the standing warning of the keyboard HUD
// runtime, as the General pane of Settings and the status menu read them.

#include "foundation/ObservationToken.h"
#include "foundation/ObserverList.h"
#include "input/DelayedCallbackScheduler.h"
#include "input/HUDHealth.h"
#include "preferences/AppPreferences.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vexlin {

// What the shortcut card shows, by precedence: a standing warning, a test
// running, a recorded conflict, nothing.
class ShortcutDiagnosticStatus {
public:
    enum class Kind { none, testing, conflict, warning };

    static ShortcutDiagnosticStatus none() { return ShortcutDiagnosticStatus(Kind::none, {}, {}); }
    static ShortcutDiagnosticStatus testing() { return ShortcutDiagnosticStatus(Kind::testing, {}, {}); }
    static ShortcutDiagnosticStatus conflict(ActivationModifierPreference modifier)
    {
        return ShortcutDiagnosticStatus(Kind::conflict, modifier, {});
    }
    static ShortcutDiagnosticStatus warning(QString text)
    {
        return ShortcutDiagnosticStatus(Kind::warning, {}, std::move(text));
    }

    Kind kind() const { return kind_; }
    // Meaningful for conflict only.
    ActivationModifierPreference conflictModifier() const { return modifier_; }
    // Meaningful for warning only.
    const QString& warningText() const { return text_; }

    friend bool operator==(const ShortcutDiagnosticStatus&, const ShortcutDiagnosticStatus&) = default;

private:
    ShortcutDiagnosticStatus(Kind kind, ActivationModifierPreference modifier, QString text)
        : kind_(kind)
        , modifier_(modifier)
        , text_(std::move(text))
    {
    }

    Kind kind_;
    ActivationModifierPreference modifier_ = ActivationModifierPreference::option;
    QString text_;
};

// The shortcut test: the user starts it for the current activation modifier;
// a double-tap or long press of that modifier recognised by the event tap
// within five seconds ends it; otherwise a conflict is recorded for that
// modifier. Main thread only.
class ShortcutDiagnostics final : public std::enable_shared_from_this<ShortcutDiagnostics> {
public:
    static constexpr Milliseconds kTestDuration{5000};

    static std::shared_ptr<ShortcutDiagnostics> create(std::shared_ptr<ShortcutDiagnosticScheduling> scheduler);
    ~ShortcutDiagnostics();

    ShortcutDiagnostics(const ShortcutDiagnostics&) = delete;
    ShortcutDiagnostics& operator=(const ShortcutDiagnostics&) = delete;

    // Called after every operation that changed something; set by the status menu.
    std::function<void()> onChange;

    // Called whenever one of the observed values below changes (the General
    // pane re-reads them); not at registration.
    ObservationTokenPtr observe(std::function<void()> action);

    // The HUD health's warning text, or nothing.
    const std::optional<QString>& automaticWarning() const { return automaticWarning_; }
    // The modifier whose last test timed out.
    std::optional<ActivationModifierPreference> manualConflict() const { return manualConflict_; }
    // The modifier under test while a test runs.
    std::optional<ActivationModifierPreference> testedModifier() const { return testedModifier_; }
    // True while the HUD health is ready; a test can only start then.
    bool isRuntimeAvailable() const { return isRuntimeAvailable_; }
    ShortcutDiagnosticStatus status() const;

    // Starts a test when the runtime is available, no warning stands and no
    // test runs; otherwise nothing.
    void startTest(ActivationModifierPreference modifier);
    // Every double-tap the event tap recognises and every long press that
    // engages, test or not.
    void recordRecognizedGesture(ActivationModifierPreference modifier);
    // Ends a running test and forgets a recorded conflict.
    void cancelTest();
    // Pushed by the status menu on every HUD health change.
    void update(bool isRuntimeAvailable, const std::optional<QString>& automaticWarning);

private:
    explicit ShortcutDiagnostics(std::shared_ptr<ShortcutDiagnosticScheduling> scheduler);

    void testTimedOut(ActivationModifierPreference modifier, uint64_t generation);
    void cancelTimeout();
    void clearTestAndConflict();
    void notifyObservers();
    void announce();

    std::shared_ptr<ShortcutDiagnosticScheduling> scheduler_;
    std::optional<QString> automaticWarning_;
    std::optional<ActivationModifierPreference> manualConflict_;
    std::optional<ActivationModifierPreference> testedModifier_;
    bool isRuntimeAvailable_ = false;
    DelayedCallbackCancellationPtr timeout_;
    uint64_t testGeneration_ = 0;
    ObserverList<> observers_;
};

// Turns the HUD feature's health into the diagnostics' warning text. Held by
// the status menu; holds the diagnostics weakly.
class ShortcutDiagnosticsHealthAdapter {
public:
    explicit ShortcutDiagnosticsHealthAdapter(std::weak_ptr<ShortcutDiagnostics> diagnostics)
        : diagnostics_(std::move(diagnostics))
    {
    }

    // Plain English, not localized, except the tap failures' own texts.
    static std::optional<QString> message(const HUDHealth& health);

    // Pushes the health into the diagnostics when they still exist: runtime
    // available exactly when ready, with message(health) as the warning.
    void apply(const HUDHealth& health);

private:
    std::weak_ptr<ShortcutDiagnostics> diagnostics_;
};

} // namespace vexlin
