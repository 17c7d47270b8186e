// The keyboard HUD and the shortcut animation on a real X server with
// openbox: they never take the focus from the application in front, stay
// above its windows on every workspace, turn a first click on a key into a
// click and close on a click anywhere else.
#include "HUDTestSupport.h"
#include "foundation/QtMainQueue.h"
#include "hud/HUDOutsideClickMonitor.h"
#include "hud/KeyboardHUDLayout.h"
#include "hud/ShortcutAnimationController.h"
#include "hud/SystemKeyboardHUDPanel.h"
#include "hud/SystemShortcutAnimationPanel.h"
#include "platform/linux/x11/X11WindowPresentation.h"
#include "platform/linux/x11/XInputGlobalMouseDownEvents.h"
#include "platform/linux/x11/XSettingsMotionPreference.h"
#include "ui/GlobalScreenCoordinates.h"
#include "x11/support/X11ClientsTest.h"

#include <QGuiApplication>

#include <chrono>

#include <xcb/shape.h>

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

const QChar A(QLatin1Char('A'));
const QChar S(QLatin1Char('S'));

class DesktopPanelTest : public X11ClientsTest {
protected:
    void SetUp() override
    {
        X11ClientsTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        presentation = platform::X11WindowPresentation::create(connection, queue);
        mouseDowns = platform::XInputGlobalMouseDownEvents::create(connection);

        // The application in front, with the keyboard focus.
        bundles = writeProbeBundles(folder.path());
        probe = startActiveProbe(bundles.front(), QStringLiteral("probe.log"), probeWindow);
        ASSERT_TRUE(probe);
        // Into the top-left corner, where the panels, centred, leave some
        // of it uncovered.
        desktop->requestMove(probeWindow, 10, 10);
        ASSERT_TRUE(waitUntil([&] { return desktop->geometry(probeWindow).top() < 100; }));
    }

    void TearDown() override
    {
        if (desktop && desktop->currentDesktop() != 0) {
            desktop->requestDesktop(0);
            waitUntil([&] { return desktop->currentDesktop() == 0; });
        }
    }

    // The probe still has the focus, as the window manager and the server
    // both see it.
    void expectProbeKeepsTheFocus()
    {
        EXPECT_EQ(desktop->activeWindow(), probeWindow);
        EXPECT_EQ(desktop->inputFocus(), probeWindow);
    }

    std::vector<ProbeBundle> bundles;
    std::shared_ptr<QtMainQueue> queue = std::make_shared<QtMainQueue>();
    std::shared_ptr<platform::X11WindowPresentation> presentation;
    std::shared_ptr<platform::XInputGlobalMouseDownEvents> mouseDowns;
    std::unique_ptr<ProbeProcess> probe;
    xcb_window_t probeWindow = XCB_WINDOW_NONE;
};

class KeyboardHUDX11Test : public DesktopPanelTest {
protected:
    void SetUp() override
    {
        DesktopPanelTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        rig.mappings->current = snapshotWith(
            {{1, NumberMappingEntry::mapped(resolvedMapping(QStringLiteral("Files"), MappingSource::dock(1)))}},
            {resolvedMapping(QStringLiteral("Mail"), MappingSource::letter(A)),
                resolvedMapping(QStringLiteral("Safari"), MappingSource::letter(S))});
        rig.icons->store(QStringLiteral("com.example.Mail"), solidIcon(QColor(30, 120, 220)));
        // The small size leaves room around the panel for clicks outside it.
        rig.preferences->setHudSize(HUDSizePreference::small);
        auto dependencies = rig.dependencies();
        dependencies.outsideClickMonitor = std::make_shared<HUDOutsideClickMonitor>(mouseDowns);
        dependencies.windowPlacementSnapshotProvider = std::make_shared<SystemWindowPlacementSnapshotProvider>();
        SystemKeyboardHUDPanelFactory factory(presentation);
        hud = KeyboardHUDController::create(dependencies, factory);
        window = factory.createdPanel();
        hud->onFirstFramePresented = [this] { ++firstFrames; };
    }

    void TearDown() override
    {
        if (hud) {
            hud->dismiss();
        }
        DesktopPanelTest::TearDown();
    }

    xcb_window_t hudWindow() const { return static_cast<xcb_window_t>(window->winId()); }

    // Shows the HUD and waits until its first frame is on the server.
    void showHUD()
    {
        const int before = firstFrames;
        hud->show();
        ASSERT_TRUE(waitUntil([&] { return firstFrames > before; })) << "no first frame";
        ASSERT_TRUE(desktop->isViewable(hudWindow()));
        // The outside-click monitor's selection is in effect.
        settle();
    }

    QPoint screenPoint(const QPointF& inView) const { return window->contentView()->mapToGlobal(inView).toPoint(); }

