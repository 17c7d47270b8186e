/*
 * Holds the icons of the applications that the current snapshot's mappings resolve to, and loads
 * them one at a time. preloadIcons sets the active locations and queues the ones to load in path
 * order. startNextLoad takes the first still-useful entry from the queue and hands it to the
 * scheduler, and complete stores the result, notifies observers and starts the next load. Each
 * queued location gets a fresh token from a counter; a result is kept only if its location is
 * still active and still holds the token it started with, so reloads and catalog changes drop
 * answers that arrive late.
 */
#include "catalog/ApplicationIconCache.h"

#include "foundation/MainThread.h"
#include "foundation/UnicodeText.h"
#include "platform/ApplicationLocation.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace vexlin {

TaskApplicationIconWorkScheduler::TaskApplicationIconWorkScheduler(std::shared_ptr<MainQueue> queue)
    : queue_(std::move(queue))
{
}

void TaskApplicationIconWorkScheduler::schedule(
    ApplicationIconOperation operation, ApplicationIconCompletion completion)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // The result may come from any thread; the completion runs on the main
    // queue, and only for the first result.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    operation(
        [queue = queue_, completion = std::move(completion), answered](std::optional<PreparedApplicationIcon> result) {
            if (answered->exchange(true)) {
                return;
            }
            queue->post([completion, result = std::move(result)]() mutable { completion(std::move(result)); });
        });
}

// The loader's observer holds the cache weakly, so the loader does not keep the cache alive. It
// can only be registered once the shared_ptr exists.
std::shared_ptr<ApplicationIconCache> ApplicationIconCache::create(
    std::shared_ptr<ApplicationIconLoading> loader, std::shared_ptr<ApplicationIconWorkScheduling> scheduler)
{
    auto cache = std::make_shared<ApplicationIconCache>(Private{}, std::move(loader), std::move(scheduler));
    cache->loaderChanges_ = cache->loader_->observeIconChanges([weak = std::weak_ptr(cache)] {
        if (const auto self = weak.lock()) {
            self->reloadChangedIcons();
        }
    });
    return cache;
}

ApplicationIconCache::ApplicationIconCache(
    Private, std::shared_ptr<ApplicationIconLoading> loader, std::shared_ptr<ApplicationIconWorkScheduling> scheduler)
    : loader_(std::move(loader))
    , scheduler_(std::move(scheduler))
{
}

void ApplicationIconCache::preloadIcons(const KeyboardMappingSnapshot& snapshot)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (loadedRevision_ == snapshot.revision
        && loadedApplicationCatalogRevision_ == snapshot.applicationCatalogRevision) {
        return;
    }
    // This is read before the revisions are overwritten below.
    const bool catalogUnchanged = loadedApplicationCatalogRevision_ == snapshot.applicationCatalogRevision;
    loadedRevision_ = snapshot.revision;
    loadedApplicationCatalogRevision_ = snapshot.applicationCatalogRevision;

    // Kept in snapshot order too, so that equal paths queue the same way every time.
    std::vector<FileUrl> wantedInOrder;
    std::unordered_set<FileUrl> wanted;
    for (const AppMapping& mapping : snapshot.mappedApplications()) {
        if (const FileUrl* url = mapping.resolution.resolvedUrl()) {
            FileUrl standardized = url->standardized();
            if (wanted.insert(standardized).second) {
                wantedInOrder.push_back(std::move(standardized));
            }
        }
    }

    std::unordered_set<FileUrl> removed;
    for (const FileUrl& url : activeURLs_) {
        if (!wanted.contains(url)) {
            removed.insert(url);
        }
    }
    std::vector<FileUrl> toQueue;
    for (const FileUrl& url : wantedInOrder) {
        // With the catalog unchanged, only new locations are queued. For example, active {A, B}
        // and wanted {B, C} remove A and queue only C; under another catalog revision, both B and
        // C are queued.
        if (!catalogUnchanged || !activeURLs_.contains(url)) {
            toQueue.push_back(url);
        }
    }
    // Replaced before enqueue runs, because enqueue refuses locations that are not active.
    activeURLs_ = std::move(wanted);

    for (const FileUrl& url : removed) {
        images_.erase(url);
        // With its token gone, a late answer for a removed location fails the check in complete.
        tokens_.erase(url);
        pendingURLSet_.erase(url);
        staleURLs_.erase(url);
    }
    std::erase_if(pendingURLs_, [&](const FileUrl& url) { return removed.contains(url); });

    // Another set of installed applications may mean other icons for the same
    // locations: start over.
    if (!catalogUnchanged) {
        // A load already in flight is kept. Every wanted location gets a new token below, so that
        // load's answer is dropped, and the queue waits until it arrives.
        images_.clear();
        staleURLs_.clear();
        pendingURLs_.clear();
        pendingURLSet_.clear();
    }

    std::stable_sort(toQueue.begin(), toQueue.end(),
        [](const FileUrl& a, const FileUrl& b) { return composedScalarLess(a.path(), b.path()); });
    for (const FileUrl& url : toQueue) {
        ++nextToken_;
        tokens_[url] = nextToken_;
        enqueue(url, QueuePosition::back);
    }
    // Does nothing while a load is in flight; complete starts the next one.
    startNextLoad();
}

