/*
 * Presents Vexlin's windows on X11. Whether a compositing manager runs is followed through the
 * owner of its selection on the shared connection. Images are kept as pixmaps on Qt's own
 * connection and copied into a window at once by showDrawing, or at set moments by scheduleFrames,
 * which opens a further connection once and queues there, per moment, a SYNC Await on the server's
 * clock, then the copy and an opacity change, so the server plays the frames alone. A counter set
 * from the shared connection cuts a waiting schedule short when a new one starts or when it is
 * stopped.
 */
#include "platform/linux/x11/X11WindowPresentation.h"

#include "foundation/MainThread.h"

#include <QGuiApplication>
#include <QImage>
#include <QRegion>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <sys/uio.h>
#include <xcb/xcbext.h>

namespace vexlin::platform {

namespace {

// The connection Qt draws its windows over, when it runs on X11.
xcb_connection_t* qtConnection()
{
    const auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (application == nullptr) {
        return nullptr;
    }
    // The X11 native interface exists only when Qt runs on xcb; callers take a null connection as
    // nothing to draw on.
    const auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// The SYNC extension's requests, sent as they are on the wire: its
// header has no place among the build's dependencies.
xcb_extension_t syncExtension = {"SYNC", 0};
// The minor opcodes of the SYNC requests used, then the value type and test type of an Await
// condition.
constexpr uint8_t kSyncListSystemCounters = 1;
constexpr uint8_t kSyncCreateCounter = 2;
constexpr uint8_t kSyncSetCounter = 3;
constexpr uint8_t kSyncQueryCounter = 5;
constexpr uint8_t kSyncAwait = 7;
constexpr uint32_t kSyncAbsolute = 0;
constexpr uint32_t kSyncPositiveComparison = 2;

// Sends one SYNC request made of the words after its header; its sequence
// number, for the reply when it has one.
unsigned sendSync(xcb_connection_t* c, uint8_t request, std::vector<uint32_t> words, bool hasReply)
{
    // The header: xcb fills in the extension's opcode and the length.
    words.insert(words.begin(), 0U);
    // Byte 1 of the header is the minor opcode; byte 0 and the length in bytes 2 and 3 are left
    // for xcb to fill.
    reinterpret_cast<uint8_t*>(words.data())[1] = request;
    // Only parts[2] holds the request: the two iovecs before it stay free for the prefixes
    // xcb_send_request may add there.
    iovec parts[3];
    parts[2].iov_base = words.data();
    parts[2].iov_len = words.size() * sizeof(uint32_t);
    xcb_protocol_request_t protocol{};
    protocol.count = 1;
    protocol.ext = &syncExtension;
    protocol.opcode = request;
    protocol.isvoid = hasReply ? 0 : 1;
    // A request with a reply is sent checked, so that its error comes back through
    // xcb_wait_for_reply; a void one is unchecked, and its errors arrive among the connection's
    // events.
    return xcb_send_request(c, hasReply ? XCB_REQUEST_CHECKED : 0, parts + 2, &protocol);
}

// A reply's words, or nothing.
std::vector<uint32_t> syncReply(xcb_connection_t* c, unsigned sequence)
{
    xcb_generic_error_t* error = nullptr;
    void* reply = xcb_wait_for_reply(c, sequence, &error);
    std::free(error);
    if (reply == nullptr) {
        return {};
    }
    const auto* words = static_cast<const uint32_t*>(reply);
    // A reply is 32 bytes plus words[1] further 4-byte words, so a length of 3 gives 8 + 3 = 11
    // words.
    std::vector<uint32_t> all(words, words + 8 + words[1]);
    std::free(reply);
    return all;
}

// An INT64 as the protocol has it: high word (signed) first.
std::pair<uint32_t, uint32_t> syncValue(int64_t value)
{
    // For example 2^32 + 5 becomes high word 1 and low word 5, and -1 becomes two words with every
    // bit set.
    return {static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32), static_cast<uint32_t>(value)};
}

int64_t monotonicMilliseconds()
{
    // Only differences of this clock and its offset from the server's clock are used, never its
    // absolute value.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A pixmap on Qt's connection, freed with the drawing while that connection
// lives.
class X11KeptDrawing final : public KeptWindowDrawing {
public:
    X11KeptDrawing(xcb_connection_t* connection, xcb_window_t window, xcb_pixmap_t pixmap, QSize size)
        : connection_(connection)
        , window_(window)
        , pixmap_(pixmap)
        , size_(size)
    {
    }
    ~X11KeptDrawing() override
    {
        // The pixmap is freed only while Qt's connection is still the one it was made on;
        // otherwise nothing is sent over the old pointer.
        if (qtConnection() == connection_) {
            xcb_free_pixmap(connection_, pixmap_);
        }
    }

    X11KeptDrawing(const X11KeptDrawing&) = delete;
    X11KeptDrawing& operator=(const X11KeptDrawing&) = delete;

    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t window() const { return window_; }
    xcb_pixmap_t pixmap() const { return pixmap_; }
    QSize size() const { return size_; }

private:
    // scheduleFrames and showDrawing use the pixmap only on this window and over this connection.
    xcb_connection_t* connection_;
    xcb_window_t window_;
    xcb_pixmap_t pixmap_;
    QSize size_;
};

// The window's pixels within the area: the kept drawing at `at`, clear
// around it.
void drawKept(xcb_connection_t* c, xcb_window_t window, xcb_gcontext_t context, const X11KeptDrawing& kept, QPoint at,
    const QRect& area)
{
    // placed is the drawing's rectangle in window coordinates; the rest of area is filled with the
    // context's foreground, which every context here sets to 0. With area 100x50 at the origin and
    // an 80x50 drawing at (10,0), columns 0 to 9 and 90 to 99 are cleared.
    const QRect placed(at, kept.size());
    std::vector<xcb_rectangle_t> clear;
    for (const QRect& rect : QRegion(area) - QRegion(placed)) {
        clear.push_back({static_cast<int16_t>(rect.x()), static_cast<int16_t>(rect.y()),
            static_cast<uint16_t>(rect.width()), static_cast<uint16_t>(rect.height())});
    }
    if (!clear.empty()) {
        xcb_poly_fill_rectangle(c, window, context, static_cast<uint32_t>(clear.size()), clear.data());
    }
    // Only the part of the drawing inside area is copied, from the matching pixmap coordinates: at
    // (10,0) with copied starting at x 10, the copy starts at pixmap x 0.
    const QRect copied = placed & area;
    if (!copied.isEmpty()) {
        xcb_copy_area(c, kept.pixmap(), window, context, static_cast<int16_t>(copied.x() - at.x()),
            static_cast<int16_t>(copied.y() - at.y()), static_cast<int16_t>(copied.x()),
            static_cast<int16_t>(copied.y()), static_cast<uint16_t>(copied.width()),
            static_cast<uint16_t>(copied.height()));
    }
}

} // namespace

// Made only through create, so that followCompositor can take weak_from_this, which needs the
// object already held by a shared_ptr.
std::shared_ptr<X11WindowPresentation> X11WindowPresentation::create(
    std::shared_ptr<XConnection> connection, std::shared_ptr<MainQueue> queue)
{
    auto presentation = std::make_shared<X11WindowPresentation>(Private{}, std::move(connection), std::move(queue));
    presentation->followCompositor();
    return presentation;
}

X11WindowPresentation::X11WindowPresentation(
    Private, std::shared_ptr<XConnection> connection, std::shared_ptr<MainQueue> queue)
    : connection_(std::move(connection))
    , queue_(std::move(queue))
{
}

void X11WindowPresentation::followCompositor()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (connection_->isLost()) {
        return;
    }
    // The compositing manager of screen N owns the selection _NET_WM_CM_SN; screen 0 gives
    // _NET_WM_CM_S0.
    compositorSelection_ = connection_->atom("_NET_WM_CM_S" + std::to_string(connection_->screenNumber()));
    selectionEvents_
        = connection_->observeSelectionOwner(compositorSelection_, [weak = weak_from_this()](xcb_window_t owner) {
              if (const auto self = weak.lock()) {
                  self->compositing_ = owner != XCB_WINDOW_NONE;
              }
          });
    // When the owner cannot be followed, isCompositing asks the server each time instead of
    // trusting compositing_.
    following_ = selectionEvents_ != nullptr;
    // Read after following: a change after this read arrives as an event.
    compositing_ = readCompositorOwner() != XCB_WINDOW_NONE;
}

xcb_window_t X11WindowPresentation::readCompositorOwner()
{
    // No owner when the selection atom was never set or the connection is lost; otherwise this is
    // a blocking round trip.
    if (compositorSelection_ == XCB_ATOM_NONE || connection_->isLost()) {
        return XCB_WINDOW_NONE;
    }
    xcb_connection_t* c = connection_->connection();
    const XOwned<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, compositorSelection_), nullptr));
    return owner ? owner->owner : xcb_window_t(XCB_WINDOW_NONE);
}

