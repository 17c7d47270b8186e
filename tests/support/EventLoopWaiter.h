#pragma once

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

} // namespace vexlin::testing
