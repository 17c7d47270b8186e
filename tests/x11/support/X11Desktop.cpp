/*
 * Drives and inspects the X display for tests over one XConnection. Input goes in through XTest,
 * with key names resolved against an xkbcommon keymap read from the server. Facts about windows
 * come from EWMH and ICCCM properties, the window tree and the Shape extension. Most calls that
 * send input or requests end in sync(), a round trip, so the server has handled them before the
 * test goes on. The keymap is read at construction and read again only by setLayout, and connect()
 * refuses a desktop whose keymap could not be read.
 */
#include "x11/support/X11Desktop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include "platform/linux/x11/XcbXkb.h"
#include <gtest/gtest.h>
#include <xcb/shape.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>

namespace vexlin::testing {

using platform::XOwned;

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound)
{
    // The condition is checked once before the deadline is, so even a zero bound gives it one
    // chance.
    const QDeadlineTimer deadline(bound);
    // Other processes (the probe, the window manager) change what the
    // condition reads without telling this loop; the tick bounds how late it
    // notices. Whatever the loop handles meanwhile ends a round at once.
    QTimer tick;
    tick.start(10);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // Blocks until some event arrives; the 10 ms tick guarantees one does, so a round waits at
        // most about that long.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

std::unique_ptr<X11Desktop> X11Desktop::connect(const QString& display, QString* error)
{
    std::shared_ptr<platform::XConnection> connection = platform::XConnection::open(display, error);
    if (!connection) {
        return nullptr;
    }
    // XTest is needed by every input method here, so a server without it is refused up front.
    if (!connection->extension(&xcb_test_id)) {
        if (error != nullptr) {
            *error = QStringLiteral("The X server has no XTEST extension");
        }
        return nullptr;
    }
    std::unique_ptr<X11Desktop> desktop(new X11Desktop(std::move(connection)));
    // keymap_ stays null when XKB setup failed in the constructor or the keymap could not be
    // compiled.
    if (desktop->keymap_ == nullptr) {
        if (error != nullptr) {
            *error = QStringLiteral("The keyboard layout of the X server cannot be read");
        }
        return nullptr;
    }
    return desktop;
}

X11Desktop::X11Desktop(std::shared_ptr<platform::XConnection> connection)
    : connection_(std::move(connection))
{
    xcb_connection_t* c = connection_->connection();
    if (xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)
        == 0) {
        // Leaves xkbContext_ null, which makes loadKeymap do nothing and connect report the
        // failure.
        return;
    }
    xkbContext_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    loadKeymap();
}

void X11Desktop::loadKeymap()
{
    // Without a context no keymap can be built, so keymap_ keeps its old value (null at
    // construction).
    if (xkbContext_ == nullptr) {
        return;
    }
    xcb_connection_t* c = connection_->connection();
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(
        xkbContext_, c, xkb_x11_get_core_keyboard_device_id(c), XKB_KEYMAP_COMPILE_NO_FLAGS);
    // The old keymap is dropped only once a new one exists, so a failed reload keeps lookups
    // working on the previous layout.
    if (keymap != nullptr) {
        xkb_keymap_unref(keymap_);
        keymap_ = keymap;
    }
}

bool X11Desktop::setLayout(const QStringList& setxkbmapArguments)
{
    QProcess setxkbmap;
    // setxkbmap is pointed at $DISPLAY explicitly, whatever display this client was opened on.
    setxkbmap.start(QStringLiteral("setxkbmap"),
        QStringList{QStringLiteral("-display"), QString::fromLocal8Bit(qgetenv("DISPLAY"))} + setxkbmapArguments);
    // A timeout, a crash or a nonzero exit all count as failure, and the keymap is left as it was.
    if (!setxkbmap.waitForFinished() || setxkbmap.exitStatus() != QProcess::NormalExit || setxkbmap.exitCode() != 0) {
        return false;
    }
    sync();
    // Reads the new layout, so keycode() resolves names in it from now on.
    loadKeymap();
    return true;
}

void X11Desktop::lockGroup(uint8_t group)
{
    // Only the group lock is changed: the modifier locks and all latches are left alone.
    xcb_xkb_latch_lock_state(connection_->connection(), XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0);
    sync();
}