bool X11WindowPresentation::isCompositing()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!following_) {
        compositing_ = readCompositorOwner() != XCB_WINDOW_NONE;
    }
    return compositing_;
}

void X11WindowPresentation::whenFrameCommitted(QWindow*, std::function<void()> committed)
{
    // Posted: the flush that follows the paint happens before the next turn.
    queue_->post([committed = std::move(committed)] {
        if (xcb_connection_t* qt = qtConnection()) {
            // A GetInputFocus round trip on Qt's connection returns only once the server has
            // handled everything Qt sent before it, the paint included; the reply itself is
            // dropped.
            XOwned<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr));
        }
        committed();
    });
}

void X11WindowPresentation::stopFollowingOwnProperties(QWindow* window)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    xcb_connection_t* qt = qtConnection();
    if (qt == nullptr || window == nullptr) {
        return;
    }
    // Each client has its own selection of a window's events: this is Qt's.
    const auto id = static_cast<xcb_window_t>(window->winId());
    const XOwned<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(qt, xcb_get_window_attributes(qt, id), nullptr));
    // Nothing to do when Qt does not select PropertyChange on the window; otherwise Qt's own mask
    // is set again without that bit and with every other bit kept.
    if (!attributes || (attributes->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE) == 0) {
        return;
    }
    const uint32_t mask = attributes->your_event_mask & ~uint32_t(XCB_EVENT_MASK_PROPERTY_CHANGE);
    xcb_change_window_attributes(qt, id, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(qt);
}

