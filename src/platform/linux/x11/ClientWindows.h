#pragma once

#include "foundation/ObservationToken.h"

#include <QByteArray>

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vexlin::platform {

// A top-level window of an application, as its client and the window
// manager describe it.
struct ClientWindow {
    xcb_window_t window = XCB_WINDOW_NONE;
    // The process on this machine that owns the window; nothing when no one
    // can say (see X11ClientWindows).
    std::optional<int64_t> processIdentifier;
    // WM_STATE says the window is iconified.
    bool isIconic = false;
    // A window of the application's own (no type, normal or dialog), not a
    // dock, desktop, menu, tooltip or splash screen.
    bool isApplicationWindow = true;
    // The window takes the keyboard focus (ICCCM: WM_HINTS input true or
    // absent, or WM_TAKE_FOCUS among its protocols). One that does not is
    // never made active; bringing it forward raises it.
    bool takesFocus = true;
    // WM_CLASS: the instance and the class name its client gave it (empty
    // when it set none).
    QByteArray instanceName{};
    QByteArray className{};

    friend bool operator==(const ClientWindow&, const ClientWindow&) = default;
};

// The desktop's application windows, for what opens applications. Main
// thread.
class ClientWindowDirectory {
public:
    using ChangeHandler = std::function<void(xcb_window_t mappedWindow)>;
    using VanishedHandler = std::function<void()>;

    virtual ~ClientWindowDirectory() = default;

    // The managed windows from the bottom of the stack to its top, described;
    // `alsoDescribe`, when it is a window the list lacks, comes last.
    virtual std::vector<ClientWindow> clientWindows(xcb_window_t alsoDescribe) = 0;
    // Shows the window and asks for it to be the active one: mapped first
    // when it is iconic, raised when it takes no focus (the window manager
    // would not make it active, so activating alone would not show it). The
    // request is on its way when this returns. `vanished` runs later, once,
    // while the token is held, when the window goes under the request: it
    // was gone when the request arrived (destroyed after the directory last
    // heard of it), or it is destroyed or withdrawn afterwards (a window
    // about to close when it was asked for). By then the directory has
    // forgotten it. For a window gone before the request it runs before any
    // answer to a request sent later is taken in: from the event loop, or
    // inside a later read that waits for such an answer (clientWindows, a
    // catch-up, the active window's).
    [[nodiscard]] virtual ObservationTokenPtr bringForward(const ClientWindow& window, VanishedHandler vanished) = 0;
    // Told whenever the list of managed windows may have changed, or, with a
    // window, when a window outside any window manager's care was mapped.
    virtual ObservationTokenPtr observeChanges(ChangeHandler handler) = 0;
};

// Who owns the desktop's application windows, for what tells which
// applications run. Main thread.
class ClientWindowOwners {
public:
    virtual ~ClientWindowOwners() = default;

    // The windows the window manager lists, each with its owner and WM_CLASS
    // as last heard, in no particular order; nothing is asked of the server.
    virtual std::vector<ClientWindow> ownedWindows() = 0;
    // Waits for the reads still on their way, so that ownedWindows() is no
    // older than the events handled so far; what they change is told first.
    virtual void catchUp() = 0;
    // Told after a window was listed or left the list, or its owner or
    // WM_CLASS changed; never for a window raised, iconified or focused.
    virtual ObservationTokenPtr observeOwners(std::function<void()> handler) = 0;
};

} // namespace vexlin::platform
