#pragma once

#include <cstdint>
#include <optional>

namespace vexlin::platform {

// A top-level window of the desktop, by the window system's id.
using WindowId = uint64_t;

// The window that has the keyboard focus on the desktop.
struct ActiveWindow {
    WindowId window = 0;
    // The process that says it owns the window; nothing when it does not say.
    std::optional<int64_t> processIdentifier;
    // An ordinary application window (or one of its dialogs), as opposed to a
    // panel, a dock or the desktop itself, which no one hands the focus back to.
    bool isApplicationWindow = true;

    friend bool operator==(const ActiveWindow&, const ActiveWindow&) = default;
};

// Which window has the focus, and handing it to another: the mapping editor
// takes the focus when it opens and gives it back when it closes. Main thread.
class WindowFocus {
public:
    virtual ~WindowFocus() = default;

    // Nothing when no window is active.
    virtual std::optional<ActiveWindow> activeWindow() = 0;
    // False once the window has been destroyed (its application quit or
    // closed it).
    virtual bool windowExists(WindowId window) = 0;
    // Asks the window manager to activate the window (raising it and showing
    // it when it was minimised) as the user's own request would. True when
    // the request was sent; the window manager may still decline it.
    virtual bool activateWindow(WindowId window) = 0;
};

// A desktop without windows: nothing is active and nothing can be activated.
class InertWindowFocus final : public WindowFocus {
public:
    std::optional<ActiveWindow> activeWindow() override { return std::nullopt; }
    bool windowExists(WindowId) override { return false; }
    bool activateWindow(WindowId) override { return false; }
};

} // namespace vexlin::platform
