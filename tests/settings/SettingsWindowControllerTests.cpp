/*
 * Drives the Settings window controller end to end with the fakes of SettingsFixture: lazy
 * building of the window and panes, sizing and centring on a chosen screen, the deferred focus
 * request that a focusing show posts on the manual main queue, refreshes on activation and on each
 * show, closing keys, vertical zoom, the sidebar layout, the global Ctrl+comma shortcut and
 * release with the window open. ControllerFixture wraps the frame setter so each frame change is
 * recorded before it is forwarded to the real one. Colour tests render icons and the chart to
 * images and compare the darkest or most opaque ink with the palette within a tolerance.
 */
#include "settings/SettingsWindowController.h"

#include "SettingsTestSupport.h"
#include "settings/UsageDailyChart.h"
#include "settings/UsageSettingsView.h"
#include "support/DesktopPalette.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QScreen>

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

// options() and makeController() hide, not override, the base members, so the constructor here
// must call this class's makeController to get the recording frame setter.
struct ControllerFixture : SettingsFixture {
    ControllerFixture() { controller = makeController(); }

    SettingsWindowController::Options options()
    {
        SettingsWindowController::Options options = SettingsFixture::options();
        // Each frame is recorded and then handed to the real setter, so the window still moves;
        // every frame set by the controller is expected to be displayed.
        options.windowFrameSetter = [this](SettingsWindow& window, const QRectF& frame, bool display, bool animate) {
            frames.push_back({frame, animate});
            EXPECT_TRUE(display);
            SettingsWindowController::setWindowFrame(window, frame, display, animate);
        };
        return options;
    }

    std::shared_ptr<SettingsWindowController> makeController()
    {
        // The fixture's launchAtLogin is passed as it stands; it is declared in SettingsFixture
        // with no initialiser shown here.
        return SettingsWindowController::create(preferences, diagnostics, launchAtLogin, usage, options());
    }

    struct FrameChange {
        QRectF frame;
        bool animate;
    };

    std::shared_ptr<SettingsWindowController> controller;
    std::vector<FrameChange> frames;
};

// The colour of the most opaque pixel in the area: what a symbol or a text
// is drawn in.
QColor inkOf(const QImage& image, const QRect& area)
{
    // An empty or off-image area leaves ink default-constructed, an invalid colour, because the
    // loops never run.
    QColor ink;
    int alpha = -1;
    // Format_ARGB32 holds unpremultiplied channels, so the recorded colour is the true colour and
    // not one darkened by its alpha.
    const QImage straight = image.convertToFormat(QImage::Format_ARGB32);
    // Both bounds are clamped to the image, so an area larger than the image is safe to pass.
    for (int y = std::max(area.top(), 0); y <= std::min(area.bottom(), straight.height() - 1); ++y) {
        for (int x = std::max(area.left(), 0); x <= std::min(area.right(), straight.width() - 1); ++x) {
            const QRgb pixel = straight.pixel(x, y);
            // Strict comparison keeps the first pixel found at the highest alpha, scanning row by
            // row.
            if (qAlpha(pixel) > alpha) {
                alpha = qAlpha(pixel);
                ink = QColor(qRed(pixel), qGreen(pixel), qBlue(pixel));
            }
        }
    }
    return ink;
}

// The colour farthest from the background in the area of a picture drawn on
// it: a text's colour where its strokes cover whole pixels.
QColor inkOn(const QImage& image, const QRect& area, const QColor& background)
{
    // Starting at the background means an empty area yields the background itself.
    QColor ink = background;
    int distance = -1;
    for (int y = std::max(area.top(), 0); y <= std::min(area.bottom(), image.height() - 1); ++y) {
        for (int x = std::max(area.left(), 0); x <= std::min(area.right(), image.width() - 1); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Distance is the sum of channel differences; for white text on black, pure white
            // scores 765 and the antialiased edges score less, so the fullest stroke pixel wins.
            const int away = std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green())
                + std::abs(pixel.blue() - background.blue());
            if (away > distance) {
                distance = away;
                ink = pixel;
            }
        }
    }
    return ink;
}