    QPoint keyCentre(const HUDKey& key) const
    {
        return screenPoint(window->contentView()->keyView(key)->keyFrame().center());
    }

    HUDControllerRig rig;
    std::shared_ptr<KeyboardHUDController> hud;
    NonactivatingKeyboardHUDPanel* window = nullptr;
    int firstFrames = 0;
};

TEST_F(KeyboardHUDX11Test, TheFirstShowFindsItsKeysDrawnAhead)
{
    const auto* panel = dynamic_cast<const SystemKeyboardHUDPanel*>(&hud->panel());
    ASSERT_NE(panel, nullptr);
    const auto faceDraws = [&] {
        int count = 0;
        for (const KeyboardHUDKeyView* key : window->contentView()->keyViews()) {
            count += key->faceDrawCount();
        }
        return count;
    };
    // Once the program idles after its start.
    ASSERT_TRUE(waitUntil([&] { return panel->drawnAheadCount() > 0; }));
    const int ahead = faceDraws();
    EXPECT_GT(ahead, 0);
    showHUD();
    EXPECT_EQ(faceDraws(), ahead) << "the first show draws no key again";

    // An icon that arrives while the HUD is hidden is drawn ahead too.
    hud->dismiss();
    const int drawnAhead = panel->drawnAheadCount();
    rig.icons->store(QStringLiteral("com.example.Safari"), solidIcon(QColor(220, 60, 30)));
    ASSERT_TRUE(waitUntil([&] { return panel->drawnAheadCount() > drawnAhead; }));
    const int withIcon = faceDraws();
    EXPECT_EQ(withIcon, ahead + 1) << "only the key whose icon arrived";
    showHUD();
    EXPECT_EQ(faceDraws(), withIcon);
}

TEST_F(KeyboardHUDX11Test, ShowsWithoutTakingTheFocusAndTypingGoesOnInTheApplication)
{
    showHUD();
    expectProbeKeepsTheFocus();
    EXPECT_TRUE(desktop->isAbove(hudWindow(), probeWindow));

    desktop->tapKey("h");
    desktop->pressKey("Shift_L");
    desktop->tapKey("i");
    desktop->releaseKey("Shift_L");
    const QStringList expected{
        QStringLiteral("press h mods=none"),
        QStringLiteral("release h mods=none"),
        QStringLiteral("press Shift_L mods=none"),
        QStringLiteral("press I mods=Shift"),
        QStringLiteral("release I mods=Shift"),
        QStringLiteral("release Shift_L mods=Shift"),
    };
    EXPECT_TRUE(waitUntil([&] { return probe->keyEvents().size() >= expected.size(); }));
    EXPECT_EQ(probe->keyEvents(), expected);
    EXPECT_TRUE(hud->isVisible());
    expectProbeKeepsTheFocus();
}

TEST_F(KeyboardHUDX11Test, StaysAboveNormalWindowsOnEveryWorkspace)
{
    showHUD();
    // A window that opens, and that the window manager raises and focuses,
    // while the HUD shows stays below it.
    xcb_window_t betaWindow = XCB_WINDOW_NONE;
    const auto betaProbe = startActiveProbe(bundles[1], QStringLiteral("beta.log"), betaWindow);
    ASSERT_TRUE(betaProbe);
    EXPECT_TRUE(desktop->isAbove(hudWindow(), betaWindow));
    EXPECT_TRUE(desktop->isViewable(hudWindow()));
    hud->dismiss();

    // On another workspace, and back on the first one while it shows.
    ASSERT_GE(desktop->desktopCount(), 2u);
    desktop->requestDesktop(1);
    ASSERT_TRUE(waitUntil([&] { return desktop->currentDesktop() == 1 && !desktop->isViewable(probeWindow); }));
    showHUD();
    desktop->requestDesktop(0);
    ASSERT_TRUE(waitUntil([&] { return desktop->currentDesktop() == 0 && desktop->isViewable(probeWindow); }));
    EXPECT_TRUE(desktop->isViewable(hudWindow()));
    EXPECT_TRUE(desktop->isAbove(hudWindow(), probeWindow));
    EXPECT_TRUE(desktop->isAbove(hudWindow(), betaWindow));
}