void X11Desktop::setAutoRepeat(std::chrono::milliseconds delay, std::chrono::milliseconds interval)
{
    xcb_connection_t* c = connection_->connection();
    const XOwned<xcb_xkb_get_controls_reply_t> controls(
        xcb_xkb_get_controls_reply(c, xcb_xkb_get_controls(c, XCB_XKB_ID_USE_CORE_KBD), nullptr));
    // On failure the assertion returns from this method before anything is written.
    ASSERT_TRUE(controls) << "the keyboard's controls cannot be read";
    // Enables and marks only RepeatKeys, with the new delay and interval; every other timing is
    // the value just read, passed back so it stays unchanged.
    xcb_xkb_set_controls(c, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, XCB_XKB_BOOL_CTRL_REPEAT_KEYS,
        XCB_XKB_BOOL_CTRL_REPEAT_KEYS, XCB_XKB_BOOL_CTRL_REPEAT_KEYS, static_cast<uint16_t>(delay.count()),
        static_cast<uint16_t>(interval.count()), controls->slowKeysDelay, controls->debounceDelay,
        controls->mouseKeysDelay, controls->mouseKeysInterval, controls->mouseKeysTimeToMax,
        controls->mouseKeysMaxSpeed, controls->mouseKeysCurve, controls->accessXTimeout, controls->accessXTimeoutMask,
        controls->accessXTimeoutValues, controls->accessXTimeoutOptionsMask, controls->accessXTimeoutOptionsValues,
        controls->perKeyRepeat);
    sync();
}

void X11Desktop::holdKey(const char* keysymName, std::chrono::milliseconds duration)
{
    pressKey(keysymName);
    // The condition never holds, so this runs the event loop for the whole duration and lets the
    // server repeat the key meanwhile.
    waitUntil([] { return false; }, duration);
    releaseKey(keysymName);
}

X11Desktop::~X11Desktop()
{
    xkb_keymap_unref(keymap_);
    xkb_context_unref(xkbContext_);
}

// Lookups use group 0 of keymap_, and only keys below 256 count, since XTest takes an 8-bit key
// code.
uint8_t X11Desktop::keycode(const char* keysymName)
{
    const xkb_keysym_t wanted = xkb_keysym_from_name(keysymName, XKB_KEYSYM_NO_FLAGS);
    // An unknown name maps to no keysym and yields 0; real X key codes start at 8, so 0 cannot be
    // mistaken for a key.
    if (wanted == XKB_KEY_NoSymbol) {
        return 0;
    }
    uint8_t best = 0;
    xkb_level_index_t bestLevel = 0;
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap_); key <= xkb_keymap_max_keycode(keymap_) && key < 256;
         ++key) {
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_, key, 0);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            const xkb_keysym_t* symbols = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(keymap_, key, 0, level, &symbols);
            for (int index = 0; index < count; ++index) {
                // The strict less-than keeps the lowest level, and among equal levels the lowest
                // key code. If a keysym sits on key 50 at level 0 and on key 38 at level 1, key 38
                // is found first and then replaced by key 50.
                if (symbols[index] == wanted && (best == 0 || level < bestLevel)) {
                    best = static_cast<uint8_t>(key);
                    bestLevel = level;
                }
            }
        }
    }
    return best;
}

