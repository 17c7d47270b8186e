/*
 * Reads and activates windows through the extended window manager properties on the shared
 * connection. property() fetches one 32-bit-format property of the asked type, and cardinals()
 * splits its bytes into native 32-bit values. activeWindow() reads the active window from the
 * root, then that window's process id and window type; activateWindow() asks the window manager by
 * a client message to the root. Each method asserts the main thread and reports nothing once the
 * connection is lost.
 */
#include "platform/linux/X11WindowFocus.h"

#include "foundation/MainThread.h"

#include <cstring>
#include <vector>

namespace vexlin::platform {

namespace {

// _NET_ACTIVE_WINDOW's source indication for a request made on the user's
// behalf by a pager or a switcher.
constexpr uint32_t kPagerSource = 2;

std::vector<uint32_t> cardinals(const QByteArray& bytes)
{
    // A trailing partial value is dropped: 10 bytes give 2 values.
    std::vector<uint32_t> values(static_cast<size_t>(bytes.size()) / sizeof(uint32_t));
    if (!values.empty()) {
        std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(uint32_t));
    }
    return values;
}

} // namespace

X11WindowFocus::X11WindowFocus(std::shared_ptr<XConnection> connection)
    : connection_(std::move(connection))
{
}

QByteArray X11WindowFocus::property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    xcb_connection_t* c = connection_->connection();
    xcb_generic_error_t* error = nullptr;
    // Reads at most 64 32-bit units from offset 0 and leaves the property in place.
    const XOwned<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 64), &error));
    // A window that went away meanwhile is not worth a log line.
    std::free(error);
    // A missing property, another type or another format all give an empty array, which cardinals
    // turns into no values.
    if (!reply || reply->type != type || reply->format != 32) {
        return {};
    }
    return QByteArray(
        static_cast<const char*>(xcb_get_property_value(reply.get())), xcb_get_property_value_length(reply.get()));
}

std::optional<ActiveWindow> X11WindowFocus::activeWindow()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (connection_->isLost()) {
        return std::nullopt;
    }
    // The indices below follow this order of names.
    const auto names = connection_->atoms({"_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE",
        "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG"});
    const auto active = cardinals(property(connection_->rootWindow(), names[0], XCB_ATOM_WINDOW));
    if (active.empty() || active.front() == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    ActiveWindow result;
    result.window = active.front();
    if (const auto pid = cardinals(property(active.front(), names[1], XCB_ATOM_CARDINAL)); !pid.empty()) {
        result.processIdentifier = pid.front();
    }
    // The first type the window lists that the manager knows decides; a
    // managed window without any is a normal one.
    const auto types = cardinals(property(active.front(), names[2], XCB_ATOM_ATOM));
    // Only the first listed type is looked at; a dock or desktop listed first makes the window no
    // application window.
    result.isApplicationWindow = types.empty() || types.front() == names[3] || types.front() == names[4];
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
    const XOwned<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(window)), &error));
    std::free(error);
    // The request fails for a window that no longer exists, which leaves the reply null.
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
    // The remaining words are the request time and the requester's own active window, here none.
    message.data.data32[0] = kPagerSource;
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = XCB_WINDOW_NONE;
    // Sent to the root with substructure redirect and notify masks so the window manager receives
    // it instead of the window.
    xcb_send_event(connection_->connection(), 0, connection_->rootWindow(),
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
    connection_->flush();
    // True only means the request was flushed with the connection still up, not that the window
    // manager activated the window.
    return !connection_->isLost();
}

} // namespace vexlin::platform