TEST_F(KeyboardHUDX11Test, TheFirstClickOnAKeyReachesTheModelWithoutActivatingVexlin)
{
    showHUD();
    const QPoint a = keyCentre(HUDKey::letter(A));
    desktop->click(a.x(), a.y());
    ASSERT_TRUE(waitUntil([&] { return !rig.editor->letters.empty(); }));
    EXPECT_EQ(rig.editor->letters, std::vector<QChar>{A});
    // The click opened the editor, which dismissed the HUD.
    EXPECT_TRUE(waitUntil([&] { return !desktop->isViewable(hudWindow()); }));
    expectProbeKeepsTheFocus();

    // Pressed on one key and released on another: no click.
    showHUD();
    const QPoint s = keyCentre(HUDKey::letter(S));
    desktop->movePointer(a.x(), a.y());
    desktop->pressButton();
    desktop->movePointer(s.x(), s.y());
    desktop->releaseButton();
    // A click on the card between the keys: inside the panel, so no dismissal.
    const QRectF card = KeyboardHUDLayout::cardFrame(QRectF(window->contentView()->rect()), 1.0);
    const QPoint between = screenPoint(QPointF(card.center().x(), card.top() + 3));
    desktop->click(between.x(), between.y());
    waitUntil([&] { return rig.editor->letters.size() > 1; }, std::chrono::milliseconds(300));
    EXPECT_EQ(rig.editor->letters.size(), 1u);
    EXPECT_TRUE(hud->isVisible());
    expectProbeKeepsTheFocus();
}

TEST_F(KeyboardHUDX11Test, AClickOutsideDismissesAndStillReachesTheApplication)
{
    showHUD();
    const QRect panel = window->geometry();
    const QRect probeArea = desktop->geometry(probeWindow);
    // A point of the probe's window that the panel does not cover.
    QPoint outside;
    for (int y = probeArea.top() + 2; y < probeArea.bottom() && outside.isNull(); y += 4) {
        for (int x = probeArea.left() + 2; x < probeArea.right(); x += 4) {
            if (!panel.contains(QPoint(x, y))) {
                outside = QPoint(x, y);
                break;
            }
        }
    }
    ASSERT_FALSE(outside.isNull()) << "the panel covers the whole probe window";

    desktop->click(outside.x(), outside.y(), 3);
    ASSERT_TRUE(waitUntil([&] { return !hud->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return !desktop->isViewable(hudWindow()); }));
    EXPECT_TRUE(waitUntil([&] { return probe->buttonEvents().size() >= 2; }));
    EXPECT_EQ(
        probe->buttonEvents(), QStringList({QStringLiteral("button-press 3"), QStringLiteral("button-release 3")}));
    expectProbeKeepsTheFocus();
}

TEST_F(KeyboardHUDX11Test, WithoutACompositorTheWindowTakesTheCardsRoundedShape)
{
    ASSERT_FALSE(presentation->isCompositing());
    showHUD();
    const QRect area = desktop->geometry(hudWindow());
    const QRectF card = KeyboardHUDLayout::cardFrame(QRectF(window->contentView()->rect()), 1.0);
    // The corner of the card is cut away; its middle and the middle of its
    // edges are kept.
    EXPECT_FALSE(desktop->shapeContains(hudWindow(), card.topLeft().toPoint() + QPoint(1, 1)));
    EXPECT_FALSE(desktop->shapeContains(hudWindow(), QPoint(0, 0)));
    EXPECT_TRUE(desktop->shapeContains(hudWindow(), card.center().toPoint()));
    EXPECT_TRUE(desktop->shapeContains(
        hudWindow(), QPoint(static_cast<int>(card.center().x()), static_cast<int>(card.top()) + 1)));
    EXPECT_EQ(area.size(), window->size());
}

// How far a point lies inside a rounded rectangle (negative outside),
// measured at its corners from their arcs.
double depthInside(const QRectF& rect, double radius, QPointF point)
{
    const double dx = std::min(point.x() - rect.left(), rect.right() - point.x());
    const double dy = std::min(point.y() - rect.top(), rect.bottom() - point.y());
    if (dx < radius && dy < radius) {
        return radius - std::hypot(radius - dx, radius - dy);
    }
    return std::min(dx, dy);
}

bool touchesOutside(const QRegion& shape, QPoint point)
{
    for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
        if (!shape.contains(point + step)) {
            return true;
        }
    }
    return false;
}

