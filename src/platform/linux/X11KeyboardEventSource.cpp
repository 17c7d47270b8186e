#include "platform/linux/X11KeyboardEventSource.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "platform/linux/X11HotKeyCenter.h"
#include "platform/linux/X11KeyCodes.h"
#include "platform/linux/XConnection.h"

#include <xcb/xinput.h>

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

uint64_t flagsOfState(uint16_t state)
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
    if (state & XCB_MOD_MASK_1) {
        flags |= keyflags::kOption;
    }
    if (state & XCB_MOD_MASK_4) {
        flags |= keyflags::kCommand;
    }
    return flags;
}

uint16_t stateOfFlags(uint64_t flags)
{
    uint16_t state = 0;
    if (flags & keyflags::kShift) {
        state |= XCB_MOD_MASK_SHIFT;
    }
    if (flags & keyflags::kControl) {
        state |= XCB_MOD_MASK_CONTROL;
    }
    if (flags & keyflags::kOption) {
        state |= XCB_MOD_MASK_1;
    }
    if (flags & keyflags::kCommand) {
        state |= XCB_MOD_MASK_4;
    }
    return state;
}

constexpr uint16_t kComparedState = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

} // namespace

X11KeyboardEventSource::X11KeyboardEventSource(std::shared_ptr<XConnection> connection)
    : connection_(std::move(connection))
{
}

