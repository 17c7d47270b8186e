#pragma once

#include "catalog/ApplicationIconLoading.h"
#include "catalog/ApplicationIconPreloading.h"
#include "catalog/ApplicationIconProviding.h"
#include "foundation/MainQueue.h"
#include "foundation/ObserverList.h"

#include <QImage>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace vexlin {

// One icon load: the application's location and the token it must still hold
// when the result arrives.
struct ApplicationIconWork {
    FileUrl url;
    uint64_t token = 0;

    friend bool operator==(const ApplicationIconWork&, const ApplicationIconWork&) = default;
};

// An asynchronous operation: it is handed the function that takes its result.
using ApplicationIconOperation = std::function<void(PreparedApplicationIconHandler resume)>;
using ApplicationIconCompletion = std::function<void(std::optional<PreparedApplicationIcon>)>;

// Runs an icon operation and brings its result back to the main thread.
class ApplicationIconWorkScheduling {
public:
    virtual ~ApplicationIconWorkScheduling() = default;

    // The completion runs on the main thread, once per scheduled work.
    virtual void schedule(ApplicationIconOperation operation, ApplicationIconCompletion completion) = 0;
};

// Starts the operation at once (it hands the work to the loader's thread) and
// posts its result to the main queue for the completion.
class TaskApplicationIconWorkScheduler final : public ApplicationIconWorkScheduling {
public:
    explicit TaskApplicationIconWorkScheduler(std::shared_ptr<MainQueue> queue);

    void schedule(ApplicationIconOperation operation, ApplicationIconCompletion completion) override;

private:
    std::shared_ptr<MainQueue> queue_;
};

// Keeps the icons of the applications that the current mappings resolve to.
// Icons load one at a time, in path order, off the main thread; lookups answer
// from memory only. Main thread only.
class ApplicationIconCache final : public std::enable_shared_from_this<ApplicationIconCache>,
                                   public ApplicationIconPreloading,
                                   public KeyboardHUDIconProviding,
                                   public MappingEditorIconProviding {
    struct Private { };

public:
    static std::shared_ptr<ApplicationIconCache> create(
        std::shared_ptr<ApplicationIconLoading> loader, std::shared_ptr<ApplicationIconWorkScheduling> scheduler);
    ApplicationIconCache(Private, std::shared_ptr<ApplicationIconLoading> loader,
        std::shared_ptr<ApplicationIconWorkScheduling> scheduler);

    // Queues what the snapshot's resolved mappings need. A new catalog
    // revision drops every image and loads them all again.
    void preloadIcons(const KeyboardMappingSnapshot& snapshot) override;
    // Loads the desktop entries' icons again, as the loader's icons changed
    // (another icon theme): each keeps its image until the new one comes.
    void reloadChangedIcons();

    // The loaded icon of the mapping's application, or nothing. Never loads.
    std::optional<QImage> icon(const AppMapping& mapping) override;
    // The standardized location of a resolved mapping whose icon is wanted.
    std::optional<FileUrl> activeIconURL(const AppMapping& mapping) const;
    // Loads this mapping's icon next, unless it is loaded or loading.
    void prioritizeIcon(const AppMapping& mapping);
    // Called each time a newly loaded icon is stored; not at registration.
    MappingObservationTokenPtr observeIcons(std::function<void()> action) override;

    // The load in flight.
    const std::optional<ApplicationIconWork>& currentWork() const { return currentWork_; }

private:
    enum class QueuePosition { front, back };

    // Whether an image is there that no reload waits to replace.
    bool isLoaded(const FileUrl& url) const { return images_.contains(url) && !staleURLs_.contains(url); }
    void enqueue(const FileUrl& url, QueuePosition position);
    void startNextLoad();
    void complete(const ApplicationIconWork& work, std::optional<PreparedApplicationIcon> prepared);

    std::shared_ptr<ApplicationIconLoading> loader_;
    std::shared_ptr<ApplicationIconWorkScheduling> scheduler_;
    std::optional<uint64_t> loadedRevision_;
    std::optional<uint64_t> loadedApplicationCatalogRevision_;
    std::unordered_set<FileUrl> activeURLs_;
    std::unordered_map<FileUrl, QImage> images_;
    std::unordered_map<FileUrl, uint64_t> tokens_;
    std::deque<FileUrl> pendingURLs_;
    std::unordered_set<FileUrl> pendingURLSet_;
    // Active URLs whose image stands until a reload replaces it.
    std::unordered_set<FileUrl> staleURLs_;
    std::optional<ApplicationIconWork> currentWork_;
    uint64_t nextToken_ = 0;
    // An observer removed by an earlier one during a notification is not called.
    ObserverList<> iconObservers_{ObserverList<>::RemovedDuringNotification::skipped};
    ObservationTokenPtr loaderChanges_;
};

} // namespace vexlin