// Without a compositor nothing blends the card's edge with what lies below
// it: every pixel inside the window's shape is drawn opaque, the screen
// shows no darkened pixel along the edge, and the shape follows the card's
// rounded corners to the pixel.
TEST_F(KeyboardHUDX11Test, WithoutACompositorNoPixelAtTheCardsEdgeIsDarkened)
{
    ASSERT_FALSE(presentation->isCompositing());
    struct Case {
        const char* name;
        HUDSizePreference size;
        HUDThemePreference theme;
    };
    const Case cases[] = {
        {"small, light", HUDSizePreference::small, HUDThemePreference::light},
        {"standard, light", HUDSizePreference::standard, HUDThemePreference::light},
        {"large, light", HUDSizePreference::large, HUDThemePreference::light},
        {"standard, dark", HUDSizePreference::standard, HUDThemePreference::dark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.preferences->setHudSize(c.size);
        rig.preferences->setHudTheme(c.theme);
        showHUD();
        const xcb_window_t id = hudWindow();
        const QRect area = desktop->geometry(id);
        const QRegion shape = desktop->shape(id);
        const QImage own = desktop->image(id, QRect(QPoint(0, 0), area.size()));
        const QImage screen = desktop->screenImage(area);
        ASSERT_FALSE(own.isNull());
        ASSERT_FALSE(screen.isNull());
        const double s = window->contentView()->scale();
        const QRectF card = KeyboardHUDLayout::cardFrame(QRectF(window->contentView()->rect()), s);
        const double radius = 22 * s;
        // The card's colour just inside its border, halfway down its side.
        const int cardLightness
            = QColor(screen.pixel(static_cast<int>(card.left() + 4 * s), static_cast<int>(card.center().y())))
                  .lightness();

        QStringList translucent;
        QStringList darkened;
        QStringList misshapen;
        for (const QRect& rect : shape) {
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                for (int x = rect.left(); x <= rect.right(); ++x) {
                    const QPoint point(x, y);
                    // Written out only for a pixel that is reported: the
                    // card has a few hundred thousand.
                    const auto where = [&] { return QStringLiteral("(%1,%2)").arg(x).arg(y); };
                    if (qAlpha(own.pixel(point)) != 255 && translucent.size() < 8) {
                        translucent << where() + QStringLiteral(" alpha %1").arg(qAlpha(own.pixel(point)));
                    }
                    const int lightness = QColor(screen.pixel(point)).lightness();
                    if (touchesOutside(shape, point) && lightness < cardLightness - 40 && darkened.size() < 8) {
                        darkened << where()
                                + QStringLiteral(" lightness %1 on a card of %2").arg(lightness).arg(cardLightness);
                    }
                }
            }
        }
        // The corners: a pixel well inside the card is in the shape, one
        // well outside it is not, unless the gear's circle holds it.
        const QRectF gear(window->contentView()->gearButton()->geometry());
        for (int y = 0; y < area.height(); ++y) {
            for (int x = 0; x < area.width(); ++x) {
                const QPointF centre(x + 0.5, y + 0.5);
                const double depth = depthInside(card, radius, centre);
                const bool onGear = QLineF(gear.center(), centre).length() <= gear.width() / 2 + 1;
                const bool inside = shape.contains(QPoint(x, y));
                if (((depth > 1 && !inside) || (depth < -1 && !onGear && inside)) && misshapen.size() < 8) {
                    misshapen << QStringLiteral("(%1,%2) %3 at depth %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(inside ? QStringLiteral("in") : QStringLiteral("out"))
                                     .arg(depth);
                }
            }
        }
        EXPECT_TRUE(translucent.isEmpty()) << translucent.join(QStringLiteral(", ")).toStdString();
        EXPECT_TRUE(darkened.isEmpty()) << darkened.join(QStringLiteral(", ")).toStdString();
        EXPECT_TRUE(misshapen.isEmpty()) << misshapen.join(QStringLiteral(", ")).toStdString();
        hud->dismiss();
        ASSERT_TRUE(waitUntil([&] { return !desktop->isViewable(id); }));
    }
}

class ShortcutAnimationX11Test : public DesktopPanelTest {
protected:
    // A rounded card with a clear margin around it, as application icons
    // are; Mail's colours differ from every other application's.
    class CardIcons final : public ShortcutAnimationIconProviding {
    public:
        std::optional<QImage> icon(const AppMapping& mapping) override
        {
            return applicationIcon(mapping.displayName == QLatin1String("Mail") ? 0 : 4);
        }
    };

    void SetUp() override
    {
        DesktopPanelTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        animation = ShortcutAnimationController::create(preferences, std::make_shared<CardIcons>(),
            std::make_shared<SystemShortcutAnimationPanelFactory>(presentation),
            std::make_shared<SystemShortcutAnimationScreenProvider>(),
            // No settings manager runs: the full timeline.
            std::make_shared<SystemShortcutAnimationMotionProvider>(
                platform::XSettingsMotionPreference::create(connection)),
            std::make_shared<SystemShortcutAnimationScheduler>(clock));
        animation->prewarm();
    }

    SystemShortcutAnimationPanel* systemPanel() const
    {
        return static_cast<SystemShortcutAnimationPanel*>(animation->panel());
    }

    xcb_window_t animationWindow() const { return static_cast<xcb_window_t>(systemPanel()->panel()->winId()); }

    // No window manager handles it (no taskbar or pager lists it), and no
    // pointer event lands on it.
    void expectAnimationWindowTakesNothing()
    {
        xcb_connection_t* c = connection->connection();
        const platform::XOwned<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, animationWindow()), nullptr));
        ASSERT_TRUE(attributes);
        EXPECT_TRUE(attributes->override_redirect);
        const platform::XOwned<xcb_shape_get_rectangles_reply_t> input(xcb_shape_get_rectangles_reply(
            c, xcb_shape_get_rectangles(c, animationWindow(), XCB_SHAPE_SK_INPUT), nullptr));
        ASSERT_TRUE(input);
        EXPECT_EQ(xcb_shape_get_rectangles_rectangles_length(input.get()), 0);
    }

    std::shared_ptr<AppPreferencesStore> preferences = inMemoryPreferences();
    // The hide is timed on a virtual clock.
    std::shared_ptr<ManualMainQueue> clock = std::make_shared<ManualMainQueue>();
    std::shared_ptr<ShortcutAnimationController> animation;
};

