#include "platform/linux/X11KeyboardEventSource.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "platform/linux/X11KeyCodes.h"
#include "platform/linux/X11Keyboard.h"
#include "platform/linux/XConnection.h"

namespace vexlin::platform {

namespace {

// The modifier keys by virtual key code, and the flag each holds.
struct ModifierKey {
    uint16_t virtualKeyCode;
    uint64_t flag;
};
constexpr ModifierKey kModifierKeys[] = {
    {56, keyflags::kShift},
    {60, keyflags::kShift},
    {59, keyflags::kControl},
    {62, keyflags::kControl},
    {58, keyflags::kOption},
    {61, keyflags::kOption},
    {55, keyflags::kCommand},
    {54, keyflags::kCommand},
    {57, keyflags::kCapsLock},
};

std::optional<uint64_t> modifierFlag(uint16_t virtualKeyCode)
{
    for (const ModifierKey& key : kModifierKeys) {
        if (key.virtualKeyCode == virtualKeyCode) {
            return key.flag;
        }
    }
    return std::nullopt;
}

} // namespace

X11KeyboardEventSource::X11KeyboardEventSource(
    std::shared_ptr<XConnection> connection, std::shared_ptr<X11Keyboard> keyboard)
    : connection_(std::move(connection))
    , keyboard_(std::move(keyboard))
{
}

X11KeyboardEventSource::~X11KeyboardEventSource()
{
    releaseEverything();
}

uint64_t X11KeyboardEventSource::flagsOfState(uint16_t state) const
{
    uint64_t flags = 0;
    if (state & XCB_MOD_MASK_SHIFT) {
        flags |= keyflags::kShift;
    }
    if (state & XCB_MOD_MASK_LOCK) {
        flags |= keyflags::kCapsLock;
    }
    if (state & XCB_MOD_MASK_CONTROL) {
        flags |= keyflags::kControl;
    }
    if (state & keyboard_->altMask()) {
        flags |= keyflags::kOption;
    }
    if (state & keyboard_->superMask()) {
        flags |= keyflags::kCommand;
    }
    return flags;
}

uint16_t X11KeyboardEventSource::stateOfFlags(uint64_t flags) const
{
    uint16_t state = 0;
    if (flags & keyflags::kShift) {
        state |= XCB_MOD_MASK_SHIFT;
    }
    if (flags & keyflags::kControl) {
        state |= XCB_MOD_MASK_CONTROL;
    }
    if (flags & keyflags::kOption) {
        state |= keyboard_->altMask();
    }
    if (flags & keyflags::kCommand) {
        state |= keyboard_->superMask();
    }
    return state;
}

uint16_t X11KeyboardEventSource::comparedState() const
{
    return static_cast<uint16_t>(
        XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | keyboard_->altMask() | keyboard_->superMask());
}

KeyboardEventSource::Tap X11KeyboardEventSource::createTap(uint64_t, Callback callback)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // One tap per program; it needs XInput 2.1 raw events.
    if (tap_ != 0 || connection_->isLost() || !connection_->xinputVersion()) {
        return 0;
    }
    tap_ = ++next_;
    callback_ = std::move(callback);
    enabled_ = false;
    return tap_;
}

KeyboardEventSource::Source X11KeyboardEventSource::createEventSource(Tap tap)
{
    if (tap == 0 || tap != tap_ || source_ != 0 || connection_->isLost()) {
        return 0;
    }
    observations_.push_back(keyboard_->observeKeys(
        [this](xcb_keycode_t keycode, bool press, bool wasDown) { handleRawKey(keycode, press, wasDown); }));
    if (!keyboard_->tracksKeys()) {
        observations_.clear();
        return 0;
    }
    observations_.push_back(keyboard_->observeGrabbedPresses(
        [this](const xcb_key_press_event_t& event, bool repeat) { return handleGrabbedPress(event, repeat); }));
    // Alt or a lock may sit on another modifier bit after a keymap change.
    observations_.push_back(keyboard_->observeChanges([this] { applyGrabs(); }));
    observations_.push_back(keyboard_->observeGrabbedPressesEnded([this] {
        if (std::exchange(grabsPending_, false)) {
            applyGrabs();
        }
    }));
    observations_.push_back(connection_->observeConnectionLoss([this] {
        // Nothing can be swallowed or seen any more. There are no "disabled"
        // notifications on X11: the loss is told as a timeout the tap cannot
        // recover from, since it cannot be enabled again.
        enabled_ = false;
        grabs_.clear();
        if (callback_) {
            const Callback callback = callback_;
            callback(KeyboardEventType::tapDisabledByTimeout, {});
        }
    }));
    source_ = ++next_;
    return source_;
}

