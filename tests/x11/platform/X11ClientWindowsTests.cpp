// Which process a window belongs to and whether it takes the focus, read
// from windows the test makes with properties of its choosing; and a window
// that takes no focus raised on a desktop without a window manager.
#include "platform/linux/x11/X11ClientWindows.h"

#include "x11/support/X11Desktop.h"
#include "x11/support/X11Session.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <climits>

#include <unistd.h>

using namespace vexlin;
using namespace vexlin::testing;
using platform::X11ClientWindows;

namespace {

// Each test gets its own connection to the default test desktop, and TearDown destroys every
// window the test made through makeWindow.
class X11ClientWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        desktop = X11Desktop::connect({}, &error);
        ASSERT_TRUE(desktop) << error.toStdString();
        // The buffer is one byte longer than the longest host name, and passing one byte less than
        // its size keeps the final zero from the initializer, so host stays terminated even if
        // gethostname cuts the name.
        char host[HOST_NAME_MAX + 1] = {};
        ::gethostname(host, sizeof host - 1);
        // This is the machine name that setMachine writes when a window should count as belonging
        // to this machine.
        hostName = host;
    }

    void TearDown() override
    {
        // Only windows recorded by makeWindow are destroyed, and the flush sends those requests
        // because nothing afterwards waits on a reply.
        for (const xcb_window_t window : windows) {
            xcb_destroy_window(c(), window);
        }
        desktop->connection().flush();
    }

    xcb_connection_t* c() { return desktop->connection().connection(); }

    // An unmapped window of the test's own client.
    xcb_window_t makeWindow()
    {
        // The window is created but never mapped, since these tests only read its properties.
        const xcb_window_t window = xcb_generate_id(c());
        xcb_create_window(c(), XCB_COPY_FROM_PARENT, window, desktop->connection().rootWindow(), 0, 0, 100, 100, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        windows.push_back(window);
        return window;
    }

    void setCardinals(xcb_window_t window, const char* name, xcb_atom_t type, std::vector<uint32_t> values)
    {
        // Format 32 makes the length a count of 32-bit items rather than bytes, and REPLACE
        // overwrites any earlier value of the property.
        xcb_change_property(c(), XCB_PROP_MODE_REPLACE, window, desktop->connection().atom(name), type, 32,
            static_cast<uint32_t>(values.size()), values.data());
    }

    void setPid(xcb_window_t window, uint32_t pid) { setCardinals(window, "_NET_WM_PID", XCB_ATOM_CARDINAL, {pid}); }

    void setMachine(xcb_window_t window, const QByteArray& machine)
    {
        // With format 8 the length is the byte count of the name, so no terminating zero is
        // stored.
        xcb_change_property(c(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
            static_cast<uint32_t>(machine.size()), machine.constData());
    }

    void setLeader(xcb_window_t window, xcb_window_t leader)
    {
        // WM_CLIENT_LEADER holds a single value of type WINDOW: the id of the leader window.
        setCardinals(window, "WM_CLIENT_LEADER", XCB_ATOM_WINDOW, {leader});
    }

    std::unique_ptr<X11Desktop> desktop;
    std::vector<xcb_window_t> windows;
    QByteArray hostName;
};

} // namespace

// Every window is created through the test's own connection, so the server names this process for
// each of them, while the property-only describer must work the answer out from _NET_WM_PID,
// WM_CLIENT_MACHINE and WM_CLIENT_LEADER.
TEST_F(X11ClientWindowsTest, AWindowsProcessIsTheServersWordThenItsOwnThenItsLeaders)
{
    // An empty optional is the expected result when no process can be found.
    const std::optional<int64_t> none;
    // This is the server's answer for every window, because this process created all of them.
    const int64_t self = ::getpid();

    const xcb_window_t bare = makeWindow();
    const xcb_window_t claims = makeWindow();
    setPid(claims, 4242);
    const xcb_window_t local = makeWindow();
    setPid(local, 4343);
    setMachine(local, hostName);
    const xcb_window_t remote = makeWindow();
    setPid(remote, 4444);
    setMachine(remote, "elsewhere.example.org");
    const xcb_window_t leader = makeWindow();
    setPid(leader, 5151);
    const xcb_window_t led = makeWindow();
    setLeader(led, leader);
    const xcb_window_t selfLed = makeWindow();
    setLeader(selfLed, selfLed);
    const xcb_window_t remoteLeader = makeWindow();
    setPid(remoteLeader, 5252);
    setMachine(remoteLeader, "elsewhere.example.org");
    const xcb_window_t ledAway = makeWindow();
    setLeader(ledAway, remoteLeader);
    const xcb_window_t ledByOwn = makeWindow();
    setPid(ledByOwn, 4545);
    setLeader(ledByOwn, leader);
    // Sends all the windows and properties before either describer reads them.
    desktop->connection().flush();

    struct Case {
        const char* name;
        xcb_window_t window;
        // As the server says (X-Resource), and by properties alone.
        std::optional<int64_t> withServer;
        std::optional<int64_t> withoutServer;
    };
    // Without the server, a _NET_WM_PID counts when there is no machine name or the machine name
    // matches this host, and a leader's pid is used only when the window has none of its own. A
    // window that leads itself, or whose leader is on another machine, gets no process.
    const Case cases[] = {
        {"no properties", bare, self, none},
        {"a _NET_WM_PID the server contradicts", claims, self, 4242},
        {"_NET_WM_PID of this machine", local, self, 4343},
        {"_NET_WM_PID of another machine", remote, self, none},
        {"nothing of its own, its leader's", led, self, 5151},
        {"its own leader", selfLed, self, none},
        {"a leader on another machine", ledAway, self, none},
        {"its own before its leader's", ledByOwn, self, 4545},
    };
    X11ClientWindows withServer(desktop->sharedConnection());
    // The false argument makes the describer whose results are checked against the withoutServer
    // column.
    X11ClientWindows withoutServer(desktop->sharedConnection(), false);
    std::vector<xcb_window_t> all;
    for (const Case& row : cases) {
        all.push_back(row.window);
    }
    // Every window is passed in a single call, and each result is expected at the same index as
    // its window, which the check on the window field confirms.
    const auto described = withServer.describe(all);
    const auto byProperties = withoutServer.describe(all);
    // Only the server-backed result is checked for length before the loop indexes both results.
    ASSERT_EQ(described.size(), std::size(cases));
    for (size_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE(cases[index].name);
        EXPECT_EQ(described[index].window, cases[index].window);
        EXPECT_EQ(described[index].processIdentifier, cases[index].withServer);
        EXPECT_EQ(byProperties[index].processIdentifier, cases[index].withoutServer);
    }
}