TEST_F(ShortcutAnimationX11Test, ShowsAboveTheApplicationAndHidesWithoutTakingTheFocus)
{
    animation->present(resolvedMapping(QStringLiteral("Mail"), MappingSource::letter(A)),
        ActivationModifierPreference::option, HUDKey::letter(A));
    ASSERT_TRUE(waitUntil([&] { return desktop->isViewable(animationWindow()); }));
    EXPECT_TRUE(desktop->isAbove(animationWindow(), probeWindow));
    expectProbeKeepsTheFocus();

    // It lets clicks through to the application below.
    const QRect probeArea = desktop->geometry(probeWindow);
    animation->panel()->setFrameOrigin(
        GlobalScreenCoordinates::current()
            .fromQt(QRectF(QPointF(probeArea.center()) - QPointF(84, 84), QSizeF(168, 168)))
            .topLeft());
    ASSERT_TRUE(waitUntil([&] { return desktop->geometry(animationWindow()).contains(probeArea.center()); }));
    desktop->click(probeArea.center().x(), probeArea.center().y());
    EXPECT_TRUE(waitUntil([&] { return probe->buttonEvents().size() >= 2; }));
    EXPECT_EQ(
        probe->buttonEvents(), QStringList({QStringLiteral("button-press 1"), QStringLiteral("button-release 1")}));
    EXPECT_TRUE(desktop->isViewable(animationWindow()));

    // Taken off screen 0.55 s after it appeared: it stays mapped for the
    // next switch, but shaped to nothing, and takes no input.
    const QRect inWindow(QPoint(0, 0), QSize(168, 168));
    clock->advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(desktop->isViewable(animationWindow()));
    clock->advance(std::chrono::milliseconds(60));
    EXPECT_TRUE(waitUntil([&] { return (desktop->shape(animationWindow()) & inWindow).isEmpty(); }));
    EXPECT_TRUE(desktop->isViewable(animationWindow()));
    expectAnimationWindowTakesNothing();
    desktop->click(probeArea.center().x(), probeArea.center().y());
    EXPECT_TRUE(waitUntil([&] { return probe->buttonEvents().size() >= 4; }));
    expectProbeKeepsTheFocus();

    // The next switch shows it again above the application.
    animation->present(resolvedMapping(QStringLiteral("Mail"), MappingSource::letter(A)),
        ActivationModifierPreference::option, HUDKey::letter(A));
    EXPECT_TRUE(waitUntil([&] { return !(desktop->shape(animationWindow()) & inWindow).isEmpty(); }));
    EXPECT_TRUE(desktop->isAbove(animationWindow(), probeWindow));
    expectProbeKeepsTheFocus();
}

TEST_F(ShortcutAnimationX11Test, WithoutACompositorTheWindowTakesTheShapeOfTheIconAndBadgeAsTheyScale)
{
    ASSERT_FALSE(presentation->isCompositing());
    animation->present(resolvedMapping(QStringLiteral("Mail"), MappingSource::letter(A)),
        ActivationModifierPreference::option, HUDKey::letter(A));
    ASSERT_TRUE(waitUntil([&] { return desktop->isViewable(animationWindow()); }));
    ASSERT_TRUE(waitUntil([&] { return !systemPanel()->isAnimating(); }));

    // In the view's coordinates: the 108-point icon area at full size holds
    // the card 10 points in from its edges, with corners of 20 points.
    const QRectF iconArea = ShortcutAnimationView::iconArea();
    const QRectF card = iconArea.adjusted(10.5, 10.5, -10.5, -10.5);
    const QRectF badge = systemPanel()->view()->badgeRect();
    const auto shapeHas = [&](QPointF point) { return desktop->shapeContains(animationWindow(), point.toPoint()); };

    // Fully grown, just as the fade begins.
    systemPanel()->showFrameAt(ShortcutAnimationTimeline::normal().appearDuration);
    ASSERT_TRUE(waitUntil([&] { return shapeHas(iconArea.center()); }));
    struct Point {
        const char* name;
        QPointF point;
        bool kept;
    };
    const Point full[] = {
        {"window corner", {1, 1}, false},
        {"icon area corner, in the icon's clear margin", iconArea.topLeft() + QPointF(2, 2), false},
        {"the card's rounded corner", card.topLeft() + QPointF(2, 2), false},
        {"the card's middle", card.center(), true},
        {"the middle of the card's top edge", {card.center().x(), card.top() + 2}, true},
        {"the badge's middle", badge.center(), true},
        {"the badge's rounded corner", badge.bottomRight() - QPointF(1, 1), false},
    };
    for (const Point& point : full) {
        SCOPED_TRACE(point.name);
        EXPECT_EQ(shapeHas(point.point), point.kept);
    }

    // Early in the growth, once it shows, the card is still smaller: the
    // shape follows it.
    systemPanel()->showFrameAt(0.08);
    ASSERT_TRUE(waitUntil([&] {
        return !shapeHas({card.center().x(), card.top() + 2});
    })) << "the shape kept the full-size card";
    EXPECT_TRUE(shapeHas(card.center()));
    EXPECT_EQ(desktop->geometry(animationWindow()).size(), QSize(168, 168));
}

