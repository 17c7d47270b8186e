/*
 * Schedules long-press checks as delayed main-queue work and wraps each work handle in a
 * cancellation.
 */
#include "input/ModifierLongPressScheduler.h"

namespace vexlin {

TaskModifierLongPressScheduler::TaskModifierLongPressScheduler(std::shared_ptr<MainQueue> queue)
    : queue_(std::move(queue))
{
}

ModifierLongPressCancellationPtr TaskModifierLongPressScheduler::schedule(
    Milliseconds after, std::function<void()> callback)
{
    // A negative duration is clamped to zero before posting.
    return std::make_shared<TaskModifierLongPressCancellation>(
        queue_->postAfter(std::max(after, Milliseconds(0)), std::move(callback)));
}

void TaskModifierLongPressCancellation::cancel()
{
    if (task_) {
        task_->cancel();
        // Dropping the handle makes any later cancel call a no-op.
        task_.reset();
    }
}

} // namespace vexlin
