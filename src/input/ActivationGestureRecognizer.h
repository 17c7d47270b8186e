#pragma once

// Recognises the HUD's gestures from the activation modifier's presses and
// releases: a double-tap toggles the HUD, a long press shows it until the
// modifier is released.

#include "foundation/MainQueue.h"
#include "input/DelayedCallbackScheduler.h"
#include "input/ModifierKeyStateReader.h"
#include "platform/KeyPosition.h"
#include "preferences/AppPreferences.h"

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace vexlin {

enum class ModifierSide { left, right };

// The sides of a modifier; a set of at most two.
struct ModifierSides {
    bool left = false;
    bool right = false;

    bool contains(ModifierSide side) const { return side == ModifierSide::left ? left : right; }
    void insert(ModifierSide side) { (side == ModifierSide::left ? left : right) = true; }
    void erase(ModifierSide side) { (side == ModifierSide::left ? left : right) = false; }
    bool empty() const { return !left && !right; }

    friend bool operator==(const ModifierSides&, const ModifierSides&) = default;
};

// The positions of a modifier's two physical keys.
struct ModifierHardwareKeyCodes {
    platform::KeyPosition left = platform::KeyPosition::leftOption;
    platform::KeyPosition right = platform::KeyPosition::rightOption;

    // Option (left and right Option), Control (left and right Control).
    static ModifierHardwareKeyCodes forModifier(ActivationModifierPreference modifier);

    friend bool operator==(const ModifierHardwareKeyCodes&, const ModifierHardwareKeyCodes&) = default;
};

// One clean press or release of a side, or any other key going down.
struct ModifierInput {
    enum class Kind { down, up, otherKeyDown };

    static ModifierInput down(ModifierSide side, Milliseconds timestamp) { return {Kind::down, side, timestamp}; }
    static ModifierInput up(ModifierSide side, Milliseconds timestamp) { return {Kind::up, side, timestamp}; }
    static ModifierInput otherKeyDown() { return {Kind::otherKeyDown, ModifierSide::left, Milliseconds(0)}; }

    Kind kind;
    ModifierSide side;
    Milliseconds timestamp;

    friend bool operator==(const ModifierInput&, const ModifierInput&) = default;
};

// Turns flags-changed events into presses and releases of the activation
// modifier's sides.
struct ModifierFlagNormalizer {
    ModifierHardwareKeyCodes keyCodes;
    // The sides believed down.
    ModifierSides pressed;
    // Sides already down at the last synchronisation: no input until released once.
    ModifierSides suppressedUntilRelease;
};

class ModifierDoubleTapRecognizer {
public:
    struct FirstDown {
        ModifierSide side;
        Milliseconds timestamp;
        friend bool operator==(const FirstDown&, const FirstDown&) = default;
    };
    struct AwaitingSecondDown {
        ModifierSide side;
        Milliseconds firstUp;
        friend bool operator==(const AwaitingSecondDown&, const AwaitingSecondDown&) = default;
    };
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    using State = std::variant<FirstDown, AwaitingSecondDown, Idle>;

    static constexpr Milliseconds kMaximumInterval{300};

    // The side of a recognised double-tap, on its second press.
    std::optional<ModifierSide> handle(const ModifierInput& input);

    Milliseconds maximumInterval = kMaximumInterval;
    State state = Idle{};
};

enum class ModifierLongPressTransitionKind { engaged, none, released };
struct ModifierLongPressTransition {
    ModifierLongPressTransitionKind kind = ModifierLongPressTransitionKind::none;
    ModifierSide side = ModifierSide::left; // of engaged

    friend bool operator==(const ModifierLongPressTransition&, const ModifierLongPressTransition&) = default;
};

class ModifierLongPressRecognizer {
public:
    struct Pending {
        ModifierSide side;
        Milliseconds deadline;
        friend bool operator==(const Pending&, const Pending&) = default;
    };
    struct Engaged {
        ModifierSide side;
        friend bool operator==(const Engaged&, const Engaged&) = default;
    };
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    using State = std::variant<Pending, Engaged, Idle>;

    static constexpr Milliseconds kThreshold{400};

    // Only none or released.
    ModifierLongPressTransition handle(const ModifierInput& input);
    // Only engaged or none.
    ModifierLongPressTransition timerFired(Milliseconds now);

    Milliseconds threshold = kThreshold;
    State state = Idle{};
};

// Owned by the keyboard event tap, which feeds it every flags-changed event
// and every key-down. Main thread only.
class ActivationGestureRecognizer final : public std::enable_shared_from_this<ActivationGestureRecognizer> {
public:
    static std::shared_ptr<ActivationGestureRecognizer> create(std::shared_ptr<ModifierKeyStateReading> keyStateReader,
        std::function<bool()> hudIsVisible, std::function<Milliseconds()> now,
        std::shared_ptr<ModifierLongPressScheduling> longPressScheduler, ActivationModifierPreference modifier,
        HUDActivationGesturePreference gesture);

    ActivationGestureRecognizer(const ActivationGestureRecognizer&) = delete;
    ActivationGestureRecognizer& operator=(const ActivationGestureRecognizer&) = delete;

    // A double-tap was recognised.
    std::function<void(ActivationModifierPreference)> onStickyToggle;
    // A long press engaged.
    std::function<void(ActivationModifierPreference)> onLongPressRecognized;
    // A long press engaged while the HUD was hidden: show it.
    std::function<void(ActivationModifierPreference)> onTransientOpen;
    // The long press that showed the HUD ended (released or reset): close it.
    std::function<void()> onTransientClose;

    void flagsChanged(platform::KeyPosition key);
    void otherKeyDown();
    // Cancels the timer, forgets both gestures and closes a HUD the long press owns.
    void reset();
    // The sides of the activation modifier physically down right now.
    ModifierSides currentlyPressedSides();
    void setActivationModifier(ActivationModifierPreference modifier);
    void setActivationGesture(HUDActivationGesturePreference gesture);

    ActivationModifierPreference activationModifier() const { return activationModifier_; }
    HUDActivationGesturePreference activationGesture() const { return activationGesture_; }
    ModifierFlagNormalizer& normalizer() { return normalizer_; }
    const ModifierFlagNormalizer& normalizer() const { return normalizer_; }
    const ModifierDoubleTapRecognizer& doubleTap() const { return recognizer_; }
    const ModifierLongPressRecognizer& longPress() const { return longPress_; }

private:
    ActivationGestureRecognizer(std::shared_ptr<ModifierKeyStateReading> keyStateReader,
        std::function<bool()> hudIsVisible, std::function<Milliseconds()> now,
        std::shared_ptr<ModifierLongPressScheduling> longPressScheduler, ActivationModifierPreference modifier,
        HUDActivationGesturePreference gesture);

    void dropStaleOwnership();
    void syncLongPressTimer();
    void cancelLongPressTimer();
    void longPressTimerFired();
    void engageLongPress();
    void resynchronizeHeldSides();

    std::shared_ptr<ModifierKeyStateReading> keyStateReader_;
    std::function<bool()> hudIsVisible_;
    std::function<Milliseconds()> now_;
    std::shared_ptr<ModifierLongPressScheduling> longPressScheduler_;
    ModifierDoubleTapRecognizer recognizer_;
    ModifierLongPressRecognizer longPress_;
    DelayedCallbackCancellationPtr longPressTimer_;
    bool hudOwnedByLongPress_ = false;
    ActivationModifierPreference activationModifier_;
    HUDActivationGesturePreference activationGesture_;
    ModifierFlagNormalizer normalizer_;
};

} // namespace vexlin
