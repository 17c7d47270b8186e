/*
 * Turns Qt's screens, available areas, focused window and pointer into a WindowPlacementSnapshot
 * in global screen coordinates, and answers which frame and work area a window opens on.
 * windowPlacementSnapshot converts plain geometries, so callers can supply any arrangement.
 * SystemWindowPlacementSnapshotProvider gathers those geometries from Qt on the main thread and
 * passes them in. The target queries fall back step by step: first the screen under the pointer,
 * then primaryFrame's chain, then the work area matched to that frame by its position in the
 * parallel lists.
 */
#include "ui/WindowPlacement.h"

#include "foundation/MainThread.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace vexlin {

QRectF WindowPlacementSnapshot::primaryFrame() const
{
    for (const QRectF& frame : screenFrames) {
        // fromQt maps the primary screen's own geometry to exactly (0, 0), because the global
        // origin is that screen's bottom-left corner. So an exact comparison finds it.
        if (frame.x() == 0 && frame.y() == 0) {
            return frame;
        }
    }
    if (mainFrame) {
        return *mainFrame;
    }
    if (!screenFrames.empty()) {
        return screenFrames.front();
    }
    return QRectF(0, 0, 1280, 800);
}

QRectF WindowPlacementSnapshot::targetScreenFrame(WindowPlacementPreference placement) const
{
    if (placement == WindowPlacementPreference::displayUnderMouse) {
        for (const QRectF& frame : screenFrames) {
            // Half-open containment gives a pointer on a shared edge to exactly one screen. A
            // pointer outside every screen falls through to the primary frame.
            if (containsHalfOpen(frame, mouseLocation)) {
                return frame;
            }
        }
    }
    return primaryFrame();
}

QRectF WindowPlacementSnapshot::targetWorkArea(WindowPlacementPreference placement) const
{
    const QRectF frame = targetScreenFrame(placement);
    // workAreas is matched to screenFrames by index. The shorter list bounds the loop, so a screen
    // beyond the end of workAreas keeps its full frame.
    for (size_t index = 0; index < screenFrames.size() && index < workAreas.size(); ++index) {
        // The frame was taken from this same list, so an exact match finds it. If two screens have
        // identical frames, the first one wins.
        if (exactlyEqual(screenFrames[index], frame)) {
            // An area that leaves nothing, or lies elsewhere, is no work area.
            const QRectF area = workAreas[index].intersected(frame);
            // For example, a frame of 0,0,1920,1080 and an area of 0,40,1920,1040 (a 40-point
            // panel at the bottom) give back the area. An area lying on another screen intersects
            // to empty, so the full frame is returned.
            return area.isEmpty() ? frame : area;
        }
    }
    return frame;
}

bool operator==(const WindowPlacementSnapshot& a, const WindowPlacementSnapshot& b)
{
    // Two absent main frames count as equal. One absent and one present do not.
    const bool mainFramesEqual = a.mainFrame.has_value() == b.mainFrame.has_value()
        && (!a.mainFrame || exactlyEqual(*a.mainFrame, *b.mainFrame));
    // The four-iterator std::equal also requires the lists to have equal lengths.
    return mainFramesEqual && a.mouseLocation.x() == b.mouseLocation.x() && a.mouseLocation.y() == b.mouseLocation.y()
        && std::equal(a.screenFrames.begin(), a.screenFrames.end(), b.screenFrames.begin(), b.screenFrames.end(),
            [](const QRectF& left, const QRectF& right) { return exactlyEqual(left, right); })
        && std::equal(a.workAreas.begin(), a.workAreas.end(), b.workAreas.begin(), b.workAreas.end(),
            [](const QRectF& left, const QRectF& right) { return exactlyEqual(left, right); });
}

WindowPlacementSnapshot windowPlacementSnapshot(const GlobalScreenCoordinates& coordinates,
    const std::vector<QRect>& screenGeometries, const std::optional<QRect>& focusedScreenGeometry, QPoint pointer,
    const std::vector<QRect>& availableGeometries)
{
    WindowPlacementSnapshot snapshot;
    for (const QRect& geometry : screenGeometries) {
        snapshot.screenFrames.push_back(coordinates.fromQt(QRectF(geometry)));
    }
    for (const QRect& geometry : availableGeometries) {
        snapshot.workAreas.push_back(coordinates.fromQt(QRectF(geometry)));
    }
    if (focusedScreenGeometry) {
        snapshot.mainFrame = coordinates.fromQt(QRectF(*focusedScreenGeometry));
    }
    // A pointer at Qt pixel (100, 0) on a 1920 × 1080 primary screen at the origin becomes (100.5,
    // 1079.5). That point lies strictly inside the top row, not on the edge shared with a screen
    // above.
    snapshot.mouseLocation = coordinates.fromQtPixel(QPointF(pointer));
    return snapshot;
}

WindowPlacementSnapshot SystemWindowPlacementSnapshotProvider::snapshot()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    std::vector<QRect> geometries;
    std::vector<QRect> available;
    for (const QScreen* screen : QGuiApplication::screens()) {
        geometries.push_back(screen->geometry());
        available.push_back(screen->availableGeometry());
    }
    // The screen of the window that has the keyboard focus plays the part of
    // the main screen.
    std::optional<QRect> focusedScreen;
    // With no focused window, or one without a screen, mainFrame stays empty and primaryFrame
    // skips that step.
    if (const QWindow* focused = QGuiApplication::focusWindow(); focused && focused->screen()) {
        focusedScreen = focused->screen()->geometry();
    }
    // GlobalScreenCoordinates::current reads the primary screen again here, so the conversion
    // matches the screens just listed.
    return windowPlacementSnapshot(
        GlobalScreenCoordinates::current(), geometries, focusedScreen, QCursor::pos(), available);
}

} // namespace vexlin
