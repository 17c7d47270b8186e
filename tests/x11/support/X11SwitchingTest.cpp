/*
 * Sets each test up on the run's display: one connection shared by a window tracker, the running
 * list and the workspace, which also share the test's manual queue and optional desktop entries,
 * then a probe program whose window becomes active. The helpers then poll the desktop until it
 * reaches the wanted state and call catchUp so the workspace has seen it before the next step.
 */
#include "x11/support/X11SwitchingTest.h"

#include "switching/WorkspaceApplicationOpener.h"

#include <exception>

namespace vexlin::testing {

void X11SwitchingTest::SetUp()
{
    QString error;
    desktop = X11Desktop::connect({}, &error);
    // A fatal assertion in SetUp ends SetUp and keeps the test body from running.
    ASSERT_TRUE(desktop) << error.toStdString();
    const std::shared_ptr<platform::DesktopEntries> entries = makeDesktopEntries();
    // As the program makes them: one tracker of the windows for the running
    // list and the workspace.
    const auto windows = platform::X11ClientWindowTracker::create(
        desktop->sharedConnection(), std::make_shared<platform::X11ClientWindows>(desktop->sharedConnection()));
    running = platform::DisplayRunningApplications::create(windows);
    // The running list follows entries only when a subclass supplies them.
    if (entries) {
        running->followDesktopEntries(entries);
    }
    workspace = platform::X11Workspace::create(desktop->sharedConnection(), windows, running, queue, entries);
    // A probe's window to switch away to.
    probe = writeProbeBundle(folder.path(), QStringLiteral("Probe Other"), QStringLiteral("com.example.other"));
    other = ProbeProcess::start(probe, folder.filePath(QStringLiteral("other.log")));
    ASSERT_TRUE(other);
    otherWindow = desktop->awaitActiveWindowOf(other->pid());
    ASSERT_NE(otherWindow, XCB_WINDOW_NONE);
}

std::vector<xcb_window_t> X11SwitchingTest::windowsOfClass(const char* windowClass)
{
    return desktop->windowsOfClass(QString::fromLatin1(windowClass));
}

xcb_window_t X11SwitchingTest::awaitActiveWindowOfClass(const char* windowClass)
{
    xcb_window_t window = XCB_WINDOW_NONE;
    const bool active = waitUntil([&] {
        const std::vector<xcb_window_t> windows = windowsOfClass(windowClass);
        // Anything other than exactly one window of the class, none or two, counts as not there
        // yet.
        window = windows.size() == 1 ? windows.front() : xcb_window_t(XCB_WINDOW_NONE);
        // Nothing left in waitingBundles means the workspace has taken in the window it was
        // waiting for.
        return window != XCB_WINDOW_NONE && desktop->activeWindow() == window && workspace->waitingBundles().empty();
    });
    if (!active) {
        // Which of the three it was.
        const std::vector<xcb_window_t> windows = windowsOfClass(windowClass);
        const xcb_window_t focused = desktop->activeWindow();
        ADD_FAILURE() << "no single active window of class " << windowClass << ": " << windows.size()
                      << " of the class, the active one " << focused << " of class \""
                      << desktop->windowClass(focused).toStdString() << "\", " << workspace->waitingBundles().size()
                      << " bundle(s) still waited for";
    }
    // Runs even after a failure, so later steps start from a caught-up desktop.
    desktop->catchUp();
    return active ? window : xcb_window_t(XCB_WINDOW_NONE);
}

void X11SwitchingTest::open(const FileUrl& url)
{
    // The callbacks capture these locals by reference, and they are read only after
    // openApplication returns, so ended is still false if the first callback has not run by then.
    bool ended = false;
    std::exception_ptr failure;
    WorkspaceApplicationOpener(workspace).openApplication(url,
        platform::SwitchAttempt::reporting(
            [&](std::exception_ptr error) {
                ended = true;
                failure = error;
            },
            [](std::exception_ptr error) {
                if (error) {
                    ADD_FAILURE() << "the started program failed";
                }
            }));
    EXPECT_TRUE(ended);
    EXPECT_FALSE(failure);
}

void X11SwitchingTest::switchAway()
{
    // Waits until the probe's window is the active one, then catches up so the workspace sees the
    // switch before the next open.
    desktop->requestActivation(otherWindow);
    ASSERT_TRUE(waitUntil([&] { return desktop->activeWindow() == otherWindow; }));
    desktop->catchUp();
}

} // namespace vexlin::testing
