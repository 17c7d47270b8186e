#pragma once

#include "foundation/ObservationToken.h"
#include "foundation/ObserverList.h"
#include "platform/KeyPosition.h"
#include "platform/ModifierSet.h"

#include <QString>

#include <xcb/xcb.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace vexlin::platform {

class X11GrabbedPress;
class XConnection;

// The keyboard as Vexlin's X11 backends share it over the one connection.
// One per connection; the hot keys, the event tap, the key state and the
// layout all read it, so they agree on what every key is.
//
// - The keymap (XKB, through xkbcommon-x11) with the current group: what a
//   key types. It is reloaded when the server's keymap changes (another
//   layout, a new keyboard, a new modifier mapping) and the group followed.
// - Which key is which modifier, by the keysym the key carries in the
//   current keymap: Alt_L/Alt_R are Alt, Control_L/Control_R are Ctrl,
//   Super_L/Super_R are Super. AltGr (ISO_Level3_Shift) and the other level
//   shifts type characters and are no modifier of Vexlin's, whatever key
//   they sit on.
// - The real modifier bits of Alt and Super and of the locks (Caps Lock,
//   Num Lock, Scroll Lock) in the current modifier mapping.
// - Which keys are down, as XInput 2.1 raw events tell while anyone
//   observes them. The server sends no raw event for an auto-repeated press,
//   so a grabbed press of a key that is already down is a repeat.
//
// Keys and modifiers handed out are Vexlin's key positions and modifier
// sets, converted here; X key codes and modifier bits stay inside
// platform/linux.
class X11Keyboard : public std::enable_shared_from_this<X11Keyboard> {
public:
    static std::shared_ptr<X11Keyboard> create(std::shared_ptr<XConnection> connection);
    ~X11Keyboard();

    X11Keyboard(const X11Keyboard&) = delete;
    X11Keyboard& operator=(const X11Keyboard&) = delete;

    // The position of an X key: a modifier of Vexlin's by the keysym it
    // carries now, any other key by where it sits; nothing for a key Vexlin
    // does not know (AltGr among them).
    std::optional<KeyPosition> keyPosition(xcb_keycode_t keycode) const;
    // The X keys at a position: every key carrying the modifier, or the key
    // at the position.
    std::vector<xcb_keycode_t> keycodes(KeyPosition key) const;
    // A modifier or lock key that is none of Vexlin's (Meta, Hyper, Shift
    // Lock, Num Lock, Scroll Lock): it types nothing and is no key of its
    // own. AltGr and the other level or group shifts are not among them:
    // they type characters with other keys.
    bool isOtherModifier(xcb_keycode_t keycode) const { return otherModifiers_[keycode]; }
    // The key as people read its name: the letter it types in the current
    // layout, upper-cased ("E"), else its keysym's name ("Escape", "comma",
    // "F5", "Left"); its number when the keymap gives it nothing.
    QString keyName(xcb_keycode_t keycode) const;

    // The real modifier bits (XCB_MOD_MASK_…) of Alt and Super, and every
    // lock modifier: Caps Lock and the bits Num Lock and Scroll Lock are
    // mapped to.
    uint16_t altMask() const { return altMask_; }
    uint16_t superMask() const { return superMask_; }
    uint16_t lockMask() const { return lockMask_; }

    // The modifiers of an X modifier state (Lock is Caps Lock; Num Lock and
    // Scroll Lock are none of Vexlin's).
    ModifierSet modifiers(uint16_t state) const;
    // The X modifier bits of a set, without the locks: a grab adds those.
    uint16_t state(ModifierSet modifiers) const;
    // The modifier a modifier key carries; nothing for any other key.
    static std::optional<Modifier> modifierOf(KeyPosition key);

    // The text the key types in the current layout and group, without
    // modifiers; nothing for a dead key, a key that types no character or
    // when the keymap cannot be read.
    std::optional<QString> text(xcb_keycode_t keycode) const;

    // Told after the keymap, the modifier mapping or the group changed, once
    // this keyboard reads the new one.
    ObservationTokenPtr observeChanges(std::function<void()> changed);
    // Told after the group changed by itself (a key that switches layouts,
    // Alt+Shift often), after the observers of observeChanges().
    ObservationTokenPtr observeGroupChanges(std::function<void()> changed);

    // Raw key presses and releases of the session, whoever has the focus;
    // each told after the key state took it in, with whether the key was
    // down before. Raw events are selected while anyone observes. Nothing
    // without XInput 2.1.
    using KeyHandler = std::function<void(xcb_keycode_t keycode, bool press, bool wasDown)>;
    ObservationTokenPtr observeKeys(KeyHandler handler);
    bool tracksKeys() const { return keySelection_ != nullptr; }

