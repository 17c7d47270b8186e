/*
 * Keeps the application catalog refreshed while running and calls onChange when the catalog's
 * revision moves. start() hooks the catalog query, volume changes, running-application changes,
 * the registry's announcements and a repeating poll, each through a handler from deliveryHandler
 * that does nothing once the monitor is gone, stopped or restarted. deliverChanges refreshes the
 * catalog, using the query's results as candidates when a query event caused the refresh and the
 * catalog accepts them, and then compares the revision with the last one delivered. stop() ends
 * every observation and forgets that revision, so the next start delivers again.
 */
#include "catalog/ApplicationCatalogMonitor.h"

#include "catalog/ApplicationResolver.h"

#include "foundation/MainThread.h"

#include <algorithm>

namespace vexlin {

namespace {

// Enables the query's updates again however the reading ends.
class UpdatesDisabled {
public:
    // Updates stay off from construction to destruction, so every return path of
    // queryCandidateURLsByBundleIdentifier turns them back on exactly once.
    explicit UpdatesDisabled(platform::ApplicationCatalogQuery& query)
        : query_(query)
    {
        query_.disableUpdates();
    }
    ~UpdatesDisabled() { query_.enableUpdates(); }

    // A copy would call enableUpdates a second time when it is destroyed.
    UpdatesDisabled(const UpdatesDisabled&) = delete;
    UpdatesDisabled& operator=(const UpdatesDisabled&) = delete;

private:
    platform::ApplicationCatalogQuery& query_;
};

} // namespace

// The constructor is private, so make_shared cannot reach it. The monitor must live in a
// shared_ptr because deliveryHandler uses weak_from_this.
std::shared_ptr<WorkspaceApplicationCatalogMonitor> WorkspaceApplicationCatalogMonitor::create(
    Collaborators collaborators)
{
    return std::shared_ptr<WorkspaceApplicationCatalogMonitor>(
        new WorkspaceApplicationCatalogMonitor(std::move(collaborators)));
}

WorkspaceApplicationCatalogMonitor::WorkspaceApplicationCatalogMonitor(Collaborators collaborators)
    : collaborators_(std::move(collaborators))
{
}

WorkspaceApplicationCatalogMonitor::~WorkspaceApplicationCatalogMonitor()
{
    stop();
}

void WorkspaceApplicationCatalogMonitor::setOnChange(std::function<void()> onChange)
{
    onChange_ = std::move(onChange);
}

// The handler captures the generation current when it is made. For example, start() raises
// runGeneration_ to 3 and makes handlers holding 3; stop() raises it to 4, so a handler queued
// before the stop compares 3 with 4 and returns without refreshing.
std::function<void()> WorkspaceApplicationCatalogMonitor::deliveryHandler(bool usingQueryResults)
{
    std::weak_ptr<WorkspaceApplicationCatalogMonitor> weak = weak_from_this();
    const uint64_t generation = runGeneration_;
    return [weak, generation, usingQueryResults] {
        const auto self = weak.lock();
        if (self && self->isRunning_ && self->runGeneration_ == generation) {
            self->deliverChanges(usingQueryResults);
        }
    };
}

void WorkspaceApplicationCatalogMonitor::start()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (isRunning_) {
        return;
    }
    isRunning_ = true;
    // This is raised before any handler below is made, so those handlers carry this start's
    // generation.
    const uint64_t generation = ++runGeneration_;
    auto& query = *collaborators_.query;
    query.setNotificationBatchingInterval(kQueryBatchingInterval);

    // Every query event except the start of gathering refreshes with the query's results as
    // candidates.
    queryToken_ = query.observe([queryHandler = deliveryHandler(true)](platform::ApplicationCatalogQueryEvent event) {
        if (event != platform::ApplicationCatalogQueryEvent::didStartGathering) {
            queryHandler();
        }
    });

    // Delivered where they are told: the running-application list tells of
    // launches only once its own state is complete, and the mapping store
    // queues a catalog change that reaches it in the middle of a drain.
    const std::function<void()> plainDelivery = deliveryHandler(false);
    workspaceTokens_.push_back(
        collaborators_.volumes->observeChanges([plainDelivery](platform::VolumeChange) { plainDelivery(); }));
    workspaceTokens_.push_back(collaborators_.runningApplications->observeChanges(
        [plainDelivery](platform::RunningApplicationChange) { plainDelivery(); }));

