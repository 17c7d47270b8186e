#pragma once

#include "platform/HotKeyCenter.h"

#include "foundation/ObservationToken.h"
#include "platform/linux/x11/XConnection.h"

#include <xcb/xcb.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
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
// The grab is synchronous: once the handler has answered, the press is
// replayed to the focused client, or consumed; a consumed press keeps the
// grab until its key is released (X11Keyboard), so its release reaches
// nobody either, and every other key typed meanwhile comes to Vexlin in its
// turn and goes on to the focused client in order. A press the server
// repeats while the key is held reaches no handler: a hot key acts once per
// physical press. A press it consumed keeps its key until the release: the
// key is grabbed with every modifier combination meanwhile, so that its
// repeats reach nobody even once Alt is let go first.
//
// Alt and the locks are the modifier bits the current keymap gives them;
// when the keymap changes, every grab is made again with the new bits, and a
// hot key another program now holds is told lost. The grabs belong to this
// connection: the server drops them when Vexlin goes away, and unregistering
// or destroying the center releases them. Held by a shared_ptr: the tokens
// of its registrations reach it weakly.
class X11HotKeyCenter final : public HotKeyCenter, public std::enable_shared_from_this<X11HotKeyCenter> {
public:
    X11HotKeyCenter(std::shared_ptr<XConnection> connection, std::shared_ptr<X11Keyboard> keyboard);
    ~X11HotKeyCenter() override;

    X11HotKeyCenter(const X11HotKeyCenter&) = delete;
    X11HotKeyCenter& operator=(const X11HotKeyCenter&) = delete;

    Registration registerHotKey(KeyPosition key, ModifierSet modifiers, Handler handler, Lost lost) override;

    // Whether the center grabs the key with these modifiers (locks not
    // counted): a registered hot key, or any combination of a key it
    // consumed and that is still down.
    bool holds(xcb_keycode_t keycode, uint16_t modifiers) const;
    // Told when what holds() says changed other than by a registration: a
    // consumed key was taken whole, or let go at its release. Another user
    // of the connection's grabs lets go of those combinations before the
    // center grabs them, and may grab them again afterwards.
    void setHeldCombinationsChanged(std::function<void()> changed) { heldChanged_ = std::move(changed); }
    // Another user of the connection's grabs let go of these keys with every
    // modifier, which lets go of the center's grabs on them too: they are
    // asked for again at once, without waiting for the server (the keyboard
    // is frozen for Vexlin then), and a hot key another program took
    // meanwhile is told lost once the answers are in.
    void grabAgain(const std::vector<xcb_keycode_t>& keycodes);

private:
    struct Grab {
        xcb_keycode_t keycode;
        ModifierSet modifierSet;
        Handler handler;
        Lost lost;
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
    // A consumed key taken whole until its release, and let go then.
    void holdConsumedKeys();
    void keyReleased(xcb_keycode_t keycode);
    void releaseHeldKeys();
    void ungrabAll(xcb_keycode_t keycode, const std::vector<uint16_t>& states);
    // One grab asked for again without waiting: of a registered hot key (its
    // id), or of a consumed key taken whole.
    struct Regrab {
        std::optional<uint64_t> id;
        xcb_keycode_t keycode;
        uint16_t state;
        xcb_void_cookie_t cookie;
    };
    // Reads the server's answers once they are in: a hot key another program
    // took is let go of and told lost, a combination of a key taken whole
    // that another program holds is struck off.
    void readAnswersLater(std::vector<Regrab> asked);
    void readAnswers(const std::vector<Regrab>& asked);

    std::shared_ptr<XConnection> connection_;
    std::shared_ptr<X11Keyboard> keyboard_;
    std::map<uint64_t, Grab> grabs_;
    ObservationTokenPtr keyPressObservation_;
    ObservationTokenPtr keyboardObservation_;
    // Keeps the key state followed while anything is grabbed.
    ObservationTokenPtr keyTracking_;
    ObservationTokenPtr pressEndedObservation_;
    uint64_t nextId_ = 0;
    // Consumed keys to take whole once their press has its answer.
    std::set<xcb_keycode_t> toHold_;
    // Consumed keys still down, with the exact states (locks included) the
    // center grabbed them with for that.
    std::map<xcb_keycode_t, std::vector<uint16_t>> held_;
    std::function<void()> heldChanged_;
};

} // namespace vexlin::platform
