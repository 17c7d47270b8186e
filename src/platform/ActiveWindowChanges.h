#pragma once

#include "foundation/ObservationToken.h"
#include "platform/WindowFocus.h"

#include <functional>
#include <optional>

namespace vexlin::platform {

// Which window is the active one, as the desktop last told, and each window
// it names the active one: a switch is over once the desktop named a window
// of its application after the request, which the window manager decides,
// whatever it names later. Main thread.
class ActiveWindowChanges {
public:
    using NamedHandler = std::function<void(const ActiveWindow& named)>;

    virtual ~ActiveWindowChanges() = default;

    // The active window as last told; nothing when none is.
    virtual std::optional<ActiveWindow> lastActiveWindow() = 0;
    // Told, from the event loop, each window the desktop named the active
    // one after the last request to bring a window forward, in the order it
    // did: one that was the active one for a moment is told too, though
    // another may be by the time the loop gets there. What it said before
    // that request is no answer to it and is not told.
    virtual ObservationTokenPtr observeActiveWindow(NamedHandler named) = 0;
    // Asks the desktop again which window is active; the observers are told
    // once it answered, when it names one, which is after whatever the
    // requests sent before came to (a window asked forward that turned out to
    // be gone is known by then).
    virtual void readActiveWindowAgain() = 0;
};

} // namespace vexlin::platform
