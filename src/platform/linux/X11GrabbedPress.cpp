#include "platform/linux/X11GrabbedPress.h"

#include "platform/linux/XConnection.h"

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
    // At the server's current time, not the press's: a grab that began
    // while queued keys were played back after a thaw carries the time of
    // the thaw, and a request dated before it would be ignored, leaving the
    // keyboard grabbed. The grab is the only one there can be: the keyboard
    // stays frozen until this answer.
    if (replay_) {
        // Replaying ends the grab as well.
        xcb_allow_events(connection_.connection(), XCB_ALLOW_REPLAY_KEYBOARD, XCB_CURRENT_TIME);
    } else {
        // Letting go of the grab thaws the keyboard: the keys queued behind
        // the press go to the focused client, and so does the release.
        xcb_ungrab_keyboard(connection_.connection(), XCB_CURRENT_TIME);
    }
    connection_.flush();
}

} // namespace vexlin::platform