// A colour laid over another.
QColor over(const QColor& top, const QColor& bottom)
{
    // The bottom colour is treated as opaque and the result is opaque: a half-transparent white
    // over black gives 0.5 grey in each channel.
    const double a = top.alphaF();
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + bottom.redF() * (1 - a)),
        static_cast<float>(top.greenF() * a + bottom.greenF() * (1 - a)),
        static_cast<float>(top.blueF() * a + bottom.blueF() * (1 - a)));
}

QColor inkOf(const QIcon& icon)
{
    // Icons are rendered at 32 × 32, big enough for the symbol to have fully covered pixels.
    const QImage image = icon.pixmap(QSize(32, 32)).toImage();
    return inkOf(image, image.rect());
}

bool near(const QColor& actual, const QColor& expected)
{
    // A tolerance of 24 per channel absorbs antialiasing and colour conversion in rendered icons
    // and text.
    return std::abs(actual.red() - expected.red()) <= 24 && std::abs(actual.green() - expected.green()) <= 24
        && std::abs(actual.blue() - expected.blue()) <= 24;
}

std::string describe(const QColor& color)
{
    return color.name().toStdString();
}

TEST(SettingsWindowController, FollowsTheDesktopBetweenLightAndDark)
{
    ControllerFixture f;
    DesktopPalette desktop;
    // The desktop starts light before the first show, so the loop tests dark and then a return to
    // light while the window stays up.
    desktop.switchTo(DesktopPalette::light());
    f.controller->show(false);
    SettingsRootView* root = f.controller->rootView();
    ASSERT_NE(root, nullptr);
    UsageSettingsView* usage = root->usageView();
    UsageDailyChartView* chart = usage->chart();
    // The chart is given a width so that it lays out axis marks before their labels are sampled.
    chart->resize(700, UsageDailyChartView::kHeight);
    const QList<QLabel*> legendTitles = usage->findChild<UsageDailyLegend*>()->findChildren<QLabel*>();
    auto* info = root->findChild<SettingsInfoButton*>();
    ASSERT_NE(info, nullptr);

    // Light, dark and light again, each while the window is up.
    for (const QPalette& palette : {DesktopPalette::dark(), DesktopPalette::light()}) {
        desktop.switchTo(palette);
        // Palette changes reach the widgets through events, so they are processed before any
        // colour is read.
        QApplication::processEvents();
        const QColor text = palette.color(QPalette::WindowText);
        const QColor secondary = settingsSecondaryTextColor(palette);
        SCOPED_TRACE("text " + describe(text));

        EXPECT_EQ(usage->countingSinceLabel()->palette().color(QPalette::WindowText), secondary);
        for (QLabel* title : legendTitles) {
            // Legend labels with empty text carry no colour worth checking and are skipped.
            if (!title->text().isEmpty()) {
                EXPECT_EQ(title->palette().color(QPalette::WindowText), secondary) << title->text().toStdString();
            }
        }
        EXPECT_TRUE(near(inkOf(info->icon()), text)) << describe(inkOf(info->icon()));
        EXPECT_EQ(root->palette().color(QPalette::Highlight), palette.color(QPalette::Highlight));
        for (int row = 0; row < root->sidebar()->count(); ++row) {
            const QColor symbol = inkOf(root->sidebar()->item(row)->icon());
            EXPECT_TRUE(near(symbol, palette.color(QPalette::Highlight))) << describe(symbol);
        }
        // The chart draws its count labels in the text colour of the moment.
        const UsageDailyChartLayout& layout = chart->chartLayout();
        ASSERT_FALSE(layout.axisMarks.empty());
        const QColor background = palette.color(QPalette::Window);
        // The last axis mark's label is sampled from a grab against the window background, since
        // the text is drawn antialiased onto it.
        const QColor label
            = inkOn(chart->grab().toImage(), layout.axisMarks.back().labelRect.toAlignedRect(), background);
        // Secondary text can be translucent, so the expected label ink is that colour composited
        // over the background.
        EXPECT_TRUE(near(label, over(secondary, background))) << describe(label);
    }
}

