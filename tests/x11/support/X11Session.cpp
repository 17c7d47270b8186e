/*
 * Starts a private X server on the first free display and, unless the options turn it off, a
 * window manager on it, and returns the session only once each is usable. startServer learns the
 * display number from a pipe the server writes to. startWindowManager watches the root window over
 * a short-lived connection of its own, first until the manager claims the screen and then until it
 * has managed and released a test window. Both waits run against kStartBound through
 * millisecondsLeft. The destructor stops the window manager before the server.
 */
#include "x11/support/X11Session.h"

#include <QFile>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace vexlin::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Generous: a loaded CI machine starts programs slowly; a ready session
// returns at once.
constexpr std::chrono::seconds kStartBound(30);

// Clamped at zero because poll blocks without limit on a negative timeout: a deadline passed 5 ms
// ago gives 0, so poll returns at once.
int millisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

QString withOutput(const QString& reason, const ChildProcess& process)
{
    // The child's trimmed output goes after a colon and a newline; with no output the reason
    // stands alone.
    const QByteArray output = process.output().trimmed();
    return output.isEmpty() ? reason : reason + QStringLiteral(":\n") + QString::fromLocal8Bit(output);
}

// Whether a window manager has taken the screen: it owns the WM_S0
// selection and names its check window on the root.
bool windowManagerIsReady(xcb_connection_t* connection, xcb_window_t root)
{
    // A failed reply gives XCB_ATOM_NONE instead of a null dereference, and the checks that use
    // that atom then read as not ready.
    const auto intern = [connection](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    };
    xcb_get_selection_owner_reply_t* owner
        = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, intern("WM_S0")), nullptr);
    const bool owned = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    xcb_get_property_reply_t* check = xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, root, intern("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1), nullptr);
    // Exactly 4 bytes is one 32-bit window ID, the single value the request asks for.
    const bool named = check != nullptr && xcb_get_property_value_length(check) == 4;
    std::free(check);
    return owned && named;
}

// The root's _NET_CLIENT_LIST names the window.
bool isListed(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t clientList, xcb_window_t window)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, clientList, XCB_ATOM_WINDOW, 0, 4096), nullptr);
    bool listed = false;
    if (reply != nullptr) {
        const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        // The length is in bytes, so 12 bytes are 3 windows; the request reads at most 4096
        // values, so windows past that are not seen.
        const int count = xcb_get_property_value_length(reply) / 4;
        listed = std::find(windows, windows + count, window) != windows + count;
    }
    std::free(reply);
    return listed;
}

// Waits for the root's properties to change, at most the bound.
void awaitPropertyChange(xcb_connection_t* connection, int bound)
{
    // Events serve only to wake the caller, which reads the properties again, so they are drained
    // and dropped; a timeout or an interrupted poll just leads to another check.
    pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
    ::poll(&readable, 1, bound);
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        std::free(event);
    }
}

// The window manager announces itself before it has finished starting, and
// a window mapped in that time can stay unmanaged for good. A window of our
// own, managed and gone again, shows that it handles new windows; one it
// misses is replaced by another.
bool windowManagerManagesWindows(xcb_connection_t* connection, xcb_window_t root, Clock::time_point deadline)
{
    const char name[] = "_NET_CLIENT_LIST";
    xcb_intern_atom_reply_t* atom
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    const xcb_atom_t clientList = atom != nullptr ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    while (millisecondsLeft(deadline) > 0) {
        // Each attempt makes a fresh window, because a window the manager missed may stay
        // unmanaged.
        const xcb_window_t window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, 0, 0, 10, 10, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(connection, window);
        xcb_flush(connection);
        // Each window gets at most one second and never more than the overall deadline: 2.5 s left
        // gives 1 s, 0.4 s left gives 0.4 s.
        const Clock::time_point attempt = std::min(deadline, Clock::now() + std::chrono::seconds(1));
        bool managed = false;
        // The assignment inside the condition keeps the last result, so a window listed at the
        // final check still counts as managed.
        while (!(managed = isListed(connection, root, clientList, window)) && millisecondsLeft(attempt) > 0) {
            awaitPropertyChange(connection, std::min(100, millisecondsLeft(attempt)));
        }
        xcb_destroy_window(connection, window);
        xcb_flush(connection);
        if (managed) {
            // Waits for the manager to drop the window from the list so that no leftover client is
            // still listed when the session starts; the result is true even if the deadline passes
            // first.
            while (isListed(connection, root, clientList, window) && millisecondsLeft(deadline) > 0) {
                awaitPropertyChange(connection, std::min(100, millisecondsLeft(deadline)));
            }
            return true;
        }
    }
    return false;
}

} // namespace

