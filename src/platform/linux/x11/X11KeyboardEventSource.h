#pragma once

#include "platform/KeyboardEventSource.h"

#include "foundation/ObservationToken.h"

#include <QString>

class QTimer;

#include <xcb/xcb.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vexlin::platform {

class X11Keyboard;
class XConnection;

// A keyboard event tap on X11, over the shared connection. X offers no way
// to swallow an event that has already been delivered, so the tap works in
// two parts:
// - XInput 2 raw key events (XI 2.1 or later, through the shared keyboard)
//   let it see every key press, release and modifier change of the
//   session, whoever has the focus; those events only observe.
// - The keys the tap may swallow (setInterceptedKeys) are grabbed
//   synchronously on the root window (sent without waiting for the server:
//   a grab counts as Vexlin's from the moment it is asked for, until the
//   server's answer, read once a later request has come back, says another
//   program holds it). A key taken with any modifiers (the HUD's) is one
//   grab with AnyModifier, which the server grants only whole: when another
//   program holds one of its combinations, the key is taken combination by
//   combination instead (every combination of Shift, Control, Alt and
//   Super with every lock), as long as the tap runs. A press with a
//   modifier the tap does not know (AltGr) is not the tap's and goes on.
//   The grabbed presses come to the tap with the keyboard frozen, and once
//   the tap has answered the press is replayed to the focused client
//   unchanged, or consumed. A consumed press
//   keeps the grab until its key is released (X11Keyboard), so the release
//   is swallowed too; every key event meanwhile comes to Vexlin in its turn
//   and, unless it is one of Vexlin's, goes on to the focused client in
//   order (which lets go of the grab). Keys that are not grabbed are never
//   delayed.
// - Letting go of a key taken with any modifiers lets go of every grab of
//   the connection on it: the combinations that stay (the tap's own, the
//   hot keys') are asked for again right after, and only while the keyboard
//   is frozen for Vexlin (a grabbed press being decided), so that no key is
//   handled between the two. Until such a press comes the key stays taken
//   whole, and a press of it goes on as if it were not.
// A press the server repeats while a grabbed key is held comes to the tap
// as an auto-repeat. Every other press (a key the tap does not intercept, or
// could not grab because another program holds it) has gone on already: the
// tap sees it, as a key that ends a gesture, but cannot act on it. Keys
// outside the main block come as KeyPosition::other. Modifiers are known by
// the keysyms the keymap gives their keys (AltGr is none), and the grabs
// follow the keymap: when it changes, the modifier bits are read again and
// every grab made anew. A grab another program holds is logged once, in
// words, and asked for again now and then until it is Vexlin's. A lost
// connection is the only way the tap stops hearing keys: it is told as the
// tap's loss.
class X11KeyboardEventSource final : public KeyboardEventSource {
public:
    X11KeyboardEventSource(std::shared_ptr<XConnection> connection, std::shared_ptr<X11Keyboard> keyboard);
    ~X11KeyboardEventSource() override;

    X11KeyboardEventSource(const X11KeyboardEventSource&) = delete;
    X11KeyboardEventSource& operator=(const X11KeyboardEventSource&) = delete;

    // One tap per program; it needs XInput 2.1 raw events.
    std::optional<KeyboardEventSourceRefusal> start(Handler handler, std::function<void()> lost) override;
    void stop() override;
    void setInterceptedKeys(const std::vector<InterceptedKey>& keys) override;
    // Asks for a keyboard grab on a window of Vexlin's own that is never
    // mapped: the server refuses it as already grabbed when another client
    // holds the keyboard, and otherwise as not viewable, so nothing is ever
    // grabbed and no key is held up. Vexlin's own grabs do not count.
    bool keyboardHeldElsewhere() override;

    // Key combinations another part of Vexlin grabs on the same connection
    // (the digit hot keys): the tap never grabs them one by one, since a
    // grab by the same client would replace theirs and its release would
    // drop theirs; their presses are never the tap's.
    using ReservedCombinations = std::function<bool(xcb_keycode_t keycode, uint16_t modifiers)>;
    void setReservedCombinations(ReservedCombinations reserved) { reserved_ = std::move(reserved); }
    // A key the tap took with any modifiers overrides the reserved
    // combinations on it, and letting go of it lets go of every grab of the
    // connection on that key: the keys let go of are told right after, in
    // the same write and with the keyboard frozen for Vexlin (see
    // applyGrabs), so that the owner of those combinations grabs them again
    // before the server handles another key.
    using KeysReleased = std::function<void(const std::vector<xcb_keycode_t>& keycodes)>;
    void setReservedKeysReleased(KeysReleased released) { reservedKeysReleased_ = std::move(released); }
    // The reserved combinations changed: the tap lets go of what became
    // reserved and grabs what is free again.
    void reservedCombinationsChanged();

    // Whether a core key press is one of the tap's grabs.
    bool intercepts(xcb_keycode_t keycode, uint16_t state) const;

private:
    // One passive grab: a key with one exact modifier state, locks included,
    // or with any modifiers (kAnyModifier).
    static constexpr uint16_t kAnyModifier = XCB_MOD_MASK_ANY;
    struct Grab {
        xcb_keycode_t keycode;
        uint16_t modifiers;
        friend auto operator<=>(const Grab&, const Grab&) = default;
    };