TEST(SettingsWindowController, TheWindowIsBuiltOnTheFirstShowAndKept)
{
    ControllerFixture f;
    EXPECT_EQ(f.controller->window(), nullptr);
    // Neither are the panes: they are most of the cost of a start.
    EXPECT_EQ(f.controller->rootView(), nullptr);
    // Scanning every widget in the application shows no root view was built by a hidden path
    // before the first show.
    for (QWidget* widget : QApplication::allWidgets()) {
        EXPECT_EQ(qobject_cast<SettingsRootView*>(widget), nullptr);
    }
    f.controller->show(false);
    SettingsWindow* window = f.controller->window();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(f.controller->rootView(), nullptr);
    EXPECT_TRUE(window->isAncestorOf(f.controller->rootView()));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vexlin Settings"));
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    // The first show also activates the application once through the fake activator.
    EXPECT_EQ(f.activator->activations, 1);
    f.controller->close();
    EXPECT_FALSE(window->isVisible());
    f.controller->show(false);
    EXPECT_EQ(f.controller->window(), window) << "reused";
    EXPECT_TRUE(window->isAncestorOf(f.controller->rootView()));
    EXPECT_TRUE(window->isVisible());
}

TEST(SettingsWindowController, EachShowSizesAndCentresOnThePrimaryScreen)
{
    struct Case {
        const char* name;
        std::vector<SettingsScreenCandidate> screens;
        std::optional<SettingsScreenCandidate> mainScreen;
        QSize content;
        QSize minimum;
        QRectF chosen; // the visible frame centred on
    };
    // Each case gives the screens as frame and visible frame. The primary is the one whose frame
    // starts at the origin; without one the main screen is used, and with no screens the centre is
    // taken from a 1280 × 800 frame at the origin. An 800 × 600 screen shrinks both size and
    // minimum to 720 × 520.
    const Case cases[] = {
        {"a large primary screen", {{{0, 0, 1440, 900}, {0, 25, 1440, 875}}}, std::nullopt, {960, 680}, {760, 560},
            {0, 25, 1440, 875}},
        {"a small one", {{{0, 0, 800, 600}, {0, 0, 800, 600}}}, std::nullopt, {720, 520}, {720, 520}, {0, 0, 800, 600}},
        {"the one at the origin, not the first",
            {{{1440, 0, 800, 600}, {1440, 0, 800, 600}}, {{0, 0, 1440, 900}, {0, 0, 1440, 900}}}, std::nullopt,
            {960, 680}, {760, 560}, {0, 0, 1440, 900}},
        {"no screen at the origin: the main one", {{{100, 0, 800, 600}, {100, 0, 800, 600}}},
            SettingsScreenCandidate{{2000, 0, 1440, 900}, {2000, 0, 1440, 900}}, {960, 680}, {760, 560},
            {2000, 0, 1440, 900}},
        {"no screens at all", {}, std::nullopt, {960, 680}, {760, 560}, {0, 0, 1280, 800}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerFixture f;
        f.screens->screens = c.screens;
        f.screens->mainScreen = c.mainScreen;
        f.controller->show(false);
        SettingsWindow* window = f.controller->window();
        const auto expectCentred = [&] {
            EXPECT_EQ(window->size(), c.content);
            EXPECT_EQ(window->minimumSize(), c.minimum);
            EXPECT_NEAR(QRectF(window->frameGeometry()).center().x(), c.chosen.center().x(), 1);
            EXPECT_NEAR(QRectF(window->frameGeometry()).center().y(), c.chosen.center().y(), 1);
        };
        expectCentred();
        // At least one frame must have gone through the recording setter, and the show's placement
        // is never animated.
        ASSERT_FALSE(f.frames.empty());
        EXPECT_FALSE(f.frames.back().animate);

        // The user's size and place are not kept from one show to the next.
        window->move(window->pos() + QPoint(37, 21));
        window->resize(c.minimum);
        f.controller->show(false);
        expectCentred();
        EXPECT_EQ(f.activator->activations, 2) << "an already visible window still brings Vexlin forward";
    }
}

TEST(SettingsWindowController, FocusingShowsAskForTheShortcutCardOneTurnLater)
{
    {
        // The HUD's gear while Usage is shown.
        ControllerFixture f;
        // The Usage pane is selected beforehand so that the focusing show visibly switches back to
        // General.
        f.controller->navigationModel()->setSelection(SettingsDestination::usage);
        f.controller->show(true);
        EXPECT_EQ(f.controller->navigationModel()->selection(), SettingsDestination::general);
        // The request is posted to the manual main queue, so until the queue runs nothing is set.
        EXPECT_FALSE(f.controller->navigationModel()->generalShortcutFocusRequest()) << "not within the show";
        f.queue->runUntilIdle();
        EXPECT_FALSE(f.controller->navigationModel()->generalShortcutFocusRequest()) << "the pane consumed it";
        // Once consumed, keyboard focus sits on the General pane's shortcut controls.
        EXPECT_EQ(f.controller->window()->focusWidget(), f.controller->rootView()->generalView()->shortcutControls());
    }
    struct Case {
        const char* name;
        std::function<void(ControllerFixture&)> between;
    };
    // Each case does something between the show and the queued step that must void the posted
    // request.
    const Case voided[] = {
        {"closed before the step", [](ControllerFixture& f) { f.controller->close(); }},
        {"the user chose another pane",
            [](ControllerFixture& f) { f.controller->navigationModel()->setSelection(SettingsDestination::usage); }},
        {"the window closed itself", [](ControllerFixture& f) { f.controller->window()->close(); }},
    };
    for (const Case& c : voided) {
        SCOPED_TRACE(c.name);
        ControllerFixture f;
        ShortcutFocusRequest stored{};
        // The observer copies any request that appears, so a request that was set and then cleared
        // would still be caught.
        auto observation = f.controller->navigationModel()->observe([&] {
            if (const auto& request = f.controller->navigationModel()->generalShortcutFocusRequest()) {
                stored = *request;
            }
        });
        f.controller->show(true);
        c.between(f);
        f.queue->runUntilIdle();
        // A default-constructed request has a null id, so a null id means the observer never saw a
        // request.
        EXPECT_TRUE(stored.id.isNull()) << "no request was stored";
    }
    {
        // Two focusing shows: only the second one's request.
        ControllerFixture f;
        std::vector<ShortcutFocusRequest> stored;
        auto observation = f.controller->navigationModel()->observe([&] {
            if (const auto& request = f.controller->navigationModel()->generalShortcutFocusRequest()) {
                stored.push_back(*request);
            }
        });
        // Two shows before the queue runs post two steps; only the one matching the latest
        // presentation generation may set a request.
        f.controller->show(true);
        f.controller->show(true);
        f.queue->runUntilIdle();
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].generation, f.controller->presentationGeneration());
    }
}

