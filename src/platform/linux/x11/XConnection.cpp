/*
 * Wraps one XCB connection to an X server and services it from Qt's main event loop. `open`
 * connects and finds the screen, and `startServicing` wires a socket notifier and the dispatcher's
 * `aboutToBlock` signal so that incoming events are handed out. Each event goes to the observers
 * registered for its response type, its extension event key, or the window it reports on; each
 * registration returns a token whose release removes it. Reply and check handlers wait in
 * `pendingReplies_`, in the order they were asked for, and are delivered after each dispatch or
 * when a reply is awaited. Event masks and XInput selections from several holders are ORed
 * together per window. A broken connection is noticed once and then reported to the loss
 * observers.
 */
#include "platform/linux/x11/XConnection.h"

#include "foundation/MainThread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include "platform/linux/x11/XcbXkb.h"
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <utility>

Q_LOGGING_CATEGORY(lcXConnection, "com.plumfern.Vexlin.X11")

namespace vexlin::platform {

namespace {

// Turns an XCB connection error code into text for the user; any code not listed, the general
// socket error among them, gets the last text.
QString connectionErrorText(int code)
{
    switch (code) {
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
        return QStringLiteral("an extension the connection needs is missing");
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        return QStringLiteral("out of memory");
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
        return QStringLiteral("a request was too long for the server");
    case XCB_CONN_CLOSED_PARSE_ERR:
        return QStringLiteral("no display is set, or its name is not valid");
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return QStringLiteral("the display has no such screen");
    case XCB_CONN_CLOSED_FDPASSING_FAILED:
        return QStringLiteral("passing a file descriptor failed");
    default:
        return QStringLiteral("the X server cannot be reached");
    }
}

// Reinterprets the event as `Event` and reads one of its window fields; the caller's switch on the
// response type must pick the layout that matches.
template <typename Event> xcb_window_t windowField(const xcb_generic_event_t& event, xcb_window_t Event::*field)
{
    return reinterpret_cast<const Event&>(event).*field;
}

// Puts the extension opcode in bits 16 to 23 and the event type in the low 16 bits. For example,
// opcode 131 and type 19 give 131 × 65536 + 19 = 8585235. The route stored with each observer
// keeps these keys apart from plain type and window keys.
uint32_t genericKey(uint8_t extensionOpcode, uint16_t eventType)
{
    return (uint32_t(extensionOpcode) << 16) | eventType;
}

} // namespace

// Returns null on failure, and then fills `error` when it is given. With an empty name, XCB reads
// DISPLAY, so the message shows that variable's value instead.
std::shared_ptr<XConnection> XConnection::open(const QString& displayName, QString* error)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const QByteArray name = displayName.toLocal8Bit();
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    const QString shownName = displayName.isEmpty() ? qEnvironmentVariable("DISPLAY") : displayName;
    // `xcb_connect` hands back a connection object even when it fails, so it is disconnected here
    // before returning.
    if (const int code = xcb_connection_has_error(connection); code != 0) {
        xcb_disconnect(connection);
        if (error != nullptr) {
            *error = QStringLiteral("Cannot open the X display \"%1\": %2").arg(shownName, connectionErrorText(code));
        }
        return nullptr;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // Steps to the screen named in the display name. If the server has fewer screens, `rem`
    // reaches 0: ":0.2" on a two-screen server steps twice and ends with `rem` at 0.
    for (int index = 0; index < screenNumber && screens.rem > 0; ++index) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        if (error != nullptr) {
            *error = QStringLiteral("Cannot open the X display \"%1\": %2")
                         .arg(shownName, connectionErrorText(XCB_CONN_CLOSED_INVALID_SCREEN));
        }
        return nullptr;
    }
    // From here `XConnection` owns the connection and disconnects it in its destructor.
    // `screens.data` points into the setup data, which lives as long as the connection.
    auto opened = std::make_shared<XConnection>(Opened{}, connection, screens.data, screenNumber, shownName);
    // Servicing starts only once a shared_ptr owns the object, because dispatching calls
    // `shared_from_this`.
    opened->startServicing();
    return opened;
}

