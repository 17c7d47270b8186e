/*
 * Runs X11WindowFocus against a real desktop where two probe applications are started one after
 * the other. The test waits until each one's window is the active window, then checks that
 * activeWindow reports the newer one together with its process id. It activates the older window
 * and confirms the switch through the desktop, and windowExists turns false once that window's
 * process stops.
 */
#include "platform/linux/x11/X11WindowFocus.h"
#include "support/TemporaryDirectory.h"
#include "x11/support/ProbeApplications.h"
#include "x11/support/X11Desktop.h"

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

class X11WindowFocusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        desktop = X11Desktop::connect({}, &error);
        ASSERT_TRUE(desktop) << error.toStdString();
        focus = std::make_unique<platform::X11WindowFocus>(desktop->sharedConnection());
        probes = writeProbeBundles(folder.path());
    }

    // The helper polls until some window belongs to the probe's pid and is also the active window.
    // It uses EXPECT rather than ASSERT, so the probe is returned even on timeout, and window then
    // holds the last window found or XCB_WINDOW_NONE.
    std::unique_ptr<ProbeProcess> startActiveProbe(const ProbeBundle& bundle, xcb_window_t& window)
    {
        auto probe = ProbeProcess::start(bundle, folder.filePath(bundle.executableName + QStringLiteral(".log")));
        window = XCB_WINDOW_NONE;
        EXPECT_TRUE(waitUntil([&] {
            window = desktop->findWindowOfProcess(probe->pid());
            return window != XCB_WINDOW_NONE && desktop->activeWindow() == window;
        })) << bundle.name.toStdString()
            << " never became active";
        return probe;
    }

    // Declared first, the folder is destroyed last, after the members that use its path.
    TemporaryDirectory folder;
    std::unique_ptr<X11Desktop> desktop;
    std::unique_ptr<platform::X11WindowFocus> focus;
    std::vector<ProbeBundle> probes;
};

TEST_F(X11WindowFocusTest, TheActiveWindowIsReadWithItsProcessAndAnotherOneCanBeActivated)
{
    xcb_window_t alphaWindow = XCB_WINDOW_NONE;
    const auto alpha = startActiveProbe(probes[0], alphaWindow);
    xcb_window_t betaWindow = XCB_WINDOW_NONE;
    // Beta starts after alpha and waits until it is active, so it is the window activeWindow must
    // report.
    const auto beta = startActiveProbe(probes[1], betaWindow);
    ASSERT_TRUE(alpha && beta);

    const std::optional<platform::ActiveWindow> active = focus->activeWindow();
    ASSERT_TRUE(active.has_value());
    EXPECT_EQ(*active, (platform::ActiveWindow{betaWindow, beta->pid(), true}));

    EXPECT_TRUE(focus->windowExists(alphaWindow));
    EXPECT_TRUE(focus->activateWindow(alphaWindow));
    EXPECT_TRUE(waitUntil([&] { return desktop->activeWindow() == alphaWindow; }));
    EXPECT_EQ(focus->activeWindow()->window, alphaWindow);

    // Once its application has quit, the window is gone.
    alpha->process().stop();
    EXPECT_TRUE(waitUntil([&] { return !focus->windowExists(alphaWindow); }));
    // XCB_WINDOW_NONE never counts as an existing window.
    EXPECT_FALSE(focus->windowExists(XCB_WINDOW_NONE));
}

} // namespace