TEST(SettingsWindowController, ActivationRefreshesOnlyAVisibleWindow)
{
    ControllerFixture f;
    f.controller->show(false);
    EXPECT_EQ(f.activationObserver->observations, 1);
    f.controller->show(false);
    // A second show of the visible window reuses the existing activation observation rather than
    // adding another.
    EXPECT_EQ(f.activationObserver->observations, 1) << "one observation per presentation";

    const int reads = f.usage->reads;
    f.preferences->setHudTheme(HUDThemePreference::dark);
    // Activation while visible refreshes usage, costing exactly one snapshot read.
    f.activationObserver->activate();
    EXPECT_EQ(f.usage->reads, reads + 1);

    // The window is hidden directly, not closed, so the observation remains; only the visibility
    // check stops the refresh.
    f.controller->window()->hide();
    f.activationObserver->activate();
    EXPECT_EQ(f.usage->reads, reads + 1) << "hidden: nothing to refresh";

    // Closing ends the presentation and cancels the observation once.
    f.controller->close();
    EXPECT_EQ(f.activationObserver->cancellations, 1);
    EXPECT_FALSE(f.controller->isObservingActivation());
}

TEST(SettingsWindowController, ShowsReloadBothPanes)
{
    ControllerFixture f;
    UsageAnalyticsSnapshot snapshot = f.usage->current;
    snapshot.lifetimeTotals.hud = 42;
    // A snapshot assigned without publishing is seen only by a read, so the value 42 proves the
    // show itself read the store.
    f.usage->current = snapshot; // not published: only a refresh can see it
    f.loginItems->currentStatus = platform::LoginItemStatus::enabled;
    f.controller->show(false);
    // Summary card 1 carries the lifetime HUD total, as the values 42, 43 and 44 set through
    // lifetimeTotals.hud show.
    EXPECT_EQ(f.controller->usageModel()->summaryCards()[1].value, 42);
    // The same show refreshes launch at login from the fake's current status.
    EXPECT_EQ(f.launchAtLogin->state(), LaunchAtLoginState::enabled);
    f.usage->publish([&] {
        snapshot.lifetimeTotals.hud = 43;
        return snapshot;
    }());
    EXPECT_EQ(f.controller->usageModel()->summaryCards()[1].value, 43) << "the store's publications reach the pane";

    // Closed, the pane skips the publications and catches up when shown.
    f.controller->close();
    // This publication happens while closed and is skipped; the next show reads the store and
    // catches up to 44.
    f.usage->publish([&] {
        snapshot.lifetimeTotals.hud = 44;
        return snapshot;
    }());
    f.controller->show(false);
    EXPECT_EQ(f.controller->usageModel()->summaryCards()[1].value, 44);
}

