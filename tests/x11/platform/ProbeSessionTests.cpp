/*
 * Tests, on the X11 test session, that probe programs started from written bundles become the
 * active window with their own titles, receive synthesized keys in order with modifiers applied,
 * keep separate windows of which only the active one hears keys, and turn iconic and hidden on an
 * ICCCM iconify request. SetUp writes fresh bundles into the fixture's folder before each test,
 * and startActiveProbe starts one, waits for it to become active and fills in its window.
 */
#include "x11/support/X11ClientsTest.h"

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

class ProbeSessionTest : public X11ClientsTest {
protected:
    void SetUp() override
    {
        X11ClientsTest::SetUp();
        // The tests index up to probes[2], so at least three bundles are expected here.
        probes = writeProbeBundles(folder.path());
    }

    std::unique_ptr<ProbeProcess> startActiveProbe(const ProbeBundle& bundle, xcb_window_t& window)
    {
        // Each probe logs to a file named after its executable, so a bundle whose executable is p
        // writes p.log.
        return X11ClientsTest::startActiveProbe(bundle, bundle.executableName + QStringLiteral(".log"), window);
    }

    std::vector<ProbeBundle> probes;
};

TEST_F(ProbeSessionTest, ProbeBecomesActiveAndReceivesKeysInOrder)
{
    xcb_window_t window = XCB_WINDOW_NONE;
    const auto probe = startActiveProbe(probes[0], window);
    ASSERT_TRUE(probe);
    EXPECT_EQ(desktop->windowTitle(window), QStringLiteral("Probe Alpha"));

    desktop->tapKey("a");
    desktop->pressKey("Shift_L");
    desktop->tapKey("b");
    desktop->releaseKey("Shift_L");
    desktop->tapKey("Return");

    // While Shift_L is held, b arrives as B with mods=Shift on both press and release; Shift_L's
    // own press still reads none and its release reads Shift.
    const QStringList expected = {
        QStringLiteral("press a mods=none"),
        QStringLiteral("release a mods=none"),
        QStringLiteral("press Shift_L mods=none"),
        QStringLiteral("press B mods=Shift"),
        QStringLiteral("release B mods=Shift"),
        QStringLiteral("release Shift_L mods=Shift"),
        QStringLiteral("press Return mods=none"),
        QStringLiteral("release Return mods=none"),
    };
    // Waiting for the full count first keeps the equality check from racing events that are still
    // arriving.
    EXPECT_TRUE(waitUntil([&] { return probe->keyEvents().size() >= expected.size(); }));
    EXPECT_EQ(probe->keyEvents(), expected);
}

TEST_F(ProbeSessionTest, EachIdentityHasItsOwnWindowAndOnlyTheActiveOneHearsKeys)
{
    xcb_window_t alphaWindow = XCB_WINDOW_NONE;
    const auto alpha = startActiveProbe(probes[0], alphaWindow);
    ASSERT_TRUE(alpha);
    xcb_window_t betaWindow = XCB_WINDOW_NONE;
    // Beta, started second, is the active window, so the tapped x goes to beta alone.
    const auto beta = startActiveProbe(probes[1], betaWindow);
    ASSERT_TRUE(beta);

    EXPECT_NE(alphaWindow, betaWindow);
    EXPECT_EQ(desktop->findWindow(QStringLiteral("Probe Alpha")), alphaWindow);
    EXPECT_EQ(desktop->findWindow(QStringLiteral("Probe Beta")), betaWindow);

    desktop->tapKey("x");
    EXPECT_TRUE(waitUntil([&] { return beta->keyEvents().size() >= 2; }));
    EXPECT_EQ(
        beta->keyEvents(), QStringList({QStringLiteral("press x mods=none"), QStringLiteral("release x mods=none")}));
    EXPECT_TRUE(alpha->keyEvents().isEmpty());
}

TEST_F(ProbeSessionTest, AnIconifiedProbeReadsAsIconicAndHidden)
{
    xcb_window_t window = XCB_WINDOW_NONE;
    const auto probe = startActiveProbe(probes[2], window);
    ASSERT_TRUE(probe);
    EXPECT_FALSE(desktop->isIconic(window));
    EXPECT_FALSE(desktop->windowStates(window).contains(QStringLiteral("_NET_WM_STATE_HIDDEN")));

    // The ICCCM request to iconify, which the window manager carries out.
    platform::XConnection& x = desktop->connection();
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = x.atom("WM_CHANGE_STATE");
    message.data.data32[0] = 3; // IconicState
    // Sent to the root with the substructure masks so that the window manager receives it.
    xcb_send_event(x.connection(), 0, x.rootWindow(),
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
    x.flush();

    // openbox updates these one after another.
    waitUntil([&] {
        return desktop->isIconic(window) && !desktop->isViewable(window) && desktop->activeWindow() != window
            && desktop->windowStates(window).contains(QStringLiteral("_NET_WM_STATE_HIDDEN"));
    });
    // The wait's result is not checked; the separate checks below show which condition failed.
    EXPECT_TRUE(desktop->isIconic(window));
    EXPECT_TRUE(desktop->windowStates(window).contains(QStringLiteral("_NET_WM_STATE_HIDDEN")))
        << desktop->windowStates(window).join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(desktop->isViewable(window));
    EXPECT_NE(desktop->activeWindow(), window);
}

} // namespace
