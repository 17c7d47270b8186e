#pragma once

#include "foundation/MainQueue.h"
#include "foundation/ObservationToken.h"
#include "platform/WindowPresentation.h"
#include "platform/linux/XConnection.h"

#include <xcb/xcb.h>

#include <functional>
#include <memory>

namespace vexlin::platform {

// What an X server does with Vexlin's panels.
//
// A compositor announces itself by owning the _NET_WM_CM_S<screen>
// selection. Its owner is read once and then followed (XConnection's
// selection owner events), so asking costs nothing; a server without XFixes
// is asked on every call.
//
// A frame counts as committed once the X server has executed the requests
// that carried it. Qt paints a widget window into its backing store and
// flushes it (a PutImage, or its shared-memory form) on Qt's own connection
// in the same turn of the event loop as the paint; the next turn makes a
// round trip on that connection, and its reply proves that the server has
// drawn the frame into the window (or, under a compositor, into the window's
// pixmap, from which the compositor takes it). A round trip on any other
// connection would prove nothing: the server orders requests per client
// only. Without Qt on X11 the next turn alone counts, as in the inert form.
class X11WindowPresentation final : public WindowPresentation,
                                    public std::enable_shared_from_this<X11WindowPresentation> {
    struct Private { };

public:
    static std::shared_ptr<X11WindowPresentation> create(
        std::shared_ptr<XConnection> connection, std::shared_ptr<MainQueue> queue);
    X11WindowPresentation(Private, std::shared_ptr<XConnection> connection, std::shared_ptr<MainQueue> queue);

    X11WindowPresentation(const X11WindowPresentation&) = delete;
    X11WindowPresentation& operator=(const X11WindowPresentation&) = delete;

    bool isCompositing() override;
    void whenFrameCommitted(QWindow* window, std::function<void()> committed) override;
    void flush(QWindow* window) override;
    // Takes the property changes out of the events Qt's connection selected
    // on the window.
    void stopFollowingOwnProperties(QWindow* window) override;

private:
    void followCompositor();
    xcb_window_t readCompositorOwner();

    std::shared_ptr<XConnection> connection_;
    std::shared_ptr<MainQueue> queue_;
    xcb_atom_t compositorSelection_ = XCB_ATOM_NONE;
    // Followed through XFixes; otherwise read on every question.
    bool following_ = false;
    bool compositing_ = false;
    ObservationTokenPtr selectionEvents_;
};

} // namespace vexlin::platform
