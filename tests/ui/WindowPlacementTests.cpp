#include "ui/GlobalScreenCoordinates.h"
#include "ui/WindowPlacement.h"

#include <gtest/gtest.h>

using namespace vexlin;

namespace {

struct PlacementCase {
    const char* name;
    WindowPlacementSnapshot snapshot;
    QRectF mainDisplay;
    QRectF underMouse;
};

const QRectF kPrimary(0, 0, 1440, 900);
const QRectF kRight(1440, 0, 1920, 1080);
// A high-density display above the primary: smaller in points.
const QRectF kAboveHighDensity(200, 900, 1280, 720);
const QRectF kFallback(0, 0, 1280, 800);

std::vector<PlacementCase> placementCases()
{
    return {
        {"no screens at all", {{}, std::nullopt, QPointF(5, 5)}, kFallback, kFallback},
        {"mouse on the primary", {{kPrimary, kRight}, std::nullopt, QPointF(100, 100)}, kPrimary, kPrimary},
        {"mouse on the right display", {{kPrimary, kRight}, std::nullopt, QPointF(2000, 500)}, kPrimary, kRight},
        {"mouse on the shared edge belongs to the right display",
            {{kPrimary, kRight}, std::nullopt, QPointF(1440, 300)}, kPrimary, kRight},
        {"mouse on a top edge falls back to the primary", {{kPrimary, kRight}, std::nullopt, QPointF(1500, 1080)},
            kPrimary, kPrimary},
        {"key window elsewhere: the display at the origin still wins", {{kRight, kPrimary}, kRight, QPointF(100, 100)},
            kPrimary, kPrimary},
        {"no display at the origin: the key window's display",
            {{QRectF(10, 0, 800, 600), kRight}, kRight, QPointF(-50, -50)}, kRight, kRight},
        {"no display at the origin and no key window: the first",
            {{QRectF(10, 0, 800, 600), kRight}, std::nullopt, QPointF(-50, -50)}, QRectF(10, 0, 800, 600),
            QRectF(10, 0, 800, 600)},
        {"mirrored displays: the first listed wins",
            {{kPrimary, QRectF(0, 0, 1440, 900), QRectF(0, 0, 1920, 1200)}, std::nullopt, QPointF(1500, 1000)},
            kPrimary, QRectF(0, 0, 1920, 1200)},
        {"mixed density: mouse on the smaller display above",
            {{kPrimary, kAboveHighDensity}, std::nullopt, QPointF(800, 1000)}, kPrimary, kAboveHighDensity},
        {"mixed density: mouse in the gap beside the smaller display",
            {{kPrimary, kAboveHighDensity}, std::nullopt, QPointF(1, 1000)}, kPrimary, kPrimary},
    };
}

TEST(WindowPlacementTest, ChoosesTheDisplayByPreference)
{
    for (const PlacementCase& test : placementCases()) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(test.snapshot.targetScreenFrame(WindowPlacementPreference::mainDisplay), test.mainDisplay);
        EXPECT_EQ(test.snapshot.targetScreenFrame(WindowPlacementPreference::displayUnderMouse), test.underMouse);
    }
}

TEST(WindowPlacementTest, SnapshotsCompareEveryFieldExactly)
{
    const WindowPlacementSnapshot snapshot{{kPrimary, kRight}, kRight, QPointF(3, 4)};
    EXPECT_EQ(snapshot, (WindowPlacementSnapshot{{kPrimary, kRight}, kRight, QPointF(3, 4)}));
    EXPECT_FALSE(snapshot == (WindowPlacementSnapshot{{kPrimary, kRight}, std::nullopt, QPointF(3, 4)}));
    EXPECT_FALSE(snapshot == (WindowPlacementSnapshot{{kPrimary}, kRight, QPointF(3, 4)}));
    EXPECT_FALSE(snapshot == (WindowPlacementSnapshot{{kRight, kPrimary}, kRight, QPointF(3, 4)}));
    // Closer than Qt's fuzzy comparison would tell apart.
    EXPECT_FALSE(snapshot == (WindowPlacementSnapshot{{kPrimary, kRight}, kRight, QPointF(3, 4.0000000001)}));
}