void X11KeyboardEventSource::addSource(Source) { }

void X11KeyboardEventSource::removeSource(Source source)
{
    if (source != 0 && source == source_) {
        releaseEverything();
    }
}

void X11KeyboardEventSource::enableTap(Tap tap, bool enabled)
{
    if (tap != 0 && tap == tap_) {
        enabled_ = enabled && !connection_->isLost();
    }
}

bool X11KeyboardEventSource::isTapEnabled(Tap tap)
{
    return tap != 0 && tap == tap_ && enabled_ && !connection_->isLost();
}

void X11KeyboardEventSource::invalidateTap(Tap tap)
{
    if (tap != 0 && tap == tap_) {
        releaseEverything();
        tap_ = 0;
        callback_ = nullptr;
        enabled_ = false;
    }
}

void X11KeyboardEventSource::releaseEverything()
{
    if (!connection_->isLost()) {
        for (const Grab& held : grabs_) {
            xcb_ungrab_key(connection_->connection(), held.keycode, connection_->rootWindow(), held.modifiers);
        }
    }
    // Ends the raw key selection (the connection keeps other selections).
    observations_.clear();
    if (source_ != 0 && !connection_->isLost()) {
        // A round trip, so that every ungrab has taken effect when this returns.
        free(xcb_get_input_focus_reply(
            connection_->connection(), xcb_get_input_focus(connection_->connection()), nullptr));
    }
    grabs_.clear();
    intercepted_.clear();
    grabsPending_ = false;
    source_ = 0;
    modifiersDown_.clear();
}

std::vector<X11KeyboardEventSource::Grab> X11KeyboardEventSource::grabsFor(const InterceptedKey& key) const
{
    const std::optional<uint8_t> keycode = positionalKeyCode(key.keyCode);
    if (!keycode) {
        return {};
    }
    std::vector<uint16_t> states;
    if (key.anyModifiers) {
        // Every combination of Shift, Control, Alt and Super.
        const uint16_t modifiers[]
            = {XCB_MOD_MASK_SHIFT, XCB_MOD_MASK_CONTROL, keyboard_->altMask(), keyboard_->superMask()};
        for (uint32_t subset = 0; subset < 16; ++subset) {
            uint16_t state = 0;
            for (int index = 0; index < 4; ++index) {
                if (subset & (1u << index)) {
                    state |= modifiers[index];
                }
            }
            states.push_back(state);
        }
    } else {
        states.push_back(stateOfFlags(key.flags));
    }
    const uint16_t lockMask = keyboard_->lockMask();
    std::vector<Grab> grabs;
    for (const uint16_t state : states) {
        if (reserved_ && reserved_(*keycode, state)) {
            continue;
        }
        for (uint16_t locks = 0; locks <= lockMask; ++locks) {
            if ((locks & ~lockMask) == 0) {
                grabs.push_back(Grab{*keycode, static_cast<uint16_t>(state | locks)});
            }
        }
    }
    return grabs;
}

void X11KeyboardEventSource::setInterceptedKeys(Tap tap, const std::vector<InterceptedKey>& keys)
{
    if (tap == 0 || tap != tap_ || source_ == 0 || connection_->isLost()) {
        return;
    }
    intercepted_ = keys;
    if (keyboard_->isDecidingGrabbedPress()) {
        // The keyboard waits for the press's answer: the grabs follow once
        // it has it.
        grabsPending_ = true;
        return;
    }
    applyGrabs();
}

