#pragma once

#include "foundation/ObservationToken.h"

#include <QPointF>

#include <functional>

namespace vexlin::platform {

enum class GlobalMouseButton { left, right, other };

// A mouse button pressed anywhere on the desktop, at the pointer's position
// in Qt's global coordinates (top-left origin, logical pixels).
struct GlobalMouseDown {
    GlobalMouseButton button = GlobalMouseButton::left;
    QPointF position;
};

// Mouse-downs in every application's windows, observed without taking them
// away from the window they were meant for. Main thread only.
class GlobalMouseDownEvents {
public:
    virtual ~GlobalMouseDownEvents() = default;

    // The handler runs on the main thread for every mouse-down until the
    // token is cancelled or released. Null when the desktop offers no way to
    // observe them.
    virtual ObservationTokenPtr observe(std::function<void(const GlobalMouseDown&)> handler) = 0;
};

// A desktop without global mouse events: nothing is ever observed.
class InertGlobalMouseDownEvents final : public GlobalMouseDownEvents {
public:
    ObservationTokenPtr observe(std::function<void(const GlobalMouseDown&)>) override { return nullptr; }
};

} // namespace vexlin::platform
