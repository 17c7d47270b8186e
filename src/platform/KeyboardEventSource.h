#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <vector>

namespace vexlin::platform {

// The events a keyboard event tap sees. The two "disabled" types report that
// the desktop switched the tap off: because a callback took too long, or
// because of user input (such as a secure text field).
enum class KeyboardEventType : uint32_t {
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    tapDisabledByTimeout = 0xFFFFFFFE,
    tapDisabledByUserInput = 0xFFFFFFFF,
};

// The modifier flags of a keyboard event; the low 16 bits are device
// dependent and never compared.
namespace keyflags {
inline constexpr uint64_t kCapsLock = 0x10000;
inline constexpr uint64_t kShift = 0x20000;
inline constexpr uint64_t kControl = 0x40000;
inline constexpr uint64_t kOption = 0x80000;
inline constexpr uint64_t kCommand = 0x100000;
inline constexpr uint64_t kNumericPad = 0x200000;
inline constexpr uint64_t kFunction = 0x800000;
} // namespace keyflags

struct KeyboardEvent {
    // Vexlin's virtual key code of the key.
    uint16_t keyCode = 0;
    // A repeat generated while the key is held.
    bool autorepeat = false;
    // The keyflags held with it.
    uint64_t flags = 0;
};

// A key the tap may swallow, with the modifier flags it must be pressed
// with (Caps Lock and the other locks never count), or with any modifiers.
struct InterceptedKey {
    uint16_t keyCode = 0;
    uint64_t flags = 0;
    bool anyModifiers = false;

    friend auto operator<=>(const InterceptedKey&, const InterceptedKey&) = default;
};

enum class KeyboardEventDisposition {
    forward, // the event goes on to the focused application unchanged
    consume, // the event is dropped
};

// Bits of the event types a tap asks for: 1 << type.
inline constexpr uint64_t kKeyboardEventMask = (uint64_t(1) << 10) | (uint64_t(1) << 11) | (uint64_t(1) << 12);

// A global keyboard event tap: sees every key event of the session before
// the focused application does and decides whether it goes on. A tap is
// created, then connected to the main loop through an event source; it
// calls back synchronously on the main thread. Main thread only.
class KeyboardEventSource {
public:
    // 0 stands for none.
    using Tap = uint64_t;
    using Source = uint64_t;
    using Callback = std::function<KeyboardEventDisposition(KeyboardEventType type, const KeyboardEvent& event)>;

    virtual ~KeyboardEventSource() = default;

    // 0 when the tap cannot be created (no permission, no session).
    virtual Tap createTap(uint64_t eventMask, Callback callback) = 0;
    // 0 when the tap's events cannot be delivered to the main loop.
    virtual Source createEventSource(Tap tap) = 0;
    virtual void addSource(Source source) = 0;
    virtual void removeSource(Source source) = 0;
    virtual void enableTap(Tap tap, bool enabled) = 0;
    virtual bool isTapEnabled(Tap tap) = 0;
    // Removes the tap; it calls back no more.
    virtual void invalidateTap(Tap tap) = 0;
    // The keys the tap may swallow from now on. A desktop that can only
    // swallow keys it intercepts beforehand (X11 grabs) holds exactly these;
    // every other key reaches the focused application without waiting for
    // the tap. Sorted, without duplicates.
    virtual void setInterceptedKeys(Tap tap, const std::vector<InterceptedKey>& keys) = 0;
};

// No session to tap: no tap can be created.
class InertKeyboardEventSource final : public KeyboardEventSource {
public:
    Tap createTap(uint64_t, Callback) override { return 0; }
    Source createEventSource(Tap) override { return 0; }
    void addSource(Source) override { }
    void removeSource(Source) override { }
    void enableTap(Tap, bool) override { }
    bool isTapEnabled(Tap) override { return false; }
    void invalidateTap(Tap) override { }
    void setInterceptedKeys(Tap, const std::vector<InterceptedKey>&) override { }
};

} // namespace vexlin::platform
