#pragma once

#include "foundation/MainQueue.h"
#include "foundation/ObservationToken.h"
#include "foundation/ObserverList.h"
#include "platform/ApplicationCatalogQuery.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vexlin::platform {

// The catalog query of an index over watched folders: what is told to its
// observers and when, the same for every kind of index. Starting posts the
// gathering (it never happens inside start()); a change the index sees
// schedules a rescan one batching interval later, so a burst of changes
// costs one rescan; while updates are disabled a due rescan waits for the
// last enableUpdates(). Each kind says how it gathers and rescans; the
// results stay current while the query is stopped, stopping only ends what
// its observers are told. Main thread.
class FolderCatalogQuery : public ApplicationCatalogQuery {
public:
    static constexpr Milliseconds kDefaultBatchingInterval{250};

    ~FolderCatalogQuery() override;

    FolderCatalogQuery(const FolderCatalogQuery&) = delete;
    FolderCatalogQuery& operator=(const FolderCatalogQuery&) = delete;

    ObservationTokenPtr observe(std::function<void(ApplicationCatalogQueryEvent)> handler) override;
    void setNotificationBatchingInterval(Milliseconds interval) override;
    void start() override;
    void stop() override;
    void disableUpdates() override;
    void enableUpdates() override;

protected:
    // Without a queue nothing may be started or scheduled.
    explicit FolderCatalogQuery(std::shared_ptr<MainQueue> queue);

    // Brings the results up to date for the started query's gathering (its
    // start generation given): whether they changed, or nothing when the
    // gathering finishes later, the kind then telling didFinishGathering
    // itself.
    virtual std::optional<bool> gatherResults(uint64_t generation) = 0;
    // A scheduled rescan: true when the results changed.
    virtual bool rescanForUpdate() = 0;
    // Called after each gathering or rescan that changed the results, once
    // the query's observers were told.
    virtual void didChangeResults() { }
    // True while a scan under way elsewhere takes a scheduled rescan's place
    // (it schedules the next one when it is done).
    virtual bool isScanUnderWay() const { return false; }
    // The index as its owners hold it: posted work runs only while it
    // lives, and keeps it alive while it runs.
    virtual std::weak_ptr<FolderCatalogQuery> weakQuery() = 0;

    bool areUpdatesDisabled() const { return updatesDisabled_ > 0; }
    void scheduleRescan();

    std::shared_ptr<MainQueue> queue_;
    ObserverList<ApplicationCatalogQueryEvent> observers_{
        ObserverList<ApplicationCatalogQueryEvent>::RemovedDuringNotification::skipped};
    bool started_ = false;
    // Moves with every start and stop: a gathering posted by an earlier
    // start tells nothing.
    uint64_t startGeneration_ = 0;

private:
    void gather(uint64_t generation);
    void performScheduledRescan();

    Milliseconds batchingInterval_ = kDefaultBatchingInterval;
    int updatesDisabled_ = 0;
    bool rescanDeferred_ = false;
    DelayedWorkHandle pendingRescan_;
    DelayedWorkHandle pendingGathering_;
};

} // namespace vexlin::platform
