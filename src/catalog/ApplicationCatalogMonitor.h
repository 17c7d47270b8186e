#pragma once

#include "catalog/ApplicationCatalogDistributedObserving.h"
#include "catalog/ApplicationCatalogMonitoring.h"
#include "catalog/ApplicationResolving.h"
#include "catalog/MappingScheduling.h"
#include "foundation/MainQueue.h"
#include "platform/ApplicationCatalogQuery.h"
#include "platform/RunningApplications.h"
#include "platform/Volumes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexlin {

// Keeps the application catalog current and says when it changed.
//
// Refreshes the catalog on every result of the catalog query (with the
// query's results as candidates), on volumes and applications coming and
// going, on the application registry's announcements, and every half second;
// calls onChange once whenever the catalog's revision differs from the one it
// last delivered. The first delivery after each start always calls it.
class WorkspaceApplicationCatalogMonitor final
    : public ApplicationCatalogMonitoring,
      public std::enable_shared_from_this<WorkspaceApplicationCatalogMonitor> {
public:
    static constexpr Milliseconds kPollInterval{500};
    static constexpr Milliseconds kQueryBatchingInterval{250};

    struct Collaborators {
        std::shared_ptr<ApplicationCatalogRefreshing> catalog;
        std::shared_ptr<platform::ApplicationCatalogQuery> query;
        std::shared_ptr<platform::Volumes> volumes;
        std::shared_ptr<platform::RunningApplications> runningApplications;
        std::shared_ptr<ApplicationCatalogDistributedObserving> distributedObserver;
        std::shared_ptr<MappingScheduling> scheduler;
    };

    static std::shared_ptr<WorkspaceApplicationCatalogMonitor> create(Collaborators collaborators);
    ~WorkspaceApplicationCatalogMonitor() override;

    WorkspaceApplicationCatalogMonitor(const WorkspaceApplicationCatalogMonitor&) = delete;
    WorkspaceApplicationCatalogMonitor& operator=(const WorkspaceApplicationCatalogMonitor&) = delete;

    void setOnChange(std::function<void()> onChange) override;
    void start() override;
    void stop() override;

    bool isRunning() const { return isRunning_; }

private:
    explicit WorkspaceApplicationCatalogMonitor(Collaborators collaborators);

    // A handler for work that may already be queued when stop() runs: it does
    // nothing unless the monitor still runs the start it was made in.
    std::function<void()> deliveryHandler(bool usingQueryResults);
    void deliverChanges(bool usingQueryResults);
    // The candidates of the identifiers the catalog consults, looked up in
    // the query by identifier where both can tell, every result read
    // otherwise.
    CandidateURLsByBundleIdentifier queryCandidateURLsByBundleIdentifier(
        const ApplicationCatalogCandidateRefreshing& catalog);

    std::function<void()> onChange_;
    Collaborators collaborators_;
    ObservationTokenPtr queryToken_;
    std::vector<ObservationTokenPtr> workspaceTokens_;
    MappingObservationTokenPtr distributedToken_;
    MappingObservationTokenPtr pollToken_;
    std::optional<uint64_t> deliveredRevision_;
    bool isRunning_ = false;
    uint64_t runGeneration_ = 0;
};

} // namespace vexlin
