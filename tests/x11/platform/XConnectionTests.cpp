/*
 * Exercises XConnection on its own connection to the test display. The tests cover delivering
 * events by type, by window and by extension generic event, reporting errors from checked requests
 * through check and from unchecked ones as type-0 events, interning atoms, and querying
 * extensions. They also check delivery of events read in while waiting for a reply, observers that
 * cancel or throw in the middle of a delivery, and a lost connection being reported once.
 */
#include "platform/linux/x11/XConnection.h"
#include "x11/support/X11Desktop.h"
#include "x11/support/X11Session.h"

#include <QTimer>

#include <gtest/gtest.h>
#include <xcb/xcbext.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <stdexcept>

using namespace vexlin;
using namespace vexlin::testing;
using platform::XConnection;
using platform::XError;

namespace {

class XConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        connection = XConnection::open({}, &error);
        ASSERT_TRUE(connection) << error.toStdString();
    }

    void TearDown() override
    {
        for (xcb_window_t window : windows) {
            xcb_destroy_window(connection->connection(), window);
        }
        connection->flush();
    }

    // A window that reports its property changes. Override-redirect keeps
    // the window manager away from it: window ids come back in later tests,
    // and openbox must not take a new window for one it managed before.
    xcb_window_t makeWindow()
    {
        const xcb_window_t window = xcb_generate_id(connection->connection());
        // The values follow the order of the mask bits: override-redirect is the lower bit, so its
        // 1 comes before the event mask.
        const uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_create_window(connection->connection(), XCB_COPY_FROM_PARENT, window, connection->rootWindow(), 0, 0, 10,
            10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
            values);
        windows.push_back(window);
        return window;
    }

    void touchProperty(xcb_window_t window)
    {
        const uint32_t value = 1;
        // The X server sends a PropertyNotify for every change, even when the value is unchanged,
        // so repeated touches each produce an event.
        xcb_change_property(connection->connection(), XCB_PROP_MODE_REPLACE, window,
            connection->atom("VEXLIN_TEST_PROPERTY"), XCB_ATOM_CARDINAL, 32, 1, &value);
        connection->flush();
    }

    // Runs the event loop until everything posted before this call has run.
    static void settle()
    {
        bool reached = false;
        QTimer::singleShot(0, [&reached] { reached = true; });
        waitUntil([&reached] { return reached; });
    }

    std::shared_ptr<XConnection> connection;
    std::vector<xcb_window_t> windows;
};

TEST_F(XConnectionTest, DeliversEventsByTypeAndByWindow)
{
    const xcb_window_t first = makeWindow();
    const xcb_window_t second = makeWindow();
    std::vector<xcb_window_t> byType;
    std::vector<xcb_window_t> bySecond;
    // The type observer should hear both windows, while the window observer hears only the second.
    const auto typeToken = connection->observeEvents(XCB_PROPERTY_NOTIFY, [&](const xcb_generic_event_t& event) {
        byType.push_back(reinterpret_cast<const xcb_property_notify_event_t&>(event).window);
    });
    const auto windowToken = connection->observeWindowEvents(second, [&](const xcb_generic_event_t& event) {
        bySecond.push_back(reinterpret_cast<const xcb_property_notify_event_t&>(event).window);
    });

    touchProperty(first);
    touchProperty(second);
    ASSERT_TRUE(waitUntil([&] { return byType.size() == 2 && bySecond.size() == 1; }));
    EXPECT_EQ(byType, std::vector<xcb_window_t>({first, second}));
    EXPECT_EQ(bySecond, std::vector<xcb_window_t>({second}));

    // An ended observation hears nothing more.
    windowToken->cancel();
    touchProperty(second);
    // Waiting for the type observer's third event makes sure the second window's new event has
    // already been dispatched, so a bySecond size still at 1 shows the cancel held.
    ASSERT_TRUE(waitUntil([&] { return byType.size() == 3; }));
    EXPECT_EQ(bySecond.size(), 1u);
}

