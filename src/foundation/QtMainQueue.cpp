#include "foundation/QtMainQueue.h"

#include "foundation/EventLoopBoundary.h"
#include "foundation/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>

namespace vexlin {

namespace {

// How late a job may run, as a part of its delay.
constexpr int64_t kSlackDivisor = 20;

} // namespace

void DelayedWorkTimetable::add(int64_t now, Milliseconds delay, DelayedWorkHandle handle, std::function<void()> work)
{
    const int64_t nanoseconds = static_cast<int64_t>(std::max<int64_t>(delay.count(), 0)) * 1'000'000;
    const int64_t due = now + nanoseconds;
    jobs_.emplace(
        std::make_pair(due, sequence_++), Job{due + nanoseconds / kSlackDivisor, std::move(handle), std::move(work)});
}

void DelayedWorkTimetable::dropCancelledHead()
{
    while (!jobs_.empty() && jobs_.begin()->second.handle && jobs_.begin()->second.handle->isCancelled()) {
        jobs_.erase(jobs_.begin());
    }
}

std::optional<std::function<void()>> DelayedWorkTimetable::takeDue(int64_t now)
{
    dropCancelledHead();
    if (jobs_.empty() || jobs_.begin()->first.first > now) {
        return std::nullopt;
    }
    std::function<void()> work = std::move(jobs_.begin()->second.work);
    jobs_.erase(jobs_.begin());
    return work;
}

bool DelayedWorkTimetable::isDue(int64_t now)
{
    dropCancelledHead();
    return !jobs_.empty() && jobs_.begin()->first.first <= now;
}

std::optional<int64_t> DelayedWorkTimetable::nextWakeUp(int64_t now)
{
    dropCancelledHead();
    if (jobs_.empty()) {
        return std::nullopt;
    }
    if (jobs_.begin()->first.first <= now) {
        return now;
    }
    // The latest moment that is late for none of the jobs it takes: each job
    // due by then is taken, and the wake-up may come no later than the
    // earliest of their latest times.
    int64_t wakeUp = jobs_.begin()->first.first;
    int64_t latest = jobs_.begin()->second.latest;
    for (const auto& [key, job] : jobs_) {
        if (key.first > latest) {
            break;
        }
        if (job.handle && job.handle->isCancelled()) {
            continue;
        }
        wakeUp = key.first;
        latest = std::min(latest, job.latest);
    }
    return wakeUp;
}

QtMainQueue::QtMainQueue()
{
    timer_ = new QTimer(&context_);
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, &context_, [this] { runDueWork(); });
    if (QCoreApplication::instance() != nullptr) {
        context_.moveToThread(QCoreApplication::instance()->thread());
    }
    clock_.start();
}

QtMainQueue::~QtMainQueue() = default;

DelayedWorkHandle QtMainQueue::post(std::function<void()> work)
{
    auto handle = std::make_shared<DelayedWork>();
    QMetaObject::invokeMethod(
        &context_,
        [handle, work = std::move(work)] {
            if (!handle->isCancelled()) {
                runAtEventLoopBoundary("posted work", work);
            }
        },
        Qt::QueuedConnection);
    return handle;
}

DelayedWorkHandle QtMainQueue::postAfter(Milliseconds delay, std::function<void()> work)
{
    if (delay.count() <= 0) {
        return post(std::move(work));
    }
    auto handle = std::make_shared<DelayedWork>();
    VEXLIN_ASSERT_MAIN_THREAD();
    delayed_.add(clock_.nsecsElapsed(), delay, handle, std::move(work));
    arm();
    return handle;
}

void QtMainQueue::runDueWork()
{
    // Every job due at this wake-up runs in this one dispatch, in due order
    // (as timers due together fire in one pass of the event loop): a second
    // pass would cost each wake-up another poll of every descriptor. Work
    // posted by these jobs, or falling due meanwhile, comes after them.
    const int64_t now = clock_.nsecsElapsed();
    while (std::optional<std::function<void()>> due = delayed_.takeDue(now)) {
        // While a job runs, the timer stands for the jobs still due, so that
        // one which spins an event loop of its own holds none of them up.
        if (delayed_.isDue(now)) {
            arm();
        }
        runAtEventLoopBoundary("delayed work", *due);
    }
    arm();
}

void QtMainQueue::arm()
{
    const int64_t now = clock_.nsecsElapsed();
    const std::optional<int64_t> wakeUp = delayed_.nextWakeUp(now);
    if (!wakeUp) {
        timer_->stop();
        return;
    }
    if (timer_->isActive() && armedFor_ == *wakeUp) {
        return;
    }
    armedFor_ = *wakeUp;
    // Whole milliseconds, rounded up: a timer that fires a moment early
    // finds nothing due and is armed again.
    const int64_t remaining = std::max<int64_t>(*wakeUp - now, 0);
    timer_->start(static_cast<int>((remaining + 999'999) / 1'000'000));
}

Milliseconds QtMainQueue::now() const
{
    return Milliseconds(clock_.elapsed());
}

std::shared_ptr<QtMainQueue> QtMainQueue::shared()
{
    static const std::shared_ptr<QtMainQueue> queue = std::make_shared<QtMainQueue>();
    return queue;
}

} // namespace vexlin
