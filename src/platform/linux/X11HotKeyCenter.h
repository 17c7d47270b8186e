#pragma once

#include "platform/HotKeyCenter.h"

#include "foundation/ObservationToken.h"

#include <xcb/xcb.h>

#include <map>
#include <memory>
#include <vector>

namespace vexlin::platform {

class XConnection;

// System hot keys as passive key grabs on the root window of the shared X
// connection. Each hot key is grabbed with every combination of Caps Lock,
// Num Lock and Scroll Lock, so it works whatever lock is on; a grab the
// server refuses (another client holds the key: BadAccess) fails the
// registration with the X error code as its status. The grabs belong to
// this connection: the server drops them when Vexlin goes away, and
// unregistering or destroying the center releases them explicitly.
class X11HotKeyCenter final : public HotKeyCenter {
public:
    explicit X11HotKeyCenter(std::shared_ptr<XConnection> connection);
    ~X11HotKeyCenter() override;

    X11HotKeyCenter(const X11HotKeyCenter&) = delete;
    X11HotKeyCenter& operator=(const X11HotKeyCenter&) = delete;

    Result installHandler(Handler handler) override;
    void removeHandler(Reference handler) override;
    Result registerHotKey(uint32_t virtualKeyCode, uint32_t modifierMask, HotKeyIdentifier identifier) override;
    void unregisterHotKey(Reference hotKey) override;

    // Whether a registered hot key is the key with these modifiers (locks not
    // counted).
    bool holds(xcb_keycode_t keycode, uint16_t modifiers) const;

    // The X modifier mask of a hot-key modifier mask (Option is Alt, Command
    // is Super).
    static uint16_t xModifiers(uint32_t modifierMask);

private:
    struct Grab {
        xcb_keycode_t keycode;
        uint16_t modifiers;
        HotKeyIdentifier identifier;
    };

    void handleKeyPress(const xcb_key_press_event_t& event);
    // Every combination of the lock modifiers, none first.
    std::vector<uint16_t> lockCombinations();
    void ungrab(const Grab& grab, const std::vector<uint16_t>& combinations);

    std::shared_ptr<XConnection> connection_;
    std::map<Reference, Handler> handlers_;
    std::map<Reference, Grab> grabs_;
    ObservationTokenPtr keyPressObservation_;
    uint16_t lockMask_ = 0;
    Reference nextReference_ = 0;
};

// The lock modifiers of the current modifier mapping: Caps Lock, and the
// modifiers that Num Lock and Scroll Lock are mapped to (0 when unmapped).
uint16_t x11LockModifiers(XConnection& connection);

} // namespace vexlin::platform
