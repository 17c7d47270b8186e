/*
 * Tests SettingsWindowGeometry by giving it visible screen rectangles and current frames,
 * comparing the Intent lists it returns, and then reading back its zoom flag, normal frame and
 * saved frame. Each test builds a fresh geometry over a WindowMetrics stub, so no state carries
 * from one case to the next. The zoom, restore, screen-change and user-move tests depend on call
 * order: a zoom saves the normal frame that a later restore or screen change works from. PrintTo
 * lets gtest show intents in a readable form when an equality check fails.
 */
#include "settings/SettingsWindowGeometry.h"

#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace vexlin;
using Intent = SettingsWindowGeometry::Intent;

namespace vexlin {
// gtest finds this through argument-dependent lookup because it sits in the Intent's namespace. It
// prints the fields that matter for each kind, including the animate flag for setFrame, so a
// failed vector comparison shows which intent differs.
void PrintTo(const SettingsWindowGeometry::Intent& intent, std::ostream* out)
{
    switch (intent.kind) {
    case Intent::Kind::setMinContentSize:
        *out << "setMinContentSize(" << intent.size.width() << " x " << intent.size.height() << ")";
        break;
    case Intent::Kind::setContentSize:
        *out << "setContentSize(" << intent.size.width() << " x " << intent.size.height() << ")";
        break;
    case Intent::Kind::setFrame:
        *out << "setFrame(" << intent.frame.x() << ", " << intent.frame.y() << ", " << intent.frame.width() << ", "
             << intent.frame.height() << (intent.animate ? ", animated)" : ")");
        break;
    }
}
} // namespace vexlin