    distributedToken_ = collaborators_.distributedObserver->observe(plainDelivery);
    query.start();
    // deliveredRevision_ is empty after construction and after stop(), so this first delivery
    // calls onChange whatever the revision is.
    deliverChanges(false);
    // onChange may have stopped (and even restarted) the monitor.
    if (!isRunning_ || runGeneration_ != generation) {
        return;
    }
    // Scheduling the poll after onChange stopped or restarted the monitor would leave a token that
    // the stop has already run past, or it would overwrite the restarted run's own poll.
    pollToken_ = collaborators_.scheduler->scheduleRepeating(kPollInterval, plainDelivery);
}

void WorkspaceApplicationCatalogMonitor::stop()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!isRunning_) {
        return;
    }
    isRunning_ = false;
    // Work queued before this point sees another generation and does nothing.
    ++runGeneration_;
    collaborators_.query->stop();
    endObservation(queryToken_);
    for (auto& token : workspaceTokens_) {
        endObservation(token);
    }
    workspaceTokens_.clear();
    endObservation(distributedToken_);
    endObservation(pollToken_);
    // Forgetting the revision makes the first delivery of the next start call onChange.
    deliveredRevision_.reset();
}

// Only a catalog that also implements ApplicationCatalogCandidateRefreshing takes candidates.
// Other catalogs, and every event that is not from the query, get a plain refresh.
void WorkspaceApplicationCatalogMonitor::deliverChanges(bool usingQueryResults)
{
    auto* candidateCatalog = usingQueryResults
        ? dynamic_cast<ApplicationCatalogCandidateRefreshing*>(collaborators_.catalog.get())
        : nullptr;
    if (candidateCatalog != nullptr) {
        candidateCatalog->refresh(queryCandidateURLsByBundleIdentifier(*candidateCatalog));
    } else {
        collaborators_.catalog->refresh();
    }
    const uint64_t revision = collaborators_.catalog->catalogRevision();
    // An empty optional never equals a revision. For example, with 7 delivered, a refresh that
    // leaves the revision at 7 returns here, while one that moves it to 8 records 8 and calls
    // onChange.
    if (deliveredRevision_ == revision) {
        return;
    }
    deliveredRevision_ = revision;
    if (onChange_) {
        // A copy: the callback may replace itself.
        const std::function<void()> onChange = onChange_;
        onChange();
    }
}

// Looks up each identifier the catalog names and adds its results. If the catalog names none, or
// any lookup fails, every query result is read instead.
CandidateURLsByBundleIdentifier WorkspaceApplicationCatalogMonitor::queryCandidateURLsByBundleIdentifier(
    const ApplicationCatalogCandidateRefreshing& catalog)
{
    auto& query = *collaborators_.query;
    const UpdatesDisabled updatesDisabled(query);
    CandidateURLsByBundleIdentifier candidates;
    const auto add = [&](const platform::ApplicationCatalogQueryResult& result) {
        // A result without an identifier, or with an empty one, cannot be filed and is skipped.
        if (!result.bundleIdentifier || result.bundleIdentifier->isEmpty()) {
            return;
        }
        FileUrl location;
        if (result.url) {
            // A URL decides alone: one that is not a file URL is not an
            // application we can open, whatever path comes with it.
            if (!result.url->isFileUrl()) {
                return;
            }
            location = *result.url;
        } else if (result.path && result.path->startsWith(QLatin1Char('/'))) {
            // A bundle is a folder.
            location = FileUrl::fromPath(*result.path, true);
        } else {
            return;
        }
        candidates[*result.bundleIdentifier].push_back(location.standardized());
    };
    const auto gathered = [&]() -> bool {
        // Thousands of installed applications are not read whole for the
        // few identifiers the catalog follows.
        const std::optional<std::vector<QString>> identifiers = catalog.candidateIdentifiers();
        if (!identifiers) {
            return false;
        }
        for (const QString& identifier : *identifiers) {
            const std::optional<std::vector<platform::ApplicationCatalogQueryResult>> results
                = query.resultsWithBundleIdentifier(identifier);
            // One failed lookup discards what the earlier ones found, so the full read below
            // starts from an empty map.
            if (!results) {
                candidates.clear();
                return false;
            }
            for (const platform::ApplicationCatalogQueryResult& result : *results) {
                if (result.bundleIdentifier == identifier) {
                    add(result);
                }
            }
        }
        return true;
    };
    if (!gathered()) {
        const size_t count = query.resultCount();
        for (size_t index = 0; index < count; ++index) {
            add(query.result(index));
        }
    }
    for (auto& [bundleIdentifier, urls] : candidates) {
        // Within each identifier's list, locations are standardized, sorted by path and repeated
        // paths are dropped.
        makeUniqueSortedLocations(urls);
    }
    return candidates;
}

} // namespace vexlin
