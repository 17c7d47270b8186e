#pragma once

#include "foundation/MainQueue.h"

#include <QElapsedTimer>
#include <QObject>

namespace vexlin {

// The program's main queue: Qt's event loop with precise timers.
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
    QObject context_;
    QElapsedTimer clock_;
};

} // namespace vexlin
