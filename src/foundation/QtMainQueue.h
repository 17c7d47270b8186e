#pragma once

#include "foundation/MainQueue.h"

#include <QElapsedTimer>
#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class QTimer;

namespace vexlin {

// Delayed work by due time, and when to wake up for it. Times are
// nanoseconds on one monotonic clock.
//
// A job runs no sooner than its delay and no later than a twentieth of its
// delay after that (a half-second tick may wait 25 ms, a ten-second poll half
// a second): a wake-up comes as late as that lets it, so that work due at
// about the same time shares one wake-up, and two repeating ticks of the same
// interval, once they met, keep meeting.
class DelayedWorkTimetable {
public:
    void add(int64_t now, Milliseconds delay, DelayedWorkHandle handle, std::function<void()> work);

    // The earliest job due at `now`, taken out (cancelled ones are dropped);
    // nothing when none is due.
    std::optional<std::function<void()>> takeDue(int64_t now);
    // Whether a job (not cancelled) is due at `now`.
    bool isDue(int64_t now);

    // When to wake up next: at once when work is due, else as late as every
    // job that wake-up takes allows; nothing while nothing waits.
    std::optional<int64_t> nextWakeUp(int64_t now);

    bool empty() const { return jobs_.empty(); }

private:
    struct Job {
        // The latest time the job should run.
        int64_t latest = 0;
        DelayedWorkHandle handle;
        std::function<void()> work;
    };
    void dropCancelledHead();

    // By due time, then posting order.
    std::map<std::pair<int64_t, uint64_t>, Job> jobs_;
    uint64_t sequence_ = 0;
};

// The program's main queue: Qt's event loop. The delayed work waits in one
// timetable behind one timer, armed for its next wake-up and stopped while
// nothing waits: a job costs no timer of its own, work cancelled before its
// time wakes nobody once it reaches the head, and work due at about the same
// time is done in one wake-up and one pass of the event loop.
// Needs a QCoreApplication; must be created on the main thread.
class QtMainQueue final : public MainQueue {
public:
    QtMainQueue();
    ~QtMainQueue() override;

    DelayedWorkHandle post(std::function<void()> work) override;
    DelayedWorkHandle postAfter(Milliseconds delay, std::function<void()> work) override;
    Milliseconds now() const override;

    // One shared instance for the program.
    static std::shared_ptr<QtMainQueue> shared();

private:
    void runDueWork();
    // Arms the timer for the timetable's next wake-up.
    void arm();

    QObject context_;
    QElapsedTimer clock_;
    QTimer* timer_ = nullptr;
    DelayedWorkTimetable delayed_;
    // The time the timer is armed for.
    int64_t armedFor_ = 0;
};

} // namespace vexlin