    // The presses Vexlin's passive key grabs bring in, with the keyboard
    // frozen until they are decided. Each handler says whether a press is
    // its own: consumed (true), to go on to the focused client (false), or
    // not its own (nothing: the next handler is asked). `repeat` is true for
    // an auto-repeat of a key already down, false for the one press that
    // follows a physical press; without key tracking every press counts as a
    // new one. Whatever the handlers do, even throw, the keyboard goes on
    // afterwards, and a press nobody owns (a grab let go while its press was
    // on the way) goes on to the focused client.
    using GrabbedPressHandler = std::function<std::optional<bool>(const xcb_key_press_event_t& event, bool repeat)>;
    ObservationTokenPtr observeGrabbedPresses(GrabbedPressHandler handler);
    // Told once each grabbed press is decided, right before its answer goes:
    // the keyboard is still frozen for Vexlin, so the server handles no other
    // key until the grabs asked for here are in force, whatever order they
    // come in.
    ObservationTokenPtr observeGrabbedPressesDecided(std::function<void()> decided);
    // Told after each grabbed press was answered: work that a press sets off
    // and that need not hold the keyboard (grabs that wait for the server's
    // answer) waits for this.
    ObservationTokenPtr observeGrabbedPressesEnded(std::function<void()> ended);
    // A grabbed press is being decided right now: the keyboard is frozen for
    // Vexlin until its answer.
    bool isDecidingGrabbedPress() const { return decidingPress_; }

    // While Vexlin handles a key event: whether the key is down as of that
    // event (the server's state may already be further on); nothing outside
    // of event handling.
    std::optional<bool> isKeyDownAtCurrentEvent(xcb_keycode_t keycode) const;
    // Marks the handling of a key event for isKeyDownAtCurrentEvent().
    class HandlingEvent {
    public:
        explicit HandlingEvent(X11Keyboard& keyboard);
        ~HandlingEvent();
        HandlingEvent(const HandlingEvent&) = delete;
        HandlingEvent& operator=(const HandlingEvent&) = delete;

    private:
        X11Keyboard& keyboard_;
    };

    // The modifier keys a key position may stand for.
    enum class ModifierKey : uint8_t {
        none,
        leftShift,
        rightShift,
        leftControl,
        rightControl,
        leftAlt,
        rightAlt,
        leftSuper,
        rightSuper,
        capsLock,
    };

private:
    explicit X11Keyboard(std::shared_ptr<XConnection> connection);
    void start();
    void reload();
    void reloadKeymap();
    void reloadModifiers();
    void handleXkbEvent(const uint8_t* event);
    void handleRawKey(const xcb_generic_event_t& event, bool press);
    void handleGrabbedPress(const xcb_key_press_event_t& event);
    void handleGrabbedRelease(const xcb_key_release_event_t& event);
    void seeHeldKey(xcb_keycode_t keycode, bool press);
    // A second key swallowed while the first is held: the grab becomes
    // Vexlin's own, so that it outlasts the first key's release.
    void takeOverHold(xcb_keycode_t keycode);
    // Whether the grab is Vexlin's own now (the takeover's answer is read
    // once, when it is first needed).
    bool holdTakenOver();
    void endHold();
    void decideGrabbedPress(const xcb_key_press_event_t& event, bool repeat, X11GrabbedPress& press);
    bool claimGrabbedPress(xcb_keycode_t keycode);
    void notifyChanged();

    std::shared_ptr<XConnection> connection_;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    int32_t deviceId_ = -1;
    std::array<ModifierKey, 256> modifiers_{};
    // Keys carrying a modifier or lock Vexlin does not use.
    std::bitset<256> otherModifiers_;
    // Keys carrying a level or group shift (AltGr among them).
    std::bitset<256> levelShifts_;
    uint16_t altMask_ = XCB_MOD_MASK_1;
    uint16_t superMask_ = XCB_MOD_MASK_4;
    uint16_t lockMask_ = XCB_MOD_MASK_LOCK;
    std::vector<ObservationTokenPtr> xkbObservations_;
    ObserverList<> changeObservers_;
    ObserverList<> groupObservers_;
    ObserverList<xcb_keycode_t, bool, bool> keyObservers_;
    std::vector<std::pair<uint64_t, GrabbedPressHandler>> pressHandlers_;
    ObserverList<> pressDecidedObservers_;
    ObserverList<> pressEndedObservers_;
    bool decidingPress_ = false;
    uint64_t nextPressHandler_ = 0;
    std::vector<ObservationTokenPtr> keyObservations_;
    ObservationTokenPtr keySelection_;
    std::bitset<256> down_;
    // Physical presses whose core event, if a grab brings one, is to come.
    std::bitset<256> pressPending_;
    int handlingEvents_ = 0;
    // A press Vexlin consumed holds the keyboard grab until its key is
    // released: every key event comes to Vexlin meanwhile, and the releases
    // of the keys it swallowed are swallowed too. The server ends that grab
    // at the release of the key whose press began it; once a second key is
    // swallowed, the grab is taken over as an active grab of Vexlin's own,
    // which ends when the last swallowed key is released, in whatever order
    // they go up.
    bool holding_ = false;
    xcb_keycode_t holdingKey_ = 0;
    // The keys whose press was swallowed during the hold, down until their
    // own release.
    std::bitset<256> swallowedDown_;
    // The takeover asked for, its answer not yet read.
    std::optional<xcb_grab_keyboard_cookie_t> takeover_;
    bool takenOver_ = false;
};

} // namespace vexlin::platform
