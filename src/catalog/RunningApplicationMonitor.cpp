#include "catalog/RunningApplicationMonitor.h"

#include "foundation/MainThread.h"

#include <algorithm>

namespace vexlin {

namespace {

// Equal as sets of texts; the container's own == would compare spellings.
bool sameIdentifiers(const RunningBundleIdentifierSet& a, const RunningBundleIdentifierSet& b)
{
    return a.size() == b.size()
        && std::all_of(a.begin(), a.end(), [&](const QString& identifier) { return b.contains(identifier); });
}

} // namespace

std::shared_ptr<WorkspaceRunningApplicationMonitor> WorkspaceRunningApplicationMonitor::create(
    std::shared_ptr<platform::RunningApplications> workspace, std::shared_ptr<MainQueue> mainQueue)
{
    return std::shared_ptr<WorkspaceRunningApplicationMonitor>(
        new WorkspaceRunningApplicationMonitor(std::move(workspace), std::move(mainQueue)));
}

WorkspaceRunningApplicationMonitor::WorkspaceRunningApplicationMonitor(
    std::shared_ptr<platform::RunningApplications> workspace, std::shared_ptr<MainQueue> mainQueue)
    : workspace_(std::move(workspace))
    , mainQueue_(std::move(mainQueue))
{
}

WorkspaceRunningApplicationMonitor::~WorkspaceRunningApplicationMonitor()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    stop();
}

void WorkspaceRunningApplicationMonitor::start()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (isRunning_) {
        return;
    }
    isRunning_ = true;
    ++generation_;
    const uint64_t generation = generation_;
    std::weak_ptr<WorkspaceRunningApplicationMonitor> weak = weak_from_this();
    std::shared_ptr<MainQueue> queue = mainQueue_;
    // The handler only queues a refresh: it may be called wherever the list
    // tells of a change, and the monitor may be gone or stopped by the time
    // the task runs.
    notificationTokens_.push_back(
        workspace_->observeChanges([weak, queue, generation](platform::RunningApplicationChange) {
            queue->post([weak, generation] {
                const auto self = weak.lock();
                if (self && self->isRunning_ && self->generation_ == generation) {
                    self->refresh();
                }
            });
        }));
    // The first listener call, if any, happens now rather than at the next
    // launch.
    refresh();
}

void WorkspaceRunningApplicationMonitor::refresh()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // The list's last look: it looks again by itself and tells of what
    // changed, and a second walk through every process here (at each show of
    // the HUD, after each change the list told) would find what it found.
    RunningBundleIdentifierSet identifiers;
    for (const platform::RunningApplication& application : workspace_->lastSeenApplications()) {
        if (!application.isTerminated && application.bundleIdentifier && !application.bundleIdentifier->isEmpty()) {
            identifiers.insert(*application.bundleIdentifier);
        }
    }
    if (sameIdentifiers(identifiers, runningBundleIdentifiers_)) {
        return;
    }
    runningBundleIdentifiers_ = std::move(identifiers);
    // A copy: the listener may replace or clear itself.
    if (const std::function<void()> action = onChange_) {
        action();
    }
}

void WorkspaceRunningApplicationMonitor::stop()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!isRunning_ && notificationTokens_.empty() && runningBundleIdentifiers_.empty() && !onChange_) {
        return;
    }
    ++generation_;
    isRunning_ = false;
    std::vector<ObservationTokenPtr> tokens = std::move(notificationTokens_);
    notificationTokens_.clear();
    for (ObservationTokenPtr& token : tokens) {
        endObservation(token);
    }
    runningBundleIdentifiers_.clear();
    onChange_ = nullptr;
}

} // namespace vexlin