TEST(SettingsWindowController, EscapeAndControlWCloseTheWindow)
{
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool closes;
    };
    // Ctrl+W closes only without extra modifiers, so Ctrl+Shift+W and a bare W leave the window
    // open.
    const Case cases[] = {
        {"Escape", Qt::Key_Escape, Qt::NoModifier, true},
        {"Ctrl+W", Qt::Key_W, Qt::ControlModifier, true},
        {"Ctrl+Shift+W", Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, false},
        {"W alone", Qt::Key_W, Qt::NoModifier, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerFixture f;
        f.controller->show(false);
        // From the sidebar, which has no use for either key.
        auto* sidebar = f.controller->window()->findChild<QListWidget*>();
        ASSERT_NE(sidebar, nullptr);
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        // The key is sent straight to the sidebar, which does not consume these keys, so it
        // reaches the window's handling.
        QApplication::sendEvent(sidebar, &press);
        EXPECT_EQ(f.controller->window()->isVisible(), !c.closes);
    }
}

TEST(SettingsWindowController, TheMaximizeButtonZoomsVertically)
{
    ControllerFixture f;
    // The zoom asks the window's own screen.
    const QScreen* real = QGuiApplication::primaryScreen();
    // The fake screen list is made to match the real primary screen, so the first show places the
    // window on the screen the zoom measures.
    f.screens->screens = {{QRectF(real->geometry()), QRectF(real->availableGeometry())}};
    f.controller->show(false);
    SettingsWindow* window = f.controller->window();
    const QRectF before(window->frameGeometry());
    const QRectF screen(window->screen()->availableGeometry());

    // The first zoom animates to the full visible height of the window's screen, starting at its
    // top.
    f.controller->windowShouldZoom();
    ASSERT_TRUE(f.controller->geometry()->isVerticallyZoomed());
    EXPECT_TRUE(f.frames.back().animate);
    EXPECT_EQ(f.frames.back().frame.height(), screen.height());
    EXPECT_EQ(f.frames.back().frame.top(), screen.top());
    // Events from the zoom's own frame change are processed to prove they are not taken for a user
    // move.
    QApplication::processEvents();
    EXPECT_TRUE(f.controller->geometry()->isVerticallyZoomed()) << "its own frame change is not the user's";

    // A second zoom restores the frame recorded before zooming.
    f.controller->windowShouldZoom();
    EXPECT_FALSE(f.controller->geometry()->isVerticallyZoomed());
    EXPECT_EQ(f.frames.back().frame, before);

    // A drag while zoomed ends the zoom: the next press zooms again.
    f.controller->windowShouldZoom();
    // A move processed as a user drag clears the zoomed state, so the next press zooms again
    // rather than restoring.
    window->move(window->pos() + QPoint(30, 0));
    QApplication::processEvents();
    EXPECT_FALSE(f.controller->geometry()->isVerticallyZoomed());
    f.controller->windowShouldZoom();
    EXPECT_TRUE(f.controller->geometry()->isVerticallyZoomed());
}