// The work area is the target display's own, as Qt's available geometry
// says it (a panel along the top of the right display here); a display
// without one, or with one that leaves it nothing, is free whole.
TEST(WindowPlacementTest, TheWorkAreaIsTheTargetDisplays)
{
    // Qt: the primary at the top left, the right display beside it, its
    // top 40 pixels taken by a panel.
    const GlobalScreenCoordinates coordinates(QRectF(0, 0, 1440, 900));
    const WindowPlacementSnapshot snapshot
        = windowPlacementSnapshot(coordinates, {QRect(0, 0, 1440, 900), QRect(1440, 0, 1920, 1080)}, std::nullopt,
            QPoint(2000, 500), {QRect(0, 0, 1440, 900), QRect(1440, 40, 1920, 1040)});
    const QRectF right = snapshot.targetScreenFrame(WindowPlacementPreference::displayUnderMouse);
    EXPECT_EQ(right, QRectF(1440, -180, 1920, 1080));
    EXPECT_EQ(snapshot.targetWorkArea(WindowPlacementPreference::displayUnderMouse), QRectF(1440, -180, 1920, 1040));
    EXPECT_EQ(snapshot.targetWorkArea(WindowPlacementPreference::mainDisplay), kPrimary);

    EXPECT_EQ((WindowPlacementSnapshot{{kPrimary}, std::nullopt, QPointF(5, 5)})
                  .targetWorkArea(WindowPlacementPreference::mainDisplay),
        kPrimary);
    EXPECT_EQ((WindowPlacementSnapshot{{kPrimary}, std::nullopt, QPointF(5, 5), {QRectF(5000, 0, 10, 10)}})
                  .targetWorkArea(WindowPlacementPreference::mainDisplay),
        kPrimary);
    EXPECT_FALSE(
        snapshot == (WindowPlacementSnapshot{snapshot.screenFrames, snapshot.mainFrame, snapshot.mouseLocation, {}}));
}

TEST(WindowPlacementTest, CentresWithoutSnappingOrClamping)
{
    EXPECT_EQ(centeredOrigin(QRectF(1440, 0, 1920, 1080), QSizeF(1025, 487.5)), QPointF(1887.5, 296.25));
    // Larger than the display: the origin goes negative rather than clamped.
    EXPECT_EQ(centeredOrigin(QRectF(0, 0, 1000, 500), QSizeF(1230, 585)), QPointF(-115, -42.5));
}

TEST(GlobalScreenCoordinatesTest, ThePrimaryScreenIsAtTheOriginWhereverQtPutsIt)
{
    // Qt: a 1920 × 1080 primary to the right of a taller 1200 × 1920 display.
    const GlobalScreenCoordinates coordinates(QRectF(1200, 0, 1920, 1080));
    EXPECT_EQ(coordinates.fromQt(QRectF(1200, 0, 1920, 1080)), QRectF(0, 0, 1920, 1080));
    // The left display reaches 840 points below the primary's bottom edge.
    EXPECT_EQ(coordinates.fromQt(QRectF(0, 0, 1200, 1920)), QRectF(-1200, -840, 1200, 1920));
    // The primary's top-left corner is at the top of the global space.
    EXPECT_EQ(coordinates.fromQt(QPointF(1200, 0)), QPointF(0, 1080));
    for (const QRectF rect : {QRectF(-3, 7, 10, 20), QRectF(1500.5, 300.25, 1025, 487.5)}) {
        EXPECT_EQ(coordinates.toQt(coordinates.fromQt(rect)), rect);
    }
}

TEST(GlobalScreenCoordinatesTest, ContainmentCountsOnlyTheMinimumEdges)
{
    const QRectF rect(10, 20, 30, 40);
    EXPECT_TRUE(containsHalfOpen(rect, QPointF(10, 20)));
    EXPECT_FALSE(containsHalfOpen(rect, QPointF(40, 30)));
    EXPECT_FALSE(containsHalfOpen(rect, QPointF(20, 60)));
    EXPECT_TRUE(containsHalfOpen(rect, QPointF(39.999, 59.999)));
}

} // namespace