XConnection::XConnection(
    Opened, xcb_connection_t* connection, const xcb_screen_t* screen, int screenNumber, QString displayName)
    : connection_(connection)
    , screen_(screen)
    , screenNumber_(screenNumber)
    , displayName_(std::move(displayName))
{
}

// The notifier and the context go first. Their lambdas capture `this`, so none of them can run
// against a connection that has been disconnected.
XConnection::~XConnection()
{
    notifier_.reset();
    context_.reset();
    xcb_disconnect(connection_);
}

// Without a QCoreApplication nothing is wired, so the event loop never dispatches events for this
// connection.
void XConnection::startServicing()
{
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    context_ = std::make_unique<QObject>();
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_), QSocketNotifier::Read);
    // `context_` is the receiver, so destroying it cuts this connection.
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, context_.get(), [this] { dispatchEvents(); });
    // A reply waited for outside the dispatch may have brought events along:
    // XCB keeps them in its buffer, where the socket notifier cannot see
    // them. Hand them out, and send what is buffered, before the loop sleeps.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread())) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, context_.get(), [this] {
            dispatchQueuedEvents();
            if (!lossNoticed_) {
                // Once the loss is noticed, nothing more is sent.
                xcb_flush(connection_);
            }
        });
    }
}

// XCB keeps an error on a connection for good, so once this returns true it never turns false
// again.
bool XConnection::isLost() const
{
    return xcb_connection_has_error(connection_) != 0;
}

void XConnection::flush()
{
    // A result of 0 or less means the connection is broken.
    if (xcb_flush(connection_) <= 0) {
        noticeLoss();
        return;
    }
    // The watcher runs after every flush that succeeds, including the flushes made by the
    // selection methods below.
    if (flushWatcher_) {
        // A copy: the watcher may end its own watch.
        const std::function<void()> watcher = flushWatcher_;
        watcher();
    }
}

// The handler gets the reply, or null when the request failed; the error itself is not passed on.
// If the loss was already noticed, the handler is dropped and never called.
void XConnection::whenReplied(unsigned int sequence, ReplyHandler handler)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (lossNoticed_) {
        return;
    }
    pendingReplies_.push_back(PendingReply{sequence, false,
        [handler = std::move(handler)](XOwned<void> reply, const xcb_generic_error_t*) { handler(std::move(reply)); }});
}

// The handler gets `nullopt` on success, or the server's error. It gets an empty `XError` when no
// error came back but the connection was lost. It is never called if the loss was noticed before
// registration, or if it is still queued when the loss clears the queue.
void XConnection::whenChecked(xcb_void_cookie_t cookie, CheckHandler handler)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (lossNoticed_) {
        return;
    }
    pendingReplies_.push_back(PendingReply{
        cookie.sequence, true, [this, handler = std::move(handler)](XOwned<void>, const xcb_generic_error_t* error) {
            if (error) {
                handler(XError{error->error_code, error->major_code, error->minor_code, error->resource_id});
            } else if (isLost()) {
                handler(XError{});
            } else {
                handler(std::nullopt);
            }
        }});
}

// Blocks until the handler for `sequence` and every handler queued before it have run. `self`
// keeps the object alive in case a handler drops the last other holder.
void XConnection::awaitReply(unsigned int sequence)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const auto self = shared_from_this();
    deliverReplies(sequence);
    if (isLost()) {
        noticeLoss();
    }
}

// Works from the front of the queue. Without `until`, it stops at the first reply that has not
// arrived. With `until`, it waits for each front entry for as long as the awaited one is still
// queued. For a queue 10, 12, 15 with `until` 12, it waits for 10 and then 12, and only polls for
// 15.
void XConnection::deliverReplies(std::optional<unsigned int> until)
{
    while (!pendingReplies_.empty() && !isLost()) {
        // Waited for only while it is still to be handed over: a handler may
        // have waited for it itself.
        const bool waiting = until
            && std::any_of(pendingReplies_.begin(), pendingReplies_.end(),
                [&](const PendingReply& pending) { return pending.sequence == *until; });
        const PendingReply& next = pendingReplies_.front();
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (waiting && next.checked) {
            // Sends what is buffered, and a round trip when nothing sent
            // after it would tell that it succeeded.
            error = xcb_request_check(connection_, xcb_void_cookie_t{next.sequence});
        } else if (waiting) {
            reply = xcb_wait_for_reply(connection_, next.sequence, &error);
        } else if (xcb_poll_for_reply(connection_, next.sequence, &reply, &error) == 0) {
            // Not come yet; a checked request that succeeded is known once
            // anything sent after it is answered.
            break;
        }
        // Owns the error, so it is freed after the handler has seen it.
        const XOwned<xcb_generic_error_t> failure(error);
        // Taken off first: the handler may ask for more, or wait for them.
        const auto handler = std::move(pendingReplies_.front().handler);
        pendingReplies_.pop_front();
        handler(XOwned<void>(reply), failure.get());
    }
    // Handlers still queued when the connection breaks are dropped without being called.
    if (isLost()) {
        pendingReplies_.clear();
    }
}

