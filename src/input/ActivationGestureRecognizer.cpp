/*
 * Turns the activation modifier's raw flag changes into gestures. flagsChanged maps a key position
 * to a side, checks its real up or down state, and turns it into one clean down or up input using
 * the pressed and suppressed sets. Each input goes first to the long-press recognizer and then to
 * the double-tap recognizer. After every input the long-press timer is re-armed to match the
 * Pending state. When the timer fires, the key is checked again before the long press engages; it
 * then opens a hidden HUD as transient, and the release or a reset closes it again. Changing the
 * modifier or the gesture resets everything and suppresses any sides already held.
 */
#include "input/ActivationGestureRecognizer.h"

#include "foundation/Callbacks.h"
#include "foundation/MainThread.h"

namespace vexlin {

// Only the control preference picks the Control pair; every other value gets the Option pair.
ModifierHardwareKeyCodes ModifierHardwareKeyCodes::forModifier(ActivationModifierPreference modifier)
{
    using platform::KeyPosition;
    return modifier == ActivationModifierPreference::control
        ? ModifierHardwareKeyCodes{KeyPosition::leftControl, KeyPosition::rightControl}
        : ModifierHardwareKeyCodes{KeyPosition::leftOption, KeyPosition::rightOption};
}

// Worked example with the 300 ms limit: left down at 0 gives FirstDown(0); left up at 80 gives
// AwaitingSecondDown(80); left down at 250 gives 170 ≤ 300, so it returns left and goes back to
// Idle. A second down at 420 instead gives 340 > 300 and starts over.
std::optional<ModifierSide> ModifierDoubleTapRecognizer::handle(const ModifierInput& input)
{
    switch (input.kind) {
    case ModifierInput::Kind::down:
        if (std::holds_alternative<Idle>(state)) {
            state = FirstDown{input.side, input.timestamp};
        } else if (const auto* first = std::get_if<FirstDown>(&state)) {
            // A press of the other side restarts the attempt from that side. A repeated down of
            // the same side changes nothing.
            if (first->side != input.side) {
                state = FirstDown{input.side, input.timestamp};
            }
        } else if (const auto* awaiting = std::get_if<AwaitingSecondDown>(&state)) {
            if (awaiting->side != input.side) {
                state = FirstDown{input.side, input.timestamp};
            } else if (input.timestamp < awaiting->firstUp) {
                state = Idle{};
            } else if (input.timestamp - awaiting->firstUp > maximumInterval) {
                // Too late for a second tap: this press starts a new attempt.
                state = FirstDown{input.side, input.timestamp};
            } else {
                state = Idle{};
                return input.side;
            }
        }
        return std::nullopt;
    case ModifierInput::Kind::up:
        if (const auto* first = std::get_if<FirstDown>(&state)) {
            // Releasing the other side, or a release stamped before its press, abandons the
            // attempt.
            if (first->side == input.side && input.timestamp >= first->timestamp) {
                state = AwaitingSecondDown{input.side, input.timestamp};
            } else {
                state = Idle{};
            }
        } else if (const auto* awaiting = std::get_if<AwaitingSecondDown>(&state)) {
            // Only a release of the other side cancels the wait; a repeated release of the same
            // side leaves it.
            if (awaiting->side != input.side) {
                state = Idle{};
            }
        }
        return std::nullopt;
    // Any other key cancels, so a modifier used inside a shortcut never counts as a tap.
    case ModifierInput::Kind::otherKeyDown:
        state = Idle{};
        return std::nullopt;
    }
    return std::nullopt;
}

// A down sets deadline = timestamp + threshold, for example 1000 + 400 = 1400. A new down while
// Pending restarts with the new side and deadline. While Engaged, downs are ignored, so the
// engaged side stays fixed until it is released.
ModifierLongPressTransition ModifierLongPressRecognizer::handle(const ModifierInput& input)
{
    switch (input.kind) {
    case ModifierInput::Kind::down:
        if (!std::holds_alternative<Engaged>(state)) {
            state = Pending{input.side, input.timestamp + threshold};
        }
        break;
    case ModifierInput::Kind::up:
        // A release of the other side leaves the press pending and leaves an engagement in place.
        if (const auto* pending = std::get_if<Pending>(&state); pending && pending->side == input.side) {
            state = Idle{};
        } else if (const auto* engaged = std::get_if<Engaged>(&state); engaged && engaged->side == input.side) {
            state = Idle{};
            return {ModifierLongPressTransitionKind::released, input.side};
        }
        break;
    case ModifierInput::Kind::otherKeyDown:
        // Typing cancels a pending press but not an engaged one, so the HUD stays up while the
        // modifier is held.
        if (std::holds_alternative<Pending>(state)) {
            state = Idle{};
        }
        break;
    }
    return {};
}

ModifierLongPressTransition ModifierLongPressRecognizer::timerFired(Milliseconds now)
{
    // Before the deadline it returns none and stays Pending, so the caller can wait out the rest.
    if (const auto* pending = std::get_if<Pending>(&state); pending && now >= pending->deadline) {
        const ModifierSide side = pending->side;
        state = Engaged{side};
        return {ModifierLongPressTransitionKind::engaged, side};
    }
    return {};
}

std::shared_ptr<ActivationGestureRecognizer> ActivationGestureRecognizer::create(
    std::shared_ptr<ModifierKeyStateReading> keyStateReader, std::function<bool()> hudIsVisible,
    std::function<Milliseconds()> now, std::shared_ptr<ModifierLongPressScheduling> longPressScheduler,
    ActivationModifierPreference modifier, HUDActivationGesturePreference gesture)
{
    // The constructor is private because shared_from_this and weak_from_this need shared
    // ownership; a private constructor is out of make_shared's reach.
    return std::shared_ptr<ActivationGestureRecognizer>(new ActivationGestureRecognizer(std::move(keyStateReader),
        std::move(hudIsVisible), std::move(now), std::move(longPressScheduler), modifier, gesture));
}

ActivationGestureRecognizer::ActivationGestureRecognizer(std::shared_ptr<ModifierKeyStateReading> keyStateReader,
    std::function<bool()> hudIsVisible, std::function<Milliseconds()> now,
    std::shared_ptr<ModifierLongPressScheduling> longPressScheduler, ActivationModifierPreference modifier,
    HUDActivationGesturePreference gesture)
    : keyStateReader_(std::move(keyStateReader))
    , hudIsVisible_(std::move(hudIsVisible))
    , now_(std::move(now))
    , longPressScheduler_(std::move(longPressScheduler))
    , activationModifier_(modifier)
    , activationGesture_(gesture)
    , normalizer_{ModifierHardwareKeyCodes::forModifier(modifier), {}, {}}
{
}

void ActivationGestureRecognizer::flagsChanged(platform::KeyPosition key)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    ModifierSide side;
    // Only the activation modifier's two key positions count.
    if (key == normalizer_.keyCodes.left) {
        side = ModifierSide::left;
    } else if (key == normalizer_.keyCodes.right) {
        side = ModifierSide::right;
    } else {
        return; // another modifier
    }
    // The real state is read from the reader, so the event only says which key changed.
    const bool isDown = keyStateReader_->isKeyDown(key);
    const Milliseconds now = now_();

