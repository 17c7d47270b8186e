// The shell's own windows on the private X session, without a compositor:
// the configuration-failure panel and the HUD enable alert open over the
// Settings window and what reaches the screen is what they draw; the alert
// stays above other windows and the tray icon stays alive while it waits.
#include "x11/support/SystemTrayHost.h"
#include "x11/support/X11ClientsTest.h"

#include "SettingsTestSupport.h"
#include "foundation/QtMainQueue.h"
#include "shell/AlertHUDEnableExplainer.h"
#include "shell/SystemMenuBarStatusBar.h"
#include "shell/WaitingQuestion.h"
#include "ui/SystemConfigurationFailurePanel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

xcb_window_t idOf(const QWidget* widget)
{
    return static_cast<xcb_window_t>(widget->winId());
}

// How many pixels of two pictures of one area differ by more than a little
// in any channel.
int differingPixels(const QImage& first, const QImage& second)
{
    if (first.size() != second.size()) {
        return first.width() * first.height();
    }
    int differing = 0;
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            const QRgb a = first.pixel(x, y);
            const QRgb b = second.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > 8 || std::abs(qGreen(a) - qGreen(b)) > 8
                || std::abs(qBlue(a) - qBlue(b)) > 8) {
                ++differing;
            }
        }
    }
    return differing;
}

int darkPixels(const QImage& image)
{
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            dark += qGray(image.pixel(x, y)) < 40 ? 1 : 0;
        }
    }
    return dark;
}

// Answers the waiting alert with its button of the role.
void answer(QMessageBox& alert, QMessageBox::ButtonRole role)
{
    for (QAbstractButton* button : alert.buttons()) {
        if (alert.buttonRole(button) == role) {
            button->click();
            return;
        }
    }
}

// Whatever the checks inside a waiting alert's loop found, the alert is
// answered when they end, so its loop and the test end.
struct DeclineWhenDone {
    ~DeclineWhenDone()
    {
        if (auto* alert = qobject_cast<QMessageBox*>(waitingQuestion())) {
            alert->reject();
        }
    }
};

// The Settings window shown on the session's screen, as Vexlin shows it.
class ShellWindowsX11Test : public X11ClientsTest {
protected:
    void SetUp() override
    {
        X11ClientsTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        SettingsWindowController::Options options = fixture.options();
        // The real screens and the program's own main queue.
        options.screenProvider = std::make_shared<LiveSettingsScreenProvider>();
        options.queue = QtMainQueue::shared();
        options.presentationScheduler = std::make_shared<TaskSettingsPresentationScheduler>(options.queue);
        settings = SettingsWindowController::create(
            fixture.preferences, fixture.diagnostics, fixture.launchAtLogin, fixture.usage, options);
        settings->show(false);
        SettingsWindow* window = settings->window();
        ASSERT_TRUE(
            waitUntil([&] { return window->windowHandle()->isExposed() && desktop->isViewable(idOf(window)); }));
    }

    void TearDown() override
    {
        if (settings) {
            settings->close();
        }
    }

    // The window is on the screen as it drew itself: the screen over it
    // (GetImage on the root) shows what the window holds (GetImage on the
    // window), which is what Qt painted, and not black.
    void expectOnScreenAsDrawn(QWidget* window, const char* name)
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(
            waitUntil([&] { return window->windowHandle()->isExposed() && desktop->isViewable(idOf(window)); }));
        const QRect area = desktop->geometry(idOf(window));
        ASSERT_FALSE(area.isEmpty());
        const QRect inWindow(QPoint(0, 0), area.size());
        // What Qt painted, laid out as the window is.
        const QImage painted = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const bool reached = waitUntil([&] {
            return differingPixels(desktop->screenImage(area), painted) < area.width() * area.height() / 100
                && differingPixels(desktop->image(idOf(window), inWindow), painted)
                < area.width() * area.height() / 100;
        });
        const QImage screen = desktop->screenImage(area);
        EXPECT_TRUE(reached) << differingPixels(screen, painted) << " of " << area.width() * area.height()
                             << " pixels on screen differ from the drawing, " << darkPixels(screen) << " are black";
        EXPECT_LT(darkPixels(screen), area.width() * area.height() / 5);
        EXPECT_TRUE(desktop->isAbove(idOf(window), idOf(settings->window())));
    }

    SettingsFixture fixture;
    std::shared_ptr<SettingsWindowController> settings;
};

TEST_F(ShellWindowsX11Test, TheFailurePanelOverTheSettingsWindowShowsWhatItDraws)
{
    SystemConfigurationFailurePanelFactory factory;
    const auto panel = factory.makePanel(
        {QStringLiteral("switch.configuration.dock.3.empty-position"), QStringLiteral("Dock position 3 is empty"),
            QStringLiteral("Dock position 3 does not contain a pinned application. Digit shortcuts follow the Dock.")});
    panel->show();
    expectOnScreenAsDrawn(static_cast<SystemConfigurationFailurePanel*>(panel.get())->window(), "failure panel");

    // A second failure replaces it, on screen as drawn too.
    panel->close();
    const auto next = factory.makePanel({QStringLiteral("mapping.persistence.corrupt"),
        QStringLiteral("Letter mappings were reset"), QStringLiteral("The stored letter mappings could not be read.")});
    next->show();
    expectOnScreenAsDrawn(static_cast<SystemConfigurationFailurePanel*>(next.get())->window(), "second panel");
}