void X11WindowPresentation::flush(QWindow*)
{
    // Nothing is sent when Qt does not run on X11.
    if (xcb_connection_t* qt = qtConnection()) {
        xcb_flush(qt);
    }
}

bool X11WindowPresentation::openTimedConnection()
{
    if (timed_.connection != nullptr) {
        // Once open, the connection is never opened again; the answer is whether it still works.
        return xcb_connection_has_error(timed_.connection) == 0;
    }
    if (timedFailed_ || connection_->isLost()) {
        // timedFailed_ is set before the attempt and cleared only on success, so a failed attempt
        // is never repeated.
        return false;
    }
    // Tried once.
    timedFailed_ = true;
    const QByteArray display = connection_->displayName().toLocal8Bit();
    // An empty display name lets xcb take the display from the environment.
    xcb_connection_t* c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    const auto fail = [&] {
        // Every result of xcb_connect, even one in error, is given back with xcb_disconnect.
        xcb_disconnect(c);
        return false;
    };
    if (xcb_connection_has_error(c) != 0) {
        return fail();
    }
    // The first use asks the server whether SYNC is there and which major opcode it has.
    const xcb_query_extension_reply_t* sync = xcb_get_extension_data(c, &syncExtension);
    if (sync == nullptr || sync->present == 0) {
        return fail();
    }
    // The server's clock, among its system counters: id, resolution,
    // name's length and name, padded to whole words.
    const std::vector<uint32_t> counters = syncReply(c, sendSync(c, kSyncListSystemCounters, {}, true));
    // Fewer than the 8 words of a reply header means that no reply came.
    if (counters.size() < 8) {
        return fail();
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(counters.data());
    const size_t end = counters.size() * sizeof(uint32_t);
    // The list starts after the 32-byte header, and counters[2] holds its number of entries; the
    // at + 14 check stops at the reply's end.
    size_t at = 32;
    for (uint32_t index = 0; index < counters[2] && at + 14 <= end; ++index) {
        uint32_t id = 0;
        uint16_t length = 0;
        std::memcpy(&id, bytes + at, sizeof(id));
        std::memcpy(&length, bytes + at + 12, sizeof(length));
        if (at + 14 + length <= end
            && std::string_view(reinterpret_cast<const char*>(bytes + at + 14), length) == "SERVERTIME") {
            timed_.serverTime = id;
        }
        // An entry is 14 bytes plus its name, rounded up to whole words: a 10-byte name gives 24
        // bytes, and a 4-byte name gives 18, rounded to 20.
        at += (14 + length + 3) & ~size_t(3);
    }
    // serverTime is still 0 when no counter was named SERVERTIME.
    if (timed_.serverTime == 0) {
        return fail();
    }
    // released is a counter on this connection that starts at 0. Every Await also waits for it to
    // reach the schedule's number, which releaseSchedule sets.
    timed_.released = xcb_generate_id(c);
    sendSync(c, kSyncCreateCounter, {timed_.released, 0, 0}, false);
    const int64_t before = monotonicMilliseconds();
    const std::vector<uint32_t> now = syncReply(c, sendSync(c, kSyncQueryCounter, {timed_.serverTime}, true));
    const int64_t after = monotonicMilliseconds();
    if (now.size() < 4) {
        return fail();
    }
    const int64_t serverNow = static_cast<int64_t>((uint64_t(now[2]) << 32) | now[3]);
    // The offset is taken at the midpoint of the round trip: sent at 1000, answered at 1010, with
    // the server reading 51005, the offset is 51005 - 1005 = 50000.
    timed_.clockOffset = serverNow - (before + after) / 2;
    timed_.opacity = connection_->atom("_NET_WM_WINDOW_OPACITY");
    timed_.connection = c;
    timedFailed_ = false;
    return true;
}

void X11WindowPresentation::releaseSchedule()
{
    if (!timed_.waiting) {
        return;
    }
    timed_.waiting = false;
    // Set from Vexlin's own connection: the scheduled one waits.
    xcb_connection_t* main = connection_->connection();
    const auto [high, low] = syncValue(timed_.schedule);
    // The Awaits block the timed connection, so the counter is set from the shared one: reaching
    // the schedule's number meets every pending Await's second condition, and the frames queued
    // behind them are carried out without waiting.
    sendSync(main, kSyncSetCounter, {timed_.released, high, low}, false);
    xcb_flush(main);
}

void X11WindowPresentation::sendOpacity(xcb_window_t window, double opacity)
{
    // _NET_WM_WINDOW_OPACITY runs from 0 to 0xffffffff: 0.5 gives llround(2147483647.5) =
    // 2147483648, and values outside 0 to 1 are clamped first.
    const auto value = static_cast<uint32_t>(std::llround(std::clamp(opacity, 0.0, 1.0) * 0xffffffffU));
    xcb_change_property(
        timed_.connection, XCB_PROP_MODE_REPLACE, window, timed_.opacity, XCB_ATOM_CARDINAL, 32, 1, &value);
}

bool X11WindowPresentation::scheduleFrames(QWindow* window, const std::vector<TimedWindowFrame>& moments)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (window == nullptr || moments.empty() || !openTimedConnection()) {
        return false;
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    // A schedule still waiting is released first. The number then grows, so the new Awaits wait
    // for a value the counter has not reached: after schedule 3 was released the counter holds 3,
    // and the next Awaits wait for 4.
    releaseSchedule();
    ++timed_.schedule;
    xcb_connection_t* c = timed_.connection;
    xcb_connection_t* qt = qtConnection();
    // The drawings a schedule uses are held until it is replaced or stopped, so their pixmaps
    // outlive the queued requests that name them.
    scheduledDrawings_.clear();
    xcb_gcontext_t context = XCB_NONE;
    for (const TimedWindowFrame& moment : moments) {
        const auto* kept = dynamic_cast<const X11KeptDrawing*>(moment.drawing.get());
        // Only drawings kept for this very window over Qt's current connection are used; the same
        // test skips the others when the frames are sent.
        if (kept == nullptr || kept->connection() != qt || kept->window() != id) {
            continue;
        }
        if (context == XCB_NONE) {
            if (freshDrawings_) {
                // The server has every pixmap Qt's connection made.
                freshDrawings_ = false;
                // The pixmaps were made on Qt's connection but are copied on the timed one, so a
                // round trip on Qt's connection first makes sure the server has created every
                // pixmap keepDrawing made since the last time.
                std::free(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr));
            }
            // One graphics context per window on the timed connection, made once with foreground 0
            // and kept for later schedules.
            auto& made = timedContexts_[id];
            if (made == XCB_NONE) {
                made = xcb_generate_id(c);
                const uint32_t values[] = {0, 0};
                xcb_create_gc(c, made, id, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
            }
            context = made;
        }
        scheduledDrawings_.push_back(moment.drawing);
    }
    // Moments count from now on the server's clock: with an offset of 50000 and a steady clock at
    // 2000, a moment at 0.25 s waits for server time 52250.
    const int64_t start = monotonicMilliseconds() + timed_.clockOffset;
    const auto [scheduleHigh, scheduleLow] = syncValue(timed_.schedule);
    for (const TimedWindowFrame& moment : moments) {
        const auto [high, low] = syncValue(start + std::llround(moment.seconds * 1000));
        // Until the server's clock reaches the moment, or the counter this
        // schedule's number; no event either way (the largest threshold).
        sendSync(c, kSyncAwait,
            {timed_.serverTime, kSyncAbsolute, high, low, kSyncPositiveComparison, 0x7fffffffU, 0xffffffffU,
                timed_.released, kSyncAbsolute, scheduleHigh, scheduleLow, kSyncPositiveComparison, 0x7fffffffU,
                0xffffffffU},
            false);
        // The copy and the opacity change follow their Await on the same connection, so the server
        // carries them out only once it returns.
        if (const auto* kept = dynamic_cast<const X11KeptDrawing*>(moment.drawing.get());
            kept != nullptr && context != XCB_NONE && kept->connection() == qt && kept->window() == id) {
            drawKept(c, id, context, *kept, moment.at, moment.area);
        }
        sendOpacity(id, moment.opacity);
    }
    // While waiting is set, the next schedule or stop releases this one before anything else.
    timed_.waiting = true;
    xcb_flush(c);
    // Nothing is read on this connection but errors (a window gone).
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        std::free(event);
    }
    return true;
}

