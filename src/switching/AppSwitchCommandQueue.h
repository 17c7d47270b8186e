#pragma once

#include "foundation/MainQueue.h"
#include "switching/AppSwitching.h"
#include "usage/UsageAnalytics.h"

#include <cstdint>
#include <deque>
#include <memory>

namespace vexlin {

class AppSwitchAttempt;

// Runs switches one at a time, in the order they were submitted. Each
// accepted mapping becomes one switch attempt, from the press to the
// desktop's answer, which counts it as a shortcut right after its switch was
// asked for (nothing stands before the request), or when stop drops it, and
// as a success or failure once its switch has turned out: a failure as it
// ends, a success once a window of the application is the active one. The
// next switch never waits for that. Failures go to the failure handler. One
// worker on the main queue drains the queue; stop ends it for good.
class AppSwitchCommandQueue final : public AppSwitchCommandSubmitting,
                                    public std::enable_shared_from_this<AppSwitchCommandQueue> {
public:
    AppSwitchCommandQueue(std::shared_ptr<AppSwitching> appSwitcher,
        std::shared_ptr<AppSwitchFailureHandling> failureHandler,
        std::shared_ptr<UsageAnalyticsRecording> usageAnalytics, std::shared_ptr<MainQueue> mainQueue);
    ~AppSwitchCommandQueue() override;

    // Never waits: the worker's first step runs after this returns. Ignored,
    // and not counted, once the queue has stopped.
    void submit(const AppMapping& mapping) override;
    // afterRequest runs in the worker's pass right after the switch was
    // asked for and counted, before any later work of the main queue.
    void submitThen(const AppMapping& mapping, std::function<void()> afterRequest) override;

    // Drops what is pending (its shortcuts still counted) and ends the worker. A switch already under way
    // is not interrupted: its outcome is still counted, its failure dropped.
    void stop();

    bool acceptsCommands() const { return acceptsCommands_; }
    uint64_t generation() const { return generation_; }
    size_t pendingCount() const { return pendingMappings_.size(); }
    bool hasWorker() const { return worker_ != nullptr; }

    // The worker's state, shared with its steps.
    struct Worker {
        bool cancelled = false;
    };

private:
    friend struct AppSwitchWorkerStep;

    std::shared_ptr<AppSwitching> appSwitcher_;
    std::shared_ptr<AppSwitchFailureHandling> failureHandler_;
    std::shared_ptr<UsageAnalyticsRecording> usageAnalytics_;
    std::shared_ptr<MainQueue> mainQueue_;
    std::deque<std::shared_ptr<AppSwitchAttempt>> pendingMappings_;
    std::shared_ptr<Worker> worker_;
    uint64_t generation_ = 0;
    bool acceptsCommands_ = true;
};

} // namespace vexlin
