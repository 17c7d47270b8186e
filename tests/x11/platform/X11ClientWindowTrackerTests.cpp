// The windows Vexlin keeps from the server's events, on the test session
// under openbox: the stacking order, the active window, a window's state and
// focus hint as they change, windows leaving when destroyed or unmanaged, and
// reads that send nothing.
#include "platform/linux/x11/X11ClientWindowTracker.h"

#include "x11/support/X11ClientsTest.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <unistd.h>

using namespace std::chrono_literals;
using namespace vexlin;
using namespace vexlin::testing;
using platform::ActiveWindow;
using platform::ClientWindow;
using platform::X11ClientWindows;
using platform::X11ClientWindowTracker;

namespace {

class X11ClientWindowTrackerTest : public X11ClientsTest {
protected:
    void SetUp() override
    {
        X11ClientsTest::SetUp();
        tracker = X11ClientWindowTracker::create(connection, std::make_shared<X11ClientWindows>(connection));
    }

    void TearDown() override
    {
        for (const xcb_window_t window : made) {
            xcb_destroy_window(c(), window);
        }
        desktop->connection().flush();
    }

    xcb_connection_t* c() { return desktop->connection().connection(); }

    // A window of the test's own client, shown and managed.
    xcb_window_t showWindow()
    {
        const xcb_window_t window = xcb_generate_id(c());
        xcb_create_window(c(), XCB_COPY_FROM_PARENT, window, desktop->connection().rootWindow(), 0, 0, 120, 80, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(c(), window);
        desktop->connection().flush();
        made.push_back(window);
        EXPECT_TRUE(waitUntil([&] { return desktop->isViewable(window) && known(window); }));
        return window;
    }

    std::optional<ClientWindow> known(xcb_window_t window)
    {
        for (const ClientWindow& client : tracker->clientWindows(XCB_WINDOW_NONE)) {
            if (client.window == window) {
                return client;
            }
        }
        return std::nullopt;
    }

    // Waits until the tracker's description of the window says so.
    bool knownAs(xcb_window_t window, const std::function<bool(const ClientWindow&)>& condition)
    {
        return waitUntil([&] {
            const auto client = known(window);
            return client && condition(*client);
        });
    }

    std::vector<xcb_window_t> order()
    {
        std::vector<xcb_window_t> windows;
        for (const ClientWindow& client : tracker->clientWindows(XCB_WINDOW_NONE)) {
            if (std::find(made.begin(), made.end(), client.window) != made.end()) {
                windows.push_back(client.window);
            }
        }
        return windows;
    }

    std::shared_ptr<X11ClientWindowTracker> tracker;
    std::vector<xcb_window_t> made;
};

// Another client holds the server (GrabServer) until released, or at most
// for the bound: whoever waits for the server meanwhile waits that long.
class ServerHold {
public:
    explicit ServerHold(xcb_connection_t* c)
        : c_(c)
    {
        xcb_grab_server(c_);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        watchdog_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (!changed_.wait_for(lock, 10s, [this] { return released_; })) {
                expired_ = true;
                xcb_ungrab_server(c_);
                xcb_flush(c_);
            }
        });
    }
    ~ServerHold() { release(); }

    ServerHold(const ServerHold&) = delete;
    ServerHold& operator=(const ServerHold&) = delete;

    // Lets go; whether the bound ran out first.
    bool release()
    {
        if (watchdog_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                released_ = true;
            }
            changed_.notify_all();
            watchdog_.join();
            if (!expired_) {
                xcb_ungrab_server(c_);
                std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
            }
        }
        return expired_;
    }

private:
    xcb_connection_t* c_;
    std::thread watchdog_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    bool expired_ = false;
};

} // namespace

