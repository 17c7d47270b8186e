#include "platform/linux/X11HotKeyCenter.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "platform/linux/X11KeyCodes.h"
#include "platform/linux/XConnection.h"

#include <cstdlib>

namespace vexlin::platform {

namespace {

constexpr xcb_keysym_t kNumLockKeysym = 0xff7f;
constexpr xcb_keysym_t kScrollLockKeysym = 0xff14;
// Carbon-style hot-key modifier masks.
constexpr uint32_t kCommandKeyMask = 256;
constexpr uint32_t kShiftKeyMask = 512;

// The modifier bit the keysym's key is mapped to, or 0.
uint16_t modifierOfKeysym(XConnection& x, xcb_keysym_t keysym)
{
    xcb_connection_t* connection = x.connection();
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const uint8_t first = setup->min_keycode;
    const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    auto* keyboard
        = xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, first, count), nullptr);
    auto* modifiers = xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    uint16_t mask = 0;
    if (keyboard != nullptr && modifiers != nullptr) {
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(keyboard);
        const int perKeycode = keyboard->keysyms_per_keycode;
        const int keysymCount = xcb_get_keyboard_mapping_keysyms_length(keyboard);
        const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(modifiers);
        const int perModifier = modifiers->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8 && mask == 0; ++modifier) {
            for (int slot = 0; slot < perModifier && mask == 0; ++slot) {
                const xcb_keycode_t keycode = keycodes[modifier * perModifier + slot];
                if (keycode < first) {
                    continue;
                }
                for (int level = 0; level < perKeycode; ++level) {
                    const int index = (keycode - first) * perKeycode + level;
                    if (index < keysymCount && keysyms[index] == keysym) {
                        mask = static_cast<uint16_t>(1u << modifier);
                        break;
                    }
                }
            }
        }
    }
    std::free(keyboard);
    std::free(modifiers);
    return mask;
}

} // namespace

uint16_t x11LockModifiers(XConnection& connection)
{
    return static_cast<uint16_t>(XCB_MOD_MASK_LOCK | modifierOfKeysym(connection, kNumLockKeysym)
        | modifierOfKeysym(connection, kScrollLockKeysym));
}

uint16_t X11HotKeyCenter::xModifiers(uint32_t modifierMask)
{
    uint16_t modifiers = 0;
    if (modifierMask & hotkeys::kOptionKeyMask) {
        modifiers |= XCB_MOD_MASK_1;
    }
    if (modifierMask & hotkeys::kControlKeyMask) {
        modifiers |= XCB_MOD_MASK_CONTROL;
    }
    if (modifierMask & kCommandKeyMask) {
        modifiers |= XCB_MOD_MASK_4;
    }
    if (modifierMask & kShiftKeyMask) {
        modifiers |= XCB_MOD_MASK_SHIFT;
    }
    return modifiers;
}

X11HotKeyCenter::X11HotKeyCenter(std::shared_ptr<XConnection> connection)
    : connection_(std::move(connection))
{
}

X11HotKeyCenter::~X11HotKeyCenter()
{
    const auto grabs = grabs_;
    for (const auto& [reference, grab] : grabs) {
        unregisterHotKey(reference);
    }
}

std::vector<uint16_t> X11HotKeyCenter::lockCombinations()
{
    // Read when the first hot key is grabbed; a later change of the
    // modifier mapping takes effect at the next registration.
    if (grabs_.empty()) {
        lockMask_ = x11LockModifiers(*connection_);
    }
    std::vector<uint16_t> locks;
    for (uint16_t bit = 1; bit != 0 && bit <= lockMask_; bit = static_cast<uint16_t>(bit << 1)) {
        if (lockMask_ & bit) {
            locks.push_back(bit);
        }
    }
    std::vector<uint16_t> combinations;
    for (uint32_t subset = 0; subset < (1u << locks.size()); ++subset) {
        uint16_t combination = 0;
        for (size_t index = 0; index < locks.size(); ++index) {
            if (subset & (1u << index)) {
                combination |= locks[index];
            }
        }
        combinations.push_back(combination);
    }
    return combinations;
}