// Outside a dispatch, the work runs at once. Inside one, it waits until the outermost
// `dispatchAll` has handed out all its events; `dispatching_` counts how deeply dispatches are
// nested.
void XConnection::whenDispatched(std::function<void()> work)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (dispatching_ == 0) {
        work();
        return;
    }
    afterDispatch_.push_back(std::move(work));
}

// Reads from the socket. `dispatchQueuedEvents` only drains what XCB has already buffered, without
// reading, which suits the moment just before the loop blocks.
void XConnection::dispatchEvents()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    dispatchAll(xcb_poll_for_event);
}

void XConnection::dispatchQueuedEvents()
{
    dispatchAll(xcb_poll_for_queued_event);
}

// Hands out events until none is left or the loss is noticed. After that come the deferred work,
// then the replies that have already arrived, then the loss report. That report is passed `true`,
// so it runs at once.
void XConnection::dispatchAll(xcb_generic_event_t* (*next)(xcb_connection_t*))
{
    // A handler may drop the last other holder of this connection.
    const auto self = shared_from_this();
    ++dispatching_;
    while (!lossNoticed_) {
        XOwned<xcb_generic_event_t> event(next(connection_));
        if (!event) {
            break;
        }
        dispatch(*event);
    }
    --dispatching_;
    if (dispatching_ == 0) {
        // The list is emptied before the steps run. Since `dispatching_` is 0 by then, work that a
        // step queues through `whenDispatched` runs immediately rather than landing in
        // `afterDispatch_`.
        for (auto work = std::exchange(afterDispatch_, {}); const auto& step : work) {
            step();
        }
    }
    deliverReplies();
    if (isLost()) {
        noticeLoss(true);
    }
}

void XConnection::dispatch(const xcb_generic_event_t& event)
{
    // The top bit marks events sent with SendEvent; clearing it lets those events route like the
    // server's own.
    const uint8_t type = event.response_type & 0x7f;
    const std::optional<xcb_window_t> window = eventWindow(event);
    // The ids are collected first and the handlers called afterwards, so a handler may add or
    // remove observers while this runs. An id that has been removed meanwhile is skipped by the
    // lookup below.
    std::vector<uint64_t> matching;
    for (const auto& [id, observer] : observers_) {
        if (observer.route == Route::type && observer.key == type) {
            matching.push_back(id);
        }
    }
    if (type == XCB_GE_GENERIC) {
        const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
        const uint32_t key = genericKey(generic.extension, generic.event_type);
        for (const auto& [id, observer] : observers_) {
            if (observer.route == Route::generic && observer.key == key) {
                matching.push_back(id);
            }
        }
    }
    if (window) {
        for (const auto& [id, observer] : observers_) {
            if (observer.route == Route::window && observer.key == *window) {
                matching.push_back(id);
            }
        }
    }
    // Type 0 is an X error. It is only logged when no observer takes type-0 events.
    if (matching.empty() && type == 0) {
        const auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
        qCDebug(lcXConnection) << "Unhandled X error" << error.error_code << "of request" << error.major_code << "."
                               << error.minor_code << "on" << error.resource_id;
    }
    for (uint64_t id : matching) {
        const auto found = observers_.find(id);
        if (found == observers_.end()) {
            continue;
        }
        // A copy of the shared pointer keeps the handler alive even if it releases its own token
        // during the call.
        const std::shared_ptr<EventHandler> handler = found->second.handler;
        try {
            (*handler)(event);
        } catch (const std::exception& exception) {
            qCCritical(lcXConnection) << "An X event handler failed:" << exception.what();
        } catch (...) {
            qCCritical(lcXConnection) << "An X event handler failed.";
        }
    }
}

