#include "foundation/QtMainQueue.h"

#include "foundation/EventLoopBoundary.h"
#include "foundation/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>

namespace vexlin {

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
    // In nanoseconds: never sooner than the delay after this moment.
    delayed_.emplace(
        std::make_pair(clock_.nsecsElapsed() + static_cast<int64_t>(delay.count()) * 1'000'000, sequence_++),
        Delayed{handle, std::move(work)});
    arm();
    return handle;
}

void QtMainQueue::runDueWork()
{
    // One job per turn of the event loop, as when each had its own timer:
    // work posted meanwhile runs between two of them.
    if (!delayed_.empty() && delayed_.begin()->first.first <= clock_.nsecsElapsed()) {
        Delayed due = std::move(delayed_.begin()->second);
        delayed_.erase(delayed_.begin());
        arm();
        if (!due.handle->isCancelled()) {
            runAtEventLoopBoundary("delayed work", due.work);
        }
        return;
    }
    arm();
}

void QtMainQueue::arm()
{
    while (!delayed_.empty() && delayed_.begin()->second.handle->isCancelled()) {
        delayed_.erase(delayed_.begin());
    }
    if (delayed_.empty()) {
        timer_->stop();
        return;
    }
    const int64_t due = delayed_.begin()->first.first;
    if (timer_->isActive() && armedFor_ == due) {
        return;
    }
    armedFor_ = due;
    // Whole milliseconds, rounded up: a timer that fires a moment early
    // finds nothing due and is armed again.
    const int64_t remaining = std::max<int64_t>(due - clock_.nsecsElapsed(), 0);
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
