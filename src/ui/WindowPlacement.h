#pragma once

#include "preferences/AppPreferences.h"
#include "ui/GlobalScreenCoordinates.h"

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <optional>
#include <vector>

namespace vexlin {

// The screen arrangement at the moment a window opens, in global screen
// coordinates (see GlobalScreenCoordinates).
struct WindowPlacementSnapshot {
    // The full frames of all screens, in the order the system lists them.
    std::vector<QRectF> screenFrames;
    // The screen of the focused window, when there is one.
    std::optional<QRectF> mainFrame;
    QPointF mouseLocation;
    // The work area of each screen of screenFrames, in the same order: what
    // the desktop's panels leave free. A screen without one is free whole.
    std::vector<QRectF> workAreas{};

    // The full frame (not the available area) of the display to open on.
    QRectF targetScreenFrame(WindowPlacementPreference placement) const;
    // The work area of that display: its full frame when none is known.
    QRectF targetWorkArea(WindowPlacementPreference placement) const;

    // The display at the origin, else the main screen, else the first
    // screen, else a 1280 × 800 frame at the origin.
    QRectF primaryFrame() const;

    friend bool operator==(const WindowPlacementSnapshot& a, const WindowPlacementSnapshot& b);
};

// The snapshot of what Qt reports: the screens' geometries, the focused
// window's screen, the pixel under the pointer, and the screens' available
// geometries (in the order of their geometries), all in Qt's coordinates.
WindowPlacementSnapshot windowPlacementSnapshot(const GlobalScreenCoordinates& coordinates,
    const std::vector<QRect>& screenGeometries, const std::optional<QRect>& focusedScreenGeometry, QPoint pointer,
    const std::vector<QRect>& availableGeometries = {});

class WindowPlacementSnapshotProviding {
public:
    virtual ~WindowPlacementSnapshotProviding() = default;

    virtual WindowPlacementSnapshot snapshot() = 0;
};

// Reads Qt's screens, the focused window's screen and the pointer at every
// call; nothing is cached. Main thread only.
class SystemWindowPlacementSnapshotProvider final : public WindowPlacementSnapshotProviding {
public:
    WindowPlacementSnapshot snapshot() override;
};

} // namespace vexlin
