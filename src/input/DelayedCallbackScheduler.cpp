/*
 * Wraps delayed work posted to the main queue as a callback that can be cancelled. The
 * cancellation object holds the queue's work handle; cancelling it once cancels the work and drops
 * the handle.
 */
#include "input/DelayedCallbackScheduler.h"

#include <algorithm>

namespace vexlin {

namespace {

class TaskDelayedCallbackCancellation final : public DelayedCallbackCancellation {
public:
    explicit TaskDelayedCallbackCancellation(DelayedWorkHandle task)
        : task_(std::move(task))
    {
    }

    void cancel() override
    {
        // Resetting the handle after cancelling makes a second cancel call do nothing.
        if (task_) {
            task_->cancel();
            task_.reset();
        }
    }

private:
    DelayedWorkHandle task_;
};

} // namespace

TaskDelayedCallbackScheduler::TaskDelayedCallbackScheduler(std::shared_ptr<MainQueue> queue)
    : queue_(std::move(queue))
{
}

DelayedCallbackCancellationPtr TaskDelayedCallbackScheduler::schedule(
    Milliseconds after, std::function<void()> callback)
{
    // A negative delay is clamped, so after = -5 ms posts with a delay of 0 ms.
    return std::make_shared<TaskDelayedCallbackCancellation>(
        queue_->postAfter(std::max(after, Milliseconds(0)), std::move(callback)));
}

} // namespace vexlin