QStringList X11Session::missingTools()
{
    QStringList missing;
    // xterm and xlogo are the installed programs the switching tests make
    // bundles of.
    for (const QString& tool :
        {QStringLiteral("Xvfb"), QStringLiteral("openbox"), QStringLiteral("xterm"), QStringLiteral("xlogo")}) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            missing.push_back(tool);
        }
    }
    return missing;
}

std::unique_ptr<X11Session> X11Session::start(const Options& options, QString* error)
{
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<X11Session> session(new X11Session());
    QString reason;
    // The folder holds the logs and the window manager's config, cache and data folders, so
    // nothing starts without it.
    if (!session->folder_.isValid()) {
        reason = QStringLiteral("No temporary folder for the X session");
    } else if (session->startServer(options.screenSize, &reason)
        && (!options.windowManager || session->startWindowManager(&reason))) {
        return session;
    }
    // On failure the session is destroyed on return, which stops whatever had started; error may
    // be null.
    if (error != nullptr) {
        *error = reason;
    }
    return nullptr;
}

X11Session::~X11Session()
{
    // The window manager first, so that it does not see its server vanish.
    windowManager_.reset();
    server_.reset();
}

void X11Session::killServer()
{
    if (server_) {
        server_->kill();
    }
}

bool X11Session::pauseWindowManager()
{
    // Fails without a window manager or when the signal cannot be sent, for example to a process
    // that is gone.
    if (!windowManager_ || ::kill(windowManager_->pid(), SIGSTOP) != 0) {
        return false;
    }
    // The signal takes effect when the process is next scheduled: its state
    // says when.
    const QString stat = QStringLiteral("/proc/%1/stat").arg(windowManager_->pid());
    // Rereads the state until it shows stopped, yielding between reads, for at most kStartBound.
    const Clock::time_point deadline = Clock::now() + kStartBound;
    while (millisecondsLeft(deadline) > 0) {
        QFile file(stat);
        // The file cannot be opened once the process is gone.
        if (!file.open(QIODevice::ReadOnly)) {
            return false;
        }
        // "pid (name) state ...": the state follows the last parenthesis.
        const QByteArray fields = file.readAll();
        // For "1234 (openbox) T 1 ...", the last ')' is at 13 and the state letter at 15, which is
        // end + 2.
        const qsizetype end = fields.lastIndexOf(')');
        if (end >= 0 && end + 2 < fields.size() && fields.at(end + 2) == 'T') {
            return true;
        }
        sched_yield();
    }
    return false;
}

void X11Session::resumeWindowManager()
{
    if (windowManager_) {
        ::kill(windowManager_->pid(), SIGCONT);
    }
}

