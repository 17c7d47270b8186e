/*
 * Tests for the base folder index's timing rules, run on a hand-driven main queue. RecordingQuery
 * overrides each hook with a value the test sets and logs every hook call and observer event in
 * order. The tests check that gathering only runs after start() returns, and that only the current
 * start is told its end. They check that change notices are batched into one rescan per interval,
 * held while updates are disabled, and dropped while a scan is under way. They also check that
 * queued work stops running once the query is destroyed.
 */
#include "foundation/ManualMainQueue.h"
#include "platform/linux/applications/FolderCatalogQuery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vexlin;
using namespace vexlin::platform;
using std::chrono::milliseconds;

namespace {

// A kind of index whose gatherings and rescans come out as the test says,
// writing down what it does and what its observers are told, in order.
class RecordingQuery final : public FolderCatalogQuery, public std::enable_shared_from_this<RecordingQuery> {
public:
    explicit RecordingQuery(std::shared_ptr<MainQueue> queue)
        : FolderCatalogQuery(std::move(queue))
    {
        // The token is kept in a member for the query's life. onEvent runs after the log entry, so
        // a test hook that stops or restarts the query comes after "told …" in the log.
        token_ = observe([this](ApplicationCatalogQueryEvent event) {
            switch (event) {
            case ApplicationCatalogQueryEvent::didStartGathering:
                log.push_back("told started");
                break;
            case ApplicationCatalogQueryEvent::didFinishGathering:
                log.push_back("told finished");
                break;
            case ApplicationCatalogQueryEvent::didUpdate:
                log.push_back("told updated");
                break;
            }
            if (onEvent) {
                onEvent(event);
            }
        });
    }

    // What a watch would do on seeing a change.
    void noticeChange() { scheduleRescan(); }

    size_t resultCount() const override { return 0; }
    ApplicationCatalogQueryResult result(size_t) const override { return {}; }

    // true logs "results changed" after the finish, false logs no change, and nullopt means no
    // finish is told here.
    std::optional<bool> gathering = true;
    // When false, a rescan logs only "rescanned", with no "told updated" or "results changed".
    bool rescanChanges = true;
    // While true, a due rescan is dropped and is not run later.
    bool scanUnderWay = false;
    std::function<void(ApplicationCatalogQueryEvent)> onEvent;
    std::vector<std::string> log;

private:
    std::optional<bool> gatherResults(uint64_t) override
    {
        // The "disabled" case shows gathering still runs while updates are disabled, and this
        // entry records that.
        log.push_back(areUpdatesDisabled() ? "gathered while disabled" : "gathered");
        return gathering;
    }
    bool rescanForUpdate() override
    {
        log.push_back("rescanned");
        return rescanChanges;
    }
    void didChangeResults() override { log.push_back("results changed"); }
    bool isScanUnderWay() const override { return scanUnderWay; }
    // weak_from_this only works when the object is owned by a shared_ptr, so every RecordingQuery
    // here is made with make_shared.
    std::weak_ptr<FolderCatalogQuery> weakQuery() override { return weak_from_this(); }

    ObservationTokenPtr token_;
};

using Log = std::vector<std::string>;

class FolderCatalogQueryTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    // Built on the fixture's queue, so advancing that queue drives this query's timers.
    std::shared_ptr<RecordingQuery> query = std::make_shared<RecordingQuery>(queue);
};