// Without a compositor the animation's frames are solid: the window shows
// its drawing at the scale of the moment or nothing, the fade never passes
// through black, and what lies below shows again once it is over.
TEST_F(ShortcutAnimationX11Test, WithoutACompositorItIsDrawnSolidAndNeverFadesThroughBlack)
{
    ASSERT_FALSE(presentation->isCompositing());
    const ShortcutAnimationTimeline normal = ShortcutAnimationTimeline::normal();
    animation->present(resolvedMapping(QStringLiteral("Mail"), MappingSource::letter(A)),
        ActivationModifierPreference::option, HUDKey::letter(A));
    ASSERT_TRUE(waitUntil([&] { return desktop->isViewable(animationWindow()); }));
    ASSERT_TRUE(waitUntil([&] { return !systemPanel()->isAnimating(); }));
    const QRect area = desktop->geometry(animationWindow());
    const QRect inWindow(QPoint(0, 0), area.size());
    // Over: nothing of it is left on screen.
    ASSERT_TRUE(waitUntil([&] { return (desktop->shape(animationWindow()) & inWindow).isEmpty(); }));
    const QImage below = desktop->screenImage(area);

    const ShortcutAnimationGroup group = makeShortcutAnimationGroup(normal);
    QImage full;
    for (const double seconds : {normal.appearDuration, 0.0, 0.02, 0.08, 0.12, 0.25, 0.3, 0.38, 0.45, 0.5}) {
        SCOPED_TRACE(seconds);
        const ShortcutAnimationFrame frame = group.frameAt(seconds);
        systemPanel()->showFrameAt(seconds);
        if (frame.opacity < 0.5) {
            EXPECT_TRUE(waitUntil([&] { return (desktop->shape(animationWindow()) & inWindow).isEmpty(); }))
                << "opacity " << frame.opacity;
            EXPECT_TRUE(waitUntil([&] { return desktop->screenImage(area) == below; })) << "opacity " << frame.opacity;
            continue;
        }
        const QRegion drawn = systemPanel()->view()->drawnRegion();
        ASSERT_TRUE(waitUntil([&] { return desktop->shape(animationWindow()) == drawn; }));
        // The window's own pixels inside its shape, solid once the frame is
        // on the server, and what the screen shows there.
        const auto solid = [&] {
            const QImage own = desktop->image(animationWindow(), inWindow);
            for (const QRect& rect : drawn) {
                for (int y = rect.top(); y <= rect.bottom(); ++y) {
                    for (int x = rect.left(); x <= rect.right(); ++x) {
                        if (qAlpha(own.pixel(x, y)) != 255) {
                            return false;
                        }
                    }
                }
            }
            return true;
        };
        EXPECT_TRUE(waitUntil(solid)) << "translucent pixels at opacity " << frame.opacity;
        const QImage screen = desktop->screenImage(area);
        if (frame.scale == 1.0) {
            if (full.isNull()) {
                full = screen;
            }
            // However far the fade has gone, the same pixels: not darker.
            EXPECT_TRUE(waitUntil([&] { return desktop->screenImage(area) == full; })) << "opacity " << frame.opacity;
        }
    }
    ASSERT_FALSE(full.isNull());
}

