/*
 * Drives a SystemKeyboardHUDPanel with synthetic mouse events and checks which clicks reach the
 * view model. It also covers how presenting and ordering out treat a pending press, first-frame
 * completion, the window shape and frame sizing. Each test's model has click callbacks that append
 * a string to clicks, so a test compares that list with the clicks it expects. The window
 * presentation is inert and runs through a ManualMainQueue, whose work runs only when a test calls
 * runUntilIdle. That lets a test order queued work against Qt's own event processing.
 */
#include "HUDTestSupport.h"
#include "hud/KeyboardHUDLayout.h"
#include "hud/SystemKeyboardHUDPanel.h"
#include "support/EventLoopWaiter.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vexlin;
using namespace vexlin::testing;

namespace {

class KeyboardHUDPanelTest : public ::testing::Test {
protected:
    // Defaults to the standard size; LargeKeyboardHUDPanelTest passes large instead.
    explicit KeyboardHUDPanelTest(HUDSizePreference size = HUDSizePreference::standard)
        : model(std::make_shared<KeyboardHUDViewModel>(size, HUDThemePreference::light))
        , panel(model, KeyboardHUDPanelConfiguration::standard(size, HUDThemePreference::light),
              std::make_shared<platform::InertWindowPresentation>(queue))
    {
        // A letter is recorded as itself, a number as its digit and the gear as "settings".
        model->onLetterClicked = [this](QChar letter) { clicks.push_back(QString(letter)); };
        model->onNumberClicked = [this](int digit) { clicks.push_back(QString::number(digit)); };
        model->onSettingsClicked = [this] { clicks.push_back(QStringLiteral("settings")); };
    }

    // Key frames are in view coordinates, the same space the events below are sent in.
    QPointF centreOf(const HUDKey& key) { return panel.view()->keyView(key)->keyFrame().center(); }