namespace {

// Frames without decorations: the rectangle passes through unchanged.
class PlainMetrics final : public WindowMetrics {
public:
    // Identity in both directions, so content size equals frame size. This is why the expected
    // frames in the centring cases have the same sizes as the content.
    QRectF contentRect(const QRectF& frameRect) const override { return frameRect; }
    QRectF frameRect(const QRectF& contentRect) const override { return contentRect; }
};

// A 28-point title bar above the content.
class TitleBarMetrics final : public WindowMetrics {
public:
    // adjusted moves only the top edge, so the two methods are inverses. For example, frame (240,
    // 96, 960, 708) gives content (240, 124, 960, 680).
    QRectF contentRect(const QRectF& frameRect) const override { return frameRect.adjusted(0, 28, 0, 0); }
    QRectF frameRect(const QRectF& contentRect) const override { return contentRect.adjusted(0, -28, 0, 0); }
};

// Helper for tests where decorations do not matter; each call returns a geometry with fresh state.
SettingsWindowGeometry plainGeometry()
{
    return SettingsWindowGeometry(std::make_shared<PlainMetrics>());
}

TEST(SettingsWindowGeometry, SizesAndCentresEachPresentationOnTheScreen)
{
    struct Case {
        const char* name;
        QRectF visible;
        QSizeF preferred;
        QSizeF minimum;
        QRectF frame;
    };
    // Worked centring: on 1440 × 900 the 960 × 680 content sits at ((1440-960)/2, (900-680)/2) =
    // (240, 110). The smaller screens keep a 40-point margin on each side: 1000 × 700 leaves 920 ×
    // 620, and on 700 × 500 the minimum drops to the same 620 × 420. A 60-wide screen gives width
    // 0 centred at x 30. The left-hand screen adds its -1280 origin: -1280 + 160 = -1120.
    const Case cases[] = {
        {"a screen with room to spare", {0, 0, 1440, 900}, {960, 680}, {760, 560}, {240, 110, 960, 680}},
        {"a screen just too small for the full size", {0, 0, 1000, 700}, {920, 620}, {760, 560}, {40, 40, 920, 620}},
        {"a screen too small for the minimum", {0, 0, 700, 500}, {620, 420}, {620, 420}, {40, 40, 620, 420}},
        {"a screen narrower than the margins", {0, 0, 60, 500}, {0, 420}, {0, 420}, {30, 40, 0, 420}},
        {"a second screen to the left", {-1280, 0, 1280, 1024}, {960, 680}, {760, 560}, {-1120, 172, 960, 680}},
        {"the fallback frame", {0, 0, 1280, 800}, {960, 680}, {760, 560}, {160, 60, 960, 680}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsWindowGeometry geometry = plainGeometry();
        EXPECT_EQ(geometry.preferredContentSize(c.visible), c.preferred);
        EXPECT_EQ(geometry.minimumContentSize(c.visible), c.minimum);
        const std::vector<Intent> expected{Intent::setMinContentSize(c.minimum), Intent::setContentSize(c.preferred),
            Intent::setFrame(c.frame, false)};
        // Every case passes the same unrelated current frame, yet the expected frame follows only
        // the visible rectangle. The intents come in the order minimum size, content size, frame,
        // and none is animated.
        EXPECT_EQ(geometry.presentationIntents(c.visible, QRectF(5, 5, 100, 100)), expected);
        EXPECT_FALSE(geometry.isVerticallyZoomed());
        EXPECT_EQ(geometry.normalFrame(), c.frame);
    }
}

TEST(SettingsWindowGeometry, DecorationsCountInTheFrameNotInTheContent)
{
    SettingsWindowGeometry geometry(std::make_shared<TitleBarMetrics>());
    const QRectF visible(0, 0, 1440, 900);
    // The content keeps its 960 × 680; the frame grows by the title bar.
    EXPECT_EQ(geometry.presentationIntents(visible, {}),
        (std::vector<Intent>{Intent::setMinContentSize({760, 560}), Intent::setContentSize({960, 680}),
            Intent::setFrame({240, 96, 960, 708}, false)}));
}

TEST(SettingsWindowGeometry, ZoomsToTheFullHeightAndRestores)
{
    struct Case {
        const char* name;
        QRectF current;
        QRectF zoomed;
    };
    // On 1000 × 700 the minimum content size is 760 × 560, and each zoom sends it again before its
    // animated frame.
    const QRectF visible(0, 0, 1000, 700);
    // Zooming sets y to 0 and the height to the screen's 700. A frame reaching 300 + 900 = 1200 is
    // moved left to 1000 - 900 = 100. A 500-wide frame widens to the 760 minimum and keeps x 10,
    // since 10 + 760 still fits.
    const Case cases[] = {
        {"the width and place are kept", {100, 50, 800, 600}, {100, 0, 800, 700}},
        {"a window reaching past the right edge moves in", {300, 50, 900, 600}, {100, 0, 900, 700}},
        {"a window below the minimum width widens", {10, 50, 500, 400}, {10, 0, 760, 700}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsWindowGeometry geometry = plainGeometry();
        EXPECT_EQ(geometry.verticalZoomIntents(visible, c.current),
            (std::vector<Intent>{Intent::setMinContentSize({760, 560}), Intent::setFrame(c.zoomed, true)}));
        EXPECT_TRUE(geometry.isVerticallyZoomed());
        // standardFrame gives the same target as the zoom for the same screen and frame.
        EXPECT_EQ(geometry.standardFrame(visible, c.current), c.zoomed);

        // Restoring from the zoomed frame animates back, clears the zoom flag and drops the saved
        // frame.
        const std::vector<Intent> restored = geometry.restoreIntents(visible, c.zoomed);
        ASSERT_EQ(restored.size(), 2u);
        EXPECT_EQ(restored[1].kind, Intent::Kind::setFrame);
        EXPECT_TRUE(restored[1].animate);
        EXPECT_FALSE(geometry.isVerticallyZoomed());
        EXPECT_FALSE(geometry.savedNormalFrame());
    }
}

TEST(SettingsWindowGeometry, RestoringFollowsTheScreenAndItsSize)
{
    struct Case {
        const char* name;
        QRectF saved;
        QRectF zoomedOn;
        QRectF restoredOn;
        QRectF expected;
    };
    // The saved frame keeps its offset within the screen, so a screen moved 1000 to the right puts
    // it at x 1100. A saved 1500 × 900 frame cannot fit on 1000 × 700 and becomes the whole
    // screen. A 300 × 200 frame grows in place to the 760 × 560 minimum.
    const Case cases[] = {
        {"same screen", {100, 50, 800, 600}, {0, 0, 1000, 700}, {0, 0, 1000, 700}, {100, 50, 800, 600}},
        {"the screen moved right", {100, 50, 800, 600}, {0, 0, 1000, 700}, {1000, 0, 1000, 700}, {1100, 50, 800, 600}},
        {"larger than the screen: its size at its origin", {100, 50, 1500, 900}, {0, 0, 1000, 700}, {0, 0, 1000, 700},
            {0, 0, 1000, 700}},
        {"smaller than the minimum grows", {100, 50, 300, 200}, {0, 0, 1000, 700}, {0, 0, 1000, 700},
            {100, 50, 760, 560}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsWindowGeometry geometry = plainGeometry();
        // Zooming saves c.saved as the normal frame. The tiny current frame passed to
        // restoreIntents appears in no expected result; the restore works from the saved frame and
        // the new screen.
        geometry.verticalZoomIntents(c.zoomedOn, c.saved);
        const std::vector<Intent> intents = geometry.restoreIntents(c.restoredOn, QRectF(0, 0, 10, 10));
        ASSERT_EQ(intents.size(), 2u);
        EXPECT_EQ(intents[1], Intent::setFrame(c.expected, true));
        EXPECT_EQ(geometry.normalFrame(), c.expected);
        // The restore also records the screen it happened on.
        EXPECT_EQ(geometry.lastVisibleFrame(), c.restoredOn);
    }
}

TEST(SettingsWindowGeometry, ScreenChanges)
{
    const QRectF first(0, 0, 1000, 700);
    const QRectF second(1000, 0, 1200, 800);
    const QRectF current(100, 50, 800, 600);

    // When not zoomed, a screen change only sends the minimum again and takes the reported frame
    // as the new normal frame.
    SettingsWindowGeometry unzoomed = plainGeometry();
    unzoomed.presentationIntents(first, current);
    EXPECT_EQ(unzoomed.screenChangeIntents(second, QRectF(1100, 50, 800, 600)),
        std::vector<Intent>{Intent::setMinContentSize({760, 560})});
    EXPECT_EQ(unzoomed.normalFrame(), QRectF(1100, 50, 800, 600));

    SettingsWindowGeometry zoomed = plainGeometry();
    zoomed.verticalZoomIntents(first, current);
    // Zoomed on the same screen, no new frame is sent.
    EXPECT_EQ(zoomed.screenChangeIntents(first, QRectF(100, 0, 800, 700)),
        std::vector<Intent>{Intent::setMinContentSize({760, 560})})
        << "an unchanged screen keeps the zoom as it is";
    // On the 1200 × 800 screen the zoom is redone at that screen's height of 800, without
    // animation. The saved normal frame moves with the screen's 1000-point shift, from x 100 to x
    // 1100.
    EXPECT_EQ(zoomed.screenChangeIntents(second, QRectF(1100, 0, 800, 700)),
        (std::vector<Intent>{Intent::setMinContentSize({760, 560}), Intent::setFrame({1100, 0, 800, 800}, false)}));
    EXPECT_TRUE(zoomed.isVerticallyZoomed());
    EXPECT_EQ(zoomed.savedNormalFrame(), QRectF(1100, 50, 800, 600)) << "the saved frame moves with the screen";
}

TEST(SettingsWindowGeometry, AUserMoveEndsTheZoom)
{
    SettingsWindowGeometry geometry = plainGeometry();
    const QRectF visible(0, 0, 1000, 700);
    geometry.verticalZoomIntents(visible, QRectF(100, 50, 800, 600));
    // A frame set by the user while zoomed clears the zoom flag.
    geometry.recordUserFrame(QRectF(150, 0, 800, 700));
    EXPECT_FALSE(geometry.isVerticallyZoomed());
    // The next press zooms again rather than restoring.
    const std::vector<Intent> intents = geometry.verticalZoomIntents(visible, QRectF(150, 0, 800, 700));
    // The window is already at full height, so the zoom frame equals the current one, and that
    // frame is saved for a later restore.
    EXPECT_EQ(intents.back(), Intent::setFrame({150, 0, 800, 700}, true));
    EXPECT_EQ(geometry.savedNormalFrame(), QRectF(150, 0, 800, 700));
}

TEST(SettingsWindowGeometry, IntentsCompareExactly)
{
    // Equality covers the animate flag, exact floating-point coordinates with no tolerance, and
    // the intent kind.
    EXPECT_NE(Intent::setFrame({1, 2, 3, 4}, true), Intent::setFrame({1, 2, 3, 4}, false));
    EXPECT_NE(Intent::setFrame({1, 2, 3, 4}, false), Intent::setFrame({1, 2, 3, 4.000001}, false));
    EXPECT_NE(Intent::setMinContentSize({1, 2}), Intent::setContentSize({1, 2}));
    EXPECT_EQ(Intent::setContentSize({1, 2}), Intent::setContentSize({1, 2}));
}

} // namespace
