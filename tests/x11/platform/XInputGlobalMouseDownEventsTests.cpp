/*
 * Checks that XInputGlobalMouseDownEvents tells every observer of mouse presses made in another
 * application's window, while that application still receives the press and the release. SetUp
 * builds the events object on the fixture's shared connection and starts a probe whose window
 * centre becomes the click target. Each test clicks through desktop and then waits on two records:
 * the probe's log of button events and the vector that record fills. The tests cover wheel buttons
 * being left out, the core pointer mapping, ending an observation by cancel or by dropping its
 * token, and leaving other XInput selections on the shared connection in place.
 */
#include "platform/linux/x11/XInputGlobalMouseDownEvents.h"
#include "x11/support/X11ClientsTest.h"

#include <gtest/gtest.h>
#include <xcb/xinput.h>

#include <cstdlib>

using namespace vexlin;
using namespace vexlin::testing;
using platform::GlobalMouseButton;
using platform::GlobalMouseDown;
using platform::XInputGlobalMouseDownEvents;

namespace {

class XInputGlobalMouseDownEventsTest : public X11ClientsTest {
protected:
    void SetUp() override
    {
        X11ClientsTest::SetUp();
        // An ASSERT in the base SetUp returns only from that function, so this stops this SetUp as
        // well when the X setup already failed.
        ASSERT_FALSE(HasFatalFailure());
        events = XInputGlobalMouseDownEvents::create(connection);
        probe = startActiveProbe(writeProbeBundles(folder.path()).front(), QStringLiteral("probe.log"), window);
        ASSERT_TRUE(probe);
        // Every click lands at or near this centre, so every press goes to the probe, which is not
        // the observer's application.
        target = desktop->geometry(window).center();
    }

    // The callback holds downs by reference, so the vector must outlive the token; each test
    // declares its vector before the token, so the token is destroyed first.
    ObservationTokenPtr record(std::vector<GlobalMouseDown>& downs)
    {
        ObservationTokenPtr token = events->observe([&downs](const GlobalMouseDown& down) { downs.push_back(down); });
        // Waits until the server's traffic has arrived, so the first click a test sends comes
        // after the observation began.
        settle();
        return token;
    }

    std::shared_ptr<XInputGlobalMouseDownEvents> events;
    std::unique_ptr<ProbeProcess> probe;
    xcb_window_t window = XCB_WINDOW_NONE;
    QPoint target;
};

TEST_F(XInputGlobalMouseDownEventsTest, SeesPressesInOtherApplicationsWithoutTakingThem)
{
    std::vector<GlobalMouseDown> downs;
    ObservationTokenPtr token = record(downs);
    ASSERT_TRUE(token);

    struct Case {
        const char* name;
        uint8_t button;
        QPoint offset;
        std::optional<GlobalMouseButton> reported;
    };
    const std::vector<Case> cases{
        {"left", 1, QPoint(0, 0), GlobalMouseButton::left},
        {"right, elsewhere", 3, QPoint(3, 2), GlobalMouseButton::right},
        {"middle", 2, QPoint(-5, 1), GlobalMouseButton::other},
        {"wheel up", 4, QPoint(0, 0), std::nullopt},
        {"wheel down", 5, QPoint(0, 0), std::nullopt},
        {"wheel right", 7, QPoint(0, 0), std::nullopt},
        {"a side button", 9, QPoint(1, 1), GlobalMouseButton::other},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Both counts are taken before the click, so each case checks only its own events,
        // whatever earlier cases left behind.
        const size_t reportedBefore = downs.size();
        const qsizetype buttonsBefore = probe->buttonEvents().size();
        const QPoint point = target + test.offset;
        // The offset moves some clicks off centre, e.g. the right click lands at target + (3, 2),
        // which position must then match exactly.
        desktop->click(point.x(), point.y(), test.button);
        // The probe had the press and the release: nothing was grabbed.
        ASSERT_TRUE(waitUntil([&] { return probe->buttonEvents().size() == buttonsBefore + 2; }));
        // The press comes before the release, so it sits at the first new index.
        EXPECT_EQ(probe->buttonEvents().at(buttonsBefore), QStringLiteral("button-press %1").arg(test.button));
        // Buttons 4, 5 and 7 are wheel steps: the probe still logs them, but the observer must
        // record none of them.
        if (!test.reported) {
            // Whatever the server sent for this click has arrived.
            settle();
            EXPECT_EQ(downs.size(), reportedBefore);
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return downs.size() == reportedBefore + 1; }));
        EXPECT_EQ(downs.back().button, *test.reported);
        EXPECT_EQ(downs.back().position, QPointF(point));
    }

    // An ended observation hears nothing more.
    const size_t reported = downs.size();
    token->cancel();
    desktop->click(target.x(), target.y(), 1);
    ASSERT_TRUE(
        waitUntil([&] { return probe->buttonEvents().size() == 2 * static_cast<qsizetype>(cases.size()) + 2; }));
    // Gives a late report from the cancelled observation time to arrive before the count is
    // checked.
    settle();
    EXPECT_EQ(downs.size(), reported);
}