void X11Desktop::fakeKey(uint8_t type, const char* keysymName)
{
    const uint8_t key = keycode(keysymName);
    // A failed assertion returns from fakeKey only, so tapKey's release still runs and records its
    // own failure.
    ASSERT_NE(key, 0) << "no key produces " << keysymName;
    xcb_test_fake_input(connection_->connection(), type, key, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    sync();
}

void X11Desktop::pressKeycode(uint8_t keycode)
{
    // The key code is sent as given, with no lookup in the keymap.
    xcb_test_fake_input(connection_->connection(), XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    sync();
}

void X11Desktop::releaseKeycode(uint8_t keycode)
{
    xcb_test_fake_input(
        connection_->connection(), XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    sync();
}

void X11Desktop::tapKeycode(uint8_t keycode)
{
    pressKeycode(keycode);
    releaseKeycode(keycode);
}

void X11Desktop::pressKey(const char* keysymName)
{
    fakeKey(XCB_KEY_PRESS, keysymName);
}

void X11Desktop::releaseKey(const char* keysymName)
{
    fakeKey(XCB_KEY_RELEASE, keysymName);
}

void X11Desktop::tapKey(const char* keysymName)
{
    pressKey(keysymName);
    releaseKey(keysymName);
}

void X11Desktop::tapWithAlt(const char* keysymName)
{
    // Alt_L must exist in the current layout, or the assertion in fakeKey fails.
    pressKey("Alt_L");
    tapKey(keysymName);
    releaseKey("Alt_L");
}

void X11Desktop::typeKeyAfter(const char* keysymName, std::chrono::milliseconds delay)
{
    const uint8_t key = keycode(keysymName);
    ASSERT_NE(key, 0) << "no key produces " << keysymName;
    xcb_connection_t* c = connection_->connection();
    // The XTest time field carries the delay in milliseconds here, rather than a timestamp.
    xcb_test_fake_input(c, XCB_KEY_PRESS, key, static_cast<uint32_t>(delay.count()), XCB_WINDOW_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    // Only flushed, with no round trip, so the method returns without waiting for the delayed
    // press to be played.
    xcb_flush(c);
}

bool X11Desktop::canGrabWithAlt(const char* keysymName)
{
    platform::XConnection& x = *connection_;
    const uint8_t key = keycode(keysymName);
    // A checked grab reports an error when another client already holds this combination, and then
    // nothing needs undoing.
    if (x.check(xcb_grab_key_checked(
            x.connection(), 1, x.rootWindow(), XCB_MOD_MASK_1, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC))) {
        return false;
    }
    // The grab succeeded, so it is released again; a flush is enough, because the server handles
    // this client's requests in order.
    xcb_ungrab_key(x.connection(), key, x.rootWindow(), XCB_MOD_MASK_1);
    x.flush();
    return true;
}

void X11Desktop::click(int x, int y, uint8_t button)
{
    movePointer(x, y);
    // Each step syncs, so the pointer has arrived before the button goes down.
    pressButton(button);
    releaseButton(button);
}

void X11Desktop::movePointer(int x, int y)
{
    // A detail of 0 makes the motion absolute, in coordinates of the root window passed with it.
    xcb_test_fake_input(connection_->connection(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, connection_->rootWindow(),
        static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
    sync();
}

void X11Desktop::pressButton(uint8_t button)
{
    xcb_test_fake_input(
        connection_->connection(), XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    sync();
}

void X11Desktop::releaseButton(uint8_t button)
{
    xcb_test_fake_input(
        connection_->connection(), XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    sync();
}

void X11Desktop::sync()
{
    // A round trip: the server has handled everything sent before it.
    xcb_connection_t* c = connection_->connection();
    // The reply is freed at once; only the wait for it matters.
    XOwned<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// maximumLength counts 32-bit units, so the default 1024 reads up to 4096 bytes. The property is
// read without being deleted.
QByteArray X11Desktop::property(xcb_window_t window, const char* name, xcb_atom_t type, uint32_t maximumLength)
{
    xcb_connection_t* c = connection_->connection();
    XOwned<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, connection_->atom(name), type, 0, maximumLength), nullptr));
    // An unset property comes back with type None and yields a null array, which windowTitle
    // relies on to fall back to WM_NAME.
    if (!reply || reply->type == XCB_ATOM_NONE) {
        return {};
    }
    return QByteArray(
        static_cast<const char*>(xcb_get_property_value(reply.get())), xcb_get_property_value_length(reply.get()));
}

QString X11Desktop::atomName(xcb_atom_t atom)
{
    xcb_connection_t* c = connection_->connection();
    XOwned<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
    if (!reply) {
        return {};
    }
    // Atom names are taken as Latin-1 text.
    return QString::fromLatin1(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

namespace {

template <typename T> std::vector<T> valuesOf(const QByteArray& bytes)
{
    // The count rounds down, and a trailing partial value is dropped: 10 bytes read as 4-byte
    // values give 2 of them. memcpy avoids reading the bytes at an unaligned address.
    std::vector<T> values(static_cast<size_t>(bytes.size()) / sizeof(T));
    if (!values.empty()) {
        std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(T));
    }
    return values;
}

} // namespace

xcb_window_t X11Desktop::activeWindow()
{
    const auto windows
        = valuesOf<xcb_window_t>(property(connection_->rootWindow(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW));
    // Only the first value matters; _NET_ACTIVE_WINDOW holds one window.
    return windows.empty() ? xcb_window_t(XCB_WINDOW_NONE) : windows.front();
}

xcb_window_t X11Desktop::inputFocus()
{
    xcb_connection_t* c = connection_->connection();
    XOwned<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
}

void X11Desktop::catchUp()
{
    // Used only for its round trip; the focus it returns is ignored.
    inputFocus();
    // Hands out the events that arrived on the shared connection up to that round trip.
    connection_->dispatchEvents();
}

QStringList X11Desktop::windowStates(xcb_window_t window)
{
    QStringList names;
    // Each atom costs its own round trip to look up its name.
    for (xcb_atom_t atom : valuesOf<xcb_atom_t>(property(window, "_NET_WM_STATE", XCB_ATOM_ATOM))) {
        names.push_back(atomName(atom));
    }
    return names;
}

bool X11Desktop::isIconic(xcb_window_t window)
{
    // ICCCM's IconicState; the state is the first 32-bit field of WM_STATE, whose property type is
    // the atom of the same name.
    constexpr uint32_t kIconicState = 3;
    const auto state = valuesOf<uint32_t>(property(window, "WM_STATE", connection_->atom("WM_STATE")));
    return !state.empty() && state.front() == kIconicState;
}

bool X11Desktop::isViewable(xcb_window_t window)
{
    xcb_connection_t* c = connection_->connection();
    XOwned<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    // A failed query, for a window already destroyed for example, counts as not viewable.
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

QString X11Desktop::windowTitle(xcb_window_t window)
{
    const QByteArray title = property(window, "_NET_WM_NAME", connection_->atom("UTF8_STRING"));
    // A title set only as WM_NAME is read as Latin-1; when _NET_WM_NAME exists it wins, even if
    // empty.
    return title.isNull() ? QString::fromLatin1(property(window, "WM_NAME", XCB_ATOM_STRING))
                          : QString::fromUtf8(title);
}

QString X11Desktop::windowClass(xcb_window_t window)
{
    // "instance\0class\0"
    const QList<QByteArray> parts = property(window, "WM_CLASS", XCB_ATOM_STRING).split('\0');
    // Splitting "inst\0Cls\0" gives "inst", "Cls" and a trailing empty part, so the class is
    // parts[1]; fewer than two parts means the property is unset or malformed.
    return parts.size() >= 2 ? QString::fromLatin1(parts[1]) : QString();
}

std::vector<xcb_window_t> X11Desktop::windowsOfClass(const QString& windowClass)
{
    std::vector<xcb_window_t> found;
    for (const xcb_window_t window : managedWindows()) {
        // Each window costs one property round trip.
        if (X11Desktop::windowClass(window) == windowClass) {
            found.push_back(window);
        }
    }
    return found;
}

std::optional<pid_t> X11Desktop::windowProcess(xcb_window_t window)
{
    const auto pid = valuesOf<uint32_t>(property(window, "_NET_WM_PID", XCB_ATOM_CARDINAL));
    if (pid.empty()) {
        return std::nullopt;
    }
    // The first CARDINAL of _NET_WM_PID, as the client set it.
    return static_cast<pid_t>(pid.front());
}

std::vector<xcb_window_t> X11Desktop::managedWindows()
{
    // A larger limit than the default (64 Ki units, 256 KiB), so long client lists are not cut
    // short.
    return valuesOf<xcb_window_t>(property(connection_->rootWindow(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW, 64 * 1024));
}

xcb_window_t X11Desktop::findWindow(const QString& title)
{
    // Returns the first match in _NET_CLIENT_LIST order, so of several windows with the same title
    // the earliest managed wins.
    for (xcb_window_t window : managedWindows()) {
        if (windowTitle(window) == title) {
            return window;
        }
    }
    return XCB_WINDOW_NONE;
}

xcb_window_t X11Desktop::findWindowOfProcess(pid_t pid)
{
    for (xcb_window_t window : managedWindows()) {
        // A window without _NET_WM_PID yields nullopt, which never equals a pid.
        if (windowProcess(window) == pid) {
            return window;
        }
    }
    return XCB_WINDOW_NONE;
}

xcb_window_t X11Desktop::awaitActiveWindowOf(pid_t pid)
{
    xcb_window_t window = XCB_WINDOW_NONE;
    const bool active = waitUntil([&] {
        // The window is looked up again each round, because it may not exist yet or may be
        // replaced before it becomes active.
        window = findWindowOfProcess(pid);
        return window != XCB_WINDOW_NONE && isViewable(window) && activeWindow() == window && inputFocus() == window;
    });
    return active ? window : xcb_window_t(XCB_WINDOW_NONE);
}

QRect X11Desktop::geometry(xcb_window_t window)
{
    xcb_connection_t* c = connection_->connection();
    XOwned<xcb_get_geometry_reply_t> size(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    // The geometry's x and y are relative to the parent, often a frame; translating the window's
    // own origin to the root gives its place on screen.
    XOwned<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, connection_->rootWindow(), 0, 0), nullptr));
    // Either query fails for a window that no longer exists, and both are needed for the
    // rectangle.
    if (!size || !origin) {
        return {};
    }
    return QRect(origin->dst_x, origin->dst_y, size->width, size->height);
}

xcb_window_t X11Desktop::topLevelAncestor(xcb_window_t window)
{
    xcb_connection_t* c = connection_->connection();
    // Walks up parents until one is the root. Starting at the root itself, the parent is None and
    // the loop ends with XCB_WINDOW_NONE.
    while (window != XCB_WINDOW_NONE) {
        XOwned<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree) {
            // A window destroyed while walking ends the search with no ancestor.
            return XCB_WINDOW_NONE;
        }
        if (tree->parent == connection_->rootWindow()) {
            return window;
        }
        window = tree->parent;
    }
    return XCB_WINDOW_NONE;
}

bool X11Desktop::isAbove(xcb_window_t upper, xcb_window_t lower)
{
    const xcb_window_t upperTop = topLevelAncestor(upper);
    const xcb_window_t lowerTop = topLevelAncestor(lower);
    xcb_connection_t* c = connection_->connection();
    XOwned<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, connection_->rootWindow()), nullptr));
    if (!tree || upperTop == XCB_WINDOW_NONE || lowerTop == XCB_WINDOW_NONE) {
        return false;
    }
    // Children come bottom to top.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    int upperIndex = -1;
    int lowerIndex = -1;
    for (int index = 0; index < count; ++index) {
        // Each top-level window appears once among the children, so its index is its stacking
        // position. With children A, B, C, C above A gives 2 > 0, which is true.
        upperIndex = children[index] == upperTop ? index : upperIndex;
        lowerIndex = children[index] == lowerTop ? index : lowerIndex;
    }
    // Two windows under the same top-level ancestor share an index, so neither is above the other.
    return upperIndex >= 0 && lowerIndex >= 0 && upperIndex > lowerIndex;
}

void X11Desktop::sendRootMessage(xcb_window_t window, const char* type, std::initializer_list<uint32_t> data)
{
    // Zero-initialised, so unused data words stay 0 when fewer than five values are given.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = connection_->atom(type);
    size_t index = 0;
    for (uint32_t value : data) {
        message.data.data32[index++] = value;
    }
    // Sent to the root with the substructure masks, as EWMH requires for requests meant for the
    // window manager.
    xcb_send_event(connection_->connection(), 0, connection_->rootWindow(),
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
    sync();
}

void X11Desktop::requestActivation(xcb_window_t window)
{
    // Source 2: a pager, which openbox obeys without focus-stealing checks.
    sendRootMessage(window, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, XCB_WINDOW_NONE});
}

void X11Desktop::requestDesktop(uint32_t desktop)
{
    // The data is the workspace index, counted from 0, followed by a timestamp.
    sendRootMessage(connection_->rootWindow(), "_NET_CURRENT_DESKTOP", {desktop, XCB_CURRENT_TIME});
}

void X11Desktop::requestMaximize(xcb_window_t window, bool maximized)
{
    constexpr uint32_t kRemove = 0;
    constexpr uint32_t kAdd = 1;
    constexpr uint32_t kSourcePager = 2;
    // EWMH order: action, first property, second property, source indication.
    sendRootMessage(window, "_NET_WM_STATE",
        {maximized ? kAdd : kRemove, connection_->atom("_NET_WM_STATE_MAXIMIZED_VERT"),
            connection_->atom("_NET_WM_STATE_MAXIMIZED_HORZ"), kSourcePager});
}

void X11Desktop::requestAbove(xcb_window_t window)
{
    constexpr uint32_t kAdd = 1;
    constexpr uint32_t kSourcePager = 2;
    // A second property of 0 means only one state is changed.
    sendRootMessage(window, "_NET_WM_STATE", {kAdd, connection_->atom("_NET_WM_STATE_ABOVE"), 0, kSourcePager});
}

void X11Desktop::requestMove(xcb_window_t window, int x, int y)
{
    const uint32_t position[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
    // A plain ConfigureWindow: a window manager that redirects its children's requests receives it
    // and places the frame.
    xcb_configure_window(connection_->connection(), window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
    sync();
}

uint32_t X11Desktop::currentDesktop()
{
    const auto values
        = valuesOf<uint32_t>(property(connection_->rootWindow(), "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL));
    // An unset property reads as workspace 0, so the two cases cannot be told apart.
    return values.empty() ? 0 : values.front();
}

uint32_t X11Desktop::desktopCount()
{
    const auto values
        = valuesOf<uint32_t>(property(connection_->rootWindow(), "_NET_NUMBER_OF_DESKTOPS", XCB_ATOM_CARDINAL));
    // 0 when the window manager does not publish a workspace count.
    return values.empty() ? 0 : values.front();
}

QRegion X11Desktop::shape(xcb_window_t window)
{
    xcb_connection_t* c = connection_->connection();
    XOwned<xcb_shape_get_rectangles_reply_t> shape(
        xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_BOUNDING), nullptr));
    QRegion region;
    // A failed query (no such window, or no Shape extension) yields an empty region.
    if (!shape) {
        return region;
    }
    const xcb_rectangle_t* rectangles = xcb_shape_get_rectangles_rectangles(shape.get());
    const int count = xcb_shape_get_rectangles_rectangles_length(shape.get());
    for (int index = 0; index < count; ++index) {
        // Rectangles are in window coordinates, and their union is the shape.
        region += QRect(rectangles[index].x, rectangles[index].y, rectangles[index].width, rectangles[index].height);
    }
    return region;
}

bool X11Desktop::shapeContains(xcb_window_t window, QPoint point)
{
    xcb_connection_t* c = connection_->connection();
    XOwned<xcb_shape_get_rectangles_reply_t> shape(
        xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_BOUNDING), nullptr));
    if (!shape) {
        return false;
    }
    const xcb_rectangle_t* rectangles = xcb_shape_get_rectangles_rectangles(shape.get());
    const int count = xcb_shape_get_rectangles_rectangles_length(shape.get());
    // Stops at the first rectangle containing the point; QRect::contains includes points on the
    // edges.
    for (int index = 0; index < count; ++index) {
        if (QRect(rectangles[index].x, rectangles[index].y, rectangles[index].width, rectangles[index].height)
                .contains(point)) {
            return true;
        }
    }
    return false;
}

QImage X11Desktop::image(xcb_window_t window, const QRect& area)
{
    xcb_connection_t* c = connection_->connection();
    // A plane mask of all ones reads every bit plane.
    XOwned<xcb_get_image_reply_t> reply(xcb_get_image_reply(c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<int16_t>(area.x()),
            static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()), static_cast<uint16_t>(area.height()),
            UINT32_MAX),
        nullptr));
    // Depth 24 and 32 both come as 32 bits a pixel on a little-endian
    // server: blue, green, red, then the unused byte or alpha.
    if (!reply || (reply->depth != 24 && reply->depth != 32)
        || xcb_get_image_data_length(reply.get()) != area.width() * area.height() * 4) {
        return {};
    }
    // The QImage only wraps the reply's bytes without copying them.
    const QImage view(xcb_get_image_data(reply.get()), area.width(), area.height(), area.width() * 4,
        reply->depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    // The copy owns its pixels, so the image survives XOwned freeing the reply at return.
    return view.copy();
}

} // namespace vexlin::testing
