/*
 * Implements the test queue. postAfter stamps each item, under the mutex, with a due time and a
 * sequence number. runNextDueBy takes the earliest item, moves the clock to its due time and runs
 * it outside the lock, so the work can post more work. runUntilIdle and advance call it until
 * nothing is due.
 */
#include "foundation/ManualMainQueue.h"

#include "foundation/EventLoopBoundary.h"

#include <algorithm>

namespace vexlin {

DelayedWorkHandle ManualMainQueue::post(std::function<void()> work)
{
    return postAfter(Milliseconds(0), std::move(work));
}

DelayedWorkHandle ManualMainQueue::postAfter(Milliseconds delay, std::function<void()> work)
{
    auto handle = std::make_shared<DelayedWork>();
    const std::lock_guard lock(mutex_);
    items_.push_back(Item{
        now_ + std::max(delay, Milliseconds(0)), nextSequence_++, delay > Milliseconds(0), handle, std::move(work)});
    return handle;
}

bool ManualMainQueue::runNextDueBy(Milliseconds limit)
{
    std::unique_lock lock(mutex_);
    auto next = std::min_element(items_.begin(), items_.end(),
        [](const Item& a, const Item& b) { return a.due != b.due ? a.due < b.due : a.sequence < b.sequence; });
    if (next == items_.end() || next->due > limit) {
        return false;
    }
    Item item = std::move(*next);
    items_.erase(next);
    now_ = std::max(now_, item.due);
    lock.unlock();
    // A cancelled item is still removed and counted as run, which is how pendingCount drops it.
    if (!item.handle->isCancelled()) {
        // Like the real queue: what escapes is logged and the queue goes on.
        runAtEventLoopBoundary(item.delayed ? "delayed work" : "posted work", item.work);
    }
    return true;
}

int ManualMainQueue::runUntilIdle()
{
    int count = 0;
    while (runNextDueBy(now_)) {
        ++count;
    }
    return count;
}

int ManualMainQueue::advance(Milliseconds duration)
{
    const Milliseconds target = now_ + duration;
    int count = 0;
    while (runNextDueBy(target)) {
        ++count;
    }
    const std::lock_guard lock(mutex_);
    // The clock ends at the target even when the last item was due earlier.
    now_ = target;
    return count;
}

size_t ManualMainQueue::pendingCount() const
{
    const std::lock_guard lock(mutex_);
    return items_.size();
}

size_t ManualMainQueue::livePendingCount() const
{
    const std::lock_guard lock(mutex_);
    return static_cast<size_t>(
        std::count_if(items_.begin(), items_.end(), [](const Item& item) { return !item.handle->isCancelled(); }));
}

} // namespace vexlin
