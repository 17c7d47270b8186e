/*
 * Checks ApplicationIconCache: which icons a mapping snapshot makes it load, in what order, when a
 * load is dropped as stale, and whom it tells. RecordingIconLoader answers at once, while
 * HeldWorkScheduler keeps each completion until the test releases it, so a test can change the
 * snapshot between a load and its completion. Snapshots carry a mapping revision and a catalog
 * revision, and the tests show that a change in the first loads only new icons while a change in
 * the second reloads them all. Later tests use the real task scheduler, a loader that follows an
 * icon theme, and a cross-thread queue with real bundle artwork.
 */
#include "catalog/ApplicationIconCache.h"
#include "catalog/SystemShortcutAnimationIconProvider.h"
#include "catalog/WorkspaceApplicationIconLoader.h"

#include "foundation/ManualMainQueue.h"
#include "foundation/ObserverList.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "support/BundleFixture.h"
#include "support/IconImageFixture.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

// Bundles are directories, so the URL carries the directory flag.
FileUrl app(const QString& path)
{
    return FileUrl::fromPath(path, true);
}

// Fills kByteCount bytes under the width, height and row figures the cache accepts. A test below
// shows that fewer bytes under the same figures give no image.
PreparedApplicationIcon solidIcon()
{
    return PreparedApplicationIcon{QByteArray(PreparedApplicationIcon::kByteCount, '\x80'), 216, 216, 864};
}

// Answers at once, recording what it was asked for; some locations fail.
class RecordingIconLoader final : public ApplicationIconLoading {
public:
    // Completes synchronously inside prepareIcon. With HeldWorkScheduler the result therefore
    // exists before the work is held, and only the completion is delayed.
    void prepareIcon(const FileUrl& url, PreparedApplicationIconHandler done) override
    {
        requested.push_back(url.path());
        if (failing.contains(url.path())) {
            done(std::nullopt);
        } else {
            done(solidIcon());
        }
    }

    std::vector<QString> requested;
    std::set<QString> failing;
};

// Holds every scheduled work until the test completes it.
class HeldWorkScheduler final : public ApplicationIconWorkScheduling {
public:
    // Runs the operation at once and saves its result in an entry, then keeps the completion. The
    // entry is shared because both the operation's handler and the held completion need it.
    // Completions run in scheduling order, and only when the test calls completeNext.
    void schedule(ApplicationIconOperation operation, ApplicationIconCompletion completion) override
    {
        auto entry = std::make_shared<Entry>();
        entry->completion = std::move(completion);
        operation([entry](std::optional<PreparedApplicationIcon> result) { entry->result = std::move(result); });
        held.push_back(entry);
    }

    // Completes the oldest held work with what the loader gave it.
    void completeNext()
    {
        // An ASSERT inside a void helper returns from the helper only; the calling test records
        // the failure and goes on.
        ASSERT_FALSE(held.empty());
        auto entry = held.front();
        held.pop_front();
        entry->completion(entry->result);
    }

    void completeAll()
    {
        while (!held.empty()) {
            completeNext();
        }
    }

    struct Entry {
        std::optional<PreparedApplicationIcon> result;
        ApplicationIconCompletion completion;
    };
    std::deque<std::shared_ptr<Entry>> held;
};

// Without a path the mapping is notFound and its last known URL points at a fixed bundle path. The
// identifier defaults to one built from the letter, so different letters get different
// identifiers.
AppMapping letterMapping(QChar letter, std::optional<QString> path, const QString& bundleIdentifier = QString())
{
    AppMapping mapping;
    mapping.displayName = QStringLiteral("App");
    mapping.bundleIdentifier = bundleIdentifier.isEmpty() ? QStringLiteral("com.example.") + letter : bundleIdentifier;
    mapping.lastKnownURL = app(path.value_or(QStringLiteral("/Applications/Gone.app")));
    mapping.resolution = path ? ApplicationResolution::resolved(app(*path)) : ApplicationResolution::notFound();
    mapping.source = MappingSource::letter(letter);
    return mapping;
}