    void mouse(QEvent::Type type, QPointF point, Qt::MouseButton button = Qt::LeftButton)
    {
        // A release reports no held buttons, while a press or a move reports the button in use.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        // sendEvent delivers synchronously, so the panel's state can be checked right after each
        // call.
        QMouseEvent event(type, point, panel.view()->mapToGlobal(point), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(panel.view(), &event);
    }

    void click(QPointF press, QPointF release)
    {
        mouse(QEvent::MouseButtonPress, press);
        mouse(QEvent::MouseButtonRelease, release);
    }

    // Members initialise in declaration order, and panel's initialiser uses queue, so queue has to
    // stay declared above panel.
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<KeyboardHUDViewModel> model;
    SystemKeyboardHUDPanel panel;
    std::vector<QString> clicks;
};

TEST_F(KeyboardHUDPanelTest, TheWindowKeepsItsOpacityInWhole255ths)
{
    // What the controller's comparison within one step allows for.
    panel.setAlphaValue(0.7);
    // 0.7 × 255 is 178.5, not a whole step, so the stored value cannot equal 0.7 but stays within
    // one step of it.
    EXPECT_NE(panel.alphaValue(), 0.7);
    EXPECT_NEAR(panel.alphaValue(), 0.7, 1.0 / 255);
}

TEST_F(KeyboardHUDPanelTest, APressAndReleaseOnOneKeyIsAClick)
{
    const HUDKey a = HUDKey::letter(QLatin1Char('A'));
    const HUDKey s = HUDKey::letter(QLatin1Char('S'));
    click(centreOf(a), centreOf(a));
    // A press on A released over S sends nothing.
    click(centreOf(a), centreOf(s));
    // At the standard scale a key is 75 × 80, so 5 points off centre in each direction is still on
    // 7.
    click(centreOf(HUDKey::number(7)), centreOf(HUDKey::number(7)) + QPointF(5, 5));
    EXPECT_EQ(clicks, (std::vector<QString>{QStringLiteral("A"), QStringLiteral("7")}));

    // Dragging off the key and releasing outside the keys is no click either.
    mouse(QEvent::MouseButtonPress, centreOf(a));
    // pressedHUDKey follows the press, and the release below clears it.
    EXPECT_EQ(panel.panel()->pressedHUDKey(), a);
    mouse(QEvent::MouseMove, centreOf(s));
    mouse(QEvent::MouseButtonRelease, QPointF(1, 1));
    EXPECT_EQ(panel.panel()->pressedHUDKey(), std::nullopt);
    EXPECT_EQ(clicks.size(), 2u);
}

TEST_F(KeyboardHUDPanelTest, PressesOffTheKeysAndOtherButtonsAreNotKeyClicks)
{
    const HUDKey a = HUDKey::letter(QLatin1Char('A'));
    const QPointF gear = panel.view()->gearButton()->geometry().center();
    mouse(QEvent::MouseButtonPress, gear);
    EXPECT_EQ(panel.panel()->pressedHUDKey(), std::nullopt);
    // Only the left button starts a key press.
    mouse(QEvent::MouseButtonPress, centreOf(a), Qt::RightButton);
    EXPECT_EQ(panel.panel()->pressedHUDKey(), std::nullopt);
    mouse(QEvent::MouseButtonRelease, centreOf(a), Qt::RightButton);
    EXPECT_TRUE(clicks.empty());

    // The gear is a button of its own.
    panel.view()->gearButton()->click();
    EXPECT_EQ(clicks, std::vector{QStringLiteral("settings")});
}

TEST_F(KeyboardHUDPanelTest, OrderingOutForgetsAPress)
{
    const HUDKey a = HUDKey::letter(QLatin1Char('A'));
    panel.present([] {});
    mouse(QEvent::MouseButtonPress, centreOf(a));
    // orderOut between press and release drops the press, so the release on the same key sends
    // nothing.
    panel.orderOut();
    mouse(QEvent::MouseButtonRelease, centreOf(a));
    EXPECT_TRUE(clicks.empty());
}

TEST_F(KeyboardHUDPanelTest, TheAccessibilityPressOfAKeyRoutesLikeAClick)
{
    // Clicking the key view directly reaches the model the same way a mouse click does.
    panel.view()->keyView(HUDKey::number(4))->click();
    EXPECT_EQ(clicks, std::vector{QStringLiteral("4")});
}

TEST_F(KeyboardHUDPanelTest, TheFirstFrameCompletesOnlyWhileThePanelIsShown)
{
    int completed = 0;
    panel.present([&] { ++completed; });
    EXPECT_TRUE(panel.isVisible());
    // The first paint hands the completion to the desktop, which confirms
    // it on the next turn of the queue.
    QCoreApplication::processEvents();
    // processEvents delivers the first paint, and runUntilIdle then runs the queued confirmation.
    queue->runUntilIdle();
    EXPECT_EQ(completed, 1);
    // Later paints do not complete again.
    panel.view()->repaint();
    queue->runUntilIdle();
    EXPECT_EQ(completed, 1);
    panel.orderOut();

    panel.present([&] { ++completed; });
    QCoreApplication::processEvents();
    // Ordered out before the queue runs, the second presentation's completion never fires.
    panel.orderOut();
    queue->runUntilIdle();
    EXPECT_EQ(completed, 1);
}

TEST_F(KeyboardHUDPanelTest, TheWindowsShapeWaitsForTheFirstShowAndFollowsASizeChangeWhileShown)
{
    // Without a compositor the window takes the card's shape; making it is
    // no part of building the panel (the program's start).
    EXPECT_TRUE(panel.isShapePending());
    EXPECT_TRUE(panel.panel()->mask().isEmpty());
    panel.setContentSize(QSizeF(820, 390));
    // setContentSize on the hidden panel leaves the shape pending.
    EXPECT_TRUE(panel.isShapePending()) << "hidden: nothing to shape yet";

    panel.present([] {});
    EXPECT_FALSE(panel.isShapePending());
    const QRegion small = panel.panel()->mask();
    EXPECT_FALSE(small.isEmpty());
    // The mask stays inside the window's own rectangle.
    EXPECT_TRUE(QRect(QPoint(0, 0), panel.panel()->size()).contains(small.boundingRect()));

    // Resized while shown: shaped again at once.
    panel.setContentSize(QSizeF(1230, 585));
    // Resizing while shown rebuilds the mask at once, wider to fit the larger card.
    EXPECT_FALSE(panel.isShapePending());
    EXPECT_GT(panel.panel()->mask().boundingRect().width(), small.boundingRect().width());
    panel.orderOut();
}

TEST_F(KeyboardHUDPanelTest, FrameAndSizeAreKeptExactlyAsSet)
{
    panel.setContentSize(QSizeF(1025, 487.5));
    panel.setFrameOrigin(QPointF(100.25, 200.5));
    EXPECT_EQ(panel.frame(), QRectF(100.25, 200.5, 1025, 487.5));
    // The window covers the exact frame on whole pixels.
    EXPECT_EQ(panel.panel()->size(), QSize(1025, 488));
    EXPECT_EQ(panel.view()->size(), QSize(1025, 488));
}

class LargeKeyboardHUDPanelTest : public KeyboardHUDPanelTest {
protected:
    LargeKeyboardHUDPanelTest()
        : KeyboardHUDPanelTest(HUDSizePreference::large)
    {
    }
};

TEST_F(LargeKeyboardHUDPanelTest, HitTestsWithTheLargeScale)
{
    panel.setContentSize(KeyboardHUDLayout::panelContentSize(HUDSizePreference::large));
    // The bounds come from the view, so the check uses the panel's actual extent.
    const QRectF bounds(panel.view()->rect());
    // Near the far corner of P at the large scale: outside P at the standard one.
    const QRectF p = KeyboardHUDLayout::keyFrame(1, 9, bounds, true, 1.5);
    const QPointF corner = p.bottomRight() - QPointF(2, 2);
    // At the standard scale of 1.25 this point is off every key, so the click on P below shows the
    // panel hit tests with the large scale of 1.5.
    ASSERT_EQ(KeyboardHUDLayout::key(corner, bounds, true, 1.25), std::nullopt);
    click(corner, corner);
    EXPECT_EQ(clicks, std::vector{QStringLiteral("P")});
}

} // namespace