TEST_F(XInputGlobalMouseDownEventsTest, EveryObserverHearsEachPressUntilItsTokenEnds)
{
    std::vector<GlobalMouseDown> first;
    std::vector<GlobalMouseDown> second;
    ObservationTokenPtr firstToken = record(first);
    const ObservationTokenPtr secondToken = record(second);

    desktop->click(target.x(), target.y());
    ASSERT_TRUE(waitUntil([&] { return first.size() == 1 && second.size() == 1; }));
    // Dropping the last owner of a token ends its observation, just as cancel does.
    firstToken.reset();
    desktop->click(target.x(), target.y());
    ASSERT_TRUE(waitUntil([&] { return second.size() == 2; }));
    EXPECT_EQ(first.size(), 1u);
}

TEST_F(XInputGlobalMouseDownEventsTest, ReportsButtonsAsTheCoreMappingNamesThem)
{
    // A left-handed mapping: the first and third buttons trade places.
    xcb_connection_t* c = desktop->connection().connection();
    // The current mapping is read first so the test can restore it afterwards.
    xcb_get_pointer_mapping_reply_t* original = xcb_get_pointer_mapping_reply(c, xcb_get_pointer_mapping(c), nullptr);
    ASSERT_NE(original, nullptr);
    std::vector<uint8_t> map(xcb_get_pointer_mapping_map(original),
        xcb_get_pointer_mapping_map(original) + xcb_get_pointer_mapping_map_length(original));
    // xcb replies are allocated with malloc and belong to the caller.
    std::free(original);
    ASSERT_GE(map.size(), 3u);
    std::vector<uint8_t> swapped = map;
    // Swapping entries 0 and 2 makes physical button 1 report as logical button 3.
    std::swap(swapped[0], swapped[2]);
    // The server refuses while a button is down (MappingBusy): asked again
    // until the last release has passed.
    const auto setMapping = [c](std::vector<uint8_t> values) {
        return waitUntil([&] {
            xcb_set_pointer_mapping_reply_t* reply = xcb_set_pointer_mapping_reply(
                c, xcb_set_pointer_mapping(c, static_cast<uint8_t>(values.size()), values.data()), nullptr);
            // An error reply comes back as null and counts as a refusal, so it is tried again as
            // well.
            const bool set = reply != nullptr && reply->status == XCB_MAPPING_STATUS_SUCCESS;
            std::free(reply);
            return set;
        });
    };
    ASSERT_TRUE(setMapping(swapped));

    std::vector<GlobalMouseDown> downs;
    const ObservationTokenPtr token = record(downs);
    desktop->click(target.x(), target.y(), 1);
    const bool seen = waitUntil([&] { return !downs.empty(); });
    ASSERT_TRUE(setMapping(map));
    ASSERT_TRUE(seen);
    // The physical first button is reported as the button the core mapping makes of it.
    EXPECT_EQ(downs.front().button, GlobalMouseButton::right);
}

TEST_F(XInputGlobalMouseDownEventsTest, LeavesOtherXInputSelectionsOfTheSharedConnectionInPlace)
{
    // Another backend on the same connection follows raw key presses on the
    // root window; the server keeps one selection per window and device.
    const std::optional<platform::XExtension> xinput = connection->extension(&xcb_input_id);
    ASSERT_TRUE(xinput);
    int keys = 0;
    const auto keyEvents = connection->observeGenericEvents(
        xinput->majorOpcode, XCB_INPUT_RAW_KEY_PRESS, [&](const xcb_generic_event_t&) { ++keys; });
    const ObservationTokenPtr keySelection = connection->selectXInputEvents(
        connection->rootWindow(), XCB_INPUT_DEVICE_ALL_MASTER, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS);
    settle();

    std::vector<GlobalMouseDown> downs;
    ObservationTokenPtr mouse = record(downs);
    desktop->tapKey("F5");
    desktop->click(target.x(), target.y());
    // Both selections, keys from the other backend and mouse from record, work at the same time.
    ASSERT_TRUE(waitUntil([&] { return keys == 1 && downs.size() == 1; }));

    mouse->cancel();
    settle();
    // Keys still arrive after the mouse observation ends, so cancelling it left the key selection
    // in place.
    desktop->tapKey("F5");
    ASSERT_TRUE(waitUntil([&] { return keys == 2; }));
}

} // namespace
