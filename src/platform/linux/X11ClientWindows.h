#pragma once

#include "platform/linux/XConnection.h"

#include <QByteArray>

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vexlin::platform {

// The top-level windows of applications, as the window manager lists them
// (EWMH) and as their clients describe them (ICCCM), read and changed through
// the shared connection. Each read is one round trip however many windows it
// covers. Main thread.
class X11ClientWindows {
public:
    struct Client {
        xcb_window_t window = XCB_WINDOW_NONE;
        // _NET_WM_PID, when the client runs on this machine (its
        // WM_CLIENT_MACHINE, where set, names this host): a process number
        // from another machine means nothing here.
        std::optional<int64_t> processIdentifier;
        // WM_STATE says the window is iconified.
        bool isIconic = false;
        // A window of the application's own (no type, normal or dialog), not
        // a dock, desktop, menu, tooltip or splash screen.
        bool isApplicationWindow = true;
    };

    explicit X11ClientWindows(std::shared_ptr<XConnection> connection);

    // The window _NET_ACTIVE_WINDOW names; XCB_WINDOW_NONE when none.
    xcb_window_t activeWindow();
    // The managed windows from the bottom of the stack to its top
    // (_NET_CLIENT_LIST_STACKING), or in the order they were managed
    // (_NET_CLIENT_LIST) when the window manager keeps no stacking list.
    std::vector<xcb_window_t> managedWindows();
    // What each window's client says about it, in the order given.
    std::vector<Client> describe(const std::vector<xcb_window_t>& windows);

    // Asks the window manager to make the window the active one, with the
    // source indication of a pager (2), mapping it first when it is iconic
    // (the ICCCM way back to the normal state).
    void activate(xcb_window_t window, bool deiconify);
    // Asks the window manager to iconify the window (ICCCM WM_CHANGE_STATE).
    void iconify(xcb_window_t window);

private:
    std::vector<xcb_window_t> windowList(xcb_atom_t property);
    void sendToRoot(xcb_window_t window, xcb_atom_t type, uint32_t data0, uint32_t data1, uint32_t data2);
    bool isThisMachine(const QByteArray& machine) const;

    std::shared_ptr<XConnection> connection_;
    QByteArray hostName_;
};

} // namespace vexlin::platform
