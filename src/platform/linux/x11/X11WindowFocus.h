#pragma once

#include "platform/WindowFocus.h"
#include "platform/linux/x11/X11ClientWindows.h"
#include "platform/linux/x11/XConnection.h"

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
    std::shared_ptr<XConnection> connection_;
    // Which process a window belongs to is asked there, as everywhere.
    X11ClientWindows windows_;
};

} // namespace vexlin::platform
