#pragma once

#include <QCoreApplication>
#include <QThread>

namespace vexlin {

// True on the thread that runs the application's event loop, and whenever no
// application object exists (plain logic tests run without one).
inline bool isMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

} // namespace vexlin

#define VEXLIN_ASSERT_MAIN_THREAD() Q_ASSERT_X(::vexlin::isMainThread(), Q_FUNC_INFO, "main thread only")