// Acts only the first time, and only when XCB really reports an error on the connection.
void XConnection::noticeLoss(bool fromEventLoop)
{
    if (lossNoticed_ || !isLost()) {
        return;
    }
    lossNoticed_ = true;
    qCWarning(lcXConnection) << "The connection to the X display" << displayName_ << "is lost.";
    if (notifier_) {
        // Disabling the notifier stops the loop from calling `dispatchEvents` on the broken
        // socket.
        notifier_->setEnabled(false);
    }
    // The weak pointer means nothing is reported if the connection object is gone by the time the
    // timer fires.
    auto report = [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->reportLoss();
        }
    };
    // Told from the event loop, never from inside the request that found it.
    // Found by the event loop itself, it is told at once: Qt's own X11
    // connection breaks at the same moment, and Qt ends the process as soon
    // as it notices, so a later turn may never come.
    if (context_ && !fromEventLoop) {
        QTimer::singleShot(0, context_.get(), report);
    } else {
        report();
    }
}

// Each loss observer is called at most once, because it is erased before it runs.
void XConnection::reportLoss()
{
    // One by one, each taken out before it runs: a handler may end its own
    // observation or another's (by dropping what owns it), and an observer
    // removed meanwhile is not called.
    while (!lossObservers_.empty()) {
        const auto first = lossObservers_.begin();
        const std::shared_ptr<std::function<void()>> handler = first->second;
        lossObservers_.erase(first);
        try {
            (*handler)();
        } catch (const std::exception& exception) {
            qCCritical(lcXConnection) << "A handler of the lost X connection failed:" << exception.what();
        } catch (...) {
            qCCritical(lcXConnection) << "A handler of the lost X connection failed.";
        }
    }
}

// Ids come from the single `nextId_` counter, so they are unique across every kind of
// registration. Once the connection is gone, releasing the token does nothing.
ObservationTokenPtr XConnection::addObserver(Route route, uint32_t key, EventHandler handler)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const uint64_t id = nextId_++;
    observers_.emplace(id, Observer{route, key, std::make_shared<EventHandler>(std::move(handler))});
    return ObservationToken::make([weak = weak_from_this(), id] {
        if (const auto self = weak.lock()) {
            self->observers_.erase(id);
        }
    });
}

ObservationTokenPtr XConnection::observeEvents(uint8_t responseType, EventHandler handler)
{
    // Masked in the same way as `dispatch` masks events, so passing a type with the SendEvent bit
    // set still matches.
    return addObserver(Route::type, responseType & 0x7f, std::move(handler));
}

ObservationTokenPtr XConnection::observeGenericEvents(uint8_t extensionOpcode, uint16_t eventType, EventHandler handler)
{
    return addObserver(Route::generic, genericKey(extensionOpcode, eventType), std::move(handler));
}

ObservationTokenPtr XConnection::observeWindowEvents(xcb_window_t window, EventHandler handler)
{
    return addObserver(Route::window, window, std::move(handler));
}

ObservationTokenPtr XConnection::observeConnectionLoss(std::function<void()> handler)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const uint64_t id = nextId_++;
    lossObservers_.emplace(id, std::make_shared<std::function<void()>>(std::move(handler)));
    return ObservationToken::make([weak = weak_from_this(), id] {
        if (const auto self = weak.lock()) {
            self->lossObservers_.erase(id);
        }
    });
}

// Several holders may select on the same window and device. Their masks are ORed together, and the
// combined mask is sent again whenever a holder is added or removed.
ObservationTokenPtr XConnection::selectXInputEvents(xcb_window_t window, uint16_t device, uint32_t mask)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const uint64_t id = nextId_++;
    const auto key = std::make_pair(window, device);
    xinputSelections_[key].emplace(id, mask);
    sendXInputSelection(window, device);
    return ObservationToken::make([weak = weak_from_this(), key, id] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        const auto found = self->xinputSelections_.find(key);
        if (found == self->xinputSelections_.end() || found->second.erase(id) == 0) {
            return;
        }
        // Sent before the entry is erased. When the last holder goes, the combined mask is 0,
        // which ends the selection.
        self->sendXInputSelection(key.first, key.second);
        if (found->second.empty()) {
            self->xinputSelections_.erase(found);
        }
    });
}

