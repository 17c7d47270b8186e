#pragma once

#include "foundation/MainQueue.h"
#include "foundation/ObservationToken.h"
#include "platform/WindowPresentation.h"
#include "platform/linux/x11/XConnection.h"

#include <xcb/xcb.h>

#include <functional>
#include <map>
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
    // A pixmap of the window's depth (32-bit windows only, as translucent
    // ones are) on Qt's connection, filled with PutImage once; shown with a
    // CopyArea and the area around it filled clear, after whatever Qt sent
    // before.
    std::shared_ptr<KeptWindowDrawing> keepDrawing(QWindow* window, const QImage& image) override;
    void showDrawing(QWindow* window, const KeptWindowDrawing& drawing, QPoint at, const QRect& area) override;
    // On a connection of its own, each frame waits in the server (a SYNC
    // Await) until the server's clock (its SERVERTIME counter) reaches its
    // moment, or until a counter of Vexlin's says the schedule is over;
    // false without the SYNC extension. A drawing is copied from the pixmap
    // kept on Qt's connection, which the server has by then.
    bool scheduleFrames(QWindow* window, const std::vector<TimedWindowFrame>& moments) override;
    void stopScheduledFrames(QWindow* window) override;
    ~X11WindowPresentation() override;

private:
    // What is needed to draw into one of Qt's windows: its depth, and a
    // graphics context that draws clear.
    struct Drawable {
        uint8_t depth = 0;
        xcb_gcontext_t context = XCB_NONE;
    };
    const Drawable* drawable(xcb_connection_t* qt, xcb_window_t window);
    // The connection the scheduled opacities wait on, opened at the first
    // schedule; false when it cannot be.
    bool openTimedConnection();
    // Lets every change the current schedule still waits for go at once.
    void releaseSchedule();
    void sendOpacity(xcb_window_t window, double opacity);

    struct Timed {
        xcb_connection_t* connection = nullptr;
        uint8_t syncOpcode = 0;
        uint32_t serverTime = 0;
        uint32_t released = 0;
        // The server's clock less this process's monotonic clock, in ms.
        int64_t clockOffset = 0;
        int64_t schedule = 0;
        bool waiting = false;
        xcb_atom_t opacity = XCB_ATOM_NONE;
    };
    Timed timed_;
    bool timedFailed_ = false;
    // Drawings kept since the last schedule: Qt's connection is synced
    // before one is copied from the scheduled one.
    bool freshDrawings_ = false;
    // The drawings the current schedule copies, alive until it is over.
    std::vector<std::shared_ptr<KeptWindowDrawing>> scheduledDrawings_;
    // Graphics contexts on the scheduled connection, by window.
    std::map<xcb_window_t, xcb_gcontext_t> timedContexts_;

    void followCompositor();
    xcb_window_t readCompositorOwner();

    std::shared_ptr<XConnection> connection_;
    std::shared_ptr<MainQueue> queue_;
    xcb_atom_t compositorSelection_ = XCB_ATOM_NONE;
    // Followed through XFixes; otherwise read on every question.
    bool following_ = false;
    bool compositing_ = false;
    ObservationTokenPtr selectionEvents_;
    std::map<xcb_window_t, Drawable> drawables_;
    xcb_connection_t* drawablesConnection_ = nullptr;
};

} // namespace vexlin::platform