TEST_F(FolderCatalogQueryTest, GathersOnceAfterStartAndTellsOnlyTheCurrentStart)
{
    struct Case {
        const char* name;
        std::function<void(RecordingQuery&)> act;
        Log expected;
    };
    const std::vector<Case> cases = {
        {"started", [](RecordingQuery& q) { q.start(); },
            {"told started", "gathered", "told finished", "results changed"}},
        {"started twice",
            [](RecordingQuery& q) {
                q.start();
                q.start();
            },
            {"told started", "gathered", "told finished", "results changed"}},
        {"nothing changed",
            [](RecordingQuery& q) {
                q.gathering = false;
                q.start();
            },
            {"told started", "gathered", "told finished"}},
        {"stopped before gathering",
            [](RecordingQuery& q) {
                q.start();
                q.stop();
            },
            {}},
        {"restarted before gathering",
            [](RecordingQuery& q) {
                q.start();
                q.stop();
                q.start();
            },
            {"told started", "gathered", "told finished", "results changed"}},
        {"disabled",
            [](RecordingQuery& q) {
                q.disableUpdates();
                q.start();
            },
            {"told started", "gathered while disabled", "told finished", "results changed"}},
        // The kind tells the end itself, later.
        {"finishing later",
            [](RecordingQuery& q) {
                q.gathering = std::nullopt;
                q.start();
            },
            {"told started", "gathered"}},
        // The results still changed; only the stopped query's end goes untold.
        {"stopped by an observer",
            [](RecordingQuery& q) {
                // Stopping inside the start event drops "told finished", but the gathering already
                // queued still runs and logs its change.
                q.onEvent = [&q](ApplicationCatalogQueryEvent event) {
                    if (event == ApplicationCatalogQueryEvent::didStartGathering) {
                        q.stop();
                    }
                };
                q.start();
            },
            {"told started", "gathered", "results changed"}},
        // The first gathering's end is not the second start's.
        {"restarted by an observer",
            [](RecordingQuery& q) {
                // The flag keeps the second start from restarting again. The log shows the first
                // gathering's change without its end, then a full second run.
                q.onEvent = [&q, restarted = false](ApplicationCatalogQueryEvent event) mutable {
                    if (event == ApplicationCatalogQueryEvent::didStartGathering && !restarted) {
                        restarted = true;
                        q.stop();
                        q.start();
                    }
                };
                q.start();
            },
            {"told started", "gathered", "results changed", "told started", "gathered", "told finished",
                "results changed"}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case gets a fresh query so logs and hooks don't carry over, while all of them share
        // one queue.
        auto fresh = std::make_shared<RecordingQuery>(queue);
        testCase.act(*fresh);
        // Even "told started" is queued, so nothing may be logged before the queue runs.
        EXPECT_TRUE(fresh->log.empty()) << "gathering comes after start() returns";
        queue->runUntilIdle();
        EXPECT_EQ(fresh->log, testCase.expected);
    }
}

TEST_F(FolderCatalogQueryTest, BatchesRescansAndHoldsThemWhileUpdatesAreDisabled)
{
    query->start();
    queue->runUntilIdle();
    query->log.clear();

    // A burst of changes is one rescan, one interval after the first.
    query->noticeChange();
    // The first notice is at t=0 and the second at t=100. Nothing has run by t=249, and the single
    // rescan fires at t=250, one interval after the first notice.
    queue->advance(milliseconds(100));
    query->noticeChange();
    queue->advance(milliseconds(149));
    EXPECT_TRUE(query->log.empty());
    queue->advance(milliseconds(1));
    EXPECT_EQ(query->log, (Log{"rescanned", "told updated", "results changed"}));
    // No timer is left behind after the batched rescan.
    EXPECT_EQ(queue->livePendingCount(), 0u);

    // Disabled twice, a due rescan waits for the last enable and then for
    // another interval.
    query->log.clear();
    query->disableUpdates();
    query->disableUpdates();
    query->noticeChange();
    queue->advance(milliseconds(250));
    // The first enable at t=250 still leaves one disable in force, so nothing runs by t=500.
    query->enableUpdates();
    queue->advance(milliseconds(250));
    EXPECT_TRUE(query->log.empty());
    query->enableUpdates();
    query->enableUpdates(); // one too many: no harm
    // After the last enable at t=500, a full interval is counted again: nothing at t=749, and the
    // rescan at t=750.
    queue->advance(milliseconds(249));
    EXPECT_TRUE(query->log.empty());
    queue->advance(milliseconds(1));
    EXPECT_EQ(query->log, (Log{"rescanned", "told updated", "results changed"}));

    // A rescan that changed nothing tells nothing; a stopped query keeps
    // its results current without telling its observers.
    query->log.clear();
    query->rescanChanges = false;
    query->noticeChange();
    // This rescan finds no change, so only "rescanned" is logged.
    queue->advance(milliseconds(250));
    query->rescanChanges = true;
    query->stop();
    query->noticeChange();
    // The stopped query rescans and logs "results changed" but logs no "told updated".
    queue->advance(milliseconds(250));
    EXPECT_EQ(query->log, (Log{"rescanned", "rescanned", "results changed"}));

    // While a scan is under way elsewhere the rescan is dropped, not held.
    query->log.clear();
    query->scanUnderWay = true;
    query->noticeChange();
    queue->advance(milliseconds(250));
    query->scanUnderWay = false;
    // Even 1000 ms after the flag clears, no rescan comes.
    queue->advance(milliseconds(1000));
    EXPECT_TRUE(query->log.empty());

    // A negative interval is no interval.
    query->setNotificationBatchingInterval(milliseconds(-5));
    query->noticeChange();
    queue->runUntilIdle();
    EXPECT_EQ(query->log, (Log{"rescanned", "results changed"}));
}

TEST_F(FolderCatalogQueryTest, WorkPendingWhenTheIndexGoesRunsNoMore)
{
    query->start();
    query->noticeChange();
    // The two pending items are the gathering queued by start() and the rescan timer from
    // noticeChange().
    ASSERT_EQ(queue->livePendingCount(), 2u);
    query.reset();
    EXPECT_EQ(queue->livePendingCount(), 0u);
    // Advancing past the interval afterwards must not reach the destroyed query.
    queue->advance(milliseconds(1000));
}

} // namespace