void XConnection::sendXInputSelection(xcb_window_t window, uint16_t device)
{
    if (lossNoticed_) {
        return;
    }
    uint32_t wanted = 0;
    if (const auto found = xinputSelections_.find({window, device}); found != xinputSelections_.end()) {
        for (const auto& [id, mask] : found->second) {
            wanted |= mask;
        }
    }
    // Lays out an XInput event mask header with a length of one 4-byte word, immediately followed
    // by that word. The request reads the mask from the memory just after the header.
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } selection{{device, 1}, wanted};
    // An empty mask ends the selection for this window and device.
    xcb_input_xi_select_events(connection_, window, 1, &selection.head);
    flush();
}

// Works like the XInput selection, but for the window's core event mask. When the last holder is
// released, the window's entry is erased and a mask of 0 is sent.
ObservationTokenPtr XConnection::selectEvents(xcb_window_t window, uint32_t mask)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const uint64_t id = nextId_++;
    eventSelections_[window].emplace(id, mask);
    sendEventMask(window);
    return ObservationToken::make([weak = weak_from_this(), window, id] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        const auto found = self->eventSelections_.find(window);
        if (found == self->eventSelections_.end() || found->second.erase(id) == 0) {
            return;
        }
        if (found->second.empty()) {
            self->eventSelections_.erase(found);
        }
        self->sendEventMask(window);
    });
}

// Sends the combined mask again as a checked request and does not flush. The caller can use the
// returned cookie to find out whether the window still exists.
xcb_void_cookie_t XConnection::reselectEvents(xcb_window_t window)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    return sendEventMask(window, true);
}

xcb_void_cookie_t XConnection::sendEventMask(xcb_window_t window, bool checked)
{
    if (lossNoticed_) {
        return {};
    }
    uint32_t wanted = 0;
    if (const auto found = eventSelections_.find(window); found != eventSelections_.end()) {
        for (const auto& [id, mask] : found->second) {
            wanted |= mask;
        }
    }
    // A window that is gone by now answers with an error nobody needs,
    // unless the selection is sent again to check the window.
    const xcb_void_cookie_t cookie = checked
        ? xcb_change_window_attributes_checked(connection_, window, XCB_CW_EVENT_MASK, &wanted)
        : xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &wanted);
    if (!checked) {
        flush();
    }
    return cookie;
}

// Returns XCB_ATOM_NONE if the server gave no answer.
xcb_atom_t XConnection::atom(std::string_view name)
{
    return atoms({name}).front();
}

// Names already cached are answered at once. All the others are requested together, and their
// replies are then collected in order, so many names cost a single round trip. Names that got no
// reply stay XCB_ATOM_NONE and are not cached, so they are asked again next time.
std::vector<xcb_atom_t> XConnection::atoms(std::initializer_list<std::string_view> names)
{
    std::vector<xcb_atom_t> result(names.size(), XCB_ATOM_NONE);
    std::vector<std::pair<size_t, xcb_intern_atom_cookie_t>> pending;
    size_t index = 0;
    for (std::string_view name : names) {
        const auto known = atoms_.find(std::string(name));
        if (known != atoms_.end()) {
            result[index] = known->second;
        } else {
            pending.emplace_back(
                index, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.data()));
        }
        ++index;
    }
    for (const auto& [position, cookie] : pending) {
        XOwned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
        if (reply) {
            result[position] = reply->atom;
            atoms_.emplace(std::string(*(names.begin() + position)), reply->atom);
        }
    }
    if (isLost()) {
        noticeLoss();
    }
    return result;
}

// Blocks until the request's outcome is known. Returns `nullopt` on success, the server's error on
// failure, and an empty `XError` when the connection was lost.
std::optional<XError> XConnection::check(xcb_void_cookie_t cookie)
{
    XOwned<xcb_generic_error_t> error(xcb_request_check(connection_, cookie));
    if (error) {
        return XError{error->error_code, error->major_code, error->minor_code, error->resource_id};
    }
    if (isLost()) {
        noticeLoss();
        return XError{};
    }
    return std::nullopt;
}

