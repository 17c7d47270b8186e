#pragma once

#include "foundation/MainQueue.h"

#include <QElapsedTimer>
#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

class QTimer;

namespace vexlin {

// The program's main queue: Qt's event loop with precise timers. The delayed
// work waits in one list behind one timer, armed for the earliest of it and
// stopped while nothing waits: a job costs no timer of its own, and work
// cancelled before its time wakes nobody once it reaches the head.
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
    struct Delayed {
        DelayedWorkHandle handle;
        std::function<void()> work;
    };

    void runDueWork();
    // Drops cancelled work at the head and arms the timer for what is next.
    void arm();

    QObject context_;
    QElapsedTimer clock_;
    QTimer* timer_ = nullptr;
    // By due time (nanoseconds on clock_), then posting order.
    std::map<std::pair<int64_t, uint64_t>, Delayed> delayed_;
    uint64_t sequence_ = 0;
    // The due time the timer is armed for.
    int64_t armedFor_ = 0;
};

} // namespace vexlin
