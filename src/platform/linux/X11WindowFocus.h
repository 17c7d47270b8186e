#pragma once

#include "platform/WindowFocus.h"
#include "platform/linux/XConnection.h"

#include <QByteArray>

#include <memory>

namespace vexlin::platform {

// The focus as an EWMH window manager keeps it: _NET_ACTIVE_WINDOW on the
// root window names the active window, and a client asks for another one with
// the same message a pager sends, which window managers honour without their
// focus-stealing checks. Over the shared X connection; once that is lost,
// nothing is active and nothing can be activated.
class X11WindowFocus final : public WindowFocus {
public:
    explicit X11WindowFocus(std::shared_ptr<XConnection> connection);

    std::optional<ActiveWindow> activeWindow() override;
    bool windowExists(WindowId window) override;
    bool activateWindow(WindowId window) override;

private:
    // The property's bytes; empty when the window or the property is missing.
    QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type);

    std::shared_ptr<XConnection> connection_;
};

} // namespace vexlin::platform
