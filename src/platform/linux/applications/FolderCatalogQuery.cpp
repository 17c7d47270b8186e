/*
 * Drives the event sequence shared by folder-based catalog queries. start() posts a gathering to
 * the main queue. gather() then announces didStartGathering, asks the subclass for results, and
 * announces didFinishGathering and any change. Changes the subclass reports through
 * scheduleRescan() merge into one delayed rescan, which waits while updates are disabled and is
 * handed back to scheduling by the last enableUpdates(). The start generation, bumped by every
 * start and stop, lets posted work see that it has been superseded.
 */
#include "platform/linux/applications/FolderCatalogQuery.h"

#include "foundation/MainThread.h"

#include <algorithm>

namespace vexlin::platform {

FolderCatalogQuery::FolderCatalogQuery(std::shared_ptr<MainQueue> queue)
    : queue_(std::move(queue))
{
}

FolderCatalogQuery::~FolderCatalogQuery()
{
    // Cancels any rescan or gathering still queued, so the queue does not keep or run work for a
    // query that is gone.
    for (DelayedWorkHandle* handle : {&pendingRescan_, &pendingGathering_}) {
        if (*handle) {
            (*handle)->cancel();
        }
    }
}

ObservationTokenPtr FolderCatalogQuery::observe(std::function<void(ApplicationCatalogQueryEvent)> handler)
{
    return observers_.add(std::move(handler));
}

void FolderCatalogQuery::setNotificationBatchingInterval(Milliseconds interval)
{
    // Negative intervals clamp to zero, e.g. -5 ms becomes 0 ms.
    batchingInterval_ = std::max(interval, Milliseconds(0));
}

void FolderCatalogQuery::start()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (started_) {
        return;
    }
    started_ = true;
    const uint64_t generation = ++startGeneration_;
    // Gathering comes after start() returns, as the query promises.
    pendingGathering_ = queue_->post([weak = weakQuery(), generation] {
        if (auto self = weak.lock()) {
            self->gather(generation);
        }
    });
}

void FolderCatalogQuery::stop()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!started_) {
        return;
    }
    started_ = false;
    ++startGeneration_;
    if (pendingGathering_) {
        pendingGathering_->cancel();
        pendingGathering_.reset();
    }
}

void FolderCatalogQuery::gather(uint64_t generation)
{
    pendingGathering_.reset();
    if (!started_ || generation != startGeneration_) {
        return;
    }
    observers_.notify(ApplicationCatalogQueryEvent::didStartGathering);
    const std::optional<bool> changed = gatherResults(generation);
    if (!changed) {
        return;
    }
    // An observer may have stopped (or restarted) the query meanwhile.
    if (started_ && generation == startGeneration_) {
        observers_.notify(ApplicationCatalogQueryEvent::didFinishGathering);
    }
    // didChangeResults runs even when a stop during gatherResults held back didFinishGathering,
    // since the results did change.
    if (*changed) {
        didChangeResults();
    }
}

void FolderCatalogQuery::disableUpdates()
{
    ++updatesDisabled_;
}

void FolderCatalogQuery::enableUpdates()
{
    // Unbalanced calls are ignored, so the counter never goes negative.
    if (updatesDisabled_ == 0) {
        return;
    }
    // Only the call that brings the count to zero reschedules a rescan that came due while
    // disabled, and it waits one batching interval again.
    if (--updatesDisabled_ == 0 && rescanDeferred_) {
        rescanDeferred_ = false;
        scheduleRescan();
    }
}

void FolderCatalogQuery::scheduleRescan()
{
    // A pending rescan that is not cancelled already covers this change, so a burst within one
    // interval costs one rescan; a cancelled handle is replaced.
    if (pendingRescan_ && !pendingRescan_->isCancelled()) {
        return;
    }
    pendingRescan_ = queue_->postAfter(batchingInterval_, [weak = weakQuery()] {
        if (auto self = weak.lock()) {
            self->performScheduledRescan();
        }
    });
}

void FolderCatalogQuery::performScheduledRescan()
{
    pendingRescan_.reset();
    if (isScanUnderWay()) {
        return;
    }
    if (updatesDisabled_ > 0) {
        // Remembered instead of retried, so enableUpdates() schedules exactly one rescan when the
        // count reaches zero.
        rescanDeferred_ = true;
        return;
    }
    if (!rescanForUpdate()) {
        return;
    }
    // didUpdate reaches observers only while started, but didChangeResults runs either way.
    if (started_) {
        observers_.notify(ApplicationCatalogQueryEvent::didUpdate);
    }
    didChangeResults();
}

} // namespace vexlin::platform
