/*
 * Sets up each X11 test with two separate clients of the display, a driving X11Desktop and a
 * connection for the code under test, and adds the round-trip and probe-start helpers the tests
 * build on. SetUp must succeed before these helpers run, because they reach through both desktop
 * and connection.
 */
#include "x11/support/X11ClientsTest.h"

namespace vexlin::testing {

void X11ClientsTest::SetUp()
{
    QString error;
    desktop = X11Desktop::connect({}, &error);
    // ASSERT_TRUE in SetUp stops the test before its body runs, so tests never see a null desktop
    // or connection.
    ASSERT_TRUE(desktop) << error.toStdString();
    connection = openConnection(&error);
    ASSERT_TRUE(connection) << error.toStdString();
}

std::shared_ptr<platform::XConnection> X11ClientsTest::openConnection(QString* error)
{
    return platform::XConnection::open({}, error);
}

void X11ClientsTest::settle()
{
    xcb_connection_t* c = connection->connection();
    // GetInputFocus serves only as a round trip; XOwned frees the reply at once.
    const platform::XOwned<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    connection->dispatchEvents();
}

std::unique_ptr<ProbeProcess> X11ClientsTest::startActiveProbe(
    const ProbeBundle& bundle, const QString& logName, xcb_window_t& window)
{
    auto probe = ProbeProcess::start(bundle, folder.filePath(logName));
    if (!probe) {
        return nullptr;
    }
    // Reset first, so a caller never sees a window from an earlier call when the search fails.
    window = XCB_WINDOW_NONE;
    // Captures window by reference, so it tests whichever window the search below last found.
    const auto isActive = [&] { return desktop->activeWindow() == window && desktop->inputFocus() == window; };
    bool active = waitUntil([&] {
        window = desktop->findWindowOfProcess(probe->pid());
        return window != XCB_WINDOW_NONE && desktop->isViewable(window);
    });
    // openbox now and then leaves a new window unfocused (its guard against
    // windows stealing the focus); then it is asked, as a pager would.
    if (active && !waitUntil(isActive, std::chrono::seconds(2))) {
        // Only reached once the window was found, so window is a real window here.
        desktop->requestActivation(window);
        active = waitUntil(isActive);
    }
    if (!active) {
        ADD_FAILURE() << bundle.name.toStdString() << " never became the active window";
        return nullptr;
    }
    return probe;
}

} // namespace vexlin::testing
