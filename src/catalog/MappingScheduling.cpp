#include "catalog/MappingScheduling.h"

namespace vexlin {

namespace {

// One schedule: re-arms itself after every tick until cancelled.
struct RepeatingSchedule : std::enable_shared_from_this<RepeatingSchedule> {
    std::shared_ptr<MainQueue> queue;
    Milliseconds interval;
    std::function<void()> action;
    DelayedWorkHandle pendingTick;
    bool cancelled = false;

    void arm()
    {
        // The ticks fall on multiples of the interval on the queue's clock,
        // whenever the schedule began: schedules of one interval tick in the
        // same moments and share their wake-ups. The tick is a task of its
        // own on the main queue: it re-arms and runs the action in that one
        // dispatch.
        std::weak_ptr<RepeatingSchedule> weak = weak_from_this();
        pendingTick = queue->postAfter(delayToNextTick(queue->now(), interval), [weak] {
            auto self = weak.lock();
            if (!self || self->cancelled) {
                return;
            }
            self->arm();
            self->action();
        });
    }

    void cancel()
    {
        cancelled = true;
        if (pendingTick) {
            pendingTick->cancel();
            pendingTick.reset();
        }
    }
};

} // namespace

RunLoopMappingScheduler::RunLoopMappingScheduler(std::shared_ptr<MainQueue> queue)
    : queue_(std::move(queue))
{
}

MappingObservationTokenPtr RunLoopMappingScheduler::scheduleRepeating(
    Milliseconds interval, std::function<void()> action)
{
    auto schedule = std::make_shared<RepeatingSchedule>();
    schedule->queue = queue_;
    schedule->interval = interval;
    schedule->action = std::move(action);
    schedule->arm();
    // The token owns the schedule: releasing it ends the repetition.
    return ObservationToken::make([schedule] { schedule->cancel(); });
}

} // namespace vexlin
