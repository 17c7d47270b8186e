#pragma once

#include "platform/KeyPosition.h"
#include "platform/ModifierSet.h"

#include <compare>
#include <functional>
#include <optional>
#include <vector>

namespace vexlin::platform {

// One key event of the session.
struct KeyboardEvent {
    enum class Kind {
        keyDown,
        keyUp,
        // A modifier key went down or up.
        modifierChanged,
    };

    Kind kind = Kind::keyDown;
    KeyPosition key = KeyPosition::a;
    // A repeat generated while the key is held.
    bool autorepeat = false;
    // The modifiers held with the key; after a modifier change, those held
    // now.
    ModifierSet modifiers;
    // A key-down the tap only sees: it has gone on already (the tap did not
    // intercept it, another program holds it, or it is a hot key's), so the
    // answer changes nothing and the key is nobody's shortcut here. It still
    // ends a gesture of the modifier.
    bool observedOnly = false;
    // With a modifier change: a key that is no modifier is held down
    // meanwhile (and so repeats). Such a change is no gesture of the
    // modifier alone.
    bool otherKeysHeld = false;

    friend bool operator==(const KeyboardEvent&, const KeyboardEvent&) = default;
};

// A key the tap may swallow, with the modifiers it must be pressed with
// (Caps Lock and the other locks never count), or with any modifiers. A key
// taken with any modifiers is used alone or with `modifiers` (the
// activation modifier): only those two combinations are worth a word when
// another program holds them.
struct InterceptedKey {
    KeyPosition key = KeyPosition::a;
    ModifierSet modifiers;
    bool anyModifiers = false;

    friend auto operator<=>(const InterceptedKey&, const InterceptedKey&) = default;
};

enum class KeyboardEventDisposition {
    forward, // the event goes on to the focused application unchanged
    consume, // the event is dropped
};

// Why the tap did not start.
enum class KeyboardEventSourceRefusal {
    noSession, // no desktop session was reached, or it went away
    noRawKeys, // the desktop cannot show every key (X11: no XInput 2.1 raw key events)
    alreadyStarted, // a tap runs already
};

// The session's keyboard as one tap: it sees every key event before the
// focused application does and decides whether the event goes on. Main
// thread only.
class KeyboardEventSource {
public:
    // Decides one key event, synchronously on the main thread.
    using Handler = std::function<KeyboardEventDisposition(const KeyboardEvent& event)>;

    virtual ~KeyboardEventSource() = default;

    // Starts the tap: from now on the handler decides every key event, until
    // stop(). `lost` is told once when the desktop goes away under the
    // running tap: nothing is seen or swallowed after that, and the tap stays
    // started until stop(). Nothing when it started; otherwise why not, with
    // nothing started.
    [[nodiscard]] virtual std::optional<KeyboardEventSourceRefusal> start(Handler handler, std::function<void()> lost)
        = 0;
    // Ends the tap: the handler is not called again, and every key reaches
    // the focused application untouched.
    virtual void stop() = 0;
    // The keys the running tap may swallow from now on. A desktop that can
    // only swallow keys it intercepts beforehand (X11 grabs) holds exactly
    // these; every other key reaches the focused application without waiting
    // for the tap. Sorted, without duplicates.
    virtual void setInterceptedKeys(const std::vector<InterceptedKey>& keys) = 0;
    // Whether another program holds the whole keyboard right now (a screen
    // locker, a password prompt, a full-screen game): what is typed goes to
    // it alone, and nothing of Vexlin's may show over it. Asks the desktop,
    // so it is for the rare moment a gesture is recognised, not for every key.
    virtual bool keyboardHeldElsewhere() = 0;
};

// No session to tap: the tap cannot start.
class InertKeyboardEventSource final : public KeyboardEventSource {
public:
    std::optional<KeyboardEventSourceRefusal> start(Handler, std::function<void()>) override
    {
        return KeyboardEventSourceRefusal::noSession;
    }
    void stop() override { }
    void setInterceptedKeys(const std::vector<InterceptedKey>&) override { }
    bool keyboardHeldElsewhere() override { return false; }
};

} // namespace vexlin::platform