TEST_F(X11ClientWindowTrackerTest, KeepsTheStackTheActiveWindowAndEachWindowsStateFromEvents)
{
    const xcb_window_t lower = showWindow();
    const xcb_window_t upper = showWindow();
    // openbox now and then leaves a new window unfocused, below the active
    // one (its guard against windows stealing the focus); then it is asked
    // forward, as a pager would.
    if (!desktop->isAbove(upper, lower)) {
        desktop->requestActivation(upper);
    }
    ASSERT_TRUE(waitUntil([&] { return desktop->isAbove(upper, lower); }));
    EXPECT_TRUE(waitUntil([&] { return order() == std::vector<xcb_window_t>{lower, upper}; }));
    const auto owner = known(lower)->processIdentifier;
    EXPECT_EQ(owner, ::getpid()) << "the owner, asked once when the window came";

    desktop->requestActivation(lower);
    EXPECT_TRUE(waitUntil([&] {
        return tracker->activeWindow() && tracker->activeWindow()->window == lower
            && order() == std::vector<xcb_window_t>{upper, lower};
    }));

    tracker->iconify(upper);
    EXPECT_TRUE(knownAs(upper, [](const ClientWindow& client) { return client.isIconic; }));
    // A client that stops taking the focus (WM_HINTS input false).
    const uint32_t hints[9] = {1, 0, 1, 0, 0, 0, 0, 0, 0};
    xcb_change_property(c(), XCB_PROP_MODE_REPLACE, lower, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
    desktop->connection().flush();
    EXPECT_TRUE(knownAs(lower, [](const ClientWindow& client) { return !client.takesFocus; }));
    EXPECT_EQ(known(lower)->processIdentifier, owner);

    // Read from memory: nothing is sent.
    xcb_connection_t* vexlin = connection->connection();
    const uint32_t before = xcb_no_operation(vexlin).sequence;
    tracker->clientWindows(XCB_WINDOW_NONE);
    tracker->activeWindow();
    EXPECT_EQ(xcb_no_operation(vexlin).sequence - before, 1u);
}

TEST_F(X11ClientWindowTrackerTest, AWindowLeavesWhenDestroyedOrUnmanaged)
{
    const xcb_window_t destroyed = showWindow();
    const xcb_window_t withdrawn = showWindow();
    const xcb_window_t staying = showWindow();
    const size_t described = tracker->describedCount();

    xcb_destroy_window(c(), destroyed);
    made.erase(std::find(made.begin(), made.end(), destroyed));
    // Withdrawn by its client: the window manager lets it go.
    xcb_unmap_window(c(), withdrawn);
    desktop->connection().flush();
    EXPECT_TRUE(waitUntil([&] { return order() == std::vector<xcb_window_t>{staying}; }));
    // openbox now and then leaves a new window unfocused: the withdrawn one
    // may have been the active window, which is kept until the window
    // manager names another. Once it has, and the tracker has heard it, both
    // are gone.
    EXPECT_TRUE(waitUntil([&] { return desktop->activeWindow() != withdrawn; }));
    // The tracker reads the active window once the event that told of it
    // is handled, and applies it when the reply comes.
    EXPECT_TRUE(waitUntil([&] { return tracker->describedCount() == described - 2; }))
        << tracker->describedCount() << " described";
}

TEST_F(X11ClientWindowTrackerTest, AWindowGoneBeforeItsRequestIsForgottenAndReported)
{
    const xcb_window_t gone = showWindow();
    const xcb_window_t other = showWindow();
    xcb_destroy_window(c(), gone);
    made.erase(std::find(made.begin(), made.end(), gone));
    EXPECT_FALSE(desktop->isViewable(gone)) << "destroyed by the server";
    ASSERT_TRUE(known(gone)) << "the tracker has not heard of it yet";

    int vanished = 0;
    const auto goneWatch = tracker->bringForward(*known(gone), [&] { ++vanished; });
    int otherVanished = 0;
    const auto otherWatch = tracker->bringForward(*known(other), [&] { ++otherVanished; });
    EXPECT_TRUE(waitUntil([&] { return vanished == 1; }));
    EXPECT_FALSE(known(gone));
    EXPECT_TRUE(waitUntil([&] { return desktop->activeWindow() == other; }));
    settle();
    EXPECT_EQ(otherVanished, 0);
}

// The server hands a gone client's numbers to the next client that takes its
// place, and a program started anew makes its windows in the same order: its
// window may carry the number of the one the tracker just saw destroyed. Told
// of both only after the window manager listed the new one, the tracker takes
// it for what it is, not for the destroyed window still listed.
TEST_F(X11ClientWindowTrackerTest, ANewWindowUnderADestroyedOnesNumberIsTracked)
{
    const auto listed = [&](xcb_window_t window) {
        const std::vector<xcb_window_t> windows = desktop->managedWindows();
        return std::find(windows.begin(), windows.end(), window) != windows.end();
    };
    // Polled without the event loop: the tracker's events wait, unread.
    const auto pollUntil = [](const std::function<bool()>& condition) {
        const auto bound = std::chrono::steady_clock::now() + 10s;
        bool met = false;
        while (!(met = condition()) && std::chrono::steady_clock::now() < bound) { }
        return met;
    };
    // Each window with a class of its own ("instance\0class\0").
    const auto showOn = [](xcb_connection_t* client, xcb_window_t window, std::string_view windowClass) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(client)).data;
        xcb_create_window(client, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 120, 80, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_change_property(client, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
            static_cast<uint32_t>(windowClass.size()), windowClass.data());
        xcb_map_window(client, window);
        xcb_flush(client);
    };
    std::vector<xcb_connection_t*> clients;
    const auto disconnect = qScopeGuard([&] {
        for (xcb_connection_t* client : clients) {
            xcb_disconnect(client);
        }
    });

    xcb_connection_t* first = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(first), 0);
    const uint32_t numbers = xcb_get_setup(first)->resource_id_base;
    const xcb_window_t window = xcb_generate_id(first);
    showOn(first, window, std::string_view("first\0First\0", 12));
    ASSERT_TRUE(waitUntil([&] { return known(window) && known(window)->className == "First"; }));

    // Its client ends: the window is destroyed, and unlisted.
    xcb_disconnect(first);
    ASSERT_TRUE(pollUntil([&] { return !listed(window); }));
    // The next client takes the lowest free numbers: the first one's, once
    // any lower ones are taken.
    xcb_connection_t* second = nullptr;
    for (int attempt = 0; attempt < 16 && second == nullptr; ++attempt) {
        xcb_connection_t* client = xcb_connect(nullptr, nullptr);
        clients.push_back(client);
        ASSERT_EQ(xcb_connection_has_error(client), 0);
        if (xcb_get_setup(client)->resource_id_base == numbers) {
            second = client;
        }
    }
    ASSERT_NE(second, nullptr) << "the server never gave the first client's numbers again";
    showOn(second, window, std::string_view("second\0Second\0", 14));
    ASSERT_TRUE(pollUntil([&] { return listed(window) && desktop->isViewable(window); }));

    // The tracker hears of it all at once.
    settle();
    EXPECT_TRUE(waitUntil([&] {
        const auto client = known(window);
        return client && client->className == "Second" && client->processIdentifier == ::getpid();
    })) << "the new window is not tracked";
    // The new window's events are followed: it leaves when destroyed.
    xcb_destroy_window(second, window);
    xcb_flush(second);
    EXPECT_TRUE(waitUntil([&] { return !known(window); }));
}