// Letters key the letter map by their letter. Digits are renumbered as dock positions from 1 in
// the given order, and this overwrites each mapping's source.
KeyboardMappingSnapshot snapshotOf(uint64_t revision, uint64_t catalogRevision, const std::vector<AppMapping>& letters,
    const std::vector<AppMapping>& digits = {})
{
    KeyboardMappingSnapshot snapshot = KeyboardMappingSnapshot::empty();
    snapshot.revision = revision;
    snapshot.applicationCatalogRevision = catalogRevision;
    for (const AppMapping& mapping : letters) {
        snapshot.letterMappings.insert_or_assign(mapping.source.letterValue(), mapping);
    }
    int position = 1;
    for (AppMapping mapping : digits) {
        mapping.source = MappingSource::dock(position);
        snapshot.numberEntries.insert_or_assign(position++, NumberMappingEntry::mapped(mapping));
    }
    return snapshot;
}

class ApplicationIconCacheTest : public ::testing::Test {
protected:
    std::shared_ptr<RecordingIconLoader> loader = std::make_shared<RecordingIconLoader>();
    std::shared_ptr<HeldWorkScheduler> scheduler = std::make_shared<HeldWorkScheduler>();
    // Each test gets a fresh cache over the recording loader and the held scheduler.
    std::shared_ptr<ApplicationIconCache> cache = ApplicationIconCache::create(loader, scheduler);

    const AppMapping a = letterMapping(QLatin1Char('A'), QStringLiteral("/Applications/a.app"));
    const AppMapping b = letterMapping(QLatin1Char('B'), QStringLiteral("/Applications/b.app"));
    // upperB is letter C but points at B.app. Uppercase B sorts before lowercase a, so B.app comes
    // first in path order, which the ordering tests rely on.
    const AppMapping upperB = letterMapping(QLatin1Char('C'), QStringLiteral("/Applications/B.app"));
    const AppMapping d = letterMapping(QLatin1Char('D'), QStringLiteral("/Applications/d.app"));
};

} // namespace

TEST_F(ApplicationIconCacheTest, LoadsEachWantedIconOnceInPathOrder)
{
    AppMapping ambiguous = letterMapping(QLatin1Char('X'), std::nullopt);
    ambiguous.resolution = ApplicationResolution::ambiguous({app(QStringLiteral("/Applications/x.app"))});
    const AppMapping notFound = letterMapping(QLatin1Char('Y'), std::nullopt);
    // "a.app" also sits in the Dock, through a path that standardizes to it.
    const AppMapping dockA = letterMapping(QLatin1Char('Z'), QStringLiteral("/Applications/Sub/../a.app"));

    // Five letters and one dock entry reduce to three resolved paths. The ambiguous and notFound
    // mappings are skipped, and /Applications/Sub/../a.app standardizes to a.app and shares its
    // load. Loads run one at a time in path order: B.app, a.app, b.app.
    cache->preloadIcons(snapshotOf(1, 1, {b, a, upperB, ambiguous, notFound}, {dockA}));
    ASSERT_EQ(scheduler->held.size(), 1u) << "one load at a time";
    EXPECT_EQ(cache->icon(a), std::nullopt) << "nothing before its load completes";
    scheduler->completeAll();

    EXPECT_EQ(loader->requested,
        (std::vector<QString>{QStringLiteral("/Applications/B.app"), QStringLiteral("/Applications/a.app"),
            QStringLiteral("/Applications/b.app")}));
    for (const AppMapping& mapping : {a, b, upperB, dockA}) {
        const auto image = cache->icon(mapping);
        ASSERT_TRUE(image.has_value()) << mapping.id().toStdString();
        // The test expects the 216-pixel prepared data to report a 108 by 108 device-independent
        // size.
        EXPECT_EQ(image->deviceIndependentSize(), QSizeF(108, 108));
    }
    EXPECT_EQ(cache->activeIconURL(dockA), app(QStringLiteral("/Applications/a.app")));
    for (const AppMapping& unresolved : {ambiguous, notFound}) {
        EXPECT_EQ(cache->icon(unresolved), std::nullopt);
        EXPECT_EQ(cache->activeIconURL(unresolved), std::nullopt);
    }
    EXPECT_EQ(cache->icon(d), std::nullopt) << "not in the snapshot";
    // Once every load has completed, no work is current.
    EXPECT_FALSE(cache->currentWork().has_value());
}

