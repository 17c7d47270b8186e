#pragma once

#include <QString>

#include <xcb/xcb.h>

#include <chrono>
#include <optional>
#include <string>

namespace vexlin::testing {

// A system tray as a desktop panel provides it, on a connection of its own:
// it takes the tray selection of the screen, announces itself, and notes
// every icon window that asks to dock.
class SystemTrayHost {
public:
    // On the display named, or $DISPLAY's.
    explicit SystemTrayHost(const QString& display = {});
    ~SystemTrayHost();

    SystemTrayHost(const SystemTrayHost&) = delete;
    SystemTrayHost& operator=(const SystemTrayHost&) = delete;

    // Takes the selection and tells the clients through a MANAGER message.
    void announce();

    // The next window that asks to dock, or nothing within the bound.
    std::optional<xcb_window_t> waitForDockRequest(std::chrono::milliseconds bound);
    // How many icons asked to dock so far (a window id may come again: the
    // server hands a new client the ids of one that went away).
    size_t dockRequestCount();

private:
    // Reads what has arrived; the window of a dock request among it.
    std::optional<xcb_window_t> readEvents();

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
    xcb_atom_t selection_ = 0;
    xcb_atom_t opcode_ = 0;
    xcb_atom_t manager_ = 0;
    size_t dockRequests_ = 0;
};

} // namespace vexlin::testing
