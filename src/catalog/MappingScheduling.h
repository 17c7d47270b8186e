#pragma once

#include "catalog/KeyboardMappings.h"
#include "foundation/MainQueue.h"

#include <functional>
#include <memory>

namespace vexlin {

// A repeating main-thread action, ended by its token.
class MappingScheduling {
public:
    virtual ~MappingScheduling() = default;

    // The first run comes about one interval after scheduling (the live
    // scheduler lines ticks of one interval up: between half an interval
    // and one and a half).
    virtual MappingObservationTokenPtr scheduleRepeating(Milliseconds interval, std::function<void()> action) = 0;
};

// The repeating timer of the catalog side, over the main queue. Each tick is
// delayed work of the main queue, a task of its own after whatever work was
// under way, and runs the action there: one dispatch per tick. Ticks fall on
// multiples of their interval on the queue's clock, so that the Dock's and
// the catalog's half-second ticks share one wake-up.
class RunLoopMappingScheduler final : public MappingScheduling {
public:
    explicit RunLoopMappingScheduler(std::shared_ptr<MainQueue> queue);

    MappingObservationTokenPtr scheduleRepeating(Milliseconds interval, std::function<void()> action) override;

private:
    std::shared_ptr<MainQueue> queue_;
};

} // namespace vexlin
