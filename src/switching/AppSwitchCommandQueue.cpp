#include "switching/AppSwitchCommandQueue.h"

#include "foundation/MainThread.h"

#include <utility>

namespace vexlin {

namespace {

// The desktop's error, told as the switch's own.
std::exception_ptr asSwitchError(std::exception_ptr error)
{
    if (!error) {
        return nullptr;
    }
    try {
        std::rethrow_exception(error);
    } catch (const AppSwitchingError&) {
        return error;
    } catch (...) {
    }
    return std::make_exception_ptr(AppSwitchingError::activationFailed(std::move(error)));
}

} // namespace

// One accepted mapping's switch, from its submission to how it turned out:
// what the switch came to reaches it, from the open that counts (the retry's,
// after a first open that failed) and the desktop's steps (an open again after
// a vanished window included). It counts the
// shortcut once: right after the switch was asked for, also when it ended at
// once, or when stop drops it unasked. It counts how the switch turned out
// once (its rules as an attempt see to that): a failed request as a failure,
// even when the queue stopped meanwhile; a request that went out once it
// settles, which the desktop decides (a window of the application became the
// active one, or none did). Failures reach the handler while the queue that
// took it still runs. Once the desktop answered the request, the worker's
// next pass follows. What it holds after that is no switching collaborator:
// the desktop keeps it while it waits for its answer.
class AppSwitchAttempt final : public SwitchAttempt, public std::enable_shared_from_this<AppSwitchAttempt> {
public:
    AppSwitchAttempt(AppMapping mapping, std::function<void()> afterRequest,
        std::shared_ptr<UsageAnalyticsRecording> usageAnalytics,
        std::shared_ptr<AppSwitchFailureHandling> failureHandler, std::weak_ptr<AppSwitchCommandQueue> queue,
        uint64_t generation)
        : mapping_(std::move(mapping))
        , afterRequest_(std::move(afterRequest))
        , usageAnalytics_(std::move(usageAnalytics))
        , failureHandler_(std::move(failureHandler))
        , queue_(std::move(queue))
        , generation_(generation)
    {
    }

    // Asks for the switch; nextPass runs once the desktop answered, while
    // the queue still runs. Then the shortcut counts, and what shows the
    // switch follows.
    void start(AppSwitching& switcher, std::function<void()> nextPass)
    {
        nextPass_ = std::move(nextPass);
        switcher.switchToApplication(mapping_, shared_from_this());
        countShortcut();
        if (const std::function<void()> afterRequest = std::exchange(afterRequest_, {})) {
            afterRequest();
        }
    }

    // Stop dropped it before its switch was asked for: the shortcut that was
    // accepted still counts.
    void dropped() { countShortcut(); }

protected:
    void requestedWith(std::exception_ptr error) override
    {
        error = asSwitchError(std::move(error));
        const std::function<void()> nextPass = std::exchange(nextPass_, {});
        if (error) {
            countShortcut();
            usageAnalytics_->recordOutcome(true, mapping_);
        }
        if (!queueRuns()) {
            // Stopped or released during the switch: the failure is dropped
            // and the worker simply ends.
            return;
        }
        if (error) {
            failureHandler_->handle(error, mapping_);
        }
        if (nextPass) {
            nextPass();
        }
    }

    // Once the desktop answered, while later switches may be running.
    void settledWith(std::exception_ptr error) override
    {
        error = asSwitchError(std::move(error));
        countShortcut();
        usageAnalytics_->recordOutcome(error != nullptr, mapping_);
        if (error && queueRuns()) {
            failureHandler_->handle(error, mapping_);
        }
    }

private:
    void countShortcut()
    {
        if (!std::exchange(shortcutCounted_, true)) {
            usageAnalytics_->recordShortcut(mapping_);
        }
    }

    bool queueRuns() const
    {
        const auto queue = queue_.lock();
        return queue && queue->acceptsCommands() && queue->generation() == generation_;
    }

    AppMapping mapping_;
    std::function<void()> afterRequest_;
    std::function<void()> nextPass_;
    std::shared_ptr<UsageAnalyticsRecording> usageAnalytics_;
    std::shared_ptr<AppSwitchFailureHandling> failureHandler_;
    std::weak_ptr<AppSwitchCommandQueue> queue_;
    uint64_t generation_;
    bool shortcutCounted_ = false;
};

// One pass of the worker: takes the next attempt and starts its switch. It
// holds the queue weakly and the switcher strongly, so a switch under way
// ends properly even when the queue is released meanwhile.
struct AppSwitchWorkerStep {
    std::weak_ptr<AppSwitchCommandQueue> queue;
    uint64_t generation;
    std::shared_ptr<AppSwitchCommandQueue::Worker> worker;
    std::shared_ptr<AppSwitching> appSwitcher;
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
        const std::shared_ptr<AppSwitchAttempt> attempt = std::move(strong->pendingMappings_.front());
        strong->pendingMappings_.pop_front();
        // The next pass runs from the main queue, also when the switch ended
        // before switchToApplication returned.
        attempt->start(*appSwitcher, [next = *this] {
            if (const auto queueOfMainThread = next.mainQueue.lock()) {
                queueOfMainThread->post(next);
            }
        });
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
    pendingMappings_.push_back(std::make_shared<AppSwitchAttempt>(
        mapping, std::move(afterRequest), usageAnalytics_, failureHandler_, weak_from_this(), generation_));
    if (worker_) {
        return;
    }
    worker_ = std::make_shared<Worker>();
    mainQueue_->post(AppSwitchWorkerStep{weak_from_this(), generation_, worker_, appSwitcher_, mainQueue_});
}

void AppSwitchCommandQueue::stop()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!acceptsCommands_) {
        return;
    }
    acceptsCommands_ = false;
    ++generation_;
    // Shortcuts that were accepted still count, though never switched to.
    std::deque<std::shared_ptr<AppSwitchAttempt>> dropped;
    dropped.swap(pendingMappings_);
    for (const std::shared_ptr<AppSwitchAttempt>& attempt : dropped) {
        attempt->dropped();
    }
    if (worker_) {
        worker_->cancelled = true;
        worker_.reset();
    }
}

} // namespace vexlin