TEST_F(ApplicationIconCacheTest, MappingChangesLoadOnlyNewIconsAndCatalogChangesReloadAll)
{
    cache->preloadIcons(snapshotOf(1, 1, {a, b}));
    EXPECT_EQ(cache->currentWork(), (ApplicationIconWork{app(QStringLiteral("/Applications/a.app")), 1}))
        << "tokens start at 1";
    scheduler->completeAll();
    loader->requested.clear();

    cache->preloadIcons(snapshotOf(1, 1, {a, b}));
    EXPECT_TRUE(scheduler->held.empty()) << "the same revisions cost nothing";

    // B now reaches another application: only that one loads; A keeps its icon, b's goes.
    const AppMapping newB = letterMapping(QLatin1Char('B'), QStringLiteral("/Applications/d.app"));
    // Only the mapping revision moved. a keeps its image, b.app is no longer wanted and loses its
    // image and URL, and d.app is the only request.
    cache->preloadIcons(snapshotOf(2, 1, {a, newB}));
    EXPECT_TRUE(cache->icon(a).has_value());
    EXPECT_EQ(cache->icon(b), std::nullopt);
    EXPECT_EQ(cache->activeIconURL(b), std::nullopt);
    scheduler->completeAll();
    EXPECT_EQ(loader->requested, (std::vector<QString>{QStringLiteral("/Applications/d.app")}));
    loader->requested.clear();

    // A new catalog: every image goes at once and all load again under new tokens.
    cache->preloadIcons(snapshotOf(2, 2, {newB, a}));
    EXPECT_EQ(cache->icon(a), std::nullopt);
    EXPECT_EQ(cache->icon(newB), std::nullopt);
    ASSERT_TRUE(cache->currentWork().has_value());
    // Tokens 1 and 2 went to a.app and b.app and 3 to d.app, so the first reload after the catalog
    // change takes 4. Every load, including a reload, draws a new token.
    EXPECT_EQ(cache->currentWork()->token, 4u);
    scheduler->completeAll();
    EXPECT_EQ(loader->requested,
        (std::vector<QString>{QStringLiteral("/Applications/a.app"), QStringLiteral("/Applications/d.app")}));
    EXPECT_TRUE(cache->icon(a).has_value());
    EXPECT_TRUE(cache->icon(newB).has_value());
}

TEST_F(ApplicationIconCacheTest, StaleCompletionsStoreNothingAndTheQueueMovesOn)
{
    int notifications = 0;
    const auto token = cache->observeIcons([&] { ++notifications; });

    // a.app is loading when its mapping goes away.
    cache->preloadIcons(snapshotOf(1, 1, {a, b}));
    // a.app is loading when revision 2 drops it. Completing that load stores nothing and tells
    // nobody, and the cache then starts b.app.
    cache->preloadIcons(snapshotOf(2, 1, {b}));
    scheduler->completeNext();
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(cache->activeIconURL(a), std::nullopt);
    ASSERT_EQ(scheduler->held.size(), 1u) << "the next load started";
    scheduler->completeNext();
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(cache->icon(b).has_value());

    // d.app is loading when the catalog changes: its old result is dropped and
    // it loads again under its new token.
    loader->requested.clear();
    cache->preloadIcons(snapshotOf(3, 1, {b, d}));
    // Revision 3 queues d.app, and catalog 2 arrives before it completes, so everything is
    // requeued under new tokens. The old d.app result is dropped, then b.app and d.app load again.
    // That makes three requests in all, and notifications go from 1 to 3.
    cache->preloadIcons(snapshotOf(3, 2, {b, d}));
    scheduler->completeNext();
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(cache->icon(d), std::nullopt);
    scheduler->completeAll();
    EXPECT_EQ(loader->requested,
        (std::vector<QString>{QStringLiteral("/Applications/d.app"), QStringLiteral("/Applications/b.app"),
            QStringLiteral("/Applications/d.app")}));
    EXPECT_TRUE(cache->icon(d).has_value());
    EXPECT_TRUE(cache->icon(b).has_value());
    EXPECT_EQ(notifications, 3);
}

TEST_F(ApplicationIconCacheTest, PrioritizingMovesAnIconToTheFrontOfTheQueue)
{
    cache->preloadIcons(snapshotOf(1, 1, {a, b, upperB, d})); // B, a, b, d
    cache->prioritizeIcon(b); // queued third behind the one loading
    cache->prioritizeIcon(upperB); // loading: nothing changes
    // Prioritizing b puts b.app ahead of a.app in the waiting list. upperB's B.app is already
    // loading, so its call has no effect and the order becomes B, b, a, d.
    scheduler->completeAll();
    EXPECT_EQ(loader->requested,
        (std::vector<QString>{QStringLiteral("/Applications/B.app"), QStringLiteral("/Applications/b.app"),
            QStringLiteral("/Applications/a.app"), QStringLiteral("/Applications/d.app")}));

    // Loaded, unresolved or unknown: nothing to do.
    loader->requested.clear();
    cache->prioritizeIcon(a);
    cache->prioritizeIcon(letterMapping(QLatin1Char('Y'), std::nullopt));
    cache->prioritizeIcon(letterMapping(QLatin1Char('Q'), QStringLiteral("/Applications/q.app")));
    EXPECT_TRUE(scheduler->held.empty());
    EXPECT_TRUE(loader->requested.empty());
}

