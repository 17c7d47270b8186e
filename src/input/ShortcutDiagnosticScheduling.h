#pragma once

#include "foundation/MainQueue.h"

#include <functional>
#include <memory>

namespace vexlin {

// A scheduled test timeout. Releasing it does not cancel the callback.
class ShortcutDiagnosticCancellation {
public:
    virtual ~ShortcutDiagnosticCancellation() = default;
    // Cancels the callback; further calls do nothing.
    virtual void cancel() = 0;
};

using ShortcutDiagnosticCancellationPtr = std::shared_ptr<ShortcutDiagnosticCancellation>;

// Runs a callback on the main thread after a delay unless cancelled first.
class ShortcutDiagnosticScheduling {
public:
    virtual ~ShortcutDiagnosticScheduling() = default;
    virtual ShortcutDiagnosticCancellationPtr schedule(Milliseconds after, std::function<void()> callback) = 0;
};

// The production scheduler: delayed work on the main queue.
class TaskShortcutDiagnosticScheduler final : public ShortcutDiagnosticScheduling {
public:
    explicit TaskShortcutDiagnosticScheduler(std::shared_ptr<MainQueue> queue);

    ShortcutDiagnosticCancellationPtr schedule(Milliseconds after, std::function<void()> callback) override;

private:
    std::shared_ptr<MainQueue> queue_;
};

class TaskShortcutDiagnosticCancellation final : public ShortcutDiagnosticCancellation {
public:
    explicit TaskShortcutDiagnosticCancellation(DelayedWorkHandle task)
        : task_(std::move(task))
    {
    }

    void cancel() override;

private:
    DelayedWorkHandle task_;
};

} // namespace vexlin
