#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace vexlin::platform {

// What a hot key is registered with and delivered under.
struct HotKeyIdentifier {
    uint32_t signature = 0;
    uint32_t id = 0;

    friend bool operator==(const HotKeyIdentifier&, const HotKeyIdentifier&) = default;
};

// System-wide hot keys: a key with modifiers that reaches this program
// whichever application is focused, and never reaches that application.
// Key codes are Vexlin's virtual key codes and the modifier masks below; a
// backend converts both to its own. Main thread only.
class HotKeyCenter {
public:
    // 0 stands for no reference.
    using Reference = uint64_t;

    // A status of 0 is success; anything else is the desktop's error code.
    struct Result {
        int32_t status = 0;
        Reference reference = 0;
    };

    enum class EventStatus { handled, notHandled };

    // Called on the main thread for every hot-key press of this program,
    // with the pressed hot key's identifier, or nothing for an event that
    // carries none.
    using Handler = std::function<EventStatus(std::optional<HotKeyIdentifier> identifier)>;

    virtual ~HotKeyCenter() = default;

    virtual Result installHandler(Handler handler) = 0;
    virtual void removeHandler(Reference handler) = 0;
    virtual Result registerHotKey(uint32_t virtualKeyCode, uint32_t modifierMask, HotKeyIdentifier identifier) = 0;
    virtual void unregisterHotKey(Reference hotKey) = 0;
};

namespace hotkeys {
inline constexpr uint32_t kOptionKeyMask = 2048;
inline constexpr uint32_t kControlKeyMask = 4096;
// The event was not for the handler that saw it.
inline constexpr int32_t kEventNotHandledStatus = -9874;
// A call succeeded but gave back nothing to hold on to.
inline constexpr int32_t kMissingReferenceStatus = -50;
// Another program holds the key combination: the X server's BadAccess, which
// the X11 backend passes on as its status unchanged.
inline constexpr int32_t kKeyHeldElsewhereStatus = 10;
// No desktop session offers hot keys.
inline constexpr int32_t kUnavailableStatus = -1;
} // namespace hotkeys

// No desktop session: installing the handler fails with kUnavailableStatus,
// so the digit shortcuts report that they could not be registered.
class InertHotKeyCenter final : public HotKeyCenter {
public:
    Result installHandler(Handler) override { return {hotkeys::kUnavailableStatus, 0}; }
    void removeHandler(Reference) override { }
    Result registerHotKey(uint32_t, uint32_t, HotKeyIdentifier) override { return {hotkeys::kUnavailableStatus, 0}; }
    void unregisterHotKey(Reference) override { }
};

} // namespace vexlin::platform
