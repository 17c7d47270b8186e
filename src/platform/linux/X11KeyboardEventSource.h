#pragma once

#include "platform/KeyboardEventSource.h"

#include "foundation/ObservationToken.h"

#include <xcb/xcb.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vexlin::platform {

class XConnection;

// A keyboard event tap on X11, over the shared connection. X offers no way
// to swallow an event that has already been delivered, so the tap works in
// two parts:
// - XInput 2 raw key events (XI 2.1 or later) on the root window let it see
//   every key press, release and modifier change of the session, whoever
//   has the focus; those events only observe.
// - The keys the tap may swallow (setInterceptedKeys) are grabbed
//   synchronously on the root window: their presses come to the tap with
//   the keyboard frozen, and the tap's answer either consumes the press
//   (AsyncKeyboard) or replays it to the focused client unchanged
//   (ReplayKeyboard). Keys that are not grabbed are never delayed.
// X has no "tap disabled" notifications; a lost connection disables the
// tap, which then reports itself disabled.
class X11KeyboardEventSource final : public KeyboardEventSource {
public:
    explicit X11KeyboardEventSource(std::shared_ptr<XConnection> connection);
    ~X11KeyboardEventSource() override;

    X11KeyboardEventSource(const X11KeyboardEventSource&) = delete;
    X11KeyboardEventSource& operator=(const X11KeyboardEventSource&) = delete;

    Tap createTap(uint64_t eventMask, Callback callback) override;
    Source createEventSource(Tap tap) override;
    void addSource(Source source) override;
    void removeSource(Source source) override;
    void enableTap(Tap tap, bool enabled) override;
    bool isTapEnabled(Tap tap) override;
    void invalidateTap(Tap tap) override;
    void setInterceptedKeys(Tap tap, const std::vector<InterceptedKey>& keys) override;

    // Key combinations another part of Vexlin grabs on the same connection
    // (the digit hot keys): the tap never grabs them, since a grab by the
    // same client would replace theirs and its release would drop theirs.
    using ReservedCombinations = std::function<bool(xcb_keycode_t keycode, uint16_t modifiers)>;
    void setReservedCombinations(ReservedCombinations reserved) { reserved_ = std::move(reserved); }

    // While the tap handles a key event: whether the key is down as of that
    // event (the server's state may already be further on). Nothing outside
    // of event handling.
    std::optional<bool> isKeyDownAtCurrentEvent(xcb_keycode_t keycode) const;

    // Whether a core key press is one of the tap's grabs.
    bool intercepts(xcb_keycode_t keycode, uint16_t state) const;

private:
    // One passive grab: a key with one exact modifier state, locks included.
    struct Grab {
        xcb_keycode_t keycode;
        uint16_t modifiers;
        friend auto operator<=>(const Grab&, const Grab&) = default;
    };

    void handleRawKey(const xcb_generic_event_t& event, bool press);
    void handleGrabbedPress(const xcb_key_press_event_t& event);
    KeyboardEventDisposition deliver(KeyboardEventType type, const KeyboardEvent& event);
    uint64_t flagsOfHeldModifiers() const;
    // The exact grabs that stand for an intercepted key.
    std::vector<Grab> grabsFor(const InterceptedKey& key) const;
    void releaseEverything();

    std::shared_ptr<XConnection> connection_;
    Tap tap_ = 0;
    Callback callback_;
    bool enabled_ = false;
    bool delivering_ = false;
    Source source_ = 0;
    std::vector<ObservationTokenPtr> observations_;
    std::set<Grab> grabs_;
    std::vector<uint16_t> lockCombinations_;
    uint16_t lockMask_ = 0;
    ReservedCombinations reserved_;
    std::set<xcb_keycode_t> keysDown_;
    // Grabbed keys whose press the tap has seen and whose release is to come.
    std::set<xcb_keycode_t> grabbedDown_;
    uint64_t next_ = 0;
};

} // namespace vexlin::platform