TEST_F(ApplicationIconCacheTest, FailedIconsAreRetriedWhenPrioritized)
{
    loader->failing.insert(QStringLiteral("/Applications/a.app"));
    int notifications = 0;
    const auto token = cache->observeIcons([&] { ++notifications; });

    // a.app fails, so b.app's icon is the only one stored and the only one notified. After
    // completeAll nothing is left waiting, so the failure is not retried on its own.
    cache->preloadIcons(snapshotOf(1, 1, {a, b}));
    scheduler->completeAll();
    EXPECT_EQ(cache->icon(a), std::nullopt);
    EXPECT_EQ(notifications, 1) << "no call for a failed load";

    loader->failing.clear();
    // Prioritizing the failed icon queues one new load, which now succeeds, stores the image and
    // notifies.
    cache->prioritizeIcon(a);
    ASSERT_EQ(scheduler->held.size(), 1u);
    scheduler->completeNext();
    EXPECT_TRUE(cache->icon(a).has_value());
    EXPECT_EQ(notifications, 2);

    // A prepared icon whose sizes do not match its data gives no image either.
    class BrokenLoader final : public ApplicationIconLoading {
    public:
        void prepareIcon(const FileUrl&, PreparedApplicationIconHandler done) override
        {
            done(PreparedApplicationIcon{QByteArray(10, '\0'), 216, 216, 864});
        }
    };
    auto held = std::make_shared<HeldWorkScheduler>();
    // A separate cache and scheduler, so the broken loader leaves the fixture's cache alone.
    auto broken = ApplicationIconCache::create(std::make_shared<BrokenLoader>(), held);
    broken->preloadIcons(snapshotOf(1, 1, {a}));
    held->completeAll();
    EXPECT_EQ(broken->icon(a), std::nullopt);
}

TEST_F(ApplicationIconCacheTest, ObserversHearOfStoredIconsUntilTheirTokenEnds)
{
    std::vector<std::string> calls;
    auto first = cache->observeIcons([&] { calls.push_back("first"); });
    MappingObservationTokenPtr late;
    MappingObservationTokenPtr removedMeanwhile;
    auto second = cache->observeIcons([&] {
        calls.push_back("second");
        // Joins during a notification: not called in it.
        if (!late) {
            late = cache->observeIcons([&] { calls.push_back("late"); });
        }
        endObservation(removedMeanwhile);
    });
    // Registered after second, so second ends it during the first notification; it may already
    // have run once by then.
    removedMeanwhile = cache->observeIcons([&] { calls.push_back("removed"); });
    EXPECT_TRUE(calls.empty()) << "no call at registration";

    cache->preloadIcons(snapshotOf(1, 1, {a, b, d}));
    scheduler->completeNext();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "first"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "second"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "late"), 0);
    // Whether "removed" ran depends on the order of the call; it never runs again.

    calls.clear();
    // Cancelling and dropping the token both remove an observer. Only late, added during the
    // earlier round, hears the next stored icon.
    first->cancel();
    second.reset();
    scheduler->completeNext();
    EXPECT_EQ(calls, (std::vector<std::string>{"late"}));

    // With late's token dropped no observer is left, so the third icon tells nobody.
    late.reset();
    calls.clear();
    scheduler->completeNext();
    EXPECT_TRUE(calls.empty());
}

TEST_F(ApplicationIconCacheTest, CompletionAfterTheCacheIsGoneDoesNothing)
{
    const auto token = cache->observeIcons([] { FAIL() << "the cache is gone"; });
    cache->preloadIcons(snapshotOf(1, 1, {a}));
    // The cache is destroyed while a.app's completion is still held. Running the completion
    // afterwards must not reach the observer, whose token outlives the cache.
    cache.reset();
    scheduler->completeAll();
    SUCCEED();
}

