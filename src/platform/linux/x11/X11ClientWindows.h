#pragma once

#include "platform/linux/x11/ClientWindows.h"
#include "platform/linux/x11/XConnection.h"

#include <QByteArray>

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vexlin::platform {

// The top-level windows of applications, as the window manager lists them
// (EWMH) and as their clients and the server describe them (ICCCM,
// X-Resource), read and changed through the shared connection. This is the
// one place that says which process a window belongs to:
//
// 1. the server's own word (X-Resource 1.2, the client's local process id),
//    which holds for every client connected on this machine, whatever
//    toolkit it uses or properties it sets, once the server has named
//    Vexlin's own process rightly (a server on another machine, or behind
//    a forwarding program, names processes that are not ours);
// 2. where the server cannot say (a client connected over the network, a
//    server without the extension), _NET_WM_PID, when WM_CLIENT_MACHINE (if
//    set) names this host: a process number from another machine means
//    nothing here;
// 3. where the window says neither, the same asked of the window its
//    WM_CLIENT_LEADER names.
//
// Each read is one round trip however many windows it covers (two when
// client leaders must be asked). What keeps these answers current from the
// server's events is X11ClientWindowTracker. Main thread.
class X11ClientWindows final {
public:
    // A window described; its WM_CLASS is read with the owner only.
    using Client = ClientWindow;

    // What describe() asks: everything, or all but the owner, which never
    // changes for a window.
    enum class Aspects { all, withoutOwner };

    // askServer false describes windows as a server without X-Resource
    // would have them described: by their clients' properties alone.
    explicit X11ClientWindows(std::shared_ptr<XConnection> connection, bool askServer = true);

    // The window _NET_ACTIVE_WINDOW names; XCB_WINDOW_NONE when none.
    xcb_window_t activeWindow();
    // The managed windows from the bottom of the stack to its top
    // (_NET_CLIENT_LIST_STACKING), or in the order they were managed
    // (_NET_CLIENT_LIST) when the window manager keeps no stacking list.
    std::vector<xcb_window_t> managedWindows();

    // The same reads sent without waiting (not flushed), and told from
    // their replies once they have come (XConnection::whenReplied). The
    // managed windows take two requests, whose replies come in order.
    xcb_get_property_cookie_t requestActiveWindow();
    static xcb_window_t activeWindow(const void* reply);
    struct ManagedWindowsRequest {
        xcb_get_property_cookie_t stacking;
        xcb_get_property_cookie_t clients;
    };
    ManagedWindowsRequest requestManagedWindows();
    static std::vector<xcb_window_t> managedWindows(const void* stackingReply, const void* clientsReply);
    // A window's state, type and focus: all describe() tells but its owner
    // and WM_CLASS. Sent without waiting (not flushed); told from the four
    // replies, which come in order, once they have come (a window gone
    // meanwhile answers with errors, read as no properties).
    struct AppearanceRequest {
        xcb_get_property_cookie_t state;
        xcb_get_property_cookie_t type;
        xcb_get_property_cookie_t hints;
        xcb_get_property_cookie_t protocols;
    };
    AppearanceRequest requestAppearance(xcb_window_t window);
    void readAppearance(
        ClientWindow& window, const void* state, const void* type, const void* hints, const void* protocols);
    // What each window's client and the server say about it, in the order
    // given. Without the owner, processIdentifier stays empty.
    std::vector<Client> describe(const std::vector<xcb_window_t>& windows, Aspects aspects = Aspects::all);
    // Those of the windows that exist now, in the order given: one round
    // trip.
    std::vector<xcb_window_t> existing(const std::vector<xcb_window_t>& windows);

    // Maps an iconic window first (the ICCCM way back to the normal state),
    // raises one that takes no focus (_NET_RESTACK_WINDOW, and a restacking
    // request of its own for a desktop without a window manager), then asks
    // the window manager to make it active, with the source indication of a
    // pager (2). Sent, not flushed. Returns the sequence number of that last
    // request: what the server says after it is its answer.
    unsigned int bringForward(const ClientWindow& window);

    // Asks the window manager to iconify the window (ICCCM WM_CHANGE_STATE).
    // Sent, not flushed.
    void iconify(xcb_window_t window);

private:
    xcb_get_property_cookie_t requestWindowList(xcb_atom_t property);
    xcb_void_cookie_t sendToRoot(xcb_window_t window, xcb_atom_t type, uint32_t data0, uint32_t data1, uint32_t data2);
    bool isThisMachine(const QByteArray& machine) const;
    bool serverNamesProcesses();

    std::shared_ptr<XConnection> connection_;
    QByteArray hostName_;
    bool askServer_;
    // Whether the server speaks X-Resource 1.2 and names Vexlin's own
    // process as this machine knows it; asked once.
    std::optional<bool> serverNamesProcesses_;
};

} // namespace vexlin::platform