TEST_F(ShellWindowsX11Test, TheEnableAlertOverTheSettingsWindowShowsWhatItDraws)
{
    AlertHUDEnableExplainer explainer;
    // The alert waits in its own loop: the checks run inside it.
    QTimer::singleShot(0, [&] {
        const DeclineWhenDone decline;
        QMessageBox* alert = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            alert = qobject_cast<QMessageBox*>(waitingQuestion());
            return alert != nullptr && alert->isVisible();
        }));
        expectOnScreenAsDrawn(alert, "enable alert");
        answer(*alert, QMessageBox::RejectRole);
    });
    EXPECT_FALSE(explainer.confirmEnable());
}

// The alert waits for its answer above other windows, and the tray icon
// stays alive meanwhile: using it brings the alert back in front and still
// opens the menu, and asking again from the menu opens no second alert.
TEST_F(ShellWindowsX11Test, TheEnableAlertStaysAboveAndTheTrayIconStaysAlive)
{
    SystemTrayHost tray;
    tray.announce();
    SystemMenuBarStatusBar statusBar;
    const std::unique_ptr<MenuBarStatusItem> item = statusBar.makeStatusItem(QStringLiteral("test.statusItem"));
    AlertHUDEnableExplainer explainer;
    std::vector<bool> answers;
    auto menu = std::make_unique<QMenu>();
    QAction* enable = menu->addAction(QStringLiteral("Enable Keyboard HUD"));
    QObject::connect(enable, &QAction::triggered, [&] { answers.push_back(explainer.confirmEnable()); });
    QMenu* shownMenu = menu.get();
    item->setMenu(std::move(menu));
    item->setTitle(QStringLiteral("V"));
    // The icon in the tray (Qt may make its window again and ask to dock
    // anew once it hears of the tray).
    tray.embedIcons(1240, 0);
    std::optional<xcb_window_t> icon;
    ASSERT_TRUE(waitUntil([&] {
        icon = tray.newestDockRequest();
        return icon && desktop->isViewable(*icon) && desktop->geometry(*icon).left() >= 1240;
    }));
    const QPoint iconCentre = desktop->geometry(*icon).center();

    // The icon answers a click with its menu, and a click again at once
    // after the menu was closed (a double click to Qt) too.
    for (const char* click : {"first click", "second click"}) {
        desktop->click(iconCentre.x(), iconCentre.y());
        ASSERT_TRUE(waitUntil([&] { return shownMenu->isVisible(); })) << click;
        shownMenu->close();
    }

    const std::vector<ProbeBundle> bundles = writeProbeBundles(folder.path());
    std::unique_ptr<ProbeProcess> probe;
    QTimer::singleShot(0, [&] {
        const DeclineWhenDone decline;
        QMessageBox* alert = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            alert = qobject_cast<QMessageBox*>(waitingQuestion());
            return alert != nullptr && alert->isVisible() && desktop->isViewable(idOf(alert));
        }));
        const xcb_window_t alertWindow = idOf(alert);

        // Another application's window opens and takes the front: the
        // alert stays above it.
        xcb_window_t probeWindow = XCB_WINDOW_NONE;
        probe = startActiveProbe(bundles.front(), QStringLiteral("probe.log"), probeWindow);
        ASSERT_TRUE(probe);
        EXPECT_TRUE(desktop->isAbove(alertWindow, probeWindow));

        // A window that keeps itself above others too comes in front of it.
        desktop->requestAbove(probeWindow);
        desktop->requestActivation(probeWindow);
        ASSERT_TRUE(waitUntil([&] { return desktop->isAbove(probeWindow, alertWindow); }));

        // The tray icon brings the alert back above it, and opens its menu.
        desktop->click(iconCentre.x(), iconCentre.y());
        EXPECT_TRUE(waitUntil([&] { return shownMenu->isVisible(); })) << "the tray icon opens no menu";
        EXPECT_TRUE(waitUntil([&] { return desktop->isAbove(alertWindow, probeWindow); })) << "the alert stays behind";

        // Asked again from the menu: the alert comes to the front, and
        // there is still one.
        ASSERT_TRUE(shownMenu->isVisible());
        const QRect choice = shownMenu->actionGeometry(enable).translated(shownMenu->geometry().topLeft());
        desktop->click(choice.center().x(), choice.center().y());
        ASSERT_TRUE(waitUntil([&] { return answers.size() == 1; }));
        EXPECT_FALSE(answers.front()) << "the second question answers nothing";
        EXPECT_TRUE(waitUntil([&] { return desktop->activeWindow() == alertWindow; }))
            << "the alert is not brought to the front";
        int alerts = 0;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            alerts += qobject_cast<QMessageBox*>(window) != nullptr && window->isVisible() ? 1 : 0;
        }
        EXPECT_EQ(alerts, 1);
        EXPECT_TRUE(alert->isVisible());

        answer(*alert, QMessageBox::RejectRole);
    });
    enable->trigger();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(answers.back()) << "Cancel declines";
}

} // namespace