bool X11Session::startServer(const QString& screenSize, QString* error)
{
    // The server writes its display number to this pipe once it accepts
    // clients, after choosing the first free one.
    int pipe[2];
    // O_CLOEXEC keeps both ends out of other children; the write end reaches the server explicitly
    // through inheritedDescriptor.
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        *error = QStringLiteral("No pipe for Xvfb: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    ChildProcess::Options options;
    options.outputPath = folder_.filePath(QStringLiteral("Xvfb.log"));
    options.inheritedDescriptor = pipe[1];
    // -displayfd has the server pick the display and write its number to that descriptor; the
    // screen gets depth 24 and no TCP listener.
    server_ = ChildProcess::start(QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QString::number(pipe[1]), QStringLiteral("-screen"), QStringLiteral("0"),
            screenSize + QStringLiteral("x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")},
        options, error);
    ::close(pipe[1]);
    if (!server_) {
        ::close(pipe[0]);
        return false;
    }
    // Our write end is already closed, so once the server exits the read sees end of file and the
    // loop stops instead of waiting out the deadline.
    QByteArray number;
    const Clock::time_point deadline = Clock::now() + kStartBound;
    // Reads until a full line arrives, such as "1\n"; a timeout, a read error or end of file ends
    // the loop early, and EINTR retries with the time that is left.
    while (!number.endsWith('\n')) {
        pollfd readable{pipe[0], POLLIN, 0};
        const int ready = ::poll(&readable, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        char buffer[32];
        // A poll of 0 (timeout) or a poll error other than EINTR reads nothing, so the loop stops.
        const ssize_t count = ready > 0 ? ::read(pipe[0], buffer, sizeof buffer) : 0;
        if (count <= 0) {
            break;
        }
        number.append(buffer, count);
    }
    ::close(pipe[0]);
    bool valid = false;
    const int displayNumber = number.trimmed().toInt(&valid);
    // A number without its newline means the server never finished writing it, and counts as
    // failure.
    if (!number.endsWith('\n') || !valid) {
        *error = withOutput(server_->hasExited() ? QStringLiteral("Xvfb ended before it was ready")
                                                 : QStringLiteral("Xvfb did not become ready"),
            *server_);
        // Ends the server now, so a failed start leaves no server behind.
        server_.reset();
        return false;
    }
    // A line of "99\n" gives ":99".
    display_ = QStringLiteral(":%1").arg(displayNumber);
    return true;
}

bool X11Session::startWindowManager(QString* error)
{
    const QByteArray display = display_.toLocal8Bit();
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    // xcb_connect returns a connection object even on failure, so it must still be disconnected.
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        *error = QStringLiteral("Xvfb on %1 accepts no clients").arg(display_);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t propertyChanges = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Property changes on the root are selected before the window manager starts, so no
    // announcement can slip by between its start and the first check.
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &propertyChanges);
    xcb_flush(connection);

    ChildProcess::Options options;
    options.outputPath = folder_.filePath(QStringLiteral("openbox.log"));
    // The user's own configuration stays out of the tests, and nothing is
    // written to their home folder.
    options.environment = {
        {QStringLiteral("DISPLAY"), display_},
        {QStringLiteral("XDG_CONFIG_HOME"), folder_.filePath(QStringLiteral("config"))},
        {QStringLiteral("XDG_CACHE_HOME"), folder_.filePath(QStringLiteral("cache"))},
        {QStringLiteral("XDG_DATA_HOME"), folder_.filePath(QStringLiteral("data"))},
    };
    // --sm-disable keeps openbox from connecting to a session manager.
    windowManager_ = ChildProcess::start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}, options, error);

    const Clock::time_point deadline = Clock::now() + kStartBound;
    bool ready = false;
    // Stops when the start failed (null), once ready, when the manager exits, or at the deadline.
    while (windowManager_ && !(ready = windowManagerIsReady(connection, root))) {
        if (windowManager_->hasExited() || millisecondsLeft(deadline) == 0) {
            break;
        }
        // The window manager announces itself through root properties;
        // the short bound covers the selection, which sends us nothing.
        pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&readable, 1, std::min(100, millisecondsLeft(deadline)));
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            std::free(event);
        }
    }
    // The second phase uses the same deadline, so both waits together stay within kStartBound.
    ready = ready && windowManagerManagesWindows(connection, root, deadline);
    xcb_disconnect(connection);
    // The start itself failed; error stays as ChildProcess::start left it.
    if (!windowManager_) {
        return false;
    }
    if (!ready) {
        *error = withOutput(windowManager_->hasExited() ? QStringLiteral("openbox ended before it managed the screen")
                                                        : QStringLiteral("openbox did not manage the screen in time"),
            *windowManager_);
        // Ends the manager now, so the destroyed session only has the server left to stop.
        windowManager_.reset();
        return false;
    }
    return true;
}

} // namespace vexlin::testing
