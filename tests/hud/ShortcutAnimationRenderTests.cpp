#include "HUDRenderSupport.h"
#include "HUDTestSupport.h"
#include "hud/SystemShortcutAnimationPanel.h"

#include <QAccessible>

#include <QPainter>

#include <algorithm>
#include <cmath>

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
    void flush(QWindow*) override { }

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

    // What the window shows of a moment: its drawing, under the window's
    // own opacity as a compositor applies it.
    QImage renderAt(const ShortcutAnimationTimeline& timeline, double seconds)
    {
        panel.show(timeline);
        panel.showFrameAt(seconds);
        QImage image(168, 168, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setOpacity(panel.panel()->windowOpacity());
            painter.drawImage(QPoint(0, 0), drawingAtThisMoment());
        }
        panel.hide();
        return image;
    }

    QImage drawingAtThisMoment()
    {
        QImage image(168, 168, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        panel.containerView()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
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

// Under a compositor the fade is the window's own opacity, which costs no
// drawing, and the growth shows drawings made once per icon: a second
// presentation of the same icon draws nothing new, and every moment of the
// fade shows the full drawing as it is.
TEST_F(ShortcutAnimationRenderTest, UnderACompositorTheFadeIsTheWindowsOpacityAndEachSizeIsDrawnOncePerIcon)
{
    const QImage first = applicationIcon(0);
    const QImage second = applicationIcon(4);
    model->setIcon(first);
    const auto normal = ShortcutAnimationTimeline::normal();
    const ShortcutAnimationGroup group = makeShortcutAnimationGroup(normal);
    const QImage firstFull = renderAt(normal, normal.appearDuration);
    // Plays it whole; every moment at full size shows `full` when given.
    const auto play = [&](const QImage* full) {
        panel.show(normal);
        std::vector<double> scales;
        for (double moment = 0; moment < group.duration;
             moment = SystemShortcutAnimationPanel::nextChange(group, true, moment)) {
            SCOPED_TRACE(moment);
            panel.showFrameAt(moment);
            const ShortcutAnimationFrame frame = group.frameAt(moment);
            EXPECT_NEAR(panel.panel()->windowOpacity(), frame.opacity, 1.0 / 255 + 1e-9);
            // Grown in sixteenths, never far from the moment's own size.
            EXPECT_NEAR(panel.containerView()->layerFrame().scale, frame.scale, (1 - group.startScale()) / 32 + 1e-9);
            if (full && panel.containerView()->layerFrame().scale == 1.0) {
                EXPECT_EQ(drawingAtThisMoment(), *full) << "at opacity " << frame.opacity;
            }
            scales.push_back(panel.containerView()->layerFrame().scale);
        }
        panel.hide();
        EXPECT_EQ(panel.panel()->windowOpacity(), 0.0);
        return scales;
    };
    const std::vector<double> scales = play(&firstFull);
    EXPECT_TRUE(std::is_sorted(scales.begin(), scales.end()));
    const int made = panel.view()->scaledDrawingCount();
    EXPECT_GT(made, 4);
    EXPECT_LE(made, 16);
    play(&firstFull);
    EXPECT_EQ(panel.view()->scaledDrawingCount(), made) << "the same icon again: nothing drawn anew";

    // Another icon has drawings of its own; back to the first, nothing new.
    model->setIcon(second);
    play(nullptr);
    const int withSecond = panel.view()->scaledDrawingCount();
    EXPECT_GT(withSecond, made);
    model->setIcon(first);
    play(&firstFull);
    EXPECT_EQ(panel.view()->scaledDrawingCount(), withSecond);
}

// A compositing desktop that keeps drawings for the window, as an X server
// keeps pixmaps, and shows them as its window's pixels.
class KeepingDesktop final : public platform::WindowPresentation {
public:
    struct Kept final : platform::KeptWindowDrawing {
        explicit Kept(QImage image)
            : image(std::move(image))
        {
        }
        QImage image;
    };

    bool isCompositing() override { return true; }
    void whenFrameCommitted(QWindow*, std::function<void()> committed) override { committed(); }
    void flush(QWindow*) override { }
    std::shared_ptr<platform::KeptWindowDrawing> keepDrawing(QWindow*, const QImage& image) override
    {
        ++keptCount;
        return std::make_shared<Kept>(image);
    }
    void showDrawing(QWindow*, const platform::KeptWindowDrawing& drawing, QPoint at, const QRect& area) override
    {
        ++shownCount;
        draw(drawing, at, area, window);
    }
    static void draw(const platform::KeptWindowDrawing& drawing, QPoint at, const QRect& area, QImage& target)
    {
        QImage image = static_cast<const Kept&>(drawing).image;
        image.setDevicePixelRatio(1);
        QPainter painter(&target);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setClipRect(area);
        painter.fillRect(area, Qt::transparent);
        painter.drawImage(at, image);
    }

    bool scheduleFrames(QWindow*, const std::vector<platform::TimedWindowFrame>& moments) override
    {
        if (schedules) {
            scheduled = moments;
        }
        return schedules;
    }
    void stopScheduledFrames(QWindow*) override { ++stops; }

    bool schedules = false;
    std::vector<platform::TimedWindowFrame> scheduled;
    int stops = 0;
    int keptCount = 0;
    int shownCount = 0;
    // The window's pixels as the kept drawings shown so far left them.
    QImage window = [] {
        QImage image(168, 168, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    }();
};

// Under a compositor, once the window is mapped, each size of the growth is
// handed to the window system once per icon and every frame is a copy of
// it: a second presentation sends no pixels. Between presentations the
// window stays mapped, transparent, shaped to nothing and deaf to input.
TEST(ShortcutAnimationKeptDrawings, EachSizeGoesToTheWindowSystemOnceAndTheWindowStaysMappedBetweenShows)
{
    const auto desktop = std::make_shared<KeepingDesktop>();
    const auto model = std::make_shared<ShortcutAnimationViewModel>();
    model->setShortcutLabel(QStringLiteral("Alt+1"));
    const QImage first = applicationIcon(0);
    const QImage second = applicationIcon(4);
    model->setIcon(first);
    SystemShortcutAnimationPanel panel(model, desktop);
    const auto normal = ShortcutAnimationTimeline::normal();
    const ShortcutAnimationGroup group = makeShortcutAnimationGroup(normal);
    const auto drawingNow = [&] {
        QImage image(168, 168, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        panel.containerView()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const auto play = [&] {
        panel.show(normal);
        for (double moment = 0; moment < group.duration;
             moment = SystemShortcutAnimationPanel::nextChange(group, true, moment)) {
            SCOPED_TRACE(moment);
            panel.showFrameAt(moment);
            if (desktop->shownCount > 0) {
                EXPECT_EQ(desktop->window, drawingNow());
            }
        }
        panel.hide();
    };

    // The first show maps the window, which Qt paints whole.
    play();
    ASSERT_GT(desktop->shownCount, 4);
    EXPECT_TRUE(panel.panel()->isVisible()) << "still mapped";
    EXPECT_FALSE(panel.isOnScreen());
    EXPECT_EQ(panel.panel()->windowOpacity(), 0.0);
    EXPECT_TRUE((panel.panel()->mask() & QRegion(0, 0, 168, 168)).isEmpty()) << "shaped to nothing";
    EXPECT_FALSE(panel.panel()->mask().isEmpty());
    EXPECT_TRUE(panel.panel()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(panel.panel()->windowFlags().testFlag(Qt::WindowTransparentForInput));

    const int kept = desktop->keptCount;
    const int shown = desktop->shownCount;
    play();
    EXPECT_GT(desktop->keptCount, kept) << "the start's size, which Qt painted the first time";
    const int keptAfterSecond = desktop->keptCount;
    EXPECT_GT(desktop->shownCount, shown);
    play();
    EXPECT_EQ(desktop->keptCount, keptAfterSecond) << "the same icon again: every size is kept";

    // Another icon: its own drawings; back to the first: none.
    model->setIcon(second);
    play();
    EXPECT_GT(desktop->keptCount, keptAfterSecond);
    const int withSecond = desktop->keptCount;
    model->setIcon(first);
    play();
    EXPECT_EQ(desktop->keptCount, withSecond);
}

// Under a compositor, once the window is mapped, the whole fade goes to the
// window system at the show, every display frame's opacity with its moment;
// the panel itself wakes only for the steps of the growth and the end, and
// a hide ends the schedule.
TEST(ShortcutAnimationScheduledFade, TheFadeGoesToTheWindowSystemWholeAndThePanelWakesOnlyToGrow)
{
    const auto desktop = std::make_shared<KeepingDesktop>();
    desktop->schedules = true;
    const auto model = std::make_shared<ShortcutAnimationViewModel>();
    model->setIcon(applicationIcon(0));
    SystemShortcutAnimationPanel panel(model, desktop);
    const auto normal = ShortcutAnimationTimeline::normal();
    const ShortcutAnimationGroup group = makeShortcutAnimationGroup(normal);

    // Before the window is mapped Qt shows it, and each moment is set.
    panel.show(normal);
    EXPECT_FALSE(panel.isFadeScheduled());
    panel.hide();

    panel.show(normal);
    ASSERT_TRUE(panel.isFadeScheduled());
    EXPECT_EQ(panel.panel()->windowOpacity(), 0.0);
    const std::vector<platform::TimedWindowFrame>& fade = desktop->scheduled;
    ASSERT_GT(fade.size(), 25u);
    EXPECT_EQ(fade.front().seconds, 0.0);
    EXPECT_EQ(fade.front().opacity, 0.0);
    EXPECT_EQ(fade.back().seconds, group.duration);
    EXPECT_EQ(fade.back().opacity, 0.0);
    double highest = 0;
    for (size_t index = 1; index + 1 < fade.size(); ++index) {
        SCOPED_TRACE(fade[index].seconds);
        EXPECT_GE(fade[index].seconds - fade[index - 1].seconds, 1.0 / 60 - 1e-9);
        EXPECT_NEAR(fade[index].opacity, group.frameAt(fade[index].seconds).opacity, 1.0 / 255 + 1e-9);
        highest = std::max(highest, fade[index].opacity);
    }
    EXPECT_GT(highest, 0.95);

    // The growth's steps are scheduled with their drawings: applied in
    // turn over the first moment (shown at once), each gives the window the
    // frame of its moment.
    ASSERT_TRUE(panel.isGrowthScheduled());
    std::vector<std::pair<double, QImage>> grown;
    QImage window = desktop->window;
    for (const platform::TimedWindowFrame& frame : fade) {
        if (frame.drawing) {
            KeepingDesktop::draw(*frame.drawing, frame.at, frame.area, window);
            grown.emplace_back(frame.seconds, window);
        }
    }
    EXPECT_GT(grown.size(), 4u);
    EXPECT_LT(grown.back().first, normal.appearDuration);

    // Where the growth's drawings cannot be kept, the panel's own clock
    // wakes for each step of the growth, then for the end.
    std::vector<double> wakes;
    for (double moment = 0; moment < group.duration;
         moment = SystemShortcutAnimationPanel::nextChange(group, true, moment, /*scaleOnly=*/true)) {
        wakes.push_back(moment);
    }
    EXPECT_LE(wakes.size(), 13u);
    EXPECT_LT(wakes.back(), normal.appearDuration);
    const auto drawingNow = [&] {
        QImage image(168, 168, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        panel.containerView()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    EXPECT_EQ(desktop->window, drawingNow()) << "the first moment";

    panel.hide();
    EXPECT_FALSE(panel.isFadeScheduled());
    EXPECT_EQ(desktop->stops, 1);
    // A moment shown by hand ends a schedule first.
    panel.show(normal);
    ASSERT_TRUE(panel.isFadeScheduled());
    panel.showFrameAt(normal.appearDuration);
    EXPECT_FALSE(panel.isFadeScheduled());
    EXPECT_FALSE(panel.isGrowthScheduled());
    EXPECT_EQ(desktop->stops, 2);
    EXPECT_EQ(panel.panel()->windowOpacity(), 1.0);

    for (const auto& [moment, image] : grown) {
        SCOPED_TRACE(moment);
        panel.showFrameAt(moment);
        EXPECT_EQ(image, drawingNow());
    }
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
    EXPECT_FALSE(panel.isOnScreen());
    EXPECT_FALSE(panel.isAnimating());
}

// The panel shows a moment only when it looks different from the last one:
// under a compositor every display frame of the 0.55 s; without one, where
// every step of the growth is a new shape for the window, the drawing's
// growth in a few steps and otherwise only the moments where the fade shows
// it or takes it away.
TEST(ShortcutAnimationMoments, EachMomentShownLooksDifferentFromTheOneBefore)
{
    const ShortcutAnimationGroup group = makeShortcutAnimationGroup(ShortcutAnimationTimeline::normal());
    const auto walk = [&](bool compositing) {
        std::vector<double> moments;
        for (double moment = 0; moment < group.duration;
             moment = SystemShortcutAnimationPanel::nextChange(group, compositing, moment)) {
            moments.push_back(moment);
        }
        return moments;
    };
    const auto looks = [&](double moment, bool compositing) {
        const ShortcutAnimationFrame frame = SystemShortcutAnimationPanel::shownFrame(group, moment, compositing);
        return std::pair(frame.scale, frame.opacity);
    };

    const std::vector<double> composited = walk(true);
    EXPECT_EQ(composited.size(), static_cast<size_t>(std::ceil(group.duration * 60 - 1e-9)));
    for (size_t index = 1; index < composited.size(); ++index) {
        EXPECT_NEAR(composited[index] - composited[index - 1], 1.0 / 60, 1e-9);
    }

    // The start, four steps of growth and the full size, and the moment the
    // fade takes it away.
    const std::vector<double> solid = walk(false);
    EXPECT_EQ(solid.size(), 7u);
    // Nothing shows until the fade-in reaches half; the first moment shown
    // after the start is when it does, to within a few milliseconds.
    const double appears = solid[1];
    EXPECT_EQ(looks(appears - 0.0001, false).second, 0.0);
    EXPECT_EQ(looks(appears + 0.0001, false).second, 1.0);
    for (size_t index = 1; index < solid.size(); ++index) {
        SCOPED_TRACE(solid[index]);
        EXPECT_NE(looks(solid[index], false), looks(solid[index - 1], false));
        // Between two moments shown nothing changes.
        EXPECT_EQ(looks((solid[index - 1] + solid[index]) / 2, false), looks(solid[index - 1], false));
    }
    // The last moment shown takes the drawing away while the fade is at half.
    EXPECT_EQ(looks(solid.back(), false).second, 0.0);
    EXPECT_GT(solid.back(), ShortcutAnimationTimeline::normal().appearDuration);
    EXPECT_LT(solid.back(), group.duration);
}

} // namespace