X11KeyboardEventSource::~X11KeyboardEventSource()
{
    releaseEverything();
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
    if (tap == 0 || tap != tap_ || source_ != 0) {
        return 0;
    }
    const std::optional<XExtension> xinput = connection_->extension(&xcb_input_id);
    if (!xinput || !connection_->xinputVersion()) {
        return 0;
    }
    // Through the connection, which keeps the union of every backend's
    // selection: the server holds one per client, window and device, and the
    // global mouse-downs select raw button presses on the same root window.
    observations_.push_back(connection_->selectXInputEvents(connection_->rootWindow(), XCB_INPUT_DEVICE_ALL_MASTER,
        XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE));
    lockMask_ = x11LockModifiers(*connection_);
    lockCombinations_.clear();
    for (uint16_t subset = 0; subset <= lockMask_; ++subset) {
        if ((subset & ~lockMask_) == 0) {
            lockCombinations_.push_back(subset);
        }
    }
    observations_.push_back(connection_->observeGenericEvents(xinput->majorOpcode, XCB_INPUT_RAW_KEY_PRESS,
        [this](const xcb_generic_event_t& event) { handleRawKey(event, true); }));
    observations_.push_back(connection_->observeGenericEvents(xinput->majorOpcode, XCB_INPUT_RAW_KEY_RELEASE,
        [this](const xcb_generic_event_t& event) { handleRawKey(event, false); }));
    observations_.push_back(connection_->observeEvents(XCB_KEY_PRESS, [this](const xcb_generic_event_t& event) {
        handleGrabbedPress(reinterpret_cast<const xcb_key_press_event_t&>(event));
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
    source_ = 0;
    keysDown_.clear();
    grabbedDown_.clear();
}

std::vector<X11KeyboardEventSource::Grab> X11KeyboardEventSource::grabsFor(const InterceptedKey& key) const
{
    const std::optional<uint8_t> keycode = x11KeyCode(key.keyCode);
    if (!keycode) {
        return {};
    }
    std::vector<uint16_t> states;
    if (key.anyModifiers) {
        // Every combination of Shift, Control, Alt and Super.
        constexpr uint16_t kModifiers[] = {XCB_MOD_MASK_SHIFT, XCB_MOD_MASK_CONTROL, XCB_MOD_MASK_1, XCB_MOD_MASK_4};
        for (uint32_t subset = 0; subset < 16; ++subset) {
            uint16_t state = 0;
            for (int index = 0; index < 4; ++index) {
                if (subset & (1u << index)) {
                    state |= kModifiers[index];
                }
            }
            states.push_back(state);
        }
    } else {
        states.push_back(stateOfFlags(key.flags));
    }
    std::vector<Grab> grabs;
    for (const uint16_t state : states) {
        if (reserved_ && reserved_(*keycode, state)) {
            continue;
        }
        for (const uint16_t locks : lockCombinations_) {
            grabs.push_back(Grab{*keycode, static_cast<uint16_t>(state | locks)});
        }
    }
    return grabs;
}

void X11KeyboardEventSource::setInterceptedKeys(Tap tap, const std::vector<InterceptedKey>& keys)
{
    if (tap == 0 || tap != tap_ || source_ == 0 || connection_->isLost()) {
        return;
    }
    std::set<Grab> wanted;
    for (const InterceptedKey& key : keys) {
        for (const Grab& grab : grabsFor(key)) {
            wanted.insert(grab);
        }
    }
    xcb_connection_t* connection = connection_->connection();
    for (auto held = grabs_.begin(); held != grabs_.end();) {
        if (wanted.contains(*held)) {
            ++held;
        } else {
            xcb_ungrab_key(connection, held->keycode, connection_->rootWindow(), held->modifiers);
            held = grabs_.erase(held);
        }
    }
    std::vector<std::pair<Grab, xcb_void_cookie_t>> requested;
    for (const Grab& grab : wanted) {
        if (!grabs_.contains(grab)) {
            requested.emplace_back(grab,
                xcb_grab_key_checked(connection, 1, connection_->rootWindow(), grab.modifiers, grab.keycode,
                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC));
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
    return grabs_.contains(Grab{keycode, static_cast<uint16_t>(state & (kComparedState | lockMask_))});
}

uint64_t X11KeyboardEventSource::flagsOfHeldModifiers() const
{
    uint64_t flags = 0;
    for (const xcb_keycode_t keycode : keysDown_) {
        if (const std::optional<uint16_t> virtualCode = virtualKeyCode(keycode)) {
            if (const std::optional<uint64_t> flag = modifierFlag(*virtualCode)) {
                flags |= *flag;
            }
        }
    }
    return flags;
}

KeyboardEventDisposition X11KeyboardEventSource::deliver(KeyboardEventType type, const KeyboardEvent& event)
{
    if (!callback_ || !enabled_ || source_ == 0) {
        return KeyboardEventDisposition::forward;
    }
    const Callback callback = callback_;
    const bool wasDelivering = std::exchange(delivering_, true);
    const KeyboardEventDisposition disposition = callback(type, event);
    delivering_ = wasDelivering;
    return disposition;
}

std::optional<bool> X11KeyboardEventSource::isKeyDownAtCurrentEvent(xcb_keycode_t keycode) const
{
    if (!delivering_) {
        return std::nullopt;
    }
    return keysDown_.contains(keycode);
}

void X11KeyboardEventSource::handleRawKey(const xcb_generic_event_t& generic, bool press)
{
    const auto& event = reinterpret_cast<const xcb_input_raw_key_press_event_t&>(generic);
    const auto keycode = static_cast<xcb_keycode_t>(event.detail);
    const bool wasDown = keysDown_.contains(keycode);
    const uint64_t heldBefore = flagsOfHeldModifiers();
    if (press) {
        keysDown_.insert(keycode);
    } else {
        keysDown_.erase(keycode);
    }
    const std::optional<uint16_t> virtualCode = virtualKeyCode(keycode);
    if (!virtualCode) {
        return;
    }
    if (modifierFlag(*virtualCode)) {
        deliver(KeyboardEventType::flagsChanged, {*virtualCode, false, flagsOfHeldModifiers()});
        return;
    }
    if (!press) {
        grabbedDown_.erase(keycode);
        deliver(KeyboardEventType::keyUp, {*virtualCode, false, heldBefore});
        return;
    }
    // A grabbed press reaches the tap as a core event, where it can still
    // be swallowed.
    const uint16_t state = stateOfFlags(heldBefore);
    if (intercepts(keycode, static_cast<uint16_t>(state | lockMask_)) || intercepts(keycode, state)) {
        return;
    }
    // A press of a combination reserved by the hot keys is theirs to act
    // on, but it still ends a tap of the modifier: Alt+1 then Alt+2 is no
    // double-tap. It comes as a repeat, which the tap lets through untouched.
    const bool reserved = reserved_ && reserved_(keycode, state);
    deliver(KeyboardEventType::keyDown, {*virtualCode, wasDown || reserved, heldBefore});
}

void X11KeyboardEventSource::handleGrabbedPress(const xcb_key_press_event_t& event)
{
    if (event.event != connection_->rootWindow() || !intercepts(event.detail, event.state)) {
        return;
    }
    KeyboardEventDisposition disposition = KeyboardEventDisposition::forward;
    if (const std::optional<uint16_t> virtualCode = virtualKeyCode(event.detail)) {
        // The raw press may come before or after this one; only a second
        // grabbed press before the release is a repeat.
        const bool autorepeat = !grabbedDown_.insert(event.detail).second;
        disposition = deliver(KeyboardEventType::keyDown, {*virtualCode, autorepeat, flagsOfState(event.state)});
    }
    if (connection_->isLost()) {
        return;
    }
    // Let the keyboard go on: the press is either ours or replayed to the
    // focused client as if nobody had grabbed it.
    xcb_allow_events(connection_->connection(),
        disposition == KeyboardEventDisposition::consume ? XCB_ALLOW_ASYNC_KEYBOARD : XCB_ALLOW_REPLAY_KEYBOARD,
        event.time);
    connection_->flush();
}

} // namespace vexlin::platform
