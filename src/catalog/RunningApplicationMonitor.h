/*
 * Declares the workspace-backed monitor. Its constructor is private, so the only way to build one
 * is create, which wraps it in a shared_ptr. start needs that shared owner, because its change
 * handler holds a weak pointer taken from weak_from_this. The set, the listener and the
 * observation tokens belong to the main thread. generation_ rises on every start and on every stop
 * that has something to end. A queued refresh runs only while the monitor is running and its
 * captured generation still matches.
 */
#pragma once

#include "catalog/RunningApplicationMonitoring.h"
#include "foundation/MainQueue.h"
#include "foundation/ObservationToken.h"
#include "platform/RunningApplications.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexlin {

// Follows the launches and terminations that the workspace's list of running
// applications tells of. Each one queues a full recomputation from the list
// on the main queue; which process it was is not looked at.
class WorkspaceRunningApplicationMonitor final
    : public RunningApplicationMonitoring,
      public std::enable_shared_from_this<WorkspaceRunningApplicationMonitor> {
public:
    static std::shared_ptr<WorkspaceRunningApplicationMonitor> create(
        std::shared_ptr<platform::RunningApplications> workspace, std::shared_ptr<MainQueue> mainQueue);

    ~WorkspaceRunningApplicationMonitor() override;

    WorkspaceRunningApplicationMonitor(const WorkspaceRunningApplicationMonitor&) = delete;
    WorkspaceRunningApplicationMonitor& operator=(const WorkspaceRunningApplicationMonitor&) = delete;

    const RunningBundleIdentifierSet& runningBundleIdentifiers() const override { return runningBundleIdentifiers_; }
    std::function<void()> onChange() const override { return onChange_; }
    void setOnChange(std::function<void()> onChange) override { onChange_ = std::move(onChange); }

    void start() override;
    void refresh() override;
    void stop() override;

    bool isRunning() const { return isRunning_; }
    // Starts at zero and rises by one on each start and each stop that does work. For example,
    // start then stop gives 2, and a second stop with nothing left leaves it at 2.
    uint64_t generation() const { return generation_; }

private:
    WorkspaceRunningApplicationMonitor(
        std::shared_ptr<platform::RunningApplications> workspace, std::shared_ptr<MainQueue> mainQueue);

    RunningBundleIdentifierSet runningBundleIdentifiers_;
    std::function<void()> onChange_;
    std::shared_ptr<platform::RunningApplications> workspace_;
    std::shared_ptr<MainQueue> mainQueue_;
    // Holds the observation of the workspace list added by start. stop moves these out, ends each
    // one and leaves the vector empty.
    std::vector<ObservationTokenPtr> notificationTokens_;
    uint64_t generation_ = 0;
    bool isRunning_ = false;
};

} // namespace vexlin
