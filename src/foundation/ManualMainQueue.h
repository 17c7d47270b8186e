#pragma once

#include "foundation/MainQueue.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace vexlin {

// A main queue on a virtual clock, for tests: nothing runs until the test
// drains the queue or advances the clock. Like the real queue, post() may be
// called from any thread; the work still runs on the thread that drains.
class ManualMainQueue final : public MainQueue {
public:
    DelayedWorkHandle post(std::function<void()> work) override;
    DelayedWorkHandle postAfter(Milliseconds delay, std::function<void()> work) override;
    Milliseconds now() const override { return now_; }

    // Work that throws is logged and the queue goes on, as on the real queue.

    // Runs everything due at the current time, including work that it posts
    // for now, in due-time then posting order. Returns how many items ran.
    int runUntilIdle();

    // Moves the clock forward step by step, running each item at its due time.
    int advance(Milliseconds duration);

    // Items waiting (cancelled ones included until their time comes).
    size_t pendingCount() const;
    // Items waiting that were not cancelled.
    size_t livePendingCount() const;

private:
    struct Item {
        Milliseconds due;
        uint64_t sequence;
        bool delayed;
        DelayedWorkHandle handle;
        std::function<void()> work;
    };

    bool runNextDueBy(Milliseconds limit);

    mutable std::mutex mutex_;
    std::vector<Item> items_;
    Milliseconds now_{0};
    uint64_t nextSequence_ = 0;
};

} // namespace vexlin