void X11WindowPresentation::stopScheduledFrames(QWindow* window)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (timed_.connection == nullptr || window == nullptr) {
        return;
    }
    // Only a schedule that was still waiting needs the round trip below.
    const bool waiting = timed_.waiting;
    releaseSchedule();
    // After whatever the schedule still held.
    sendOpacity(static_cast<xcb_window_t>(window->winId()), 0);
    xcb_flush(timed_.connection);
    if (waiting) {
        // Once the server has let it all go, what Qt sends next comes after
        // it, not before.
        std::free(xcb_get_input_focus_reply(timed_.connection, xcb_get_input_focus(timed_.connection), nullptr));
        // The drawings are dropped only once the server has gone through every request that names
        // them.
        scheduledDrawings_.clear();
    }
}

X11WindowPresentation::~X11WindowPresentation()
{
    if (timed_.connection != nullptr) {
        releaseSchedule();
        xcb_disconnect(timed_.connection);
    }
    // Qt's contexts are freed only while Qt's connection is still the one they were made on.
    if (drawablesConnection_ != nullptr && qtConnection() == drawablesConnection_) {
        for (const auto& [window, drawable] : drawables_) {
            xcb_free_gc(drawablesConnection_, drawable.context);
        }
        xcb_flush(drawablesConnection_);
    }
}

