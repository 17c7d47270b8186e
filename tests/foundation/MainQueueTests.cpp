#include "foundation/ManualMainQueue.h"
#include "foundation/QtMainQueue.h"
#include "support/EventLoopWaiter.h"
#include "support/LogCapture.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using vexlin::ManualMainQueue;

TEST(ManualMainQueue, RunsWorkInDueOrderOnTheVirtualClock)
{
    ManualMainQueue queue;
    std::vector<int> order;
    queue.postAfter(300ms, [&] { order.push_back(3); });
    queue.postAfter(100ms, [&] { order.push_back(1); });
    queue.post([&] { order.push_back(0); });
    queue.postAfter(100ms, [&] { order.push_back(2); });

    EXPECT_EQ(queue.runUntilIdle(), 1);
    EXPECT_EQ(order, (std::vector<int>{0}));

    queue.advance(99ms);
    EXPECT_EQ(order.size(), 1u);
    queue.advance(1ms);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(queue.now(), 100ms);
    queue.advance(1s);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(queue.now(), 1100ms);
}

TEST(ManualMainQueue, WorkPostedWhileAdvancingRunsAtItsOwnTime)
{
    ManualMainQueue queue;
    std::vector<std::chrono::milliseconds> ranAt;
    std::function<void()> tick = [&] {
        ranAt.push_back(queue.now());
        if (ranAt.size() < 3) {
            queue.postAfter(500ms, tick);
        }
    };
    queue.postAfter(500ms, tick);
    queue.advance(2s);
    EXPECT_EQ(ranAt, (std::vector<std::chrono::milliseconds>{500ms, 1000ms, 1500ms}));
}

TEST(ManualMainQueue, CancelledWorkNeverRunsAndReleasingDoesNotCancel)
{
    ManualMainQueue queue;
    int cancelledRuns = 0;
    int releasedRuns = 0;
    auto handle = queue.postAfter(10ms, [&] { ++cancelledRuns; });
    handle->cancel();
    queue.postAfter(10ms, [&] { ++releasedRuns; }); // handle dropped at once
    EXPECT_EQ(queue.livePendingCount(), 1u);
    queue.advance(20ms);
    EXPECT_EQ(cancelledRuns, 0);
    EXPECT_EQ(releasedRuns, 1);
}

