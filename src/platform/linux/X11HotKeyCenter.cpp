#include "platform/linux/X11HotKeyCenter.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "platform/linux/X11KeyCodes.h"
#include "platform/linux/X11Keyboard.h"
#include "platform/linux/XConnection.h"

namespace vexlin::platform {

X11HotKeyCenter::X11HotKeyCenter(std::shared_ptr<XConnection> connection, std::shared_ptr<X11Keyboard> keyboard)
    : connection_(std::move(connection))
    , keyboard_(std::move(keyboard))
{
    keyboardObservation_ = keyboard_->observeChanges([this] { keyboardChanged(); });
}

X11HotKeyCenter::~X11HotKeyCenter()
{
    endObservation(keyboardObservation_);
    const auto grabs = grabs_;
    for (const auto& [id, grab] : grabs) {
        unregisterHotKey(id);
    }
}

std::vector<uint16_t> X11HotKeyCenter::lockCombinations() const
{
    const uint16_t lockMask = keyboard_->lockMask();
    std::vector<uint16_t> combinations;
    for (uint16_t subset = 0; subset <= lockMask; ++subset) {
        if ((subset & ~lockMask) == 0) {
            combinations.push_back(subset);
        }
    }
    return combinations;
}

std::optional<XError> X11HotKeyCenter::grab(Grab& grab)
{
    grab.modifiers = keyboard_->state(grab.modifierSet);
    grab.lockCombinations = lockCombinations();
    std::vector<xcb_void_cookie_t> cookies;
    for (const uint16_t locks : grab.lockCombinations) {
        // Synchronous for the keyboard: nothing typed after the press goes
        // anywhere before the press is decided.
        cookies.push_back(xcb_grab_key_checked(connection_->connection(), 1, connection_->rootWindow(),
            static_cast<uint16_t>(grab.modifiers | locks), grab.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC));
    }
    std::optional<XError> refused;
    for (const xcb_void_cookie_t cookie : cookies) {
        if (std::optional<XError> error = connection_->check(cookie); error && !refused) {
            refused = error;
        }
    }
    if (refused) {
        // All or nothing: release the variants the server did grant.
        ungrab(grab);
    }
    return refused;
}

HotKeyCenter::Registration X11HotKeyCenter::registerHotKey(KeyPosition key, ModifierSet modifiers, Handler handler)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const std::optional<uint8_t> keycode = positionalKeyCode(key);
    if (!keycode) {
        return HotKeyRefusal::refused(XCB_VALUE);
    }
    if (connection_->isLost()) {
        return HotKeyRefusal::noSession();
    }
    Grab candidate{*keycode, modifiers, std::move(handler), 0, {}};
    if (const std::optional<XError> refused = grab(candidate)) {
        if (refused->isConnectionLoss()) {
            return HotKeyRefusal::noSession();
        }
        if (refused->errorCode == XCB_ACCESS) {
            return HotKeyRefusal::heldElsewhere();
        }
        return HotKeyRefusal::refused(refused->errorCode);
    }
    if (!keyPressObservation_) {
        keyPressObservation_ = keyboard_->observeGrabbedPresses(
            [this](const xcb_key_press_event_t& event, bool repeat) { return handleKeyPress(event, repeat); });
    }
    if (!keyTracking_) {
        // A repeat is told from a new press by the keys seen going down.
        keyTracking_ = keyboard_->observeKeys([](xcb_keycode_t, bool, bool) {});
    }
    const uint64_t id = ++nextId_;
    grabs_.emplace(id, std::move(candidate));
    return ObservationToken::make([weakSelf = weak_from_this(), id] {
        if (const auto self = weakSelf.lock()) {
            self->unregisterHotKey(id);
        }
    });
}

void X11HotKeyCenter::ungrab(const Grab& grab)
{
    if (connection_->isLost()) {
        return;
    }
    std::optional<xcb_void_cookie_t> last;
    for (const uint16_t locks : grab.lockCombinations) {
        last = xcb_ungrab_key_checked(connection_->connection(), grab.keycode, connection_->rootWindow(),
            static_cast<uint16_t>(grab.modifiers | locks));
    }
    // Waiting for the last one means the server has released them all: a
    // program that grabs the key right after us is not refused.
    if (last) {
        connection_->check(*last);
    }
}

void X11HotKeyCenter::unregisterHotKey(uint64_t id)
{
    const auto found = grabs_.find(id);
    if (found == grabs_.end()) {
        return;
    }
    const Grab grab = std::move(found->second);
    grabs_.erase(found);
    ungrab(grab);
    if (grabs_.empty()) {
        endObservation(keyPressObservation_);
        endObservation(keyTracking_);
    }
}

void X11HotKeyCenter::keyboardChanged()
{
    // Alt or a lock may sit on another modifier bit now: grab again with the
    // new ones. The keys themselves are positions and stay.
    for (auto& [id, held] : grabs_) {
        if (held.modifiers == keyboard_->state(held.modifierSet) && held.lockCombinations == lockCombinations()) {
            continue;
        }
        ungrab(held);
        if (const std::optional<XError> refused = grab(held)) {
            qCWarning(lcAppSwitching, "Key %u could not be grabbed again after the keymap changed (X error %u).",
                held.keycode, unsigned(refused->errorCode));
            held.lockCombinations.clear();
        }
    }
}

bool X11HotKeyCenter::holds(xcb_keycode_t keycode, uint16_t modifiers) const
{
    const uint16_t compared = static_cast<uint16_t>(modifiers & ~keyboard_->lockMask() & 0xFF);
    for (const auto& [id, grab] : grabs_) {
        if (grab.keycode == keycode && grab.modifiers == compared && !grab.lockCombinations.empty()) {
            return true;
        }
    }
    return false;
}

std::optional<bool> X11HotKeyCenter::handleKeyPress(const xcb_key_press_event_t& event, bool repeat)
{
    if (!holds(event.detail, event.state)) {
        return std::nullopt;
    }
    if (repeat) {
        // The server repeats a held hot key: it acted on the first press.
        return true;
    }
    const uint16_t modifiers = static_cast<uint16_t>(event.state & ~keyboard_->lockMask() & 0xFF);
    for (const auto& [id, grab] : grabs_) {
        if (grab.keycode != event.detail || grab.modifiers != modifiers || grab.lockCombinations.empty()) {
            continue;
        }
        // The handler may unregister hot keys, its own among them: call a copy.
        const Handler handler = grab.handler;
        if (handler && handler() == EventStatus::handled) {
            return true;
        }
        break;
    }
    // Nobody took it: the focused client gets the press.
    return false;
}

} // namespace vexlin::platform