// Without a compositor every moment reaches the screen whole: once the
// server has what Vexlin sent for a moment, the screen over the panel shows
// that moment's pixels inside the window's shape and what lies below outside
// it, never pixels of an earlier presentation or none at all where the shape
// has just grown. Walked from a show that follows another application's.
TEST_F(ShortcutAnimationX11Test, WithoutACompositorNoMomentShowsPixelsItDidNotPaint)
{
    ASSERT_FALSE(presentation->isCompositing());
    xcb_connection_t* qt = qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    ASSERT_NE(qt, nullptr);
    // Everything Qt sent has been executed by the server.
    const auto serverHasIt = [&] { std::free(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr)); };

    const ShortcutAnimationTimeline normal = ShortcutAnimationTimeline::normal();
    const ShortcutAnimationGroup group = makeShortcutAnimationGroup(normal);
    // Safari's animation plays to its end; its last frames stay in the
    // window's own pixels while the window is off screen.
    animation->present(resolvedMapping(QStringLiteral("Safari"), MappingSource::letter(S)),
        ActivationModifierPreference::option, HUDKey::letter(S));
    ASSERT_TRUE(waitUntil([&] { return desktop->isViewable(animationWindow()); }));
    ASSERT_TRUE(waitUntil([&] { return !systemPanel()->isAnimating(); }));
    const QRect area = desktop->geometry(animationWindow());
    animation->hide();
    ASSERT_TRUE(
        waitUntil([&] { return (desktop->shape(animationWindow()) & QRect(QPoint(0, 0), area.size())).isEmpty(); }));
    const QImage below = desktop->screenImage(area);

    // Mail's, walked moment by moment without the event loop in between.
    animation->present(resolvedMapping(QStringLiteral("Mail"), MappingSource::letter(A)),
        ActivationModifierPreference::option, HUDKey::letter(A));
    int drawnMoments = 0;
    for (int step = 0; step <= 55; step += 1) {
        const double seconds = step / 100.0;
        SCOPED_TRACE(seconds);
        systemPanel()->showFrameAt(seconds);
        serverHasIt();
        const QImage screen = desktop->screenImage(area);
        const QRegion shape = desktop->shape(animationWindow());
        const QImage painted = systemPanel()->view()->frameImage();
        ASSERT_FALSE(screen.isNull());
        if (group.frameAt(seconds).opacity >= 0.5) {
            ++drawnMoments;
            EXPECT_FALSE((shape & QRect(QPoint(0, 0), area.size())).isEmpty());
        }
        QStringList wrong;
        for (int y = 0; y < area.height(); ++y) {
            for (int x = 0; x < area.width(); ++x) {
                const bool inside = shape.contains(QPoint(x, y));
                const QRgb expected = inside ? painted.pixel(x, y) : below.pixel(x, y);
                if (qRgb(qRed(expected), qGreen(expected), qBlue(expected)) != (screen.pixel(x, y) | 0xff000000u)
                    && wrong.size() < 6) {
                    wrong << QStringLiteral("(%1,%2) %3 shows %4 for %5")
                                 .arg(x)
                                 .arg(y)
                                 .arg(inside ? QStringLiteral("inside") : QStringLiteral("outside"))
                                 .arg(screen.pixel(x, y), 8, 16)
                                 .arg(expected, 8, 16);
                }
            }
        }
        EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QStringLiteral("; ")).toStdString();
    }
    EXPECT_GT(drawnMoments, 20);
}

// The server's presentation with a compositor said to run: the window's own
// pixels are what a compositor would blend.
class SaidToComposite final : public platform::WindowPresentation {
public:
    explicit SaidToComposite(std::shared_ptr<platform::WindowPresentation> server)
        : server_(std::move(server))
    {
    }

    bool isCompositing() override { return true; }
    void whenFrameCommitted(QWindow* window, std::function<void()> committed) override
    {
        server_->whenFrameCommitted(window, std::move(committed));
    }
    void flush(QWindow* window) override { server_->flush(window); }
    std::shared_ptr<platform::KeptWindowDrawing> keepDrawing(QWindow* window, const QImage& image) override
    {
        ++keptCount;
        return server_->keepDrawing(window, image);
    }
    void showDrawing(QWindow* window, const platform::KeptWindowDrawing& drawing, QPoint at, const QRect& area) override
    {
        server_->showDrawing(window, drawing, at, area);
    }
    bool scheduleFrames(QWindow* window, const std::vector<platform::TimedWindowFrame>& moments) override
    {
        return server_->scheduleFrames(window, moments);
    }
    void stopScheduledFrames(QWindow* window) override { server_->stopScheduledFrames(window); }

    int keptCount = 0;

private:
    std::shared_ptr<platform::WindowPresentation> server_;
};