TEST_F(XConnectionTest, DeliversGenericEventsByExtensionAndType)
{
    ASSERT_TRUE(connection->xinputVersion());
    const std::optional<platform::XExtension> xinput = connection->extension(&xcb_input_id);
    ASSERT_TRUE(xinput);
    struct {
        xcb_input_event_mask_t head;
        // The event mask header gives the device and a mask length of one 32-bit word, and the
        // word itself follows directly after it, as XISelectEvents expects.
        uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS};
    // check yields no error on success, so ASSERT_FALSE means the selection was accepted.
    ASSERT_FALSE(connection->check(
        xcb_input_xi_select_events_checked(connection->connection(), connection->rootWindow(), 1, &selection.head)));

    std::vector<uint32_t> pressed;
    // Generic events are matched by the extension's major opcode together with the event type.
    const auto token = connection->observeGenericEvents(
        xinput->majorOpcode, XCB_INPUT_RAW_KEY_PRESS, [&](const xcb_generic_event_t& event) {
            pressed.push_back(reinterpret_cast<const xcb_input_raw_key_press_event_t&>(event).detail);
        });
    int releases = 0;
    // Only raw presses were selected, so this observer should never be called.
    const auto releaseToken = connection->observeGenericEvents(
        xinput->majorOpcode, XCB_INPUT_RAW_KEY_RELEASE, [&](const xcb_generic_event_t&) { ++releases; });

    QString error;
    // The key tap comes from a second client, the desktop's own connection.
    const auto desktop = X11Desktop::connect({}, &error);
    ASSERT_TRUE(desktop) << error.toStdString();
    desktop->tapKey("F5");
    ASSERT_TRUE(waitUntil([&] { return !pressed.empty(); }));
    EXPECT_EQ(pressed, std::vector<uint32_t>({desktop->keycode("F5")}));
    EXPECT_EQ(releases, 0) << "raw releases were not selected";
}

TEST_F(XConnectionTest, ReportsErrorsOfCheckedAndUncheckedRequests)
{
    constexpr xcb_window_t kNoSuchWindow = 0x1fffff;
    const std::optional<XError> checked
        = connection->check(xcb_map_window_checked(connection->connection(), kNoSuchWindow));
    ASSERT_TRUE(checked);
    // The expected error is BadWindow for MapWindow, with the minor code zero and the missing id
    // as the bad value.
    EXPECT_EQ(*checked, (XError{XCB_WINDOW, XCB_MAP_WINDOW, 0, kNoSuchWindow}));
    EXPECT_FALSE(checked->isConnectionLoss());
    EXPECT_FALSE(connection->check(xcb_map_window_checked(connection->connection(), makeWindow())));

    std::vector<uint8_t> unchecked;
    // An unchecked request's error arrives in the event stream with response type 0, so observing
    // type 0 catches errors, and major_code names the request that failed.
    const auto token = connection->observeEvents(0, [&](const xcb_generic_event_t& event) {
        unchecked.push_back(reinterpret_cast<const xcb_generic_error_t&>(event).major_code);
    });
    xcb_unmap_window(connection->connection(), kNoSuchWindow);
    connection->flush();
    ASSERT_TRUE(waitUntil([&] { return !unchecked.empty(); }));
    EXPECT_EQ(unchecked, std::vector<uint8_t>({XCB_UNMAP_WINDOW}));
}

TEST_F(XConnectionTest, InternsAtomsOnceInNameOrder)
{
    const std::vector<xcb_atom_t> atoms
        = connection->atoms({"PRIMARY", "VEXLIN_TEST_ONE", "VEXLIN_TEST_TWO", "VEXLIN_TEST_ONE"});
    ASSERT_EQ(atoms.size(), 4u);
    // PRIMARY is predefined, so its predefined atom comes back. A name given twice yields the same
    // atom, and results keep the order of the names.
    EXPECT_EQ(atoms[0], XCB_ATOM_PRIMARY);
    EXPECT_NE(atoms[1], XCB_ATOM_NONE);
    EXPECT_NE(atoms[1], atoms[2]);
    EXPECT_EQ(atoms[3], atoms[1]);
    EXPECT_EQ(connection->atom("VEXLIN_TEST_TWO"), atoms[2]);
}

TEST_F(XConnectionTest, TellsWhichExtensionsTheServerHas)
{
    const std::optional<std::pair<int, int>> xinput = connection->xinputVersion();
    ASSERT_TRUE(xinput);
    // The pair compares the major version first and then the minor, so 2.4 or 3.0 pass and 2.0
    // fails.
    EXPECT_GE(*xinput, (std::pair<int, int>(2, 1)));
    EXPECT_EQ(connection->xinputVersion(), xinput) << "the version is announced once";
    EXPECT_TRUE(connection->xkb());
    EXPECT_TRUE(connection->extension(&xcb_test_id));
    xcb_extension_t missing{"VEXLIN-NO-SUCH-EXTENSION", 0};
    EXPECT_FALSE(connection->extension(&missing));
}

