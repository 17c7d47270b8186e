#pragma once

#include <QPointF>

#include <functional>

namespace vexlin {

enum class HUDMouseButton { left, right, other };

// Mouse-downs anywhere on the desktop while the HUD is shown. Main thread only.
class HUDOutsideClickMonitoring {
public:
    virtual ~HUDOutsideClickMonitoring() = default;

    using Handler = std::function<void(QPointF globalPoint, HUDMouseButton button)>;

    // From now on every left, right or other mouse-down, in Vexlin's own
    // windows or in any other application, calls the handler synchronously
    // with the point in global screen coordinates; Vexlin's windows still
    // receive their clicks. A second start replaces the first.
    virtual void start(Handler handler) = 0;
    // Ends the observation; nothing when none runs.
    virtual void stop() = 0;
};

} // namespace vexlin