TEST_F(ApplicationIconCacheTest, ShortcutAnimationAsksForAMissingIconFirst)
{
    SystemShortcutAnimationIconProvider provider(cache);
    cache->preloadIcons(snapshotOf(1, 1, {a, b, d})); // a loading, then b, d
    // Asking the provider for d's missing icon returns nothing yet, but moves d.app ahead of
    // b.app, so it is the next load after a.app.
    EXPECT_EQ(provider.icon(d), std::nullopt);
    scheduler->completeNext();
    EXPECT_EQ(loader->requested.back(), QStringLiteral("/Applications/d.app")) << "d was moved ahead of b";
    scheduler->completeAll();

    // Once d is loaded, asking again returns the icon without a new request.
    const size_t loads = loader->requested.size();
    EXPECT_TRUE(provider.icon(d).has_value());
    EXPECT_EQ(loader->requested.size(), loads);
}

namespace {

// Draws every icon in one shade, the theme's, and tells of another theme
// when the test changes it.
class ThemedIconLoader final : public ApplicationIconLoading {
public:
    // Each icon is filled with the current shade byte. changeTheme then tells every
    // observeIconChanges listener.
    void prepareIcon(const FileUrl& url, PreparedApplicationIconHandler done) override
    {
        requested.push_back(url.path());
        done(PreparedApplicationIcon{QByteArray(PreparedApplicationIcon::kByteCount, shade), 216, 216, 864});
    }
    ObservationTokenPtr observeIconChanges(std::function<void()> handler) override
    {
        return changes.add(std::move(handler));
    }
    void changeTheme(char newShade)
    {
        shade = newShade;
        changes.notify();
    }

    char shade = 0x10;
    std::vector<QString> requested;
    ObserverList<> changes;
};

std::optional<int> shadeOf(const std::optional<QImage>& image)
{
    // Reads the first byte as the image's shade, or gives nothing when there is no image.
    return image ? std::optional<int>(image->constBits()[0]) : std::nullopt;
}

} // namespace

// Another icon theme: the desktop entries' icons are loaded again within a
// second and the observers hear of them; each keeps its old image until then.
// A bundle's icon, which no theme draws, is not loaded again; a load under
// way for the old theme is dropped.
TEST(ApplicationIconCache, AnotherIconThemeReloadsTheEntriesIcons)
{
    const auto queue = std::make_shared<ManualMainQueue>();
    const auto loader = std::make_shared<ThemedIconLoader>();
    // The task scheduler posts each completion to the manual queue, so runUntilIdle finishes both
    // loads and notifies twice.
    const auto cache = ApplicationIconCache::create(loader, std::make_shared<TaskApplicationIconWorkScheduler>(queue));
    AppMapping entry = letterMapping(QLatin1Char('E'), std::nullopt);
    entry.lastKnownURL = FileUrl::fromPath(QStringLiteral("/usr/share/applications/e.desktop"), false);
    entry.resolution = ApplicationResolution::resolved(entry.lastKnownURL);
    const AppMapping bundle = letterMapping(QLatin1Char('B'), QStringLiteral("/Applications/b.app"));
    int heard = 0;
    const auto token = cache->observeIcons([&] { ++heard; });
    cache->preloadIcons(snapshotOf(1, 1, {entry, bundle}));
    queue->runUntilIdle();
    EXPECT_EQ(shadeOf(cache->icon(entry)), 0x10);
    EXPECT_EQ(shadeOf(cache->icon(bundle)), 0x10);
    EXPECT_EQ(heard, 2);

    loader->changeTheme(0x20);
    EXPECT_EQ(shadeOf(cache->icon(entry)), 0x10) << "the old icon stands meanwhile";
    queue->advance(std::chrono::seconds(1));
    EXPECT_EQ(shadeOf(cache->icon(entry)), 0x20);
    EXPECT_EQ(shadeOf(cache->icon(bundle)), 0x10);
    EXPECT_EQ(heard, 3);
    // The preload requested b.app and e.desktop, and the theme change added one more e.desktop
    // request. heard went from 2 to 3 for the new entry icon.
    EXPECT_EQ(loader->requested,
        (std::vector<QString>{QStringLiteral("/Applications/b.app"),
            QStringLiteral("/usr/share/applications/e.desktop"), QStringLiteral("/usr/share/applications/e.desktop")}));

    // A theme changed while the entry's icon loads.
    const auto held = std::make_shared<HeldWorkScheduler>();
    const auto slow = ApplicationIconCache::create(loader, held);
    slow->preloadIcons(snapshotOf(1, 1, {entry}));
    ASSERT_EQ(held->held.size(), 1u);
    // The held load was drawn in the previous theme before this change. Its result is dropped, and
    // one fresh load is held in its place and drawn in the new shade.
    loader->changeTheme(0x30);
    held->completeNext();
    EXPECT_EQ(slow->icon(entry), std::nullopt) << "drawn in the old theme";
    ASSERT_EQ(held->held.size(), 1u);
    held->completeNext();
    EXPECT_EQ(shadeOf(slow->icon(entry)), 0x30);
}

