#pragma once

#include "foundation/MainQueue.h"

#include <QPoint>
#include <QRect>

#include <functional>
#include <memory>
#include <vector>

class QImage;
class QWindow;

namespace vexlin::platform {

// A picture the window system keeps for one of Vexlin's windows, ready to
// be copied into it without sending its pixels again. Released with its
// last reference.
class KeptWindowDrawing {
public:
    virtual ~KeptWindowDrawing() = default;
};

// What a window shows from a moment on, in seconds after a schedule starts:
// its opacity and, when given, a kept drawing in its pixels, as showDrawing
// puts it there.
struct TimedWindowFrame {
    double seconds = 0;
    double opacity = 0;
    std::shared_ptr<KeptWindowDrawing> drawing;
    QPoint at;
    QRect area;
};

// What the desktop does with Vexlin's floating panels once Qt has drawn them.
// Main thread only.
class WindowPresentation {
public:
    virtual ~WindowPresentation() = default;

    // Whether a compositor blends translucent windows with what lies below.
    // Without one, panels keep their rounded shape with a window mask.
    virtual bool isCompositing() = 0;

    // Called from the paint of a window's frame: runs `committed` on the
    // main thread once that frame, flushed from the backing store after the
    // paint, has reached the window system; never inside this call.
    virtual void whenFrameCommitted(QWindow* window, std::function<void()> committed) = 0;

    // Sends what Qt has queued for the window (a new shape after the frame
    // that fills it) to the window system now, rather than with whatever
    // Qt sends next.
    virtual void flush(QWindow* window) = 0;

    // Vexlin no longer hears of changes to the window's own properties (its
    // opacity, changed at every frame of an animation, which a compositor
    // applies): each would wake it only to be dropped. Nothing by default.
    virtual void stopFollowingOwnProperties(QWindow* window) { (void)window; }

    // Hands an image (premultiplied, in the window's device pixels) to the
    // window system once, to be shown in the window as often as wanted by
    // showDrawing. Null where the window system cannot keep it for the
    // window, which is then drawn through Qt as usual (the default).
    virtual std::shared_ptr<KeptWindowDrawing> keepDrawing(QWindow* window, const QImage& image)
    {
        (void)window;
        (void)image;
        return nullptr;
    }

    // Replaces the window's pixels within `area` (device pixels): the kept
    // drawing with its top left at `at`, every other pixel of the area
    // clear. Sent with the next flush, in order with what Qt sends.
    virtual void showDrawing(QWindow* window, const KeptWindowDrawing& drawing, QPoint at, const QRect& area)
    {
        (void)window;
        (void)drawing;
        (void)at;
        (void)area;
    }

    // Under a compositor: the window's opacity (which Qt last set to 0), and
    // its pixels where a frame has a drawing, take each frame at its moment,
    // in order, from now on, applied by the window system without waking
    // Vexlin; the last frame's opacity should be 0. A new schedule ends the
    // one before. False where the window system cannot (the default), and
    // nothing is done: the caller shows each frame itself.
    virtual bool scheduleFrames(QWindow* window, const std::vector<TimedWindowFrame>& moments)
    {
        (void)window;
        (void)moments;
        return false;
    }
    // Ends the window's schedule at once and leaves its opacity at 0, before
    // anything Qt sends afterwards.
    virtual void stopScheduledFrames(QWindow* window) { (void)window; }
};

// A desktop that tells nothing: no compositor, and a flushed frame counts as
// committed on the next turn of the main queue.
class InertWindowPresentation final : public WindowPresentation {
public:
    explicit InertWindowPresentation(std::shared_ptr<MainQueue> queue)
        : queue_(std::move(queue))
    {
    }

    bool isCompositing() override { return false; }
    void whenFrameCommitted(QWindow*, std::function<void()> committed) override { queue_->post(std::move(committed)); }
    void flush(QWindow*) override { }

private:
    std::shared_ptr<MainQueue> queue_;
};

} // namespace vexlin::platform
