#pragma once

#include "foundation/ObservationToken.h"

#include <QString>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QObject;
class QSocketNotifier;

namespace vexlin::platform {

struct XFree {
    void operator()(void* pointer) const { std::free(pointer); }
};

// A reply, error or event that XCB allocated, freed when dropped.
template <typename T> using XOwned = std::unique_ptr<T, XFree>;

// An X protocol error as the server reported it, or the loss of the
// connection (error code 0, which the protocol never uses).
struct XError {
    uint8_t errorCode = 0;
    uint8_t majorOpcode = 0;
    uint16_t minorOpcode = 0;
    uint32_t resourceId = 0;

    bool isConnectionLoss() const { return errorCode == 0; }

    friend bool operator==(const XError&, const XError&) = default;
};

// An extension as the server offers it.
struct XExtension {
    uint8_t majorOpcode = 0;
    uint8_t firstEvent = 0;
    uint8_t firstError = 0;
};

// The one connection to the X server that every X11 backend shares: opened
// once, serviced from the Qt event loop of the thread that opened it (a
// socket notifier, and a drain of what XCB already holds before the loop
// sleeps), its events handed to the backends that asked for them.
//
// Handlers run on that thread. An event goes to the observers of its type,
// then to the observers of its window, each in the order they registered; an
// observer removed meanwhile is not called. What a handler throws is logged
// and goes no further.
class XConnection final : public std::enable_shared_from_this<XConnection> {
public:
    using EventHandler = std::function<void(const xcb_generic_event_t& event)>;

    // Connects to the display (empty: $DISPLAY). Nothing when no X server
    // can be reached; error then says why.
    static std::shared_ptr<XConnection> open(const QString& displayName = {}, QString* error = nullptr);

    // Made by open() only.
    struct Opened {
    private:
        friend class XConnection;
        Opened() = default;
    };
    XConnection(
        Opened, xcb_connection_t* connection, const xcb_screen_t* screen, int screenNumber, QString displayName);
    ~XConnection();

    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    xcb_connection_t* connection() const { return connection_; }
    const xcb_screen_t& screen() const { return *screen_; }
    xcb_window_t rootWindow() const { return screen_->root; }
    // The screen's number on its display (":0.<number>").
    int screenNumber() const { return screenNumber_; }
    QString displayName() const { return displayName_; }

    // Core events and the extension events outside the generic-event range
    // (XKB's come as its first event, told apart by their xkbType), the
    // sent-event bit ignored. Type 0 receives the errors of unchecked
    // requests.
    ObservationTokenPtr observeEvents(uint8_t responseType, EventHandler handler);
    // Generic events (XInput2) of one extension, by its major opcode.
    ObservationTokenPtr observeGenericEvents(uint8_t extensionOpcode, uint16_t eventType, EventHandler handler);
    // Core events reported to one window: the window the event was selected
    // on (a DestroyNotify seen through the root's substructure goes to the
    // root's observers).
    ObservationTokenPtr observeWindowEvents(xcb_window_t window, EventHandler handler);
    // XInput 2 events of one device (or XCB_INPUT_DEVICE_ALL_MASTER, …) on
    // one window, the mask's bits numbered by event type. The server keeps
    // one selection per client, window and device, so backends sharing this
    // connection select through here: the server is given the union of every
    // live selection, and a cancelled token takes its bits back unless
    // another selection still wants them. Check xinputVersion() first.
    ObservationTokenPtr selectXInputEvents(xcb_window_t window, uint16_t device, uint32_t mask);
    // Core events (XCB_EVENT_MASK_…) reported to this client on a window,
    // selected the same way: the window is given the union of every live
    // selection.
    ObservationTokenPtr selectEvents(xcb_window_t window, uint32_t mask);
    // Sends the window's selection again, unchanged, as a checked request:
    // one that does nothing but fail (BadWindow) when the window is gone.
    // Hand its cookie to whenChecked (or check), or XCB keeps the error.
    xcb_void_cookie_t reselectEvents(xcb_window_t window);
    // Told of every change of a selection's owner (XCB_WINDOW_NONE once it
    // has none), through XFixes; null when the server lacks XFixes or the
    // connection is lost. Selections are followed on the root window.
    ObservationTokenPtr observeSelectionOwner(xcb_atom_t selection, std::function<void(xcb_window_t owner)> handler);
    // Called once, after the connection broke (the server went away, or it
    // closed the connection), from the event loop. Nothing more arrives
    // afterwards. Observers are called in the order they registered; one
    // removed meanwhile, also by an earlier one, is not called.
    ObservationTokenPtr observeConnectionLoss(std::function<void()> handler);

    bool isLost() const;

    // The atom of a name, interned once per connection; XCB_ATOM_NONE when
    // the connection is lost.
    xcb_atom_t atom(std::string_view name);
    // Several atoms in one round trip, in the order of the names.
    std::vector<xcb_atom_t> atoms(std::initializer_list<std::string_view> names);

    // Waits for the outcome of a checked request: nothing when it succeeded.
    std::optional<XError> check(xcb_void_cookie_t cookie);

