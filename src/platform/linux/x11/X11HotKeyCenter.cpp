#include "platform/linux/x11/X11HotKeyCenter.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "platform/KeyCombination.h"
#include "platform/linux/x11/X11KeyCodes.h"
#include "platform/linux/x11/X11Keyboard.h"
#include "platform/linux/x11/XConnection.h"

#include <algorithm>

namespace vexlin::platform {

X11HotKeyCenter::X11HotKeyCenter(std::shared_ptr<XConnection> connection, std::shared_ptr<X11Keyboard> keyboard)
    : connection_(std::move(connection))
    , keyboard_(std::move(keyboard))
{
    keyboardObservation_ = keyboard_->observeChanges([this] { keyboardChanged(); });
}

namespace {

HotKeyRefusal refusalOf(const XError& error)
{
    if (error.isConnectionLoss()) {
        return HotKeyRefusal::noSession();
    }
    if (error.errorCode == XCB_ACCESS) {
        return HotKeyRefusal::heldElsewhere();
    }
    return HotKeyRefusal::refused(error.errorCode);
}

} // namespace

X11HotKeyCenter::~X11HotKeyCenter()
{
    endObservation(keyboardObservation_);
    heldChanged_ = nullptr;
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

HotKeyCenter::Registration X11HotKeyCenter::registerHotKey(
    KeyPosition key, ModifierSet modifiers, Handler handler, Lost lost)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const std::optional<uint8_t> keycode = positionalKeyCode(key);
    if (!keycode) {
        return HotKeyRefusal::refused(XCB_VALUE);
    }
    if (connection_->isLost()) {
        return HotKeyRefusal::noSession();
    }
    Grab candidate{*keycode, modifiers, std::move(handler), std::move(lost), 0, {}};
    if (const std::optional<XError> refused = grab(candidate)) {
        return refusalOf(*refused);
    }
    if (!keyPressObservation_) {
        keyPressObservation_ = keyboard_->observeGrabbedPresses(
            [this](const xcb_key_press_event_t& event, bool repeat) { return handleKeyPress(event, repeat); });
        // Taking a consumed key whole means grabs, which wait for the
        // keyboard to go on.
        pressEndedObservation_ = keyboard_->observeGrabbedPressesEnded([this] { holdConsumedKeys(); });
    }
    if (!keyTracking_) {
        // A repeat is told from a new press by the keys seen going down, and
        // a consumed key is let go at its release.
        keyTracking_ = keyboard_->observeKeys([this](xcb_keycode_t x11Key, bool press, bool wasDown) {
            // A new press of a key still taken whole means its release went
            // unseen: the key is let go, and the press decided afresh.
            if (!press || !wasDown) {
                keyReleased(x11Key);
            }
        });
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
        // Nothing may stay grabbed with nobody to let it go.
        releaseHeldKeys();
        endObservation(keyPressObservation_);
        endObservation(pressEndedObservation_);
        endObservation(keyTracking_);
    }
}

void X11HotKeyCenter::keyboardChanged()
{
    // The whole keys were taken with the old bits.
    releaseHeldKeys();
    // Alt or a lock may sit on another modifier bit now: grab again with the
    // new ones. The keys themselves are positions and stay.
    std::vector<std::pair<uint64_t, HotKeyRefusal>> lost;
    for (auto& [id, held] : grabs_) {
        if (held.modifiers == keyboard_->state(held.modifierSet) && held.lockCombinations == lockCombinations()) {
            continue;
        }
        ungrab(held);
        if (const std::optional<XError> refused = grab(held)) {
            const QString combination = keyCombinationText(held.modifierSet, keyboard_->keyName(held.keycode));
            if (refused->errorCode == XCB_ACCESS) {
                qCWarning(lcAppSwitching, "%s is held by another program since the keymap changed.",
                    qUtf8Printable(combination));
            } else {
                qCWarning(lcAppSwitching, "%s could not be grabbed again after the keymap changed (X error %u).",
                    qUtf8Printable(combination), unsigned(refused->errorCode));
            }
            held.lockCombinations.clear();
            lost.emplace_back(id, refusalOf(*refused));
        }
    }
    // Told once the loop is done: the owner may unregister everything.
    for (const auto& [id, why] : lost) {
        const auto found = grabs_.find(id);
        if (found == grabs_.end()) {
            continue;
        }
        if (const Lost tell = std::exchange(found->second.lost, nullptr)) {
            tell(why);
        }
    }
}

void X11HotKeyCenter::grabAgain(const std::vector<xcb_keycode_t>& keycodes)
{
    if (connection_->isLost()) {
        return;
    }
    const auto released = [&](xcb_keycode_t keycode) { return std::ranges::find(keycodes, keycode) != keycodes.end(); };
    // Sent at once, right after the release that took them and before the
    // answer of the press being decided: nothing waits for the server here.
    // The answers are read once they are in.
    std::vector<Regrab> asked;
    for (const auto& [id, held] : grabs_) {
        if (!released(held.keycode)) {
            continue;
        }
        for (const uint16_t locks : held.lockCombinations) {
            const auto state = static_cast<uint16_t>(held.modifiers | locks);
            asked.push_back({id, held.keycode, state,
                xcb_grab_key_checked(connection_->connection(), 1, connection_->rootWindow(), state, held.keycode,
                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC)});
        }
    }
    for (const auto& [keycode, states] : held_) {
        if (!released(keycode)) {
            continue;
        }
        for (const uint16_t state : states) {
            asked.push_back({std::nullopt, keycode, state,
                xcb_grab_key_checked(connection_->connection(), 1, connection_->rootWindow(), state, keycode,
                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC)});
        }
    }
    readAnswersLater(std::move(asked));
}

void X11HotKeyCenter::readAnswersLater(std::vector<Regrab> asked)
{
    if (asked.empty()) {
        return;
    }
    const unsigned int sequence = xcb_get_input_focus(connection_->connection()).sequence;
    connection_->whenReplied(sequence, [weakSelf = weak_from_this(), asked = std::move(asked)](XOwned<void>) {
        if (const auto self = weakSelf.lock()) {
            self->readAnswers(asked);
        }
    });
    connection_->flush();
}

void X11HotKeyCenter::readAnswers(const std::vector<Regrab>& asked)
{
    // The server has answered every one: no round trip.
    std::set<uint64_t> refused;
    for (const Regrab& grab : asked) {
        const bool error = connection_->check(grab.cookie).has_value();
        if (connection_->isLost()) {
            return;
        }
        if (!error) {
            continue;
        }
        if (grab.id) {
            refused.insert(*grab.id);
        } else if (const auto found = held_.find(grab.keycode); found != held_.end()) {
            std::erase(found->second, grab.state);
        }
    }
    for (const uint64_t id : refused) {
        const auto found = grabs_.find(id);
        if (found == grabs_.end() || found->second.lockCombinations.empty()) {
            continue;
        }
        // All or nothing, as at its registration.
        ungrab(found->second);
        found->second.lockCombinations.clear();
        qCWarning(lcAppSwitching, "%s was taken by another program.",
            qUtf8Printable(keyCombinationText(found->second.modifierSet, keyboard_->keyName(found->second.keycode))));
    }
    // Told once the loop is done: the owner may unregister everything.
    for (const uint64_t id : refused) {
        const auto found = grabs_.find(id);
        if (found == grabs_.end()) {
            continue;
        }
        if (const Lost tell = std::exchange(found->second.lost, nullptr)) {
            tell(HotKeyRefusal::heldElsewhere());
        }
    }
}

bool X11HotKeyCenter::holds(xcb_keycode_t keycode, uint16_t modifiers) const
{
    if (held_.contains(keycode) || toHold_.contains(keycode)) {
        return true;
    }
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
            // Its repeats are swallowed until the release, whatever
            // modifiers are let go meanwhile; only a release seen can end
            // that.
            if (keyboard_->tracksKeys()) {
                toHold_.insert(event.detail);
            }
            return true;
        }
        break;
    }
    // Nobody took it: the focused client gets the press.
    return false;
}

