#include "hud/HUDOutsideClickMonitor.h"

#include "foundation/MainThread.h"
#include "ui/GlobalScreenCoordinates.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>

namespace vexlin {

namespace {

std::optional<HUDMouseButton> mouseDownButton(int type)
{
    switch (type) {
    case HUDMouseEvent::leftMouseDown:
        return HUDMouseButton::left;
    case HUDMouseEvent::rightMouseDown:
        return HUDMouseButton::right;
    case HUDMouseEvent::otherMouseDown:
        return HUDMouseButton::other;
    default:
        return std::nullopt;
    }
}

bool inMask(uint64_t mask, int type)
{
    return type >= 0 && type < 64 && (mask & (uint64_t(1) << type)) != 0;
}

// Sees the mouse-downs of every window of this application before they are
// delivered, and lets them through unless the handler swallows them.
class LocalMouseDownFilter final : public QObject {
public:
    LocalMouseDownFilter(uint64_t mask, HUDOutsideClickMonitorDependencies::LocalHandler handler)
        : mask_(mask)
        , handler_(std::make_shared<HUDOutsideClickMonitorDependencies::LocalHandler>(std::move(handler)))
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
        const int type = mouse->button() == Qt::LeftButton ? HUDMouseEvent::leftMouseDown
            : mouse->button() == Qt::RightButton           ? HUDMouseEvent::rightMouseDown
                                                           : HUDMouseEvent::otherMouseDown;
        if (!inMask(mask_, type)) {
            return false;
        }
        // The handler may stop the monitor, which ends this filter's life
        // after the event: keep the handler alive for the call.
        const auto handler = handler_;
        return !(*handler)(HUDMouseEvent{type, mouse->globalPosition()}).has_value();
    }

private:
    uint64_t mask_;
    std::shared_ptr<HUDOutsideClickMonitorDependencies::LocalHandler> handler_;
};

int globalEventType(platform::GlobalMouseButton button)
{
    switch (button) {
    case platform::GlobalMouseButton::left:
        return HUDMouseEvent::leftMouseDown;
    case platform::GlobalMouseButton::right:
        return HUDMouseEvent::rightMouseDown;
    case platform::GlobalMouseButton::other:
        break;
    }
    return HUDMouseEvent::otherMouseDown;
}

} // namespace

HUDOutsideClickMonitorDependencies HUDOutsideClickMonitorDependencies::live(
    std::shared_ptr<platform::GlobalMouseDownEvents> globalEvents)
{
    HUDOutsideClickMonitorDependencies dependencies;
    dependencies.addLocalMonitor = [](uint64_t mask, LocalHandler handler) -> ObservationTokenPtr {
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr) {
            return nullptr;
        }
        QPointer<QObject> filter = new LocalMouseDownFilter(mask, std::move(handler));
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
    };
    dependencies.addGlobalMonitor = [globalEvents](uint64_t mask, GlobalHandler handler) -> ObservationTokenPtr {
        auto shared = std::make_shared<GlobalHandler>(std::move(handler));
        return globalEvents->observe([mask, shared](const platform::GlobalMouseDown& down) {
            const int type = globalEventType(down.button);
            if (inMask(mask, type)) {
                const auto keep = shared;
                (*keep)(HUDMouseEvent{type, down.position});
            }
        });
    };
    dependencies.removeMonitor = [](const ObservationTokenPtr& monitor) {
        if (monitor) {
            monitor->cancel();
        }
    };
    dependencies.screenPoint
        = [](const HUDMouseEvent& event) { return GlobalScreenCoordinates::current().fromQtPixel(event.location); };
    return dependencies;
}

HUDOutsideClickMonitor::HUDOutsideClickMonitor(HUDOutsideClickMonitorDependencies dependencies)
    : dependencies_(std::move(dependencies))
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
    const auto screenPoint = dependencies_.screenPoint;
    const auto report = [shared, screenPoint](const HUDMouseEvent& event) {
        if (const auto button = mouseDownButton(event.type)) {
            // The handler may stop the monitor, which releases this copy.
            const auto keep = shared;
            (*keep)(screenPoint(event), *button);
        }
    };
    localMonitor_ = dependencies_.addLocalMonitor(kHUDMouseDownMask, [report](const HUDMouseEvent& event) {
        report(event);
        return std::optional<HUDMouseEvent>(event);
    });
    globalMonitor_ = dependencies_.addGlobalMonitor(kHUDMouseDownMask, report);
}

void HUDOutsideClickMonitor::stop()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (localMonitor_) {
        dependencies_.removeMonitor(localMonitor_);
    }
    if (globalMonitor_) {
        dependencies_.removeMonitor(globalMonitor_);
    }
    localMonitor_.reset();
    globalMonitor_.reset();
}

} // namespace vexlin