TEST(SettingsWindowController, TheRootViewDividesTheWindow)
{
    const SettingsRootLayout layout;
    // At 960 × 680 the sidebar takes 180, a 1-point divider follows at 180, and the detail gets
    // 960 − 181 = 779.
    const SettingsRootLayout::Frames wide = layout.frames(QSizeF(960, 680));
    EXPECT_EQ(wide.sidebar, QRectF(0, 0, 180, 680));
    ASSERT_EQ(wide.dividers.size(), 1u);
    EXPECT_EQ(wide.dividers[0], QRectF(180, 0, 1, 680));
    EXPECT_EQ(wide.detail, QRectF(181, 0, 779, 680));
    // Narrower than the sidebar, the detail width is clamped at 0.
    EXPECT_EQ(layout.frames(QSizeF(150, 680)).detail.width(), 0);
    const SettingsRootLayout spaced{180, 2, 4, 1};
    EXPECT_EQ(spaced.frames(QSizeF(960, 680)).detail.left(), 180 + 4 + 2 + 8);

    ControllerFixture f;
    f.controller->show(false);
    SettingsRootView* root = f.controller->rootView();
    EXPECT_EQ(root->selectedPane(), root->generalView());
    // A pending focus request is set so that the test can show that leaving General clears it.
    f.controller->navigationModel()->setGeneralShortcutFocusRequest(ShortcutFocusRequest{QUuid::createUuid(), 99});
    root->sidebar()->setCurrentRow(1);
    EXPECT_EQ(root->selectedPane(), root->usageView());
    EXPECT_FALSE(f.controller->navigationModel()->generalShortcutFocusRequest());
    // With no row selected, the navigation falls back to General and shows its pane.
    root->sidebar()->setCurrentRow(-1);
    EXPECT_EQ(f.controller->navigationModel()->selection(), SettingsDestination::general);
    EXPECT_EQ(root->selectedPane(), root->generalView());
    EXPECT_EQ(root->sidebar()->item(1)->text(), QStringLiteral("Usage"));
}

TEST(SettingsWindowController, ControlCommaShowsSettings)
{
    ControllerFixture f;
    SettingsWindowController::Options options = f.options();
    // Only a controller created with this option installs the application-wide Ctrl+comma
    // shortcut.
    options.installsSettingsShortcut = true;
    auto controller = SettingsWindowController::create(f.preferences, f.diagnostics, f.launchAtLogin, f.usage, options);
    QWidget elsewhere;
    elsewhere.show();
    QKeyEvent plainComma(QEvent::KeyPress, Qt::Key_Comma, Qt::NoModifier, QStringLiteral(","));
    // Both keys are sent to an unrelated widget to show the shortcut works anywhere in the
    // application.
    QCoreApplication::sendEvent(&elsewhere, &plainComma);
    // A plain comma neither builds nor shows the window.
    EXPECT_EQ(controller->window(), nullptr);
    QKeyEvent controlComma(QEvent::KeyPress, Qt::Key_Comma, Qt::ControlModifier);
    QCoreApplication::sendEvent(&elsewhere, &controlComma);
    ASSERT_NE(controller->window(), nullptr);
    EXPECT_TRUE(controller->window()->isVisible());
}

TEST(SettingsWindowController, ReleasedWithItsWindowOpen)
{
    ControllerFixture f;
    f.controller->show(true);
    QPointer<SettingsWindow> window = f.controller->window();
    // Dropping the fixture's reference with the window open and a focus step still queued must not
    // leave a window behind.
    f.controller.reset();
    // Running the queue lets the queued focus step run and deferred deletions happen, after which
    // the guarded pointer is null.
    f.queue->runUntilIdle();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(f.activationObserver->cancellations, 1);
    // Publishing after release must reach no pane; the test passes by not crashing.
    f.usage->publish(f.usage->current); // the pane is gone: nothing to reach
}

} // namespace
