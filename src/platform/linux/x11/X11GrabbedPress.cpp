#include "platform/linux/x11/X11GrabbedPress.h"

#include "platform/linux/x11/XConnection.h"

namespace vexlin::platform {

X11GrabbedPress::X11GrabbedPress(XConnection& connection)
    : connection_(connection)
{
}

X11GrabbedPress::~X11GrabbedPress()
{
    if (connection_.isLost()) {
        return;
    }
    // At the server's current time, not the event's: a grab that began
    // while queued keys were played back after a thaw carries the time of
    // the thaw, and a request dated before it would be ignored, leaving the
    // keyboard frozen. The grab is the only one there can be: the keyboard
    // stays frozen until this answer.
    //
    // Replaying ends the grab as well. Going on synchronously keeps it: the
    // server ends a grab that a press began at that key's release, which
    // then comes to Vexlin, and every key event before it comes to Vexlin
    // first, frozen again, to be swallowed or replayed in its turn.
    xcb_allow_events(
        connection_.connection(), replay_ ? XCB_ALLOW_REPLAY_KEYBOARD : XCB_ALLOW_SYNC_KEYBOARD, XCB_CURRENT_TIME);
    connection_.flush();
}

} // namespace vexlin::platform
