#include "x11/support/SystemTrayHost.h"

#include <cstdlib>

#include <poll.h>

namespace vexlin::testing {

namespace {

constexpr uint16_t kStripSide = 30;

xcb_atom_t internAtom(xcb_connection_t* connection, const std::string& name)
{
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
    for (int index = 0; index < screenNumber; ++index) {
        xcb_screen_next(&screens);
    }
    root_ = screens.data->root;
    rootVisual_ = screens.data->root_visual;
    window_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        screens.data->root_visual, 0, nullptr);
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
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
}

std::optional<xcb_window_t> SystemTrayHost::readEvents()
{
    std::optional<xcb_window_t> docked;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            // SYSTEM_TRAY_REQUEST_DOCK is opcode 0.
            if (message->type == opcode_ && message->data.data32[1] == 0) {
                docked = message->data.data32[2];
                newest_ = docked;
                ++dockRequests_;
            }
        }
        free(event);
    }
    if (embedding_ && newest_ && *newest_ != embedded_) {
        embed(*newest_);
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
        if (left.count() <= 0 || xcb_connection_has_error(connection_)) {
            return std::nullopt;
        }
        pollfd watched{xcb_get_file_descriptor(connection_), POLLIN, 0};
        ::poll(&watched, 1, static_cast<int>(left.count()));
    }
}

void SystemTrayHost::embedIcons(int x, int y)
{
    // A strip a little larger than an icon, which the window manager leaves
    // where it is, as a panel's tray area is.
    if (strip_ == 0) {
        strip_ = xcb_generate_id(connection_);
        const uint32_t values[] = {0x808080, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, strip_, root_, static_cast<int16_t>(x),
            static_cast<int16_t>(y), kStripSide, kStripSide, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, rootVisual_,
            XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, strip_);
    }
    embedding_ = true;
    readEvents();
}

void SystemTrayHost::embed(xcb_window_t icon)
{
    embedded_ = icon;
    constexpr uint16_t kIconSide = 22;
    const uint32_t size[] = {kIconSide, kIconSide};
    xcb_configure_window(connection_, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    xcb_reparent_window(connection_, icon, strip_, (kStripSide - kIconSide) / 2, (kStripSide - kIconSide) / 2);
    // XEMBED_EMBEDDED_NOTIFY (0), protocol version 0: the client maps its
    // window in its new place.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = icon;
    message.type = internAtom(connection_, "_XEMBED");
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = 0;
    message.data.data32[2] = 0;
    message.data.data32[3] = strip_;
    message.data.data32[4] = 0;
    xcb_send_event(connection_, 0, icon, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
}

size_t SystemTrayHost::dockRequestCount()
{
    readEvents();
    return dockRequests_;
}

std::optional<xcb_window_t> SystemTrayHost::newestDockRequest()
{
    readEvents();
    return newest_;
}

} // namespace vexlin::testing
