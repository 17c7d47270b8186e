#pragma once

#include "foundation/ObservationToken.h"
#include "platform/WindowFocus.h"

#include <functional>
#include <optional>

namespace vexlin::platform {

// Which window is the active one, as the desktop last told, and word each
// time it tells again: a switch is over once a window of its application is
// the active one, which the window manager decides after the request. Main
// thread.
class ActiveWindowChanges {
public:
    virtual ~ActiveWindowChanges() = default;

    // The active window as last told; nothing when none is.
    virtual std::optional<ActiveWindow> lastActiveWindow() = 0;
    // Called, from the event loop, each time the desktop names the active
    // window afresh; lastActiveWindow() then tells which it is.
    virtual ObservationTokenPtr observeActiveWindow(std::function<void()> changed) = 0;
    // Asks the desktop again which window is active; the observers are told
    // once it answered, which is after whatever the requests sent before
    // came to (a window asked forward that turned out to be gone is known
    // by then).
    virtual void readActiveWindowAgain() = 0;
};

} // namespace vexlin::platform
