#pragma once

#include "foundation/MainQueue.h"

#include <functional>
#include <memory>

class QWindow;

namespace vexlin::platform {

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