    // A side that was held at the last resync yields no input. Its release clears the suppression
    // without counting as the up of a tap.
    if (normalizer_.suppressedUntilRelease.contains(side)) {
        if (isDown) {
            normalizer_.pressed.insert(side);
        } else {
            normalizer_.pressed.erase(side);
            normalizer_.suppressedUntilRelease.erase(side);
        }
        return;
    }
    // A report that does not change the believed state yields nothing, so downs and ups always
    // alternate for each side.
    if (isDown == normalizer_.pressed.contains(side)) {
        return;
    }
    ModifierInput input = ModifierInput::down(side, now);
    if (isDown) {
        normalizer_.pressed.insert(side);
    } else {
        normalizer_.pressed.erase(side);
        input = ModifierInput::up(side, now);
    }

    // The callbacks below may reach the tap, which may drop us.
    const auto self = shared_from_this();
    // If the HUD was hidden by other means, the long press no longer owns it, and a later release
    // must not close a HUD shown again some other way.
    dropStaleOwnership();
    // The long press sees the input first, so its transient close happens before the double-tap
    // gets the same press.
    if (longPress_.handle(input).kind == ModifierLongPressTransitionKind::released && hudOwnedByLongPress_) {
        hudOwnedByLongPress_ = false;
        if (hudIsVisible_()) {
            invokeCopy(onTransientClose);
        }
    }
    // The timer is re-armed after every input: a release cancels it and a new Pending schedules
    // it.
    syncLongPressTimer();
    // In long-press-only mode a recognised double-tap is ignored. Otherwise the second press has
    // just made a Pending long press; it is dropped so that holding after the tap does not also
    // engage.
    if (recognizer_.handle(input) && activationGesture_ != HUDActivationGesturePreference::longPress) {
        cancelLongPressTimer();
        longPress_.state = ModifierLongPressRecognizer::Idle{};
        invokeCopy(onStickyToggle, activationModifier_);
    }
}

// Both recognizers drop any partial gesture; an engaged long press survives, and the timer is
// re-synced to match.
void ActivationGestureRecognizer::otherKeyDown()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    recognizer_.handle(ModifierInput::otherKeyDown());
    dropStaleOwnership();
    longPress_.handle(ModifierInput::otherKeyDown());
    syncLongPressTimer();
}