// A fresh look (the running list's, another switch's) waits for the reads on
// their way, and takes in their answers at once. A window asked forward that
// was gone by then is told first: an answer to a read sent after the request
// never names it the active one, so the switch cannot be taken as done.
TEST_F(X11ClientWindowTrackerTest, AWindowGoneUnderItsRequestIsToldBeforeTheAnswersOfLaterReads)
{
    const xcb_window_t window = showWindow();
    desktop->requestActivation(window);
    ASSERT_TRUE(waitUntil([&] { return tracker->activeWindow() && tracker->activeWindow()->window == window; }));
    xcb_destroy_window(c(), window);
    made.erase(std::find(made.begin(), made.end(), window));
    EXPECT_FALSE(desktop->isViewable(window)) << "destroyed by the server";
    const std::optional<ClientWindow> asked = known(window);
    ASSERT_TRUE(asked) << "the tracker has not heard of it yet";

    std::vector<std::string> told;
    const auto activeChanges = tracker->observeActiveWindow(
        [&](const ActiveWindow& named) { told.emplace_back(named.window == window ? "active" : "another active"); });
    const auto watch = tracker->bringForward(*asked, [&] { told.emplace_back("vanished"); });
    // Already the active one: the switch asks again which window is.
    tracker->readActiveWindowAgain();
    tracker->catchUp();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), "vanished");
    EXPECT_EQ(std::count(told.begin(), told.end(), "active"), 0) << "the gone window was named the active one";
    EXPECT_FALSE(known(window));
}

// While the window manager finishes a switch, the tracker handles what it
// hears without waiting for the server: the events of an activation are
// handled while another client holds the server, and the tracker catches up
// once the server answers again.
TEST_F(X11ClientWindowTrackerTest, HandlesASwitchsEventsWithoutWaitingForTheServer)
{
    const xcb_window_t lower = showWindow();
    const xcb_window_t upper = showWindow();
    settle();
    for (const xcb_window_t target : {lower, upper}) {
        const xcb_window_t other = target == lower ? upper : lower;
        desktop->requestActivation(target);
        // The window manager has named it active, as the test's own client
        // hears; the tracker's events wait on its connection, unread.
        const auto bound = std::chrono::steady_clock::now() + 10s;
        bool named = false;
        while (!(named = desktop->activeWindow() == target) && std::chrono::steady_clock::now() < bound) { }
        ASSERT_TRUE(named);

        ServerHold hold(c());
        connection->dispatchEvents();
        EXPECT_FALSE(hold.release()) << "the tracker waited for the server while handling the switch's events";
        EXPECT_TRUE(waitUntil([&] {
            return tracker->activeWindow() && tracker->activeWindow()->window == target
                && order() == std::vector<xcb_window_t>{other, target};
        }));
    }
}