void X11KeyboardEventSource::applyGrabs()
{
    if (source_ == 0 || connection_->isLost()) {
        return;
    }
    std::set<Grab> wanted;
    for (const InterceptedKey& key : intercepted_) {
        for (const Grab& grab : grabsFor(key)) {
            wanted.insert(grab);
        }
    }
    xcb_connection_t* connection = connection_->connection();
    // The new grabs first, then the old ones go: a key that moves (another
    // layout) is never typed through to the focused client meanwhile.
    std::vector<std::pair<Grab, xcb_void_cookie_t>> requested;
    for (const Grab& grab : wanted) {
        if (!grabs_.contains(grab)) {
            requested.emplace_back(grab,
                xcb_grab_key_checked(connection, 1, connection_->rootWindow(), grab.modifiers, grab.keycode,
                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC));
        }
    }
    for (auto held = grabs_.begin(); held != grabs_.end();) {
        if (wanted.contains(*held)) {
            ++held;
        } else {
            xcb_ungrab_key(connection, held->keycode, connection_->rootWindow(), held->modifiers);
            held = grabs_.erase(held);
        }
    }
    for (const auto& [grab, cookie] : requested) {
        if (connection_->check(cookie)) {
            // Another program holds the combination: it cannot be swallowed
            // and reaches the focused application as before.
            qCWarning(lcEventTap, "Key %u with modifiers %#x is held by another program; it is not swallowed.",
                grab.keycode, grab.modifiers);
        } else {
            grabs_.insert(grab);
        }
    }
    connection_->flush();
}

bool X11KeyboardEventSource::intercepts(xcb_keycode_t keycode, uint16_t state) const
{
    return grabs_.contains(Grab{keycode, static_cast<uint16_t>(state & (comparedState() | keyboard_->lockMask()))});
}

KeyboardEventDisposition X11KeyboardEventSource::deliver(KeyboardEventType type, const KeyboardEvent& event)
{
    if (!callback_ || !enabled_ || source_ == 0) {
        return KeyboardEventDisposition::forward;
    }
    const Callback callback = callback_;
    const X11Keyboard::HandlingEvent handling(*keyboard_);
    return callback(type, event);
}

void X11KeyboardEventSource::handleRawKey(xcb_keycode_t keycode, bool press, bool wasDown)
{
    uint64_t heldBefore = 0;
    for (const xcb_keycode_t held : modifiersDown_) {
        if (const std::optional<uint16_t> virtualCode = keyboard_->virtualKeyCode(held)) {
            heldBefore |= modifierFlag(*virtualCode).value_or(0);
        }
    }
    const std::optional<uint16_t> virtualCode = keyboard_->virtualKeyCode(keycode);
    if (virtualCode && modifierFlag(*virtualCode)) {
        if (press) {
            modifiersDown_.insert(keycode);
        } else {
            modifiersDown_.erase(keycode);
        }
        uint64_t held = 0;
        for (const xcb_keycode_t down : modifiersDown_) {
            if (const std::optional<uint16_t> code = keyboard_->virtualKeyCode(down)) {
                held |= modifierFlag(*code).value_or(0);
            }
        }
        deliver(KeyboardEventType::flagsChanged, {*virtualCode, false, held});
        return;
    }
    if (!virtualCode) {
        return;
    }
    if (!press) {
        deliver(KeyboardEventType::keyUp, {*virtualCode, false, heldBefore});
        return;
    }
    // A grabbed press reaches the tap as a core event, where it can still
    // be swallowed.
    const uint16_t state = stateOfFlags(heldBefore);
    if (intercepts(keycode, state)) {
        return;
    }
    // A press of a combination reserved by the hot keys is theirs to act
    // on, but it still ends a tap of the modifier: Alt+1 then Alt+2 is no
    // double-tap. It comes as a repeat, which the tap lets through untouched.
    const bool reserved = reserved_ && reserved_(keycode, state);
    deliver(KeyboardEventType::keyDown, {*virtualCode, wasDown || reserved, heldBefore});
}

std::optional<bool> X11KeyboardEventSource::handleGrabbedPress(const xcb_key_press_event_t& event, bool repeat)
{
    if (!intercepts(event.detail, event.state)) {
        return std::nullopt;
    }
    const std::optional<uint16_t> virtualCode = keyboard_->virtualKeyCode(event.detail);
    if (!virtualCode) {
        return false;
    }
    return deliver(KeyboardEventType::keyDown, {*virtualCode, repeat, flagsOfState(event.state)})
        == KeyboardEventDisposition::consume;
}

} // namespace vexlin::platform
