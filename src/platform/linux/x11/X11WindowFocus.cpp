/*
 * Reads and changes the focus through the shared connection. The active window is looked up by
 * X11ClientWindows, which also gives its process and whether it is an application window. A
 * window's existence is checked with a window-attributes round trip, and activation is a
 * _NET_ACTIVE_WINDOW client message sent to the root window. Every call gives the empty answer
 * once the connection is lost.
 */
#include "platform/linux/x11/X11WindowFocus.h"

#include "foundation/MainThread.h"

#include <cstdlib>

namespace vexlin::platform {

namespace {

// _NET_ACTIVE_WINDOW's source indication for a request made on the user's
// behalf by a pager or a switcher.
constexpr uint32_t kPagerRequest = 2;

} // namespace

X11WindowFocus::X11WindowFocus(std::shared_ptr<XConnection> connection)
    : connection_(std::move(connection))
    , windows_(connection_)
{
}

std::optional<ActiveWindow> X11WindowFocus::activeWindow()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (connection_->isLost()) {
        return std::nullopt;
    }
    const xcb_window_t active = windows_.activeWindow();
    if (active == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    // describe is asked about this one window, and the first entry of its answer is taken as that
    // window's.
    const X11ClientWindows::Client client = windows_.describe({active}).front();
    ActiveWindow result;
    result.window = active;
    result.processIdentifier = client.processIdentifier;
    result.isApplicationWindow = client.isApplicationWindow;
    return result;
}

bool X11WindowFocus::windowExists(WindowId window)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (connection_->isLost() || window == XCB_WINDOW_NONE) {
        return false;
    }
    xcb_connection_t* c = connection_->connection();
    xcb_generic_error_t* error = nullptr;
    // A window that does not exist comes back as an error with no reply; the error is freed and
    // only whether a reply came counts.
    const XOwned<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(window)), &error));
    std::free(error);
    return reply != nullptr;
}

bool X11WindowFocus::activateWindow(WindowId window)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (connection_->isLost() || window == XCB_WINDOW_NONE) {
        return false;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window);
    message.type = connection_->atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = kPagerRequest;
    // No timestamp, and no window of the requester's own that is active now.
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = XCB_WINDOW_NONE;
    // Sent to the root window with both substructure masks, where the window manager selects
    // redirection, so that it receives the message.
    xcb_send_event(connection_->connection(), 0, connection_->rootWindow(),
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
    connection_->flush();
    // The answer only says that the message was written out without the connection being found
    // lost.
    return !connection_->isLost();
}

} // namespace vexlin::platform
