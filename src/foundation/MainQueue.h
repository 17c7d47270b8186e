#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace vexlin {

using Milliseconds = std::chrono::milliseconds;

// A piece of work queued on the main queue. Releasing the handle does not
// cancel the work; its owner cancels it explicitly.
class DelayedWork {
public:
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }

private:
    bool cancelled_ = false;
};

using DelayedWorkHandle = std::shared_ptr<DelayedWork>;

// Runs work on the main thread, now (after the current work) or after a delay.
// An exception that escapes a work item is logged at error level and goes no
// further; the queue runs its next item (see EventLoopBoundary.h).
class MainQueue {
public:
    virtual ~MainQueue() = default;

    // post() may be called from any thread; the work runs on the main thread,
    // in posting order. postAfter() is called on the main thread.
    virtual DelayedWorkHandle post(std::function<void()> work) = 0;
    virtual DelayedWorkHandle postAfter(Milliseconds delay, std::function<void()> work) = 0;

    // Monotonic time since an arbitrary start.
    virtual Milliseconds now() const = 0;
};

// The delay from `now` to the next multiple of `interval` on a queue's clock
// that is at least half an interval away. Repeating work that keeps to these
// moments shares its wake-ups with all other such work of the same interval
// (or of a multiple of it), whenever each began.
inline Milliseconds delayToNextTick(Milliseconds now, Milliseconds interval)
{
    if (interval.count() <= 0) {
        return Milliseconds(0);
    }
    Milliseconds delay = (now / interval + 1) * interval - now;
    if (delay < interval / 2) {
        delay += interval;
    }
    return delay;
}

} // namespace vexlin