TEST(QtMainQueue, RunsPostedWorkOnTheEventLoopAndSkipsCancelledWork)
{
    vexlin::QtMainQueue queue;
    std::vector<int> order;
    QEventLoop loop;
    queue.post([&] { order.push_back(1); });
    auto cancelled = queue.postAfter(1ms, [&] { order.push_back(99); });
    cancelled->cancel();
    queue.postAfter(2ms, [&] {
        order.push_back(2);
        loop.quit();
    });
    EXPECT_TRUE(order.empty()) << "nothing runs inside post()";
    loop.exec();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// The real clock runs on however busy the machine is, so the test checks
// what holds at any speed: work runs in the order it falls due (posts
// falling due together in the order posted), none before it is due, and
// cancelled work never.
TEST(QtMainQueue, RunsDelayedWorkInTheOrderItIsDueWhateverTheOrderItWasPosted)
{
    using Clock = std::chrono::steady_clock;
    vexlin::QtMainQueue queue;
    struct Run {
        int id;
        Clock::time_point due;
        Clock::time_point ran;
    };
    std::vector<Run> runs;
    QEventLoop loop;
    const auto post = [&](int id, std::chrono::milliseconds delay, std::function<void()> more = {}) {
        const Clock::time_point due = Clock::now() + delay;
        return queue.postAfter(delay, [&runs, id, due, more = std::move(more)] {
            runs.push_back({id, due, Clock::now()});
            if (more) {
                more();
            }
        });
    };
    const auto last = [&] {
        if (runs.size() == 5) {
            loop.quit();
        }
    };
    post(30, 30ms, last);
    // Due before work that waits already, unless the machine is too busy
    // to run the first in time.
    post(10, 10ms, [&] { post(15, 5ms, last); });
    post(99, 5ms)->cancel();
    post(20, 20ms, last);
    post(21, 20ms, last);
    QTimer::singleShot(10s, &loop, &QEventLoop::quit);
    loop.exec();

    std::vector<int> ids;
    for (const Run& run : runs) {
        ids.push_back(run.id);
        EXPECT_GE(run.ran, run.due) << run.id << " ran early";
    }
    ASSERT_EQ(ids.size(), 5U) << "cancelled work never runs, the rest does";
    // The queue reads the clock a moment after the test does.
    for (size_t index = 1; index < runs.size(); ++index) {
        EXPECT_LE(runs[index - 1].due, runs[index].due + 2ms) << ids[index - 1] << " before " << ids[index];
    }
    // Posted together, due together: in the order posted.
    EXPECT_LT(std::find(ids.begin(), ids.end(), 20), std::find(ids.begin(), ids.end(), 21));
}

// Work due together runs in one pass of the event loop, as the Dock's and
// the catalog's ticks do: what the first job posts comes after the second.
TEST(QtMainQueue, WorkDueTogetherRunsInOnePassBeforeWhatItPosts)
{
    vexlin::QtMainQueue queue;
    std::vector<std::string> order;
    QEventLoop loop;
    QTimer::singleShot(10s, &loop, &QEventLoop::quit);
    queue.postAfter(5ms, [&] {
        order.push_back("first tick");
        queue.post([&] {
            order.push_back("posted by the first");
            loop.quit();
        });
    });
    queue.postAfter(5ms, [&] { order.push_back("second tick"); });
    loop.exec();
    EXPECT_EQ(order, (std::vector<std::string>{"first tick", "second tick", "posted by the first"}));
}

// A job that spins an event loop of its own holds up none of the work due
// with it.
TEST(QtMainQueue, AJobInANestedEventLoopLetsTheWorkDueWithItRun)
{
    vexlin::QtMainQueue queue;
    QEventLoop* nestedLoop = nullptr;
    bool secondRan = false;
    bool secondRanInside = false;
    QEventLoop loop;
    queue.postAfter(5ms, [&] {
        QEventLoop nested;
        nestedLoop = &nested;
        QTimer::singleShot(5s, &nested, &QEventLoop::quit);
        nested.exec();
        nestedLoop = nullptr;
        secondRanInside = secondRan;
        loop.quit();
    });
    queue.postAfter(5ms, [&] {
        secondRan = true;
        if (nestedLoop != nullptr) {
            nestedLoop->quit();
        }
    });
    loop.exec();
    EXPECT_TRUE(secondRanInside);
}

namespace {

constexpr int64_t kMillisecond = 1'000'000;

// Wakes the timetable up when it asks, on a virtual clock, and runs every job
// due; counts the wake-ups and checks each job's time.
struct TimetableRun {
    vexlin::DelayedWorkTimetable timetable;
    int64_t now = 0;
    int wakeUps = 0;

    // A job that checks it runs within [due, due + delay / 20].
    void post(std::chrono::milliseconds delay, std::function<void()> work, const char* name)
    {
        const int64_t due = now + delay.count() * kMillisecond;
        timetable.add(now, delay, std::make_shared<vexlin::DelayedWork>(), [this, due, delay, work, name] {
            EXPECT_GE(now, due) << name << " ran early";
            EXPECT_LE(now, due + delay.count() * kMillisecond / 20) << name << " ran late";
            work();
        });
    }

    void runUntil(int64_t end)
    {
        for (;;) {
            const std::optional<int64_t> wakeUp = timetable.nextWakeUp(now);
            if (!wakeUp || *wakeUp > end) {
                return;
            }
            ASSERT_GE(*wakeUp, now);
            if (*wakeUp > now) {
                ++wakeUps;
                now = *wakeUp;
            }
            while (const std::optional<std::function<void()>> due = timetable.takeDue(now)) {
                (*due)();
            }
        }
    }
};

} // namespace

TEST(DelayedWorkTimetable, WorkDueAtAboutTheSameTimeSharesAWakeUpAndNoneRunsEarlyOrLate)
{
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> startsAndDelays; // milliseconds
        int wakeUps;
    } cases[] = {
        {"one job, on time", {{0, 500}}, 1},
        {"two ticks a moment apart", {{0, 500}, {3, 500}}, 1},
        {"two ticks further apart than a tick may wait", {{0, 500}, {40, 500}}, 2},
        {"a short delay is not held up by a long one", {{0, 10}, {0, 500}}, 2},
        {"a slow poll rides on a tick due before it has to run", {{0, 10'000}, {9'700, 500}}, 1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TimetableRun run;
        int ran = 0;
        for (const auto& [start, delay] : row.startsAndDelays) {
            run.runUntil(start * kMillisecond);
            run.now = start * kMillisecond;
            run.post(
                std::chrono::milliseconds(delay), [&ran] { ++ran; }, row.name);
        }
        run.runUntil(20'000 * kMillisecond);
        EXPECT_EQ(ran, static_cast<int>(row.startsAndDelays.size()));
        EXPECT_EQ(run.wakeUps, row.wakeUps);
    }
}

TEST(DelayedWorkTimetable, TwoHalfSecondTicksAndATenSecondPollWakeTwiceASecond)
{
    // As the program's idle minute: the Dock's and the catalog's ticks
    // (each re-armed as it starts, its work taking a moment) and the process
    // list's slow poll, started at odd moments.
    TimetableRun run;
    std::map<std::string, int> runs;
    std::function<void(std::string, std::chrono::milliseconds)> repeat
        = [&](std::string name, std::chrono::milliseconds interval) {
              run.post(
                  interval,
                  [&, name, interval] {
                      repeat(name, interval);
                      ++runs[name];
                      run.now += kMillisecond / 5;
                  },
                  "a repeating job");
          };
    repeat("dock", 500ms);
    run.now += 2 * kMillisecond;
    repeat("catalog", 500ms);
    run.runUntil(1'234 * kMillisecond);
    run.now = std::max(run.now, 1'234 * kMillisecond);
    repeat("processes", 10s);

    runs.clear();
    run.wakeUps = 0;
    run.runUntil(run.now + 60'000 * kMillisecond);

    EXPECT_GE(runs["dock"], 119);
    EXPECT_EQ(runs["catalog"], runs["dock"]);
    EXPECT_GE(runs["processes"], 5);
    EXPECT_LE(run.wakeUps, runs["dock"] + 1) << "the ticks and the poll share wake-ups";
}

TEST(DelayedWorkTimetable, CancelledWorkHoldsNoWakeUp)
{
    TimetableRun run;
    const auto cancelled = std::make_shared<vexlin::DelayedWork>();
    run.timetable.add(0, 100ms, cancelled, [] { ADD_FAILURE() << "cancelled work ran"; });
    int ran = 0;
    run.post(
        500ms, [&ran] { ++ran; }, "the job after it");
    cancelled->cancel();
    EXPECT_EQ(run.timetable.nextWakeUp(0), 500 * kMillisecond);
    run.runUntil(1'000 * kMillisecond);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(run.wakeUps, 1);
    EXPECT_TRUE(run.timetable.empty());
}

TEST(ManualMainQueue, AcceptsWorkPostedFromAnotherThread)
{
    ManualMainQueue queue;
    int runs = 0;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            queue.post([&] { ++runs; });
        }
    });
    worker.join();
    EXPECT_EQ(queue.runUntilIdle(), 100);
    EXPECT_EQ(runs, 100);
}

namespace {

// Posts work that throws a standard error, work that throws something else
// and work that throws after a delay, each followed by work that must still
// run; the caller drives its queue until `finished` runs.
void postThrowingWork(vexlin::MainQueue& queue, std::vector<int>& ran, const std::function<void()>& finished)
{
    queue.post([] { throw std::runtime_error("the disk went away"); });
    queue.post([&ran] { ran.push_back(1); });
    queue.post([] { throw 42; });
    queue.post([&ran] { ran.push_back(2); });
    queue.postAfter(5ms, [] { throw std::logic_error("a late failure"); });
    queue.postAfter(10ms, [&ran, finished] {
        ran.push_back(3);
        finished();
    });
}

void expectLoggedAndContained(const vexlin::testing::LogCapture& log, const std::vector<int>& ran)
{
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3})) << "the queue went on after each failure";
    const auto errors = log.errors();
    ASSERT_EQ(errors.size(), 3u);
    for (const auto& error : errors) {
        EXPECT_EQ(error.category, "com.plumfern.Vexlin.EventLoop");
    }
    EXPECT_TRUE(errors[0].text.contains("posted work")) << errors[0].text.toStdString();
    EXPECT_TRUE(errors[0].text.contains("the disk went away")) << errors[0].text.toStdString();
    EXPECT_TRUE(errors[1].text.contains("unknown type")) << errors[1].text.toStdString();
    EXPECT_TRUE(errors[2].text.contains("delayed work")) << errors[2].text.toStdString();
    EXPECT_TRUE(errors[2].text.contains("a late failure")) << errors[2].text.toStdString();
}

} // namespace

TEST(ManualMainQueue, ExceptionsFromWorkAreLoggedAndTheQueueGoesOn)
{
    vexlin::testing::LogCapture log;
    ManualMainQueue queue;
    std::vector<int> ran;
    postThrowingWork(queue, ran, [] {});
    EXPECT_EQ(queue.runUntilIdle(), 4);
    queue.advance(10ms);
    expectLoggedAndContained(log, ran);
}

TEST(QtMainQueue, ExceptionsFromWorkAreLoggedAndTheEventLoopGoesOn)
{
    vexlin::testing::LogCapture log;
    vexlin::QtMainQueue queue;
    std::vector<int> ran;
    vexlin::testing::EventLoopWaiter waiter;
    postThrowingWork(queue, ran, [&waiter] { waiter.done(); });
    ASSERT_TRUE(waiter.wait());
    expectLoggedAndContained(log, ran);
}