// XCB caches extension data per connection; the first question may wait for the server's answer.
std::optional<XExtension> XConnection::extension(xcb_extension_t* id)
{
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(connection_, id);
    if (isLost()) {
        noticeLoss();
        return std::nullopt;
    }
    if (data == nullptr || !data->present) {
        return std::nullopt;
    }
    return XExtension{data->major_opcode, data->first_event, data->first_error};
}

// Asks for version 2.2 and accepts any version from 2.1 up. A server answering 2.0 counts as
// having no XInput; one answering 2.3 is accepted. After a loss, `nullopt` is returned and nothing
// is cached.
std::optional<std::pair<int, int>> XConnection::xinputVersion()
{
    if (xinputVersion_) {
        return *xinputVersion_;
    }
    std::optional<std::pair<int, int>> version;
    if (extension(&xcb_input_id)) {
        XOwned<xcb_input_xi_query_version_reply_t> reply(
            xcb_input_xi_query_version_reply(connection_, xcb_input_xi_query_version(connection_, 2, 2), nullptr));
        if (reply && (reply->major_version > 2 || (reply->major_version == 2 && reply->minor_version >= 1))) {
            version = std::pair<int, int>(reply->major_version, reply->minor_version);
        }
    }
    if (isLost()) {
        noticeLoss();
        return std::nullopt;
    }
    xinputVersion_ = version;
    return version;
}

// The outer optional tells whether the question has been asked yet. The inner one is empty when
// the extension is missing or enabling it failed. Nothing is cached when the connection is lost
// during the question.
std::optional<XExtension> XConnection::enabledExtension(
    std::optional<std::optional<XExtension>>& cache, xcb_extension_t* id, const std::function<bool()>& enable)
{
    if (cache) {
        return *cache;
    }
    std::optional<XExtension> found = extension(id);
    if (found && !enable()) {
        found.reset();
    }
    if (isLost()) {
        noticeLoss();
        return std::nullopt;
    }
    cache = found;
    return found;
}