// A window's description changes as its client and the window manager change
// its properties; each is read without waiting for the server, as a switch's
// events are.
TEST_F(X11ClientWindowTrackerTest, ReadsAWindowsChangedPropertiesWithoutWaitingForTheServer)
{
    const xcb_window_t window = showWindow();
    const xcb_atom_t wmState = desktop->connection().atom("WM_STATE");
    const xcb_atom_t type = desktop->connection().atom("_NET_WM_WINDOW_TYPE");
    const uint32_t dock = desktop->connection().atom("_NET_WM_WINDOW_TYPE_DOCK");
    const uint32_t refusesInput[9] = {1, 0, 1, 0, 0, 0, 0, 0, 0};
    const uint32_t iconic[2] = {3, XCB_WINDOW_NONE};
    const xcb_atom_t netState = desktop->connection().atom("_NET_WM_STATE");
    const uint32_t attention = desktop->connection().atom("_NET_WM_STATE_DEMANDS_ATTENTION");
    struct Change {
        const char* what;
        xcb_atom_t property;
        xcb_atom_t propertyType;
        uint32_t length;
        const uint32_t* data;
        std::function<bool(const ClientWindow&)> reads;
    };
    const Change changes[] = {
        {"WM_HINTS input false", XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 9, refusesInput,
            [](const ClientWindow& client) { return !client.takesFocus; }},
        {"WM_STATE iconic", wmState, wmState, 2, iconic, [](const ClientWindow& client) { return client.isIconic; }},
        {"a dock's type", type, XCB_ATOM_ATOM, 1, &dock,
            [](const ClientWindow& client) { return !client.isApplicationWindow; }},
        // What openbox clears when it activates a window it had kept from
        // taking the focus: nothing described changes.
        {"asking for attention", netState, XCB_ATOM_ATOM, 1, &attention,
            [](const ClientWindow& client) { return !client.isApplicationWindow; }},
    };
    const auto owner = known(window)->processIdentifier;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        xcb_change_property(
            c(), XCB_PROP_MODE_REPLACE, window, change.property, change.propertyType, 32, change.length, change.data);
        // Once the test's own client has its answer, the event waits on the
        // tracker's connection.
        std::free(xcb_get_input_focus_reply(c(), xcb_get_input_focus(c()), nullptr));
        {
            ServerHold hold(c());
            connection->dispatchEvents();
            EXPECT_FALSE(hold.release()) << "the tracker waited for the server while handling the change";
        }
        EXPECT_TRUE(knownAs(window, change.reads));
    }
    EXPECT_EQ(known(window)->processIdentifier, owner) << "the owner is not read again";
}

// Who owns the listed windows is told when a window comes or goes and when
// its client changes its WM_CLASS, never when the stack moves or the focus
// changes: the running applications follow it without a look of their own.
TEST_F(X11ClientWindowTrackerTest, TellsTheOwnersWhenAWindowComesChangesItsClassOrGoesButNotWhenItMoves)
{
    int told = 0;
    const ObservationTokenPtr owners = tracker->observeOwners([&] { ++told; });
    const auto owned = [&](xcb_window_t window) -> std::optional<ClientWindow> {
        for (const ClientWindow& client : tracker->ownedWindows()) {
            if (client.window == window) {
                return client;
            }
        }
        return std::nullopt;
    };
    const xcb_window_t first = showWindow();
    const xcb_window_t second = showWindow();
    ASSERT_TRUE(owned(first) && owned(second));
    EXPECT_EQ(owned(first)->processIdentifier, ::getpid());
    EXPECT_GE(told, 1);

    // Moved in the stack, focused: nothing about owners.
    desktop->requestActivation(first);
    ASSERT_TRUE(waitUntil([&] { return tracker->activeWindow() && tracker->activeWindow()->window == first; }));
    desktop->requestActivation(second);
    ASSERT_TRUE(waitUntil([&] { return tracker->activeWindow() && tracker->activeWindow()->window == second; }));
    const int afterShowing = told;
    desktop->requestActivation(first);
    ASSERT_TRUE(waitUntil([&] { return tracker->activeWindow() && tracker->activeWindow()->window == first; }));
    EXPECT_EQ(told, afterShowing);

    // A class set late ("instance\0class\0").
    const char windowClass[] = "late\0Late";
    xcb_change_property(
        c(), XCB_PROP_MODE_REPLACE, first, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof windowClass, windowClass);
    desktop->connection().flush();
    EXPECT_TRUE(waitUntil([&] {
        tracker->catchUp();
        return owned(first) && owned(first)->className == "Late" && owned(first)->instanceName == "late";
    }));
    EXPECT_EQ(told, afterShowing + 1);

    xcb_destroy_window(c(), second);
    desktop->connection().flush();
    EXPECT_TRUE(waitUntil([&] {
        tracker->catchUp();
        return !owned(second);
    }));
    EXPECT_GT(told, afterShowing + 1);
}
