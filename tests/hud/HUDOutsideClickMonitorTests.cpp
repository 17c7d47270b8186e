/*
 * Tests HUDOutsideClickMonitor, which reports mouse-downs from other applications through an
 * injected platform::GlobalMouseDownEvents source and presses on Vexlin's own Qt windows.
 * FakeGlobalMouseDowns lets the test fire desktop mouse-downs and count live subscriptions.
 * PressCounter is a shown widget that counts the presses actually delivered to it. The tests check
 * the button mapping and global screen coordinates of reports, that a repeated start keeps one
 * subscription, that stop unsubscribes, and that a handler may stop the monitor from inside its
 * own callback.
 */
#include "hud/HUDOutsideClickMonitor.h"

#include "foundation/ObserverList.h"
#include "ui/GlobalScreenCoordinates.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

using namespace vexlin;

namespace {

// The desktop's mouse-downs in other applications, fired by the test.
class FakeGlobalMouseDowns final : public platform::GlobalMouseDownEvents {
public:
    // The returned token is the subscription; observerCount falling to zero after stop is how the
    // tests see it released.
    ObservationTokenPtr observe(std::function<void(const platform::GlobalMouseDown&)> handler) override
    {
        return observers_.add(std::move(handler));
    }

    void fire(platform::GlobalMouseButton button, QPointF position)
    {
        observers_.notify(platform::GlobalMouseDown{button, position});
    }
    size_t observerCount() const { return observers_.size(); }

private:
    // The skipped policy matters for the second test, whose handler stops the monitor while fire
    // is still notifying.
    ObserverList<const platform::GlobalMouseDown&> observers_{
        ObserverList<const platform::GlobalMouseDown&>::RemovedDuringNotification::skipped};
};

// One of Vexlin's own windows, counting the presses it receives.
class PressCounter final : public QWidget {
public:
    // Showing the window creates the windowHandle the test asserts on. The origin at (100,100)
    // plus local point (10,10) gives the global position (110,110) expected in reports.
    PressCounter()
    {
        setGeometry(100, 100, 200, 100);
        show();
    }

    void send(QEvent::Type type, Qt::MouseButton button)
    {
        // A press lists its own button as held and a release lists none, as Qt reports real
        // clicks.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, QPointF(10, 10), QPointF(110, 110), button, held, Qt::NoModifier);
        // The event is sent to the QWindow rather than the widget, so it travels Qt's window-level
        // delivery path before reaching mousePressEvent.
        QCoreApplication::sendEvent(windowHandle(), &event);
    }

    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Builds expected report positions by mapping a Qt global pixel into global screen coordinates.
QPointF screenPoint(QPointF qtPoint)
{
    return GlobalScreenCoordinates::current().fromQtPixel(qtPoint);
}

TEST(HUDOutsideClickMonitorTest, ReportsEveryMouseDownOnceAMonitorPairAndLetsClicksThrough)
{
    const auto mouseDowns = std::make_shared<FakeGlobalMouseDowns>();
    PressCounter window;
    ASSERT_NE(window.windowHandle(), nullptr);
    HUDOutsideClickMonitor monitor(mouseDowns);
    // Stopping before any start must be harmless.
    monitor.stop();

    std::vector<std::pair<QPointF, HUDMouseButton>> reports;
    monitor.start([&](QPointF point, HUDMouseButton button) { reports.emplace_back(point, button); });
    monitor.start([&](QPointF point, HUDMouseButton button) { reports.emplace_back(point, button); });
    // Two starts leave a single subscription to the desktop source.
    EXPECT_EQ(mouseDowns->observerCount(), 1u);

    // Other applications' mouse-downs, in global screen coordinates.
    mouseDowns->fire(platform::GlobalMouseButton::right, QPointF(5, 6));
    // For the remaining reports only the mapped button is checked.
    mouseDowns->fire(platform::GlobalMouseButton::left, QPointF(1, 1));
    mouseDowns->fire(platform::GlobalMouseButton::other, QPointF(2, 2));
    // Vexlin's own windows: presses are reported and still delivered;
    // releases are not reported.
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::LeftButton, Qt::MiddleButton}) {
        window.send(QEvent::MouseButtonPress, button);
        window.send(QEvent::MouseButtonRelease, button);
    }

    // There are three desktop mouse-downs and three window presses; the three releases add
    // nothing.
    ASSERT_EQ(reports.size(), 6u);
    EXPECT_EQ(reports[0], std::pair(screenPoint(QPointF(5, 6)), HUDMouseButton::right));
    EXPECT_EQ(reports[1].second, HUDMouseButton::left);
    EXPECT_EQ(reports[2].second, HUDMouseButton::other);
    EXPECT_EQ(reports[3], std::pair(screenPoint(QPointF(110, 110)), HUDMouseButton::right));
    EXPECT_EQ(reports[4].second, HUDMouseButton::left);
    EXPECT_EQ(reports[5].second, HUDMouseButton::other);
    // Every reported press still reached the widget.
    EXPECT_EQ(window.presses, 3);

    monitor.stop();
    EXPECT_FALSE(monitor.isMonitoring());
    EXPECT_EQ(mouseDowns->observerCount(), 0u);
    // After stop, neither source reports, yet the window's press count rises to 4.
    window.send(QEvent::MouseButtonPress, Qt::LeftButton);
    mouseDowns->fire(platform::GlobalMouseButton::left, QPointF());
    EXPECT_EQ(reports.size(), 6u);
    EXPECT_EQ(window.presses, 4);
}

TEST(HUDOutsideClickMonitorTest, AHandlerMayStopTheMonitorWhileItRuns)
{
    const auto mouseDowns = std::make_shared<FakeGlobalMouseDowns>();
    PressCounter window;
    HUDOutsideClickMonitor monitor(mouseDowns);
    int calls = 0;
    const auto stopping = [&](QPointF, HUDMouseButton) {
        ++calls;
        monitor.stop();
    };
    // The handler stops the monitor during the first fire; calls stays 1 and monitoring ends.
    monitor.start(stopping);
    mouseDowns->fire(platform::GlobalMouseButton::left, QPointF());
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(monitor.isMonitoring());

    // A monitor stopped from its own handler can be started again, and a window press triggers the
    // same self-stop.
    monitor.start(stopping);
    window.send(QEvent::MouseButtonPress, Qt::LeftButton);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(monitor.isMonitoring());
    EXPECT_EQ(window.presses, 1) << "the press still reaches the window";
}

} // namespace