void X11HotKeyCenter::holdConsumedKeys()
{
    if (toHold_.empty() || connection_->isLost()) {
        toHold_.clear();
        return;
    }
    const std::set<xcb_keycode_t> keys = std::exchange(toHold_, {});
    // Marked first, so that the other user of the grabs lets go of them.
    for (const xcb_keycode_t keycode : keys) {
        held_.try_emplace(keycode);
    }
    if (heldChanged_) {
        heldChanged_();
    }
    const uint16_t all[] = {XCB_MOD_MASK_SHIFT, XCB_MOD_MASK_CONTROL, keyboard_->altMask(), keyboard_->superMask()};
    const std::vector<uint16_t> locks = lockCombinations();
    for (const xcb_keycode_t keycode : keys) {
        const auto found = held_.find(keycode);
        if (found == held_.end() || !found->second.empty()) {
            continue;
        }
        std::vector<std::pair<uint16_t, xcb_void_cookie_t>> requested;
        for (uint32_t subset = 0; subset < 16; ++subset) {
            uint16_t modifiers = 0;
            for (int index = 0; index < 4; ++index) {
                if (subset & (1u << index)) {
                    modifiers |= all[index];
                }
            }
            // The hot keys' own grabs stay as they are.
            bool registered = false;
            for (const auto& [id, grab] : grabs_) {
                registered = registered || (grab.keycode == keycode && grab.modifiers == modifiers);
            }
            if (registered) {
                continue;
            }
            for (const uint16_t lock : locks) {
                const auto state = static_cast<uint16_t>(modifiers | lock);
                requested.emplace_back(state,
                    xcb_grab_key_checked(connection_->connection(), 1, connection_->rootWindow(), state, keycode,
                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC));
            }
        }
        for (const auto& [state, cookie] : requested) {
            // A combination another program holds stays its own.
            if (!connection_->check(cookie)) {
                found->second.push_back(state);
            }
        }
    }
}

void X11HotKeyCenter::keyReleased(xcb_keycode_t keycode)
{
    toHold_.erase(keycode);
    const auto found = held_.find(keycode);
    if (found == held_.end()) {
        return;
    }
    const std::vector<uint16_t> states = std::move(found->second);
    held_.erase(found);
    ungrabAll(keycode, states);
    if (heldChanged_) {
        heldChanged_();
    }
}

void X11HotKeyCenter::releaseHeldKeys()
{
    toHold_.clear();
    if (held_.empty()) {
        return;
    }
    const auto held = std::exchange(held_, {});
    for (const auto& [keycode, states] : held) {
        ungrabAll(keycode, states);
    }
    if (heldChanged_) {
        heldChanged_();
    }
}

void X11HotKeyCenter::ungrabAll(xcb_keycode_t keycode, const std::vector<uint16_t>& states)
{
    if (connection_->isLost() || states.empty()) {
        return;
    }
    std::optional<xcb_void_cookie_t> last;
    for (const uint16_t state : states) {
        last = xcb_ungrab_key_checked(connection_->connection(), keycode, connection_->rootWindow(), state);
    }
    // Released on the server before anyone grabs the key again.
    connection_->check(*last);
}

} // namespace vexlin::platform
