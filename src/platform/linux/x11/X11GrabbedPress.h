#pragma once

#include <xcb/xcb.h>

namespace vexlin::platform {

class XConnection;

// A key event that one of Vexlin's synchronous grabs brought in, with the
// keyboard frozen until it is decided. Whatever happens while it is handled,
// even an exception, the keyboard goes on when this ends:
// - consumed (the default), the grab is kept and the keyboard goes on only
//   as far as the next key event, which comes to Vexlin in its turn: the
//   grab of a consumed press lasts until that key is released, so its
//   release is swallowed too;
// - replayed, the grab is let go and the event goes on to the focused
//   client as if nobody had grabbed it, and every later key with it.
class X11GrabbedPress {
public:
    explicit X11GrabbedPress(XConnection& connection);
    ~X11GrabbedPress();

    X11GrabbedPress(const X11GrabbedPress&) = delete;
    X11GrabbedPress& operator=(const X11GrabbedPress&) = delete;

    // The event goes on to the focused client instead of being consumed.
    void replay() { replay_ = true; }
    bool replayed() const { return replay_; }

private:
    XConnection& connection_;
    bool replay_ = false;
};

} // namespace vexlin::platform