// Under a compositor each size of the growth is a pixmap the server keeps,
// copied into the window: once the server has what Vexlin sent for a
// moment, the window holds exactly that moment's frame, clear around the
// drawing, whatever the moment before it left.
TEST_F(ShortcutAnimationX11Test, UnderACompositorTheWindowHoldsEachMomentAsACopyOfAKeptDrawing)
{
    xcb_connection_t* qt = qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    ASSERT_NE(qt, nullptr);
    const auto serverHasIt = [&] { std::free(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr)); };
    const auto composited = std::make_shared<SaidToComposite>(presentation);
    const auto model = std::make_shared<ShortcutAnimationViewModel>();
    model->setShortcutLabel(QStringLiteral("Alt+1"));
    model->setIcon(applicationIcon(0));
    SystemShortcutAnimationPanel panel(model, composited);
    const auto window = static_cast<xcb_window_t>(panel.panel()->winId());
    const ShortcutAnimationTimeline normal = ShortcutAnimationTimeline::normal();
    const QRect inWindow(0, 0, 168, 168);

    // The first show maps it; once over, it stays mapped, shaped to nothing.
    panel.show(normal);
    ASSERT_TRUE(waitUntil([&] { return desktop->isViewable(window); }));
    panel.hide();
    ASSERT_TRUE(waitUntil([&] { return (desktop->shape(window) & inWindow).isEmpty(); }));
    ASSERT_TRUE(desktop->isViewable(window));

    // Walked moment by moment without the event loop in between, twice: the
    // second time nothing new goes to the server.
    int kept = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        panel.show(normal);
        for (int step = 0; step <= 54; step += 2) {
            const double seconds = step / 100.0;
            SCOPED_TRACE(seconds);
            panel.showFrameAt(seconds);
            serverHasIt();
            EXPECT_TRUE(desktop->shape(window).contains(inWindow));
            const QImage own = desktop->image(window, inWindow);
            ASSERT_FALSE(own.isNull());
            const QImage painted = panel.view()->frameImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            EXPECT_TRUE(own == painted) << "the window holds other pixels than the moment's frame";
        }
        panel.hide();
        if (round == 0) {
            kept = composited->keptCount;
            EXPECT_GT(kept, 4);
        } else {
            EXPECT_EQ(composited->keptCount, kept);
        }
    }
}

// Under a compositor the whole fade and the growth's steps go to the X
// server at the show: the window's opacity rises and falls and its drawing
// grows on the server's clock while Vexlin sets none of it (Qt's idea of the
// window's opacity stays 0), and a hide halfway leaves the window
// transparent.
TEST_F(ShortcutAnimationX11Test, UnderACompositorTheServerPlaysTheFadeAndTheGrowth)
{
    const auto composited = std::make_shared<SaidToComposite>(presentation);
    const auto model = std::make_shared<ShortcutAnimationViewModel>();
    model->setShortcutLabel(QStringLiteral("Alt+1"));
    model->setIcon(applicationIcon(0));
    SystemShortcutAnimationPanel panel(model, composited);
    const auto window = static_cast<xcb_window_t>(panel.panel()->winId());
    const xcb_atom_t opacityAtom = connection->atom("_NET_WM_WINDOW_OPACITY");
    const auto opacity = [&]() -> uint32_t {
        xcb_connection_t* c = connection->connection();
        const platform::XOwned<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, opacityAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        if (!reply || xcb_get_property_value_length(reply.get()) != 4) {
            // No property: opaque.
            return 0xffffffffU;
        }
        return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    };
    const ShortcutAnimationTimeline normal = ShortcutAnimationTimeline::normal();

    // The first show maps the window and sets each moment itself.
    panel.show(normal);
    EXPECT_FALSE(panel.isFadeScheduled());
    ASSERT_TRUE(waitUntil([&] { return desktop->isViewable(window); }));
    panel.hide();
    ASSERT_TRUE(waitUntil([&] { return opacity() == 0; }));

    // The full-size frame, as a panel that is not shown draws it.
    const auto sameModel = std::make_shared<ShortcutAnimationViewModel>();
    sameModel->setShortcutLabel(model->shortcutLabel());
    sameModel->setIcon(*model->icon());
    SystemShortcutAnimationPanel reference(sameModel, composited);
    reference.showFrameAt(normal.appearDuration);
    const QImage fullSize = reference.view()->frameImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Polled without the event loop, so that nothing of Vexlin's runs
    // meanwhile (and its shape stays whole until it is over).
    const QRect inWindow(0, 0, 168, 168);
    const auto serverShows = [&](const QImage& expected) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            if (desktop->image(window, inWindow) == expected) {
                return true;
            }
        }
        return false;
    };

    panel.show(normal);
    ASSERT_TRUE(panel.isFadeScheduled());
    ASSERT_TRUE(panel.isGrowthScheduled());
    EXPECT_TRUE(serverShows(fullSize)) << "grown to its full size by the server";
    EXPECT_GT(opacity(), 0U) << "fading";
    EXPECT_TRUE(waitUntil([&] { return opacity() == 0; })) << "faded out";
    EXPECT_EQ(panel.panel()->windowOpacity(), 0.0);
    panel.hide();

    panel.show(normal);
    ASSERT_TRUE(panel.isFadeScheduled());
    EXPECT_TRUE(waitUntil([&] { return opacity() > 0; }));
    panel.hide();
    EXPECT_FALSE(panel.isFadeScheduled());
    EXPECT_TRUE(waitUntil([&] { return opacity() == 0; }));
    EXPECT_TRUE((desktop->shape(window) & QRect(0, 0, 168, 168)).isEmpty());
}

} // namespace
