#pragma once

#include "foundation/ObservationToken.h"
#include "hud/HUDOutsideClickMonitoring.h"
#include "platform/GlobalMouseDownEvents.h"

#include <memory>

class QObject;

namespace vexlin {

// Reports every mouse-down while the HUD is shown, wherever it happens: in
// Vexlin's own windows through Qt's application-wide event filter (they
// still receive their clicks), in every other application's through the
// desktop's global mouse-downs. Points are converted from Qt's coordinates to
// global screen coordinates. Main thread only.
class HUDOutsideClickMonitor final : public HUDOutsideClickMonitoring {
public:
    explicit HUDOutsideClickMonitor(std::shared_ptr<platform::GlobalMouseDownEvents> globalEvents);
    ~HUDOutsideClickMonitor() override;

    HUDOutsideClickMonitor(const HUDOutsideClickMonitor&) = delete;
    HUDOutsideClickMonitor& operator=(const HUDOutsideClickMonitor&) = delete;

    void start(Handler handler) override;
    void stop() override;

    bool isMonitoring() const { return localMonitor_ || globalMonitor_; }

private:
    std::shared_ptr<platform::GlobalMouseDownEvents> globalEvents_;
    ObservationTokenPtr localMonitor_;
    ObservationTokenPtr globalMonitor_;
};

} // namespace vexlin
