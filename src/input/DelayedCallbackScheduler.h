#pragma once

#include "foundation/MainQueue.h"

#include <functional>
#include <memory>

namespace vexlin {

// A scheduled callback. Releasing it does not cancel the callback: its owner
// cancels it explicitly.
class DelayedCallbackCancellation {
public:
    virtual ~DelayedCallbackCancellation() = default;
    // Cancels the callback; further calls do nothing.
    virtual void cancel() = 0;
};

using DelayedCallbackCancellationPtr = std::shared_ptr<DelayedCallbackCancellation>;

class DelayedCallbackScheduling {
public:
    virtual ~DelayedCallbackScheduling() = default;
    // Runs the callback on the main thread once the duration has passed,
    // unless cancelled first.
    virtual DelayedCallbackCancellationPtr schedule(Milliseconds after, std::function<void()> callback) = 0;
};

// The long press's timer and the shortcut test's timeout ask the same of it.
using ModifierLongPressScheduling = DelayedCallbackScheduling;
using ShortcutDiagnosticScheduling = DelayedCallbackScheduling;

// Delayed work on the main queue.
class TaskDelayedCallbackScheduler final : public DelayedCallbackScheduling {
public:
    explicit TaskDelayedCallbackScheduler(std::shared_ptr<MainQueue> queue);

    DelayedCallbackCancellationPtr schedule(Milliseconds after, std::function<void()> callback) override;

private:
    std::shared_ptr<MainQueue> queue_;
};

} // namespace vexlin