std::optional<XExtension> XConnection::xkb()
{
    return enabledExtension(xkb_, &xcb_xkb_id, [this] {
        XOwned<xcb_xkb_use_extension_reply_t> reply(xcb_xkb_use_extension_reply(
            connection_, xcb_xkb_use_extension(connection_, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
        return reply && reply->supported;
    });
}

std::optional<XExtension> XConnection::xfixes()
{
    // XFixes answers nothing before its version is agreed on.
    return enabledExtension(xfixes_, &xcb_xfixes_id, [this] {
        XOwned<xcb_xfixes_query_version_reply_t> reply(xcb_xfixes_query_version_reply(connection_,
            xcb_xfixes_query_version(connection_, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr));
        return reply && reply->major_version >= 1;
    });
}

// Returns null without XFixes, or after the loss is noticed; the caller then has to read the owner
// itself. A single event observer, created at the first call, serves every selection.
ObservationTokenPtr XConnection::observeSelectionOwner(
    xcb_atom_t selection, std::function<void(xcb_window_t owner)> handler)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const std::optional<XExtension> fixes = xfixes();
    if (!fixes || lossNoticed_) {
        return nullptr;
    }
    if (!selectionEvents_) {
        // `firstEvent` is where the server placed XFixes events, so the selection notify type is
        // counted from it.
        selectionEvents_ = observeEvents(static_cast<uint8_t>(fixes->firstEvent + XCB_XFIXES_SELECTION_NOTIFY),
            [weak = weak_from_this()](const xcb_generic_event_t& event) {
                if (const auto self = weak.lock()) {
                    self->selectionOwnerChanged(event);
                }
            });
    }
    // The server is asked for selection events on the root window only for the first observer of a
    // given selection; the token asks it to stop once the last one is released.
    auto& observers = selectionObservers_[selection];
    if (observers.empty()) {
        xcb_xfixes_select_selection_input(connection_, rootWindow(), selection,
            XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        flush();
    }
    const uint64_t id = nextId_++;
    observers.emplace(id, std::make_shared<std::function<void(xcb_window_t)>>(std::move(handler)));
    return ObservationToken::make([weak = weak_from_this(), selection, id] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        const auto found = self->selectionObservers_.find(selection);
        if (found == self->selectionObservers_.end() || found->second.erase(id) == 0 || !found->second.empty()) {
            return;
        }
        self->selectionObservers_.erase(found);
        if (!self->lossNoticed_) {
            xcb_xfixes_select_selection_input(self->connection_, self->rootWindow(), selection, 0);
            self->flush();
        }
    });
}

// The owner passed to handlers is the new owner, or XCB_WINDOW_NONE when the owner window was
// destroyed or its client closed.
void XConnection::selectionOwnerChanged(const xcb_generic_event_t& event)
{
    const auto& notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
    const auto found = selectionObservers_.find(notify.selection);
    if (found == selectionObservers_.end()) {
        return;
    }
    // A destroyed owner window or a closed owner leaves the selection unowned.
    const xcb_window_t owner = notify.subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER
        ? notify.owner
        : xcb_window_t(XCB_WINDOW_NONE);
    // Copied: a handler may end its own observation, or another's, and one
    // removed meanwhile is not called.
    const auto handlers = found->second;
    for (const auto& [id, handler] : handlers) {
        const auto current = selectionObservers_.find(notify.selection);
        if (current != selectionObservers_.end() && current->second.count(id) != 0) {
            (*handler)(owner);
        }
    }
}

// Picks the window an event is reported on. For structure events that is the window the selection
// was made on, which may be the parent; for selection events it is the owner or the requestor.
// Events not listed return `nullopt`, so they reach only observers that match by type or generic
// key.
std::optional<xcb_window_t> XConnection::eventWindow(const xcb_generic_event_t& event)
{
    switch (event.response_type & 0x7f) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
    case XCB_MOTION_NOTIFY:
        return windowField(event, &xcb_key_press_event_t::event);
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY:
        return windowField(event, &xcb_enter_notify_event_t::event);
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT:
        return windowField(event, &xcb_focus_in_event_t::event);
    case XCB_EXPOSE:
        return windowField(event, &xcb_expose_event_t::window);
    case XCB_VISIBILITY_NOTIFY:
        return windowField(event, &xcb_visibility_notify_event_t::window);
    case XCB_CREATE_NOTIFY:
        return windowField(event, &xcb_create_notify_event_t::parent);
    case XCB_DESTROY_NOTIFY:
        return windowField(event, &xcb_destroy_notify_event_t::event);
    case XCB_UNMAP_NOTIFY:
        return windowField(event, &xcb_unmap_notify_event_t::event);
    case XCB_MAP_NOTIFY:
        return windowField(event, &xcb_map_notify_event_t::event);
    case XCB_MAP_REQUEST:
        return windowField(event, &xcb_map_request_event_t::parent);
    case XCB_REPARENT_NOTIFY:
        return windowField(event, &xcb_reparent_notify_event_t::event);
    case XCB_CONFIGURE_NOTIFY:
        return windowField(event, &xcb_configure_notify_event_t::event);
    case XCB_CONFIGURE_REQUEST:
        return windowField(event, &xcb_configure_request_event_t::parent);
    case XCB_GRAVITY_NOTIFY:
        return windowField(event, &xcb_gravity_notify_event_t::event);
    case XCB_CIRCULATE_NOTIFY:
        return windowField(event, &xcb_circulate_notify_event_t::event);
    case XCB_PROPERTY_NOTIFY:
        return windowField(event, &xcb_property_notify_event_t::window);
    case XCB_SELECTION_CLEAR:
        return windowField(event, &xcb_selection_clear_event_t::owner);
    case XCB_SELECTION_REQUEST:
        return windowField(event, &xcb_selection_request_event_t::owner);
    case XCB_SELECTION_NOTIFY:
        return windowField(event, &xcb_selection_notify_event_t::requestor);
    case XCB_COLORMAP_NOTIFY:
        return windowField(event, &xcb_colormap_notify_event_t::window);
    case XCB_CLIENT_MESSAGE:
        return windowField(event, &xcb_client_message_event_t::window);
    default:
        return std::nullopt;
    }
}

} // namespace vexlin::platform
