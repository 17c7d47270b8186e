#pragma once

#include "foundation/ObservationToken.h"
#include "platform/KeyPosition.h"
#include "platform/ModifierSet.h"

#include <cstdint>
#include <functional>
#include <variant>

namespace vexlin::platform {

// Why the desktop did not register a hot key.
class HotKeyRefusal {
public:
    enum class Kind { heldElsewhere, noSession, refused };

    // Another program holds the key combination.
    static HotKeyRefusal heldElsewhere() { return HotKeyRefusal(Kind::heldElsewhere, 0); }
    // No desktop session offers hot keys: none was reached, or it went away.
    static HotKeyRefusal noSession() { return HotKeyRefusal(Kind::noSession, 0); }
    // Refused for another reason; the desktop's code is for the log.
    static HotKeyRefusal refused(int32_t code) { return HotKeyRefusal(Kind::refused, code); }

    Kind kind() const { return kind_; }
    // The desktop's code of a refusal; 0 for the other kinds.
    int32_t code() const { return code_; }

    friend bool operator==(const HotKeyRefusal&, const HotKeyRefusal&) = default;

private:
    HotKeyRefusal(Kind kind, int32_t code)
        : kind_(kind)
        , code_(code)
    {
    }

    Kind kind_;
    int32_t code_;
};

// System-wide hot keys: a key with modifiers that reaches this program
// whichever application is focused, and never reaches that application.
// Main thread only.
class HotKeyCenter {
public:
    enum class EventStatus { handled, notHandled };

    // Called on the main thread once for every physical press of the hot
    // key. A press not handled goes on to the focused application; a press
    // handled keeps its key until it is released: the desktop's repeats of
    // the held key reach nobody, even once the modifiers were let go.
    using Handler = std::function<EventStatus()>;
    // Told at most once, on the main thread, when the desktop takes a
    // registered hot key away (another program holds the combination the
    // keymap now makes of it): no press comes any more, and the registration
    // stays until it is cancelled.
    using Lost = std::function<void(HotKeyRefusal why)>;
    // A registered hot key holds its token: cancelling or releasing it
    // unregisters the hot key. Otherwise why it was not registered.
    using Registration = std::variant<ObservationTokenPtr, HotKeyRefusal>;

    virtual ~HotKeyCenter() = default;

    virtual Registration registerHotKey(KeyPosition key, ModifierSet modifiers, Handler handler, Lost lost) = 0;
};

// No desktop session: every hot key is refused with noSession, so the digit
// shortcuts report that they could not be registered.
class InertHotKeyCenter final : public HotKeyCenter {
public:
    Registration registerHotKey(KeyPosition, ModifierSet, Handler, Lost) override { return HotKeyRefusal::noSession(); }
};

} // namespace vexlin::platform
