#pragma once

#include "foundation/MainQueue.h"
#include "foundation/ObservationToken.h"
#include "foundation/UnicodeText.h"
#include "platform/NotificationCenter.h"
#include "platform/RunningApplications.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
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

// Bundle identifiers compare as text: canonically equivalent spellings are
// one identifier.
struct RunningBundleIdentifierHash {
    size_t operator()(const QString& text) const { return canonicalHash(text); }
};
struct RunningBundleIdentifierEqual {
    bool operator()(const QString& a, const QString& b) const { return canonicallyEqual(a, b); }
};
using RunningBundleIdentifierSet
    = std::unordered_set<QString, RunningBundleIdentifierHash, RunningBundleIdentifierEqual>;

// Which applications run, for the HUD's running marks.
class RunningApplicationMonitoring {
public:
    virtual ~RunningApplicationMonitoring() = default;

    // The bundle identifiers of the running applications.
    virtual const RunningBundleIdentifierSet& runningBundleIdentifiers() const = 0;
    // Called on the main thread after runningBundleIdentifiers changed.
    virtual std::function<void()> onChange() const = 0;
    virtual void setOnChange(std::function<void()> onChange) = 0;

    virtual void start() = 0;
    // Recomputes the set now; calls onChange only when it changed.
    virtual void refresh() = 0;
    // Ends following, drops the set and the listener (without calling it).
    virtual void stop() = 0;
};

// Follows the workspace's launch and termination notifications. Each one
// queues a full recomputation on the main queue; its contents are not read.
class WorkspaceRunningApplicationMonitor final
    : public RunningApplicationMonitoring,
      public std::enable_shared_from_this<WorkspaceRunningApplicationMonitor> {
public:
    using RunningApplicationsFunction = std::function<std::vector<RunningApplicationProcessSnapshot>()>;

    static std::shared_ptr<WorkspaceRunningApplicationMonitor> create(
        std::shared_ptr<platform::NotificationCenter> notificationCenter,
        RunningApplicationsFunction runningApplications, std::shared_ptr<MainQueue> mainQueue);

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
    WorkspaceRunningApplicationMonitor(std::shared_ptr<platform::NotificationCenter> notificationCenter,
        RunningApplicationsFunction runningApplications, std::shared_ptr<MainQueue> mainQueue);

    RunningBundleIdentifierSet runningBundleIdentifiers_;
    std::function<void()> onChange_;
    std::shared_ptr<platform::NotificationCenter> notificationCenter_;
    RunningApplicationsFunction runningApplications_;
    std::shared_ptr<MainQueue> mainQueue_;
    std::vector<ObservationTokenPtr> notificationTokens_;
    uint64_t generation_ = 0;
    bool isRunning_ = false;
};

// For compositions without a workspace: a fixed set and a listener that is
// never called.
class InertRunningApplicationMonitor final : public RunningApplicationMonitoring {
public:
    explicit InertRunningApplicationMonitor(
        RunningBundleIdentifierSet runningBundleIdentifiers = {}, std::function<void()> onChange = {})
        : runningBundleIdentifiers_(std::move(runningBundleIdentifiers))
        , onChange_(std::move(onChange))
    {
    }

    const RunningBundleIdentifierSet& runningBundleIdentifiers() const override { return runningBundleIdentifiers_; }
    std::function<void()> onChange() const override { return onChange_; }
    void setOnChange(std::function<void()> onChange) override { onChange_ = std::move(onChange); }

    void start() override { }
    void refresh() override { }
    void stop() override { }

private:
    RunningBundleIdentifierSet runningBundleIdentifiers_;
    std::function<void()> onChange_;
};

} // namespace vexlin
