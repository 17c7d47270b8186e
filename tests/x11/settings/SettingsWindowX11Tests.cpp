// The Settings window under a real window manager (openbox on Xvfb): shown
// centred on the screen, and zoomed to the screen's height, not maximized,
// when the window manager maximizes it.
#include "foundation/QtMainQueue.h"
#include "x11/support/X11Desktop.h"

#include "SettingsTestSupport.h"

#include <QApplication>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

struct X11SettingsFixture : SettingsFixture {
    X11SettingsFixture()
    {
        SettingsWindowController::Options settings = options();
        // The real screens and the program's own main queue.
        settings.screenProvider = std::make_shared<LiveSettingsScreenProvider>();
        settings.queue = QtMainQueue::shared();
        settings.presentationScheduler = std::make_shared<TaskSettingsPresentationScheduler>(settings.queue);
        controller = SettingsWindowController::create(preferences, diagnostics, launchAtLogin, usage, settings);
    }

    std::shared_ptr<SettingsWindowController> controller;
};

std::string describe(const QRect& rect)
{
    return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " + std::to_string(rect.width()) + "×"
        + std::to_string(rect.height());
}

// Shown, framed by the window manager, and where the server has it.
bool isSettled(X11Desktop& desktop, SettingsWindow& window)
{
    const auto id = static_cast<xcb_window_t>(window.winId());
    return window.windowHandle()->isExposed() && desktop.isViewable(id) && window.frameGeometry() != window.geometry()
        && desktop.geometry(id) == window.geometry();
}

TEST(SettingsWindowX11, ShownCentredOnTheScreen)
{
    X11SettingsFixture f;
    f.controller->show(false);
    SettingsWindow* window = f.controller->window();
    ASSERT_TRUE(waitUntil([&] { return window->isVisible() && window->windowHandle()->isExposed(); }));
    const QRect available = window->screen()->availableGeometry();
    EXPECT_EQ(window->size(), QSize(960, 680));
    const auto centredWithin = [&](int tolerance) {
        return std::abs(window->frameGeometry().center().x() - available.center().x()) <= tolerance
            && std::abs(window->frameGeometry().center().y() - available.center().y()) <= tolerance;
    };
    // The first time, the decorations are not known until the window
    // manager has framed the window; from then on the frame is centred.
    EXPECT_TRUE(waitUntil([&] { return centredWithin(window->frameGeometry().height() - window->height()); }));
    f.controller->close();
    EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    f.controller->show(false);
    EXPECT_TRUE(waitUntil([&] { return window->isVisible() && centredWithin(2); }))
        << "frame " << describe(window->frameGeometry());
    EXPECT_EQ(window->size(), QSize(960, 680));
}

// The window shown and settled, with the desktop client that asks its
// window manager to maximize or move it.
class SettingsWindowOnTheDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        desktop = X11Desktop::connect({}, &error);
        ASSERT_TRUE(desktop) << error.toStdString();
        f.controller->show(false);
        window = f.controller->window();
        id = static_cast<xcb_window_t>(window->winId());
        ASSERT_TRUE(waitUntil([&] { return isSettled(*desktop, *window); }));
        available = window->screen()->availableGeometry();
    }

    bool isZoomed() const { return f.controller->geometry()->isVerticallyZoomed(); }

    // Neither Qt nor the window manager has the window maximized.
    bool isNotMaximized() const
    {
        return !window->isMaximized() && !desktop->windowStates(id).contains(u"_NET_WM_STATE_MAXIMIZED_VERT");
    }

    bool spansTheScreensHeight() const
    {
        const QRect frame = window->frameGeometry();
        return frame.top() == available.top() && frame.height() == available.height();
    }

    std::unique_ptr<X11Desktop> desktop;
    X11SettingsFixture f;
    SettingsWindow* window = nullptr;
    xcb_window_t id = XCB_WINDOW_NONE;
    QRect available;
};

TEST_F(SettingsWindowOnTheDesktop, MaximizingZoomsToTheScreensHeightInstead)
{
    const QRect before = window->frameGeometry();

    // The window manager maximizes, as its title bar's button does.
    desktop->requestMaximize(id);
    ASSERT_TRUE(waitUntil([&] { return isZoomed(); }));
    EXPECT_TRUE(waitUntil([&] {
        const QRect frame = window->frameGeometry();
        return isNotMaximized() && spansTheScreensHeight() && frame.left() == before.left()
            && frame.width() == before.width();
    })) << "frame "
        << describe(window->frameGeometry()) << " on " << describe(available);
    EXPECT_TRUE(isZoomed()) << "the window manager's frames are not the user's";

    // Maximized again: back to the frame it had.
    desktop->requestMaximize(id);
    EXPECT_TRUE(waitUntil([&] { return !isZoomed() && window->frameGeometry() == before && isNotMaximized(); }))
        << "frame " << describe(window->frameGeometry()) << ", was " << describe(before);
}

TEST_F(SettingsWindowOnTheDesktop, MovingTheZoomedWindowEndsTheZoom)
{
    desktop->requestMaximize(id);
    ASSERT_TRUE(waitUntil([&] { return isZoomed() && spansTheScreensHeight(); }));

    // Moved by someone else than Vexlin, as a drag of its title bar does.
    const QRect zoomed = window->frameGeometry();
    desktop->requestMove(id, window->geometry().x() - 40, window->geometry().y());
    ASSERT_TRUE(waitUntil([&] { return !isZoomed(); }))
        << "frame " << describe(window->frameGeometry()) << ", zoomed " << describe(zoomed);

    // The next maximize zooms again rather than restoring.
    desktop->requestMaximize(id);
    EXPECT_TRUE(waitUntil([&] {
        return isZoomed() && spansTheScreensHeight() && window->frameGeometry().left() == zoomed.left() - 40;
    })) << "frame "
        << describe(window->frameGeometry());
}

} // namespace