const X11WindowPresentation::Drawable* X11WindowPresentation::drawable(xcb_connection_t* qt, xcb_window_t window)
{
    if (drawablesConnection_ != qt) {
        // Another application object, another connection: nothing kept
        // belongs to it.
        drawables_.clear();
        drawablesConnection_ = qt;
    }
    if (const auto known = drawables_.find(window); known != drawables_.end()) {
        // A window already asked about is answered from drawables_; an entry left without a
        // context marks a window that cannot be drawn on, and its server is not asked again.
        return known->second.context != XCB_NONE ? &known->second : nullptr;
    }
    Drawable& made = drawables_[window];
    const XOwned<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(qt, xcb_get_geometry(qt, window), nullptr));
    // Little-endian 32-bit pixels are what a premultiplied QImage holds here.
    const bool sameBytes = xcb_get_setup(qt)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST
        && QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    // Pixels are put as they are, so only depth-32 windows are used, and only when both the server
    // and this host are little-endian.
    if (!geometry || geometry->depth != 32 || !sameBytes) {
        return nullptr;
    }
    made.depth = geometry->depth;
    made.context = xcb_generate_id(qt);
    const uint32_t values[] = {0, 0};
    // Foreground 0 is what drawKept clears with, and graphics exposures are off, so copies send no
    // exposure events.
    xcb_create_gc(qt, made.context, window, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
    return &made;
}