    void handleRawKey(xcb_keycode_t keycode, bool press, bool wasDown);
    std::optional<bool> handleGrabbedPress(const xcb_key_press_event_t& event, bool repeat);
    KeyboardEventDisposition deliver(const KeyboardEvent& event);
    // The modifiers the modifier keys held down carry.
    ModifierSet heldModifiers() const;
    // A key that is no modifier is down now.
    bool otherKeysHeld();
    uint16_t comparedState() const;
    // Every combination of Shift, Control, Alt and Super, as X modifier bits.
    std::vector<uint16_t> modifierCombinations() const;
    // The exact grabs that stand for an intercepted key.
    std::vector<Grab> grabsFor(const InterceptedKey& key) const;
    // Letting go of the key taken with any modifiers would take other grabs
    // of the connection along that are to stay (the tap's own combinations
    // of the key, or the hot keys'): it waits for a frozen keyboard.
    bool waitsForAFrozenKeyboard(xcb_keycode_t keycode) const;
    void applyGrabs();
    // Lets go of a key taken with any modifiers: every grab of the
    // connection on it goes with it.
    void releaseAnyModifierGrab(xcb_keycode_t keycode);
    // A key refused with any modifiers is taken combination by combination:
    // the grabs follow, now or once the press being decided has its answer.
    void applyFallbackGrabs();
    // Reads the server's answers to the grabs asked for up to the request
    // `sequence`, which the server has answered: what another program holds
    // is let go of and said, and asked for again later.
    void confirmGrabs(unsigned int sequence);
    // A grab of the key was asked for and its answer is still to be read.
    bool unanswered(xcb_keycode_t keycode) const;
    // What to ask again, and when: the refused grabs that are still wanted.
    void scheduleRetry(std::set<Grab> refused);
    // Says once per run which combination another program holds.
    void logHeldElsewhere(const Grab& grab, bool hudKey);
    // Says once that a combination another program held is Vexlin's again.
    void logFreeAgain(const Grab& grab);
    void releaseEverything();

    std::shared_ptr<XConnection> connection_;
    std::shared_ptr<X11Keyboard> keyboard_;
    Handler handler_;
    std::function<void()> lost_;
    bool started_ = false;
    std::vector<ObservationTokenPtr> observations_;
    std::vector<InterceptedKey> intercepted_;
    // The grabs held, or asked for and not yet refused. A key taken with
    // any modifiers has no grab of a single combination here.
    std::set<Grab> grabs_;
    // Grabs of single combinations still on the server but overridden by
    // the grab of their key with any modifiers: they are in force again if
    // the server refuses that one, and go with its release.
    std::set<Grab> overridden_;
    // Keys taken with any modifiers that are no longer wanted whole but wait
    // for a frozen keyboard to be let go of (applyGrabs): their grab stays
    // in grabs_ meanwhile.
    std::set<xcb_keycode_t> lingering_;
    // The keys the server refused to grab with any modifiers (another
    // program holds one of their combinations): taken combination by
    // combination until the tap stops.
    std::set<xcb_keycode_t> anyModifierRefused_;
    // The keys the server granted with any modifiers at least once: taken
    // that way again without waiting for the answer.
    std::set<xcb_keycode_t> anyModifierGranted_;
    // A refusal of that kind was read: the grabs are to be applied again.
    bool fallbackPending_ = false;
    KeysReleased reservedKeysReleased_;
    // Each wanted grab, and whether it is one of a key taken with any
    // modifiers (the HUD's) and whether its loss is worth a word.
    struct GrabUse {
        bool hudKey = false;
        bool told = false;
    };
    std::map<Grab, GrabUse> wanted_;
    // The grabs asked for whose answers are still to be read, in the order
    // they were sent.
    struct Unconfirmed {
        Grab grab;
        xcb_void_cookie_t cookie;
    };
    std::deque<Unconfirmed> unconfirmed_;
    // Dropped when the tap stops: answers still on their way are then
    // nobody's.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // New keys to grab once the press being decided has its answer.
    bool grabsPending_ = false;
    ReservedCombinations reserved_;
    // The modifier keys held, by X key, as the raw events tell.
    std::set<xcb_keycode_t> modifiersDown_;
    // The other keys held, by X key, as the raw events tell.
    std::set<xcb_keycode_t> keysDown_;
    // The key combinations (key, modifiers) another program was found to
    // hold, each logged once until it is free again.
    std::set<std::pair<xcb_keycode_t, uint16_t>> heldElsewhereLogged_;
    // The grabs another program held at the last try, tried again now and
    // then while there are any.
    std::set<Grab> refused_;
    std::unique_ptr<QTimer> retry_;
    static constexpr std::chrono::milliseconds kRetryInterval{1500};
    static constexpr std::chrono::milliseconds kLongestRetryInterval{60000};
    // The unmapped window keyboardHeldElsewhere() asks about, made when
    // first asked.
    xcb_window_t probeWindow_ = XCB_WINDOW_NONE;
};

} // namespace vexlin::platform
