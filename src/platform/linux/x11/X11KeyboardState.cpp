/*
 * Tells whether a key position is down, first from the state the shared keyboard keeps for the
 * event being handled and otherwise from the server's current keymap over the shared connection.
 */
#include "platform/linux/x11/X11KeyboardState.h"

#include "platform/linux/x11/X11Keyboard.h"
#include "platform/linux/x11/XConnection.h"

#include <cstdlib>

namespace vexlin::platform {

X11KeyboardState::X11KeyboardState(std::shared_ptr<XConnection> connection, std::shared_ptr<X11Keyboard> keyboard)
    : connection_(std::move(connection))
    , keyboard_(std::move(keyboard))
{
}

bool X11KeyboardState::isKeyDown(KeyPosition key)
{
    const std::vector<xcb_keycode_t> keycodes = keyboard_->keycodes(key);
    if (keycodes.empty() || connection_->isLost()) {
        return false;
    }
    // Once any keycode of the position has an answer at the current event, that answer stands and
    // the server is not asked; a position is down when any of its keycodes is.
    bool handlingEvent = false;
    for (const xcb_keycode_t keycode : keycodes) {
        if (const std::optional<bool> down = keyboard_->isKeyDownAtCurrentEvent(keycode)) {
            handlingEvent = true;
            if (*down) {
                return true;
            }
        }
    }
    if (handlingEvent) {
        return false;
    }
    xcb_connection_t* connection = connection_->connection();
    xcb_query_keymap_reply_t* keymap = xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
    if (keymap == nullptr) {
        return false;
    }
    bool down = false;
    for (const xcb_keycode_t keycode : keycodes) {
        // The reply's keys field is a 256-bit map: keycode 38 is bit 38 % 8 = 6 of byte 38 / 8 =
        // 4.
        down = down || ((keymap->keys[keycode / 8] >> (keycode % 8)) & 1);
    }
    std::free(keymap);
    return down;
}

} // namespace vexlin::platform
