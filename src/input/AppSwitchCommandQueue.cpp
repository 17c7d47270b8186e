#include "input/AppSwitchCommandQueue.h"

#include "foundation/MainThread.h"

#include <utility>

namespace vexlin {

// One pass of the worker: takes the next mapping and switches to it. It holds
// the queue weakly and its collaborators strongly, so a switch under way ends
// properly even when the queue is released meanwhile.
struct AppSwitchWorkerStep {
    std::weak_ptr<AppSwitchCommandQueue> queue;
    uint64_t generation;
    std::shared_ptr<AppSwitchCommandQueue::Worker> worker;
    std::shared_ptr<AppSwitching> appSwitcher;
    std::shared_ptr<AppSwitchFailureHandling> failureHandler;
    std::shared_ptr<UsageAnalyticsRecording> usageAnalytics;
    // Weak: a pass waiting on the main queue must not keep the queue alive.
    std::weak_ptr<MainQueue> mainQueue;

    // The queue, while this worker is still the current one.
    std::shared_ptr<AppSwitchCommandQueue> currentQueue() const
    {
        auto strong = queue.lock();
        if (!strong || !strong->acceptsCommands_ || strong->generation_ != generation) {
            return nullptr;
        }
        return strong;
    }

    void end() const
    {
        if (auto strong = queue.lock(); strong && strong->generation_ == generation) {
            strong->worker_.reset();
        }
    }

    void operator()() const
    {
        VEXLIN_ASSERT_MAIN_THREAD();
        if (worker->cancelled) {
            end();
            return;
        }
        const auto strong = currentQueue();
        if (!strong || strong->pendingMappings_.empty()) {
            end();
            return;
        }
        AppMapping mapping = std::move(strong->pendingMappings_.front().mapping);
        const std::function<void()> afterRequest = std::move(strong->pendingMappings_.front().afterRequest);
        strong->pendingMappings_.pop_front();

        auto completed = std::make_shared<bool>(false);
        // One count per switch, whichever of the two tells it.
        auto counted = std::make_shared<bool>(false);
        const AppSwitchWorkerStep next = *this;
        appSwitcher->switchToApplication(
            mapping,
            [next, mapping, completed, counted](std::exception_ptr error) {
                if (*completed) {
                    return;
                }
                *completed = true;
                // A switch that failed outright is counted now, even when the
                // queue stopped meanwhile; one that went out is counted once
                // it is known how it turned out.
                if (error && !std::exchange(*counted, true)) {
                    next.usageAnalytics->recordOutcome(true, mapping);
                }
                if (!next.currentQueue()) {
                    // Stopped or released during the switch: the failure is
                    // dropped and this worker simply ends.
                    return;
                }
                if (error) {
                    next.failureHandler->handle(error, mapping);
                }
                // The next pass runs from the main queue, also when the
                // switch ended before switchToApplication returned.
                if (const auto queueOfMainThread = next.mainQueue.lock()) {
                    queueOfMainThread->post(next);
                }
            },
            // How the switch turned out: at once for a window asked to the
            // front, later for a started program, which shows a window or
            // quits while later switches may be running. Counted either way;
            // a failure still reaches the handler while the queue runs. It
            // holds no switching collaborator: the desktop keeps it while it
            // waits for the started program's window.
            [queueOfSwitch = queue, generation = generation, failureHandler = failureHandler,
                usageAnalytics = usageAnalytics, mapping, counted](std::exception_ptr error) {
                if (std::exchange(*counted, true)) {
                    return;
                }
                usageAnalytics->recordOutcome(error != nullptr, mapping);
                const auto running = queueOfSwitch.lock();
                if (error && running && running->acceptsCommands_ && running->generation_ == generation) {
                    failureHandler->handle(error, mapping);
                }
            });
        // The request has gone out (or the switch has failed): now what
        // shows it.
        if (afterRequest) {
            afterRequest();
        }
    }
};

AppSwitchCommandQueue::AppSwitchCommandQueue(std::shared_ptr<AppSwitching> appSwitcher,
    std::shared_ptr<AppSwitchFailureHandling> failureHandler, std::shared_ptr<UsageAnalyticsRecording> usageAnalytics,
    std::shared_ptr<MainQueue> mainQueue)
    : appSwitcher_(std::move(appSwitcher))
    , failureHandler_(std::move(failureHandler))
    , usageAnalytics_(std::move(usageAnalytics))
    , mainQueue_(std::move(mainQueue))
{
}

AppSwitchCommandQueue::~AppSwitchCommandQueue()
{
    stop();
}

void AppSwitchCommandQueue::submit(const AppMapping& mapping)
{
    submitThen(mapping, {});
}

void AppSwitchCommandQueue::submitThen(const AppMapping& mapping, std::function<void()> afterRequest)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!acceptsCommands_) {
        return;
    }
    usageAnalytics_->recordShortcut(mapping);
    pendingMappings_.push_back(Pending{mapping, std::move(afterRequest)});
    if (worker_) {
        return;
    }
    worker_ = std::make_shared<Worker>();
    mainQueue_->post(AppSwitchWorkerStep{
        weak_from_this(), generation_, worker_, appSwitcher_, failureHandler_, usageAnalytics_, mainQueue_});
}

void AppSwitchCommandQueue::stop()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!acceptsCommands_) {
        return;
    }
    acceptsCommands_ = false;
    ++generation_;
    pendingMappings_.clear();
    if (worker_) {
        worker_->cancelled = true;
        worker_.reset();
    }
}

} // namespace vexlin
