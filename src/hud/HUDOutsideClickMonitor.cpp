#include "hud/HUDOutsideClickMonitor.h"

#include "foundation/MainThread.h"
#include "ui/GlobalScreenCoordinates.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>

namespace vexlin {

namespace {

using Report = std::function<void(QPointF qtPoint, HUDMouseButton button)>;

HUDMouseButton hudButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return HUDMouseButton::left;
    case Qt::RightButton:
        return HUDMouseButton::right;
    default:
        return HUDMouseButton::other;
    }
}

HUDMouseButton hudButton(platform::GlobalMouseButton button)
{
    switch (button) {
    case platform::GlobalMouseButton::left:
        return HUDMouseButton::left;
    case platform::GlobalMouseButton::right:
        return HUDMouseButton::right;
    case platform::GlobalMouseButton::other:
        break;
    }
    return HUDMouseButton::other;
}

// Sees the mouse-downs of every window of this application before they are
// delivered, and always lets them through.
class LocalMouseDownFilter final : public QObject {
public:
    explicit LocalMouseDownFilter(std::shared_ptr<Report> report)
        : report_(std::move(report))
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick) {
            return false;
        }
        // A press reaches the window and then each widget under it; the
        // window's copy is the one that counts.
        if (!watched->isWindowType()) {
            return false;
        }
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The handler may stop the monitor, which ends this filter's life
        // after the event: keep the report alive for the call.
        const auto report = report_;
        (*report)(mouse->globalPosition(), hudButton(mouse->button()));
        return false;
    }

private:
    std::shared_ptr<Report> report_;
};

ObservationTokenPtr installLocalFilter(std::shared_ptr<Report> report)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        return nullptr;
    }
    QPointer<QObject> filter = new LocalMouseDownFilter(std::move(report));
    application->installEventFilter(filter);
    return ObservationToken::make([filter] {
        if (filter) {
            if (QCoreApplication* app = QCoreApplication::instance()) {
                app->removeEventFilter(filter);
            }
            // Possibly called from inside the filter: delete it later.
            filter->deleteLater();
        }
    });
}

} // namespace

HUDOutsideClickMonitor::HUDOutsideClickMonitor(std::shared_ptr<platform::GlobalMouseDownEvents> globalEvents)
    : globalEvents_(std::move(globalEvents))
{
}

HUDOutsideClickMonitor::~HUDOutsideClickMonitor()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    stop();
}

void HUDOutsideClickMonitor::start(Handler handler)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    stop();
    auto shared = std::make_shared<Handler>(std::move(handler));
    const auto report = std::make_shared<Report>([shared](QPointF qtPoint, HUDMouseButton button) {
        // The handler may stop the monitor, which releases this copy.
        const auto keep = shared;
        (*keep)(GlobalScreenCoordinates::current().fromQtPixel(qtPoint), button);
    });
    localMonitor_ = installLocalFilter(report);
    globalMonitor_ = globalEvents_->observe(
        [report](const platform::GlobalMouseDown& down) { (*report)(down.position, hudButton(down.button)); });
}

void HUDOutsideClickMonitor::stop()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    endObservation(localMonitor_);
    endObservation(globalMonitor_);
    localMonitor_.reset();
    globalMonitor_.reset();
}

} // namespace vexlin