std::shared_ptr<KeptWindowDrawing> X11WindowPresentation::keepDrawing(QWindow* window, const QImage& image)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    xcb_connection_t* qt = qtConnection();
    if (qt == nullptr || window == nullptr || image.isNull() || xcb_connection_has_error(qt) != 0) {
        return nullptr;
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    const Drawable* target = drawable(qt, id);
    if (target == nullptr) {
        return nullptr;
    }
    // Premultiplied ARGB32 is the byte layout the depth-32 pixmap takes unconverted.
    const QImage pixels = image.format() == QImage::Format_ARGB32_Premultiplied
        ? image
        : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const auto width = static_cast<uint16_t>(pixels.width());
    const auto height = static_cast<uint16_t>(pixels.height());
    const xcb_pixmap_t pixmap = xcb_generate_id(qt);
    xcb_create_pixmap(qt, target->depth, pixmap, id, width, height);
    // In bands of rows, each within the largest request the server takes.
    const auto line = static_cast<uint32_t>(pixels.bytesPerLine());
    // The maximum request length is counted in 4-byte words, and 64 bytes are left for the
    // request's header: 65535 words leave 262076 bytes, so rows of 7680 bytes go 34 to a band.
    const uint32_t largest = xcb_get_maximum_request_length(qt) * 4 - 64;
    // At least one row per band, even when a single row is longer than the limit.
    const int rows = std::max(1, static_cast<int>(largest / line));
    for (int top = 0; top < height; top += rows) {
        const int band = std::min(rows, height - top);
        xcb_put_image(qt, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, target->context, width, static_cast<uint16_t>(band), 0,
            static_cast<int16_t>(top), 0, target->depth, static_cast<uint32_t>(band) * line, pixels.constScanLine(top));
    }
    // Tells the next scheduleFrames to wait for Qt's connection before the timed connection uses
    // this pixmap.
    freshDrawings_ = true;
    return std::make_shared<X11KeptDrawing>(qt, id, pixmap, pixels.size());
}

void X11WindowPresentation::showDrawing(QWindow* window, const KeptWindowDrawing& drawing, QPoint at, const QRect& area)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    xcb_connection_t* qt = qtConnection();
    const auto* kept = dynamic_cast<const X11KeptDrawing*>(&drawing);
    if (qt == nullptr || window == nullptr || kept == nullptr || kept->connection() != qt) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    // Drawn at once over Qt's connection, and only onto the window the drawing was kept for.
    const Drawable* target = kept->window() == id ? drawable(qt, id) : nullptr;
    if (target == nullptr) {
        return;
    }
    drawKept(qt, id, target->context, *kept, at, area);
}

} // namespace vexlin::platform