void ApplicationIconCache::reloadChangedIcons()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // A bundle's icon is its own; an entry's comes from the icon theme.
    std::vector<FileUrl> changed;
    for (const FileUrl& url : activeURLs_) {
        if (platform::isDesktopEntryLocation(url)) {
            changed.push_back(url);
        }
    }
    std::sort(changed.begin(), changed.end(),
        [](const FileUrl& a, const FileUrl& b) { return composedScalarLess(a.path(), b.path()); });
    for (const FileUrl& url : changed) {
        // A load under way for the old theme is dropped when it comes.
        ++nextToken_;
        tokens_[url] = nextToken_;
        // An existing image is marked stale, so isLoaded turns false and enqueue accepts the
        // location, while icon() still answers with the old image.
        if (images_.contains(url)) {
            staleURLs_.insert(url);
        }
        enqueue(url, QueuePosition::back);
    }
    startNextLoad();
}

std::optional<QImage> ApplicationIconCache::icon(const AppMapping& mapping)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const auto url = activeIconURL(mapping);
    if (!url) {
        return std::nullopt;
    }
    const auto found = images_.find(*url);
    if (found == images_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<FileUrl> ApplicationIconCache::activeIconURL(const AppMapping& mapping) const
{
    const FileUrl* url = mapping.resolution.resolvedUrl();
    if (!url) {
        return std::nullopt;
    }
    FileUrl standardized = url->standardized();
    // Locations outside the current snapshot answer nothing.
    if (!activeURLs_.contains(standardized)) {
        return std::nullopt;
    }
    return standardized;
}

void ApplicationIconCache::prioritizeIcon(const AppMapping& mapping)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const auto url = activeIconURL(mapping);
    if (!url || isLoaded(*url)) {
        return;
    }
    const auto token = tokens_.find(*url);
    // If the icon is already loading under its current token, there is nothing to hurry. A load
    // under an older token falls through, and the location is put first.
    if (currentWork_ && currentWork_->url == *url && token != tokens_.end() && token->second == currentWork_->token) {
        return;
    }
    if (pendingURLSet_.contains(*url)) {
        // pendingURLSet_ holds exactly the locations in pendingURLs_, so this find always
        // succeeds.
        pendingURLs_.erase(std::find(pendingURLs_.begin(), pendingURLs_.end(), *url));
        pendingURLs_.push_front(*url);
        startNextLoad();
        return;
    }
    // An active icon whose load failed is tried again.
    if (token == tokens_.end()) {
        ++nextToken_;
        tokens_[*url] = nextToken_;
    }
    // A failed load leaves no image and nothing pending, so the location goes to the front again
    // with the token it already had.
    enqueue(*url, QueuePosition::front);
    startNextLoad();
}

MappingObservationTokenPtr ApplicationIconCache::observeIcons(std::function<void()> action)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    return iconObservers_.add(std::move(action));
}

void ApplicationIconCache::enqueue(const FileUrl& url, QueuePosition position)
{
    // Inactive, loaded and already queued locations are skipped, so the queue holds each location
    // at most once.
    if (!activeURLs_.contains(url) || isLoaded(url) || pendingURLSet_.contains(url)) {
        return;
    }
    pendingURLSet_.insert(url);
    if (position == QueuePosition::front) {
        pendingURLs_.push_front(url);
    } else {
        pendingURLs_.push_back(url);
    }
}

void ApplicationIconCache::startNextLoad()
{
    if (currentWork_) {
        return;
    }
    while (!pendingURLs_.empty()) {
        const FileUrl url = pendingURLs_.front();
        pendingURLs_.pop_front();
        pendingURLSet_.erase(url);
        const auto token = tokens_.find(url);
        // Entries may have gone stale while waiting: removed, loaded in the meantime, or left
        // without a token. Such entries are dropped and the next one is tried.
        if (!activeURLs_.contains(url) || isLoaded(url) || token == tokens_.end()) {
            continue;
        }
        const ApplicationIconWork work{url, token->second};
        currentWork_ = work;
        // The completion holds the cache weakly, so a result arriving after the cache is gone is
        // dropped.
        scheduler_->schedule(
            [loader = loader_, url](
                PreparedApplicationIconHandler resume) { loader->prepareIcon(url, std::move(resume)); },
            [weakSelf = weak_from_this(), work](std::optional<PreparedApplicationIcon> prepared) {
                if (const auto self = weakSelf.lock()) {
                    self->complete(work, std::move(prepared));
                }
            });
        return;
    }
}

void ApplicationIconCache::complete(const ApplicationIconWork& work, std::optional<PreparedApplicationIcon> prepared)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (currentWork_ != work) {
        return;
    }
    currentWork_.reset();

    const auto token = tokens_.find(work.url);
    // For example, a load started with token 5 for a desktop entry that a theme change then gave
    // token 6 is discarded here. The entry, queued again with token 6, loads later from the queue.
    const bool stillWanted = activeURLs_.contains(work.url) && token != tokens_.end() && token->second == work.token;
    std::optional<QImage> image;
    if (stillWanted && prepared) {
        image = makeApplicationIconImage(*prepared);
    }
    if (stillWanted) {
        // A reload that failed keeps the image there was.
        staleURLs_.erase(work.url);
    }
    if (image) {
        images_[work.url] = std::move(*image);
        // Observers hear only of stored images, not of failures or dropped answers.
        iconObservers_.notify();
    }
    startNextLoad();
}

} // namespace vexlin