TEST_F(X11ClientWindowsTest, AWindowTakesTheFocusUnlessItsHintsRefuseItAndItOffersNoTakeFocus)
{
    // In the ICCCM WM_HINTS layout, the first field is a set of flags and the second is the input
    // field, which counts only when flag bit 1 is set.
    constexpr uint32_t kInputHint = 1;
    const xcb_atom_t takeFocus = desktop->connection().atom("WM_TAKE_FOCUS");
    const xcb_atom_t deleteWindow = desktop->connection().atom("WM_DELETE_WINDOW");
    struct Case {
        const char* name;
        std::optional<std::vector<uint32_t>> hints;
        std::vector<uint32_t> protocols;
        bool takesFocus;
    };
    // A window refuses the focus only when the input flag is set, input is 0, and WM_TAKE_FOCUS is
    // missing. With flags 0 the input field is ignored.
    const Case cases[] = {
        {"no hints", std::nullopt, {}, true},
        {"input true", std::vector<uint32_t>{kInputHint, 1}, {}, true},
        {"input false", std::vector<uint32_t>{kInputHint, 0}, {deleteWindow}, false},
        {"input false, but WM_TAKE_FOCUS", std::vector<uint32_t>{kInputHint, 0}, {deleteWindow, takeFocus}, true},
        {"the input field unset", std::vector<uint32_t>{0, 0}, {}, true},
    };
    std::vector<xcb_window_t> made;
    for (const Case& row : cases) {
        const xcb_window_t window = makeWindow();
        if (row.hints) {
            std::vector<uint32_t> hints = *row.hints;
            // Pads the hints to nine 32-bit fields, the full length of WM_HINTS, with every unset
            // field zero.
            hints.resize(9, 0);
            setCardinals(window, "WM_HINTS", XCB_ATOM_WM_HINTS, hints);
        }
        // An empty protocol list writes no WM_PROTOCOLS property at all.
        if (!row.protocols.empty()) {
            setCardinals(window, "WM_PROTOCOLS", XCB_ATOM_ATOM, row.protocols);
        }
        made.push_back(window);
    }
    desktop->connection().flush();
    const auto described = X11ClientWindows(desktop->sharedConnection()).describe(made);
    for (size_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE(cases[index].name);
        EXPECT_EQ(described[index].takesFocus, cases[index].takesFocus);
    }
}

// With no window manager running, nothing will raise a window that refuses the focus, so
// bringForward has to restack it itself.
TEST(X11ClientWindowsBare, AWindowThatTakesNoFocusIsRaisedWhereNothingWouldActivateIt)
{
    QString error;
    const auto session = X11Session::start({.windowManager = false}, &error);
    ASSERT_TRUE(session) << error.toStdString();
    const auto desktop = X11Desktop::connect(session->display(), &error);
    ASSERT_TRUE(desktop) << error.toStdString();
    xcb_connection_t* c = desktop->connection().connection();
    // Both windows sit at the origin with the same size, so one fully covers the other and the
    // stacking order is easy to test.
    const auto mapped = [&] {
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, desktop->connection().rootWindow(), 0, 0, 200, 200, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(c, window);
        return window;
    };
    const xcb_window_t quiet = mapped();
    const xcb_window_t above = mapped();
    desktop->connection().flush();
    // A newly mapped window goes on top of its siblings, so the test waits until the second window
    // is viewable and stacked above the first before it starts.
    ASSERT_TRUE(waitUntil([&] { return desktop->isViewable(above) && desktop->isAbove(above, quiet); }));

    X11ClientWindows windows(desktop->sharedConnection());
    // The client is built by hand, and takesFocus false is what should make bringForward raise the
    // window instead of activating it.
    platform::ClientWindow client;
    client.window = quiet;
    client.takesFocus = false;
    windows.bringForward(client);
    EXPECT_TRUE(waitUntil([&] { return desktop->isAbove(quiet, above); }));
}
