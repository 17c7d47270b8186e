#pragma once

#include "platform/HotKeyCenter.h"

#include "foundation/ObservationToken.h"
#include "platform/linux/XConnection.h"

#include <xcb/xcb.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vexlin::platform {

class X11Keyboard;

// System hot keys as passive key grabs on the root window of the shared X
// connection. Each hot key is grabbed with every combination of Caps Lock,
// Num Lock and Scroll Lock, so it works whatever lock is on; a grab the
// server refuses fails the registration: heldElsewhere for BadAccess
// (another client holds the key), noSession once the connection is lost,
// any other X error as a refusal with its code.
//
// A grab holds the keyboard only for as long as it takes to hand the press
// on: the grab is synchronous, and once the handler has answered it is let
// go (the press consumed) or the press is replayed to the focused client.
// Every key typed meanwhile, and the release, reach the focused client in
// order. A press the server repeats while the key is held reaches no
// handler: a hot key acts once per physical press.
//
// Alt and the locks are the modifier bits the current keymap gives them;
// when the keymap changes, every grab is made again with the new bits. The
// grabs belong to this connection: the server drops them when Vexlin goes
// away, and unregistering or destroying the center releases them. Held by a
// shared_ptr: the tokens of its registrations reach it weakly.
class X11HotKeyCenter final : public HotKeyCenter, public std::enable_shared_from_this<X11HotKeyCenter> {
public:
    X11HotKeyCenter(std::shared_ptr<XConnection> connection, std::shared_ptr<X11Keyboard> keyboard);
    ~X11HotKeyCenter() override;

    X11HotKeyCenter(const X11HotKeyCenter&) = delete;
    X11HotKeyCenter& operator=(const X11HotKeyCenter&) = delete;

    Registration registerHotKey(KeyPosition key, ModifierSet modifiers, Handler handler) override;

    // Whether a registered hot key is the key with these modifiers (locks not
    // counted).
    bool holds(xcb_keycode_t keycode, uint16_t modifiers) const;

private:
    struct Grab {
        xcb_keycode_t keycode;
        ModifierSet modifierSet;
        Handler handler;
        // The X modifiers and lock combinations it is grabbed with now.
        uint16_t modifiers = 0;
        std::vector<uint16_t> lockCombinations;
    };

    // Every combination of the current lock modifiers, none first.
    std::vector<uint16_t> lockCombinations() const;
    std::optional<XError> grab(Grab& grab);
    void ungrab(const Grab& grab);
    void unregisterHotKey(uint64_t id);
    void keyboardChanged();
    std::optional<bool> handleKeyPress(const xcb_key_press_event_t& event, bool repeat);

    std::shared_ptr<XConnection> connection_;
    std::shared_ptr<X11Keyboard> keyboard_;
    std::map<uint64_t, Grab> grabs_;
    ObservationTokenPtr keyPressObservation_;
    ObservationTokenPtr keyboardObservation_;
    // Keeps the key state followed while anything is grabbed.
    ObservationTokenPtr keyTracking_;
    uint64_t nextId_ = 0;
};

} // namespace vexlin::platform
