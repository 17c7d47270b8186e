/*
 * Answers whether a virtual key is down: while the event source is handling an event its answer as
 * of that event comes first, and otherwise the server is asked for its 32-byte keymap, one bit per
 * X key code.
 */
#include "platform/linux/X11KeyboardState.h"

#include "platform/linux/X11KeyCodes.h"
#include "platform/linux/X11KeyboardEventSource.h"
#include "platform/linux/XConnection.h"

#include <cstdlib>

namespace vexlin::platform {

X11KeyboardState::X11KeyboardState(
    std::shared_ptr<XConnection> connection, std::weak_ptr<X11KeyboardEventSource> events)
    : connection_(std::move(connection))
    , events_(std::move(events))
{
}

bool X11KeyboardState::isKeyDown(uint16_t virtualKeyCode)
{
    const std::optional<uint8_t> keycode = x11KeyCode(virtualKeyCode);
    if (!keycode || connection_->isLost()) {
        return false;
    }
    if (const auto events = events_.lock()) {
        if (const std::optional<bool> down = events->isKeyDownAtCurrentEvent(*keycode)) {
            return *down;
        }
    }
    xcb_connection_t* connection = connection_->connection();
    xcb_query_keymap_reply_t* keymap = xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
    if (keymap == nullptr) {
        return false;
    }
    // For example key code 38 is byte 4, bit 6.
    const bool down = (keymap->keys[*keycode / 8] >> (*keycode % 8)) & 1;
    std::free(keymap);
    return down;
}

} // namespace vexlin::platform
