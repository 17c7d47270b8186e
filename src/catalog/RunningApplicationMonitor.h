#pragma once

#include "catalog/RunningApplicationMonitoring.h"
#include "foundation/MainQueue.h"
#include "foundation/ObservationToken.h"
#include "foundation/UnicodeText.h"
#include "platform/RunningApplications.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexlin {

// One entry of the workspace's process list, as the monitor reads it.
struct RunningApplicationProcessSnapshot {
    std::optional<QString> bundleIdentifier;
    bool isTerminated = false;

    friend bool operator==(const RunningApplicationProcessSnapshot& a, const RunningApplicationProcessSnapshot& b)
    {
        return a.isTerminated == b.isTerminated && a.bundleIdentifier.has_value() == b.bundleIdentifier.has_value()
            && (!a.bundleIdentifier || canonicallyEqual(*a.bundleIdentifier, *b.bundleIdentifier));
    }
};

// Follows the launches and terminations that the workspace's list of running
// applications tells of. Each one queues a full recomputation on the main
// queue; which process it was is not looked at.
class WorkspaceRunningApplicationMonitor final
    : public RunningApplicationMonitoring,
      public std::enable_shared_from_this<WorkspaceRunningApplicationMonitor> {
public:
    using RunningApplicationsFunction = std::function<std::vector<RunningApplicationProcessSnapshot>()>;

    // The workspace tells of launches and terminations; the function reads
    // its list.
    static std::shared_ptr<WorkspaceRunningApplicationMonitor> create(
        std::shared_ptr<platform::RunningApplications> workspace, RunningApplicationsFunction runningApplications,
        std::shared_ptr<MainQueue> mainQueue);

    // The workspace's own list, turned into snapshots in its order.
    static RunningApplicationsFunction workspaceRunningApplications(
        std::shared_ptr<platform::RunningApplications> workspace);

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
    uint64_t generation() const { return generation_; }

private:
    WorkspaceRunningApplicationMonitor(std::shared_ptr<platform::RunningApplications> workspace,
        RunningApplicationsFunction runningApplications, std::shared_ptr<MainQueue> mainQueue);

    RunningBundleIdentifierSet runningBundleIdentifiers_;
    std::function<void()> onChange_;
    std::shared_ptr<platform::RunningApplications> workspace_;
    RunningApplicationsFunction runningApplications_;
    std::shared_ptr<MainQueue> mainQueue_;
    std::vector<ObservationTokenPtr> notificationTokens_;
    uint64_t generation_ = 0;
    bool isRunning_ = false;
};

} // namespace vexlin
