#include "hud/ShortcutAnimationController.h"
#include "ui/GlobalScreenCoordinates.h"
#include "ui/WindowPlacement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vexlin;

// The pointer Qt reports names a pixel by its top-left corner. On every
// edge row and column of two displays, the display under the pointer is the
// one that holds that pixel, for the HUD and the editor (the placement
// snapshot) as for the shortcut animation (its screens and pointer).
TEST(WindowPlacementTest, TheDisplayUnderThePointerOnEveryEdgeOfTwoDisplays)
{
    struct Layout {
        const char* name;
        QRect primary;
        QRect other;
    };
    const Layout layouts[] = {
        {"side by side", QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)},
        {"the other below", QRect(0, 0, 1920, 1080), QRect(0, 1080, 1920, 1080)},
        {"the other above", QRect(0, 1080, 1920, 1080), QRect(0, 0, 1920, 1080)},
        {"the other to the left, lower", QRect(1280, 0, 1920, 1080), QRect(0, 300, 1280, 1024)},
    };
    // Each edge pixel of a display: its corners and the middles of its edges.
    const auto edgePixels = [](const QRect& display) {
        const int middleX = display.left() + display.width() / 2;
        const int middleY = display.top() + display.height() / 2;
        return std::vector<QPoint>{display.topLeft(), QPoint(middleX, display.top()), display.topRight(),
            QPoint(display.right(), middleY), display.bottomRight(), QPoint(middleX, display.bottom()),
            display.bottomLeft(), QPoint(display.left(), middleY)};
    };
    for (const Layout& layout : layouts) {
        const GlobalScreenCoordinates coordinates{QRectF(layout.primary)};
        const std::vector<QRect> displays{layout.primary, layout.other};
        for (size_t index = 0; index < displays.size(); ++index) {
            for (const QPoint pointer : edgePixels(displays[index])) {
                SCOPED_TRACE(std::string(layout.name) + ", display " + std::to_string(index) + ", pixel "
                    + std::to_string(pointer.x()) + "," + std::to_string(pointer.y()));
                const WindowPlacementSnapshot snapshot
                    = windowPlacementSnapshot(coordinates, displays, std::nullopt, pointer);
                EXPECT_EQ(snapshot.targetScreenFrame(WindowPlacementPreference::displayUnderMouse),
                    coordinates.fromQt(QRectF(displays[index])));

                const ShortcutAnimationScreensAndMouse animation = shortcutAnimationScreensAndMouse(coordinates,
                    {{layout.primary, layout.primary}, {layout.other, layout.other}}, std::nullopt, pointer);
                const QSizeF panel(168, 168);
                EXPECT_EQ(panelOrigin(ShortcutAnimationDisplayPreference::displayUnderMouse, animation.screens,
                              animation.mouseLocation, panel),
                    centeredOrigin(coordinates.fromQt(QRectF(displays[index])), panel));
            }
        }
    }
}
