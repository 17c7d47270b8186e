/*
 * Plays a system tray on an X connection of its own. The constructor connects, finds the root of
 * the named screen, creates a 1x1 window and interns the tray selection of that screen, the opcode
 * atom and MANAGER. Dock requests go to the selection owner, so they can only arrive after
 * announce. Events are read only inside waitForDockRequest and dockRequestCount, through
 * readEvents, which counts every request it drains and returns the window of the last one.
 */
#include "x11/support/SystemTrayHost.h"

#include <cstdlib>

#include <poll.h>

namespace vexlin::testing {

namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const std::string& name)
{
    // With only_if_exists at 0 the atom is created if needed. A failed request gives a null reply
    // and XCB_ATOM_NONE.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t result = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return result;
}

} // namespace

SystemTrayHost::SystemTrayHost(const QString& display)
{
    int screenNumber = 0;
    const QByteArray name = display.toLocal8Bit();
    connection_ = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // xcb_connect reports the screen of the display name, so ":0.1" takes one step past screen 0.
    for (int index = 0; index < screenNumber; ++index) {
        xcb_screen_next(&screens);
    }
    root_ = screens.data->root;
    window_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        screens.data->root_visual, 0, nullptr);
    // The selection name carries the screen number, as in _NET_SYSTEM_TRAY_S0.
    selection_ = internAtom(connection_, "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
    opcode_ = internAtom(connection_, "_NET_SYSTEM_TRAY_OPCODE");
    manager_ = internAtom(connection_, "MANAGER");
}

SystemTrayHost::~SystemTrayHost()
{
    xcb_disconnect(connection_);
}

void SystemTrayHost::announce()
{
    xcb_set_selection_owner(connection_, window_, selection_, XCB_CURRENT_TIME);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = root_;
    message.type = manager_;
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = selection_;
    message.data.data32[2] = window_;
    // The message goes to the root with StructureNotify, so clients watching the root see it. Its
    // data is the time, the selection and the owner window.
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
}

std::optional<xcb_window_t> SystemTrayHost::readEvents()
{
    std::optional<xcb_window_t> docked;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // The low seven bits are compared because events sent by other clients carry the top bit
        // set.
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            // SYSTEM_TRAY_REQUEST_DOCK is opcode 0.
            if (message->type == opcode_ && message->data.data32[1] == 0) {
                // data32[2] is the icon's window. When several requests arrive at once, each is
                // counted and the last is returned.
                docked = message->data.data32[2];
                ++dockRequests_;
            }
        }
        free(event);
    }
    return docked;
}

std::optional<xcb_window_t> SystemTrayHost::waitForDockRequest(std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (const std::optional<xcb_window_t> docked = readEvents()) {
            return docked;
        }
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A broken connection ends the wait at once instead of polling a dead socket.
        if (left.count() <= 0 || xcb_connection_has_error(connection_)) {
            return std::nullopt;
        }
        pollfd watched{xcb_get_file_descriptor(connection_), POLLIN, 0};
        ::poll(&watched, 1, static_cast<int>(left.count()));
    }
}

size_t SystemTrayHost::dockRequestCount()
{
    // Events that arrived but were not yet read are drained first, so their requests count.
    readEvents();
    return dockRequests_;
}

} // namespace vexlin::testing
