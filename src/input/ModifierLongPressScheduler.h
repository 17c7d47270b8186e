#pragma once

#include "foundation/MainQueue.h"

#include <functional>
#include <memory>

namespace vexlin {

// A scheduled long-press check. Releasing it does not cancel the callback:
// its owner cancels it explicitly.
class ModifierLongPressCancellation {
public:
    virtual ~ModifierLongPressCancellation() = default;
    // Cancels the callback; a second call does nothing.
    virtual void cancel() = 0;
};

using ModifierLongPressCancellationPtr = std::shared_ptr<ModifierLongPressCancellation>;

class ModifierLongPressScheduling {
public:
    virtual ~ModifierLongPressScheduling() = default;
    // Runs the callback on the main thread once the duration has passed,
    // unless cancelled first.
    virtual ModifierLongPressCancellationPtr schedule(Milliseconds after, std::function<void()> callback) = 0;
};

// Delayed work on the main queue.
class TaskModifierLongPressScheduler final : public ModifierLongPressScheduling {
public:
    explicit TaskModifierLongPressScheduler(std::shared_ptr<MainQueue> queue);

    ModifierLongPressCancellationPtr schedule(Milliseconds after, std::function<void()> callback) override;

private:
    std::shared_ptr<MainQueue> queue_;
};

class TaskModifierLongPressCancellation final : public ModifierLongPressCancellation {
public:
    explicit TaskModifierLongPressCancellation(DelayedWorkHandle task)
        : task_(std::move(task))
    {
    }

    void cancel() override;

private:
    DelayedWorkHandle task_;
};

} // namespace vexlin