void ActivationGestureRecognizer::reset()
{
    // Held because onTransientClose may release the last owner.
    const auto self = shared_from_this();
    cancelLongPressTimer();
    longPress_.state = ModifierLongPressRecognizer::Idle{};
    if (hudOwnedByLongPress_) {
        hudOwnedByLongPress_ = false;
        if (hudIsVisible_()) {
            invokeCopy(onTransientClose);
        }
    }
    recognizer_.state = ModifierDoubleTapRecognizer::Idle{};
}

ModifierSides ActivationGestureRecognizer::currentlyPressedSides()
{
    ModifierSides sides;
    if (keyStateReader_->isKeyDown(normalizer_.keyCodes.left)) {
        sides.insert(ModifierSide::left);
    }
    if (keyStateReader_->isKeyDown(normalizer_.keyCodes.right)) {
        sides.insert(ModifierSide::right);
    }
    return sides;
}

// The reset runs under the old key codes. Sides of the new modifier that are already held are then
// suppressed, so holding it during the switch starts no gesture.
void ActivationGestureRecognizer::setActivationModifier(ActivationModifierPreference modifier)
{
    if (modifier == activationModifier_) {
        return;
    }
    activationModifier_ = modifier;
    reset();
    normalizer_.keyCodes = ModifierHardwareKeyCodes::forModifier(modifier);
    normalizer_.pressed = {};
    normalizer_.suppressedUntilRelease = {};
    resynchronizeHeldSides();
}

void ActivationGestureRecognizer::setActivationGesture(HUDActivationGesturePreference gesture)
{
    if (gesture == activationGesture_) {
        return;
    }
    activationGesture_ = gesture;
    // The switch must not finish a gesture begun under the old mode, so held sides are suppressed
    // until they are released.
    reset();
    resynchronizeHeldSides();
}

// Held sides become both pressed and suppressed, so each side's next release is absorbed.
void ActivationGestureRecognizer::resynchronizeHeldSides()
{
    const ModifierSides held = currentlyPressedSides();
    normalizer_.pressed = held;
    normalizer_.suppressedUntilRelease = held;
}

void ActivationGestureRecognizer::dropStaleOwnership()
{
    if (hudOwnedByLongPress_ && !hudIsVisible_()) {
        hudOwnedByLongPress_ = false;
    }
}

void ActivationGestureRecognizer::cancelLongPressTimer()
{
    if (longPressTimer_) {
        longPressTimer_->cancel();
        longPressTimer_.reset();
    }
}

void ActivationGestureRecognizer::syncLongPressTimer()
{
    cancelLongPressTimer();
    const auto* pending = std::get_if<ModifierLongPressRecognizer::Pending>(&longPress_.state);
    // Double-tap-only mode never arms a timer. In other modes a timer runs only while a press is
    // pending.
    if (activationGesture_ == HUDActivationGesturePreference::doubleTap || pending == nullptr) {
        return;
    }
    // With deadline 1400 and now 1390, the delay is 10 ms; with now 1410 the difference is
    // negative and clamps to 0, so the timer fires at once.
    const Milliseconds remaining = std::max(pending->deadline - now_(), Milliseconds(0));
    // The closure holds the recognizer weakly, so a pending timer does not keep it alive and does
    // nothing after it is gone.
    std::weak_ptr<ActivationGestureRecognizer> weakSelf = weak_from_this();
    longPressTimer_ = longPressScheduler_->schedule(remaining, [weakSelf] {
        if (const auto self = weakSelf.lock()) {
            self->longPressTimerFired();
        }
    });
}

void ActivationGestureRecognizer::longPressTimerFired()
{
    // The handle belongs to the timer that just ran, so it is dropped without a cancel.
    longPressTimer_.reset();
    const auto* pending = std::get_if<ModifierLongPressRecognizer::Pending>(&longPress_.state);
    if (pending == nullptr || !currentlyPressedSides().contains(pending->side)) {
        // Nothing pending, or the key went up without a flags change reaching us.
        longPress_.state = ModifierLongPressRecognizer::Idle{};
        return;
    }
    if (longPress_.timerFired(now_()).kind == ModifierLongPressTransitionKind::engaged) {
        engageLongPress();
    } else {
        // A timer may fire a little before its deadline: wait for the rest
        // instead of losing the press.
        syncLongPressTimer();
    }
}

void ActivationGestureRecognizer::engageLongPress()
{
    // Held because the callbacks below may release the last owner.
    const auto self = shared_from_this();
    // Clearing the double-tap means the release of this held press cannot become half of a tap.
    recognizer_.state = ModifierDoubleTapRecognizer::Idle{};
    // Visibility is read before onLongPressRecognized runs, so ownership depends on whether the
    // HUD was hidden when the press engaged. A HUD that was already shown is not closed on
    // release.
    const bool wasVisible = hudIsVisible_();
    invokeCopy(onLongPressRecognized, activationModifier_);
    if (!wasVisible) {
        hudOwnedByLongPress_ = true;
        invokeCopy(onTransientOpen, activationModifier_);
    }
}

} // namespace vexlin
