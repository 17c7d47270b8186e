#include "hud/HUDOutsideClickMonitor.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

using namespace vexlin;

namespace {

// Monitors as the desktop would install them, fired by the test.
struct FakeMonitors {
    struct Installed {
        uint64_t mask;
        HUDOutsideClickMonitorDependencies::LocalHandler local;
        HUDOutsideClickMonitorDependencies::GlobalHandler global;
    };

    HUDOutsideClickMonitorDependencies dependencies()
    {
        HUDOutsideClickMonitorDependencies result;
        result.addLocalMonitor = [this](uint64_t mask, auto handler) {
            auto token = ObservationToken::make([] {});
            installed[token.get()] = {mask, std::move(handler), {}};
            return token;
        };
        result.addGlobalMonitor = [this](uint64_t mask, auto handler) {
            auto token = ObservationToken::make([] {});
            installed[token.get()] = {mask, {}, std::move(handler)};
            return token;
        };
        result.removeMonitor = [this](const ObservationTokenPtr& token) {
            ++removals;
            installed.erase(token.get());
        };
        result.screenPoint = [](const HUDMouseEvent& event) { return event.location + QPointF(1000, 0); };
        return result;
    }

    // Delivers to every installed monitor whose mask holds the type; returns
    // what the local monitors let through.
    int fire(int type, QPointF location)
    {
        int passed = 0;
        const auto monitors = installed;
        for (const auto& [token, monitor] : monitors) {
            // A monitor removed by an earlier handler hears nothing more.
            if (!installed.contains(token) || (monitor.mask & (uint64_t(1) << type)) == 0) {
                continue;
            }
            if (monitor.local) {
                passed += monitor.local(HUDMouseEvent{type, location}).has_value();
            } else {
                monitor.global(HUDMouseEvent{type, location});
            }
        }
        return passed;
    }

    std::map<const void*, Installed> installed;
    int removals = 0;
};

TEST(HUDOutsideClickMonitorTest, ReportsEveryMouseDownOnceAMonitorPairAndLetsClicksThrough)
{
    FakeMonitors monitors;
    HUDOutsideClickMonitor monitor(monitors.dependencies());
    monitor.stop();
    EXPECT_EQ(monitors.removals, 0);

    std::vector<std::pair<QPointF, HUDMouseButton>> reports;
    monitor.start([&](QPointF point, HUDMouseButton button) { reports.emplace_back(point, button); });
    monitor.start([&](QPointF point, HUDMouseButton button) { reports.emplace_back(point, button); });
    EXPECT_EQ(monitors.installed.size(), 2u);
    EXPECT_EQ(monitors.removals, 2);

    // Each monitor reports its events (the desktop gives each its own).
    EXPECT_EQ(monitors.fire(HUDMouseEvent::rightMouseDown, QPointF(5, 6)), 1);
    EXPECT_EQ(monitors.fire(HUDMouseEvent::leftMouseDown, QPointF(1, 1)), 1);
    EXPECT_EQ(monitors.fire(HUDMouseEvent::otherMouseDown, QPointF(2, 2)), 1);
    monitors.fire(HUDMouseEvent::leftMouseUp, QPointF(3, 3));
    monitors.fire(HUDMouseEvent::mouseMoved, QPointF(3, 3));

    ASSERT_EQ(reports.size(), 6u);
    EXPECT_EQ(reports[0], std::pair(QPointF(1005, 6), HUDMouseButton::right));
    EXPECT_EQ(reports[2].second, HUDMouseButton::left);
    EXPECT_EQ(reports[4].second, HUDMouseButton::other);

    monitor.stop();
    EXPECT_TRUE(monitors.installed.empty());
}

TEST(HUDOutsideClickMonitorTest, AHandlerMayStopTheMonitorWhileItRuns)
{
    FakeMonitors monitors;
    HUDOutsideClickMonitor monitor(monitors.dependencies());
    int calls = 0;
    monitor.start([&](QPointF, HUDMouseButton) {
        ++calls;
        monitor.stop();
    });
    monitors.fire(HUDMouseEvent::leftMouseDown, QPointF());
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(monitor.isMonitoring());
}

TEST(HUDOutsideClickMonitorTest, TheLiveLocalMonitorSeesPressesOnVexlinsWindowsAndDeliversThem)
{
    class PressCounter final : public QWidget {
    public:
        int presses = 0;

    protected:
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    };
    PressCounter window;
    window.setGeometry(100, 100, 200, 100);
    window.show();
    ASSERT_NE(window.windowHandle(), nullptr);

    HUDOutsideClickMonitor monitor(
        HUDOutsideClickMonitorDependencies::live(std::make_shared<platform::InertGlobalMouseDownEvents>()));
    std::vector<HUDMouseButton> buttons;
    monitor.start([&](QPointF, HUDMouseButton button) { buttons.push_back(button); });

    for (const Qt::MouseButton button : {Qt::RightButton, Qt::LeftButton}) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(110, 110), button, button, Qt::NoModifier);
        QCoreApplication::sendEvent(window.windowHandle(), &press);
        QMouseEvent release(
            QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(110, 110), button, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.windowHandle(), &release);
    }
    EXPECT_EQ(buttons, (std::vector{HUDMouseButton::right, HUDMouseButton::left}));
    EXPECT_EQ(window.presses, 2);

    monitor.stop();
    QMouseEvent press(
        QEvent::MouseButtonPress, QPointF(10, 10), QPointF(110, 110), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.windowHandle(), &press);
    EXPECT_EQ(buttons.size(), 2u);
}

} // namespace