TEST(TaskApplicationIconWorkScheduler, CompletesOnTheMainQueueOnce)
{
    auto queue = std::make_shared<ManualMainQueue>();
    TaskApplicationIconWorkScheduler scheduler(queue);
    PreparedApplicationIconHandler resume;
    std::vector<std::optional<PreparedApplicationIcon>> completions;
    // The operation only keeps the handler, so the test decides when, and from which thread, the
    // result arrives.
    scheduler.schedule([&](PreparedApplicationIconHandler handler) { resume = std::move(handler); },
        [&](std::optional<PreparedApplicationIcon> result) { completions.push_back(std::move(result)); });
    ASSERT_TRUE(resume);

    // The result arrives from another thread; nothing runs until the main queue does.
    std::thread worker([&] {
        // The handler is called twice from the worker, but exactly one completion runs later,
        // holding the first result.
        resume(solidIcon());
        resume(std::nullopt);
    });
    worker.join();
    EXPECT_TRUE(completions.empty());
    queue->runUntilIdle();
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions.front(), solidIcon());
}

namespace {

// A main queue that the loader's thread may post to; the test runs what
// arrives on its own thread.
class CrossThreadMainQueue final : public MainQueue {
public:
    DelayedWorkHandle post(std::function<void()> work) override
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
        arrived_.notify_all();
        return std::make_shared<DelayedWork>();
    }
    // Any delay is ignored: delayed work is posted at once.
    DelayedWorkHandle postAfter(Milliseconds, std::function<void()> work) override { return post(std::move(work)); }
    Milliseconds now() const override { return Milliseconds(0); }

    // Waits for the next posted work and runs it here.
    void runNext()
    {
        std::function<void()> next;
        {
            std::unique_lock lock(mutex_);
            // Waiting on the condition variable releases the lock and blocks the test thread until
            // the loader's thread posts.
            arrived_.wait(lock, [&] { return !work_.empty(); });
            next = std::move(work_.front());
            work_.pop_front();
        }
        // Runs outside the lock, so the work may post again without deadlocking.
        next();
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> work_;
};

} // namespace

TEST(ApplicationIconCache, PreparesRealIconsOffTheMainThread)
{
    TemporaryDirectory folder;
    // Writes a bundle whose icns file comes from iconArtwork, drawn at 512 by 512 with the
    // rectangle 128,128,256,256.
    const FileUrl bundle
        = writeBundleWithIcon(folder.path(), QStringLiteral("App.app"), QStringLiteral("com.example.app"),
            {.fileName = QStringLiteral("AppIcon.icns"),
                .bytes = icnsBytesFromWriter(iconArtwork(QSize(512, 512), QRect(128, 128, 256, 256))),
                .entry = QStringLiteral("AppIcon")});

    auto queue = std::make_shared<CrossThreadMainQueue>();
    auto cache = ApplicationIconCache::create(
        std::make_shared<WorkspaceApplicationIconLoader>(std::make_shared<platform::PosixFileSystem>()),
        std::make_shared<TaskApplicationIconWorkScheduler>(queue));
    int notifications = 0;
    const auto token = cache->observeIcons([&] { ++notifications; });
    const AppMapping mapping = letterMapping(QLatin1Char('A'), bundle.path());
    cache->preloadIcons(snapshotOf(1, 1, {mapping}));

    // The loader prepares the icon off this thread and posts the completion here; running that one
    // task stores the icon and notifies once. The stored image is 216 by 216, its centre carries
    // the artwork's colour and the point (20,20) is fully transparent.
    queue->runNext();
    EXPECT_EQ(notifications, 1);
    const auto image = cache->icon(mapping);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(216, 216));
    EXPECT_EQ(image->pixelColor(108, 108), QColor(200, 40, 40));
    EXPECT_EQ(image->pixelColor(20, 20).alpha(), 0);
}