HotKeyCenter::Result X11HotKeyCenter::installHandler(Handler handler)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (connection_->isLost()) {
        return {hotkeys::kUnavailableStatus, 0};
    }
    if (!keyPressObservation_) {
        keyPressObservation_ = connection_->observeEvents(XCB_KEY_PRESS, [this](const xcb_generic_event_t& event) {
            handleKeyPress(reinterpret_cast<const xcb_key_press_event_t&>(event));
        });
    }
    const Reference reference = ++nextReference_;
    handlers_.emplace(reference, std::move(handler));
    return {0, reference};
}

void X11HotKeyCenter::removeHandler(Reference handler)
{
    handlers_.erase(handler);
    if (handlers_.empty()) {
        endObservation(keyPressObservation_);
    }
}

HotKeyCenter::Result X11HotKeyCenter::registerHotKey(
    uint32_t virtualKeyCode, uint32_t modifierMask, HotKeyIdentifier identifier)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const std::optional<uint8_t> keycode = x11KeyCode(static_cast<uint16_t>(virtualKeyCode));
    if (!keycode) {
        return {XCB_VALUE, 0};
    }
    if (connection_->isLost()) {
        return {hotkeys::kUnavailableStatus, 0};
    }
    const std::vector<uint16_t> combinations = lockCombinations();
    const Grab grab{*keycode, xModifiers(modifierMask), identifier};
    std::vector<xcb_void_cookie_t> cookies;
    for (const uint16_t locks : combinations) {
        cookies.push_back(xcb_grab_key_checked(connection_->connection(), 1, connection_->rootWindow(),
            static_cast<uint16_t>(grab.modifiers | locks), grab.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    std::optional<XError> refused;
    for (const xcb_void_cookie_t cookie : cookies) {
        if (std::optional<XError> error = connection_->check(cookie); error && !refused) {
            refused = error;
        }
    }
    if (refused) {
        // All or nothing: release the variants the server did grant.
        ungrab(grab, combinations);
        return {
            refused->isConnectionLoss() ? hotkeys::kUnavailableStatus : static_cast<int32_t>(refused->errorCode), 0};
    }
    const Reference reference = ++nextReference_;
    grabs_.emplace(reference, grab);
    return {0, reference};
}

void X11HotKeyCenter::ungrab(const Grab& grab, const std::vector<uint16_t>& combinations)
{
    if (connection_->isLost()) {
        return;
    }
    std::optional<xcb_void_cookie_t> last;
    for (const uint16_t locks : combinations) {
        last = xcb_ungrab_key_checked(connection_->connection(), grab.keycode, connection_->rootWindow(),
            static_cast<uint16_t>(grab.modifiers | locks));
    }
    // Waiting for the last one means the server has released them all: a
    // program that grabs the key right after us is not refused.
    if (last) {
        connection_->check(*last);
    }
}

void X11HotKeyCenter::unregisterHotKey(Reference hotKey)
{
    const auto found = grabs_.find(hotKey);
    if (found == grabs_.end()) {
        return;
    }
    const Grab grab = found->second;
    const std::vector<uint16_t> combinations = lockCombinations();
    grabs_.erase(found);
    ungrab(grab, combinations);
}

bool X11HotKeyCenter::holds(xcb_keycode_t keycode, uint16_t modifiers) const
{
    const uint16_t compared = static_cast<uint16_t>(modifiers & ~lockMask_ & 0xFF);
    for (const auto& [reference, grab] : grabs_) {
        if (grab.keycode == keycode && grab.modifiers == compared) {
            return true;
        }
    }
    return false;
}

void X11HotKeyCenter::handleKeyPress(const xcb_key_press_event_t& event)
{
    if (event.event != connection_->rootWindow()) {
        return;
    }
    const uint16_t modifiers = static_cast<uint16_t>(event.state & ~lockMask_ & 0xFF);
    for (const auto& [reference, grab] : grabs_) {
        if (grab.keycode != event.detail || grab.modifiers != modifiers) {
            continue;
        }
        const HotKeyIdentifier identifier = grab.identifier;
        // A handler may unregister hot keys or remove itself: call copies.
        const auto handlers = handlers_;
        for (const auto& [handlerReference, handler] : handlers) {
            if (handler(identifier) == EventStatus::handled) {
                break;
            }
        }
        return;
    }
}

} // namespace vexlin::platform
