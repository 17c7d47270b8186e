#include "HUDRenderSupport.h"
#include "HUDTestSupport.h"
#include "hud/SystemShortcutAnimationPanel.h"

#include <QAccessible>

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

const QColor kGreen(20, 160, 60);

// A desktop with or without a compositor, as the test says.
class Desktop final : public platform::WindowPresentation {
public:
    bool isCompositing() override { return compositing; }
    void whenFrameCommitted(QWindow*, std::function<void()> committed) override { committed(); }

    bool compositing = true;
};

class ShortcutAnimationRenderTest : public ::testing::Test {
protected:
    ShortcutAnimationRenderTest()
        : model(std::make_shared<ShortcutAnimationViewModel>())
        , panel(model, desktop)
    {
        model->setShortcutLabel(QStringLiteral("Alt+1"));
    }

    QImage renderAt(const ShortcutAnimationTimeline& timeline, double seconds)
    {
        panel.show(timeline);
        panel.showFrameAt(seconds);
        QImage image(168, 168, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        panel.containerView()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        panel.hide();
        return image;
    }

    static int opaque(const QImage& image, const QRect& region)
    {
        return countPixels(image, region, [](QColor color) { return color.alpha() > 128; });
    }

    std::shared_ptr<Desktop> desktop = std::make_shared<Desktop>();
    std::shared_ptr<ShortcutAnimationViewModel> model;
    SystemShortcutAnimationPanel panel;
};

TEST_F(ShortcutAnimationRenderTest, KeyFramesOfTheNormalTimeline)
{
    model->setIcon(solidIcon(kGreen, 256));
    const auto normal = ShortcutAnimationTimeline::normal();
    const QImage start = renderAt(normal, 0);
    const QImage growing = renderAt(normal, 0.06);
    const QImage full = renderAt(normal, 0.18);
    const QImage ended = renderAt(normal, 0.55);
    keepRender(growing, QStringLiteral("animation-growing"));
    keepRender(full, QStringLiteral("animation-full"));

    const auto isGreen = [](QColor color) { return near(color, kGreen); };
    EXPECT_EQ(opaque(start, QRect(0, 0, 168, 168)), 0);
    EXPECT_EQ(opaque(ended, QRect(0, 0, 168, 168)), 0);
    // Full size: the 108-point icon fills its area; the badge sticks out
    // past the icon's bottom-right corner.
    EXPECT_GT(countPixels(full, QRect(31, 31, 106, 70), isGreen), 106 * 70 * 9 / 10);
    const QRectF badge = panel.view()->badgeRect();
    EXPECT_NEAR(badge.right(), 30 + 108 + 19.5, 0.01);
    EXPECT_NEAR(badge.height(), 40.5, 0.01);
    EXPECT_GT(opaque(full, QRect(140, 140, 15, 10)), 50);
    // While growing, the icon's corner is not reached yet.
    EXPECT_EQ(countPixels(growing, QRect(31, 31, 6, 6), isGreen), 0);
    EXPECT_GT(countPixels(growing, QRect(80, 80, 8, 8), [](QColor color) { return color.green() > 80; }), 0);
}

// Without a compositor a translucent pixel would show darkened: every
// moment is drawn solid, at its scale, where the fade would show it at least
// half, and not at all otherwise; the window keeps to what is drawn.
TEST_F(ShortcutAnimationRenderTest, WithoutACompositorEveryMomentIsSolidOrNothing)
{
    desktop->compositing = false;
    model->setIcon(applicationIcon(0));
    const auto normal = ShortcutAnimationTimeline::normal();
    const ShortcutAnimationGroup group = makeShortcutAnimationGroup(normal);
    // What the window's shape lets through of a rendering.
    const auto translucentInside = [](const QImage& image, const QRegion& shape) {
        int translucent = 0;
        for (const QRect& rect : shape) {
            translucent += countPixels(image, rect, [](QColor color) { return color.alpha() != 255; });
        }
        return translucent;
    };
    const QImage full = renderAt(normal, normal.appearDuration);
    int drawn = 0;
    int hidden = 0;
    for (int step = 0; step <= 55; ++step) {
        const double moment = step / 100.0;
        SCOPED_TRACE(moment);
        const ShortcutAnimationFrame frame = group.frameAt(moment);
        const QImage image = renderAt(normal, moment);
        panel.show(normal);
        panel.showFrameAt(moment);
        const QRegion shape = panel.panel()->mask();
        const QRegion drawing = panel.view()->drawnRegion();
        panel.hide();
        if (frame.opacity >= 0.5) {
            ++drawn;
            EXPECT_EQ(shape, drawing);
            EXPECT_FALSE(shape.isEmpty());
            EXPECT_EQ(translucentInside(image, shape), 0) << "at opacity " << frame.opacity;
            // Full size, however far the fade has gone: the same drawing.
            if (frame.scale == 1.0) {
                EXPECT_EQ(image, full) << "at opacity " << frame.opacity;
            }
        } else {
            ++hidden;
            EXPECT_EQ(opaque(image, image.rect()), 0);
            EXPECT_TRUE((shape & QRegion(0, 0, 168, 168)).isEmpty()) << "no pixel of the window is left";
        }
    }
    EXPECT_GT(drawn, 15);
    EXPECT_GT(hidden, 5);
}

TEST_F(ShortcutAnimationRenderTest, ReducedMotionDrawsTwoThirdsAndAPlaceholderForAMissingIcon)
{
    model->setTimeline(ShortcutAnimationTimeline::reducedMotion());
    const QImage image = renderAt(ShortcutAnimationTimeline::reducedMotion(), 0.12);
    keepRender(image, QStringLiteral("animation-reduced-placeholder"));
    // Two thirds of 108 is 72, centred: nothing beyond it on the left and top.
    EXPECT_EQ(opaque(image, QRect(0, 0, 47, 168)), 0);
    EXPECT_GT(opaque(image, QRect(48, 48, 72, 72)), 0);
}

TEST_F(ShortcutAnimationRenderTest, TheAnimationIsInvisibleToAssistiveTechnologies)
{
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(panel.panel());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->state().invisible);
    EXPECT_EQ(window->childCount(), 0);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(panel.containerView())->state().invisible);
}

TEST_F(ShortcutAnimationRenderTest, ShowingAgainRestartsFromInvisible)
{
    panel.show(ShortcutAnimationTimeline::normal());
    panel.showFrameAt(0.18);
    EXPECT_EQ(panel.containerView()->layerFrame().opacity, 1);
    panel.show(ShortcutAnimationTimeline::normal());
    EXPECT_EQ(panel.containerView()->layerFrame().opacity, 0);
    EXPECT_TRUE(panel.isAnimating());
    EXPECT_TRUE(panel.panel()->testAttribute(Qt::WA_TransparentForMouseEvents));
    panel.hide();
    EXPECT_FALSE(panel.panel()->isVisible());
    EXPECT_FALSE(panel.isAnimating());
}

} // namespace
