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
    // key (the desktop's repeats of a held key reach no handler). A press
    // not handled goes on to the focused application.
    using Handler = std::function<EventStatus()>;
    // A registered hot key holds its token: cancelling or releasing it
    // unregisters the hot key. Otherwise why it was not registered.
    using Registration = std::variant<ObservationTokenPtr, HotKeyRefusal>;

    virtual ~HotKeyCenter() = default;

    virtual Registration registerHotKey(KeyPosition key, ModifierSet modifiers, Handler handler) = 0;
};

// No desktop session: every hot key is refused with noSession, so the digit
// shortcuts report that they could not be registered.
class InertHotKeyCenter final : public HotKeyCenter {
public:
    Registration registerHotKey(KeyPosition, ModifierSet, Handler) override { return HotKeyRefusal::noSession(); }
};

} // namespace vexlin::platform
