#include "foundation/QtMainQueue.h"

#include "foundation/EventLoopBoundary.h"
#include "foundation/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

namespace vexlin {

QtMainQueue::QtMainQueue()
{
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
    auto* timer = new QTimer(&context_);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, handle, work = std::move(work)] {
        timer->deleteLater();
        if (!handle->isCancelled()) {
            runAtEventLoopBoundary("delayed work", work);
        }
    });
    timer->start(static_cast<int>(delay.count()));
    return handle;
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