    // The extension when the server has it.
    std::optional<XExtension> extension(xcb_extension_t* id);
    // The XInput version this connection speaks, announced once (2.2
    // asked); nothing when the server offers less than 2.1.
    std::optional<std::pair<int, int>> xinputVersion();
    // XKB enabled for this connection; nothing when the server lacks it.
    std::optional<XExtension> xkb();
    // XFixes, its version agreed on; nothing when the server lacks it.
    std::optional<XExtension> xfixes();

    // The reply to a request already sent, by its sequence number, handed
    // to the handler on this thread once it has come: from the event loop,
    // after the events that came with it, replies in the order their
    // requests were sent; or at once, by awaitReply. A failed request hands
    // over nothing (null). Forgotten, unhandled, once the connection is lost.
    using ReplyHandler = std::function<void(XOwned<void> reply)>;
    void whenReplied(unsigned int sequence, ReplyHandler handler);
    // The outcome of a checked request (an xcb_…_checked call) already sent,
    // handed over among the replies, in the order the requests were sent:
    // nothing when it succeeded, its error, or XError{} when the connection
    // was lost under a wait. A reply to a later request is never handed over
    // before it, by the event loop or by awaitReply. Asked for in the order
    // sent, like the replies.
    using CheckHandler = std::function<void(std::optional<XError> error)>;
    void whenChecked(xcb_void_cookie_t cookie, CheckHandler handler);
    // Waits for that reply now (a round trip at most) and hands it over,
    // after every reply asked for before it. Nothing when it has been handed
    // over already.
    void awaitReply(unsigned int sequence);

    // Runs the work once the events that have come are dispatched, at the end
    // of the dispatch under way (so that what many of them ask for is done
    // once); at once when no dispatch is under way.
    void whenDispatched(std::function<void()> work);

    void flush();
    // Told after each flush(): a test types a key between two writes of
    // Vexlin's with it. None in the program.
    void watchFlushes(std::function<void()> watcher) { flushWatcher_ = std::move(watcher); }
    // Dispatches every event that has arrived. The event loop calls this;
    // tests without one may too.
    void dispatchEvents();

    // The window an event was reported to, for the core events that have one.
    static std::optional<xcb_window_t> eventWindow(const xcb_generic_event_t& event);

private:
    enum class Route { type, generic, window };
    struct Observer {
        Route route;
        uint32_t key;
        std::shared_ptr<EventHandler> handler;
    };

    void startServicing();
    void dispatch(const xcb_generic_event_t& event);
    void dispatchQueuedEvents();
    void dispatchAll(xcb_generic_event_t* (*next)(xcb_connection_t*));
    // Hands over the replies that have come, in order, up to the first that
    // has not; waiting, when asked, for those up to `until`.
    void deliverReplies(std::optional<unsigned int> until = std::nullopt);
    // Tells the loss observers, at once when the event loop found the loss.
    void noticeLoss(bool fromEventLoop = false);
    void reportLoss();
    void sendXInputSelection(xcb_window_t window, uint16_t device);
    // Sent at once; or, checked, left in the buffer for the caller to flush.
    xcb_void_cookie_t sendEventMask(xcb_window_t window, bool checked = false);
    void selectionOwnerChanged(const xcb_generic_event_t& event);
    // The extension once `enable` (its version handshake) succeeded, asked
    // for once and kept in the cache.
    std::optional<XExtension> enabledExtension(
        std::optional<std::optional<XExtension>>& cache, xcb_extension_t* id, const std::function<bool()>& enable);
    ObservationTokenPtr addObserver(Route route, uint32_t key, EventHandler handler);

    xcb_connection_t* connection_;
    const xcb_screen_t* screen_;
    int screenNumber_;
    QString displayName_;
    std::unique_ptr<QObject> context_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::map<uint64_t, Observer> observers_;
    std::map<uint64_t, std::shared_ptr<std::function<void()>>> lossObservers_;
    // A reply's handler, or a checked request's (which has no reply).
    struct PendingReply {
        unsigned int sequence;
        bool checked = false;
        std::function<void(XOwned<void> reply, const xcb_generic_error_t* error)> handler;
    };
    std::deque<PendingReply> pendingReplies_;
    std::vector<std::function<void()>> afterDispatch_;
    int dispatching_ = 0;
    uint64_t nextId_ = 0;
    bool lossNoticed_ = false;
    std::function<void()> flushWatcher_;
    std::unordered_map<std::string, xcb_atom_t> atoms_;
    std::optional<std::optional<std::pair<int, int>>> xinputVersion_;
    std::optional<std::optional<XExtension>> xkb_;
    std::optional<std::optional<XExtension>> xfixes_;
    // Selection owner observers by selection, and the one observer of XFixes'
    // selection events that serves them.
    std::map<xcb_atom_t, std::map<uint64_t, std::shared_ptr<std::function<void(xcb_window_t)>>>> selectionObservers_;
    ObservationTokenPtr selectionEvents_;
    // Live XInput selections by window and device: each token's mask.
    std::map<std::pair<xcb_window_t, uint16_t>, std::map<uint64_t, uint32_t>> xinputSelections_;
    // Live core event selections by window: each token's mask.
    std::map<xcb_window_t, std::map<uint64_t, uint32_t>> eventSelections_;
};

} // namespace vexlin::platform
