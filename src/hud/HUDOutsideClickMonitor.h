#pragma once

#include "foundation/ObservationToken.h"
#include "hud/HUDOutsideClickMonitoring.h"
#include "platform/GlobalMouseDownEvents.h"

#include <QPointF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vexlin {

// A mouse event as the monitors see it. Types are numbered as the event
// masks count them; the location is in Qt's global coordinates.
struct HUDMouseEvent {
    enum Type : int { leftMouseDown = 1, leftMouseUp = 2, rightMouseDown = 3, mouseMoved = 5, otherMouseDown = 25 };

    int type = leftMouseDown;
    QPointF location;
};

// Left, right and other mouse-downs: bits 1, 3 and 25.
inline constexpr uint64_t kHUDMouseDownMask = (uint64_t(1) << HUDMouseEvent::leftMouseDown)
    | (uint64_t(1) << HUDMouseEvent::rightMouseDown) | (uint64_t(1) << HUDMouseEvent::otherMouseDown);

// How the monitor reaches the desktop, so that it runs without one in tests.
struct HUDOutsideClickMonitorDependencies {
    // Events of Vexlin's own windows. The handler returns the event to let it
    // through, or nothing to swallow it. A null token: no monitor.
    using LocalHandler = std::function<std::optional<HUDMouseEvent>(const HUDMouseEvent&)>;
    std::function<ObservationTokenPtr(uint64_t mask, LocalHandler handler)> addLocalMonitor;
    // Events of every application's windows; observed only.
    using GlobalHandler = std::function<void(const HUDMouseEvent&)>;
    std::function<ObservationTokenPtr(uint64_t mask, GlobalHandler handler)> addGlobalMonitor;
    std::function<void(const ObservationTokenPtr& monitor)> removeMonitor;
    // The event's location in global screen coordinates.
    std::function<QPointF(const HUDMouseEvent&)> screenPoint;

    // Qt's application-wide event filter for Vexlin's windows, the desktop's
    // global mouse-downs, and the conversion from Qt's coordinates.
    static HUDOutsideClickMonitorDependencies live(std::shared_ptr<platform::GlobalMouseDownEvents> globalEvents);
};

// Reports every mouse-down while the HUD is shown, wherever it happens.
// Main thread only.
class HUDOutsideClickMonitor final : public HUDOutsideClickMonitoring {
public:
    explicit HUDOutsideClickMonitor(HUDOutsideClickMonitorDependencies dependencies);
    ~HUDOutsideClickMonitor() override;

    HUDOutsideClickMonitor(const HUDOutsideClickMonitor&) = delete;
    HUDOutsideClickMonitor& operator=(const HUDOutsideClickMonitor&) = delete;

    void start(Handler handler) override;
    void stop() override;

    bool isMonitoring() const { return localMonitor_ || globalMonitor_; }

private:
    HUDOutsideClickMonitorDependencies dependencies_;
    ObservationTokenPtr localMonitor_;
    ObservationTokenPtr globalMonitor_;
};

} // namespace vexlin
