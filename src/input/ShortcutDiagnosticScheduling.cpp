/*
 * Wraps the main queue's delayed work as the shortcut test's scheduler, handing back a
 * cancellation object that holds the queue's handle.
 */
#include "input/ShortcutDiagnosticScheduling.h"

namespace vexlin {

TaskShortcutDiagnosticScheduler::TaskShortcutDiagnosticScheduler(std::shared_ptr<MainQueue> queue)
    : queue_(std::move(queue))
{
}

ShortcutDiagnosticCancellationPtr TaskShortcutDiagnosticScheduler::schedule(
    Milliseconds after, std::function<void()> callback)
{
    return std::make_shared<TaskShortcutDiagnosticCancellation>(queue_->postAfter(after, std::move(callback)));
}

void TaskShortcutDiagnosticCancellation::cancel()
{
    // Resetting the handle after the first cancel makes every later call do nothing.
    if (task_) {
        task_->cancel();
        task_.reset();
    }
}

} // namespace vexlin