// A reply awaited outside the event dispatch reads every event that came
// before it into XCB's buffer, where the socket notifier never sees it.
TEST_F(XConnectionTest, DeliversEventsReadAlongWithAReply)
{
    const xcb_window_t window = makeWindow();
    connection->flush();
    int notified = 0;
    const auto token = connection->observeWindowEvents(window, [&](const xcb_generic_event_t&) { ++notified; });

    const uint32_t value = 1;
    xcb_change_property(connection->connection(), XCB_PROP_MODE_REPLACE, window,
        connection->atom("VEXLIN_TEST_PROPERTY"), XCB_ATOM_CARDINAL, 32, 1, &value);
    // Only the blocking wait for the reply matters here, and the reply itself is freed unread.
    std::free(
        xcb_get_input_focus_reply(connection->connection(), xcb_get_input_focus(connection->connection()), nullptr));

    EXPECT_TRUE(waitUntil([&] { return notified == 1; }, std::chrono::seconds(3)));
}

TEST_F(XConnectionTest, AnObserverEndedOrFailingDuringDeliveryDoesNotStopTheOthers)
{
    const xcb_window_t window = makeWindow();
    ObservationTokenPtr ended;
    int endedCalls = 0;
    int lastCalls = 0;
    // Observers of one window are expected to run in the order they registered, so this one
    // cancels ended before ended's turn and then throws. last must still be called, and ended must
    // not be.
    const auto failing = connection->observeWindowEvents(window, [&](const xcb_generic_event_t&) {
        ended->cancel();
        throw std::runtime_error("handler failure in a test");
    });
    ended = connection->observeWindowEvents(window, [&](const xcb_generic_event_t&) { ++endedCalls; });
    const auto last = connection->observeWindowEvents(window, [&](const xcb_generic_event_t&) { ++lastCalls; });

    touchProperty(window);
    ASSERT_TRUE(waitUntil([&] { return lastCalls == 1; }));
    EXPECT_EQ(endedCalls, 0);
}

TEST(XConnectionLoss, IsReportedOnceFromTheEventLoop)
{
    struct Case {
        const char* label;
        bool requestFirst; // a request notices the loss before the event loop does
    };
    for (const Case& item : {Case{"noticed by the event loop", false}, Case{"noticed by a request", true}}) {
        SCOPED_TRACE(item.label);
        QString error;
        // Each case gets its own server without a window manager, because the case kills it.
        auto session = X11Session::start({.windowManager = false}, &error);
        ASSERT_TRUE(session) << error.toStdString();
        const std::shared_ptr<XConnection> connection = XConnection::open(session->display(), &error);
        ASSERT_TRUE(connection) << error.toStdString();
        int losses = 0;
        int laterLosses = 0;
        // The first observer drops the second, as stopping a component that
        // follows the connection does: it is not called.
        ObservationTokenPtr later;
        const auto token = connection->observeConnectionLoss([&] {
            ++losses;
            // Dropping the token ends the second observation while the first one is being
            // delivered.
            later.reset();
        });
        later = connection->observeConnectionLoss([&] { ++laterLosses; });

        session->killServer();
        if (item.requestFirst) {
            const std::optional<XError> outcome
                = connection->check(xcb_map_window_checked(connection->connection(), connection->rootWindow()));
            ASSERT_TRUE(outcome);
            EXPECT_TRUE(outcome->isConnectionLoss());
            // The loss surfaces in the request's result, but observers hear of it only later, from
            // the event loop.
            EXPECT_EQ(losses, 0) << "told from inside the request";
        }
        ASSERT_TRUE(waitUntil([&] { return losses > 0; }));
        EXPECT_TRUE(connection->isLost());

        // Later requests fail as lost, and nobody hears of it twice.
        EXPECT_EQ(connection->atom("VEXLIN_AFTER_LOSS"), XCB_ATOM_NONE);
        EXPECT_TRUE(connection->check(xcb_map_window_checked(connection->connection(), connection->rootWindow())));
        connection->flush();
        bool settled = false;
        // A zero-delay timer fires after the work already posted, so any second report would have
        // run before settled is set.
        QTimer::singleShot(0, [&settled] { settled = true; });
        ASSERT_TRUE(waitUntil([&settled] { return settled; }));
        EXPECT_EQ(losses, 1);
        EXPECT_EQ(laterLosses, 0);
    }
}

} // namespace
