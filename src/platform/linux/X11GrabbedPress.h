#pragma once

#include <xcb/xcb.h>

namespace vexlin::platform {

class XConnection;

// A key press that one of Vexlin's synchronous passive grabs brought in,
// with the keyboard frozen until it is decided. Whatever happens while it is
// handled, even an exception, the keyboard goes on when this ends: the grab
// is let go at once, so every later key and the press's own release reach
// the focused client in order, and a press that is not Vexlin's is replayed
// to that client as if nobody had grabbed it.
class X11GrabbedPress {
public:
    explicit X11GrabbedPress(XConnection& connection);
    ~X11GrabbedPress();

    X11GrabbedPress(const X11GrabbedPress&) = delete;
    X11GrabbedPress& operator=(const X11GrabbedPress&) = delete;

    // The press goes on to the focused client instead of being consumed.
    void replay() { replay_ = true; }

private:
    XConnection& connection_;
    bool replay_ = false;
};

} // namespace vexlin::platform
