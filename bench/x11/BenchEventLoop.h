#pragma once

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <stdexcept>
#include <string>

namespace vexlin::bench {

// Runs the event loop as the program does (a real loop, so that objects
// deleted later are deleted), until the condition holds when the loop is
// about to wait; throws, naming what was awaited, after five seconds.
inline void runEventLoopUntil(const std::function<bool()>& condition, const std::string& awaited)
{
    if (condition()) {
        return;
    }
    QEventLoop loop;
    bool expired = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        expired = true;
        loop.quit();
    });
    deadline.start(5000);
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
        if (condition()) {
            loop.quit();
        }
    });
    loop.exec();
    if (expired) {
        throw std::runtime_error(awaited + " did not come in time");
    }
}

} // namespace vexlin::bench
