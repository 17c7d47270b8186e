#pragma once

#include "foundation/ManualMainQueue.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>

namespace vexlin::testing {

// Runs the event loop until something calls done(). The bound only ends a
// failing test; a passing one returns as soon as the event arrives.
class EventLoopWaiter {
public:
    void done()
    {
        finished_ = true;
        loop_.quit();
    }

    // True when done() was called, before or during the wait.
    bool wait(std::chrono::milliseconds bound = std::chrono::seconds(10))
    {
        if (finished_) {
            return true;
        }
        QTimer::singleShot(bound, &loop_, &QEventLoop::quit);
        loop_.exec();
        return finished_;
    }

private:
    QEventLoop loop_;
    bool finished_ = false;
};

// Runs the event loop until the manual queue has work waiting, as a watcher
// queues what a change it heard of makes it do (an index its rescan). False
// when none came within the bound, which only ends a failing test.
inline bool waitForQueuedWork(ManualMainQueue& queue, std::chrono::milliseconds bound = std::chrono::seconds(10))
{
    QTimer guard;
    guard.setSingleShot(true);
    guard.start(bound);
    while (queue.livePendingCount() == 0 && guard.isActive()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return queue.livePendingCount() > 0;
}

} // namespace vexlin::testing
