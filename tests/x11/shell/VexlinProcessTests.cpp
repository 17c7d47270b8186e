// The built Vexlin.app as a user runs it, on the private X session: it starts
// without a system tray, shows its icon when a tray appears, and ends cleanly
// on SIGTERM.

#include "x11/support/ChildProcess.h"

#include "support/EventLoopWaiter.h"

#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>

#include <poll.h>
#include <sys/wait.h>

using namespace std::chrono_literals;
using namespace vexlin::testing;

namespace {

const QString kExecutable = QStringLiteral(VEXLIN_BUILT_BUNDLE "/Contents/MacOS/Vexlin");

// Runs the event loop until the child's output holds the text.
bool waitForOutput(const ChildProcess& child, const QString& outputPath, const QByteArray& text)
{
    if (child.output().contains(text)) {
        return true;
    }
    EventLoopWaiter waiter;
    QFileSystemWatcher watcher({outputPath});
    QObject::connect(&watcher, &QFileSystemWatcher::fileChanged, [&] {
        if (child.output().contains(text)) {
            waiter.done();
        }
    });
    // Written between the first look and the watch.
    if (child.output().contains(text)) {
        return true;
    }
    return waiter.wait(20s);
}

xcb_atom_t atom(xcb_connection_t* connection, const std::string& name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t result = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return result;
}

// A system tray as a desktop panel provides it: it takes the tray selection,
// announces itself, and reports the first icon that asks to dock.
class FakeSystemTray {
public:
    FakeSystemTray()
    {
        int screenNumber = 0;
        connection_ = xcb_connect(nullptr, &screenNumber);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int index = 0; index < screenNumber; ++index) {
            xcb_screen_next(&screens);
        }
        root_ = screens.data->root;
        window_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screens.data->root_visual, 0, nullptr);
        selection_ = atom(connection_, "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
        opcode_ = atom(connection_, "_NET_SYSTEM_TRAY_OPCODE");
        manager_ = atom(connection_, "MANAGER");
    }
    ~FakeSystemTray() { xcb_disconnect(connection_); }

    void announce()
    {
        xcb_set_selection_owner(connection_, window_, selection_, XCB_CURRENT_TIME);
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = root_;
        message.type = manager_;
        message.data.data32[0] = XCB_CURRENT_TIME;
        message.data.data32[1] = selection_;
        message.data.data32[2] = window_;
        xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
    }

    // The window that asked to dock, or nothing within the bound.
    std::optional<xcb_window_t> waitForDockRequest(std::chrono::milliseconds bound)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                std::optional<xcb_window_t> docked;
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                    // SYSTEM_TRAY_REQUEST_DOCK is opcode 0.
                    if (message->type == opcode_ && message->data.data32[1] == 0) {
                        docked = message->data.data32[2];
                    }
                }
                free(event);
                if (docked) {
                    return docked;
                }
            }
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || xcb_connection_has_error(connection_)) {
                return std::nullopt;
            }
            pollfd watched{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&watched, 1, static_cast<int>(left.count()));
        }
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
    xcb_atom_t selection_ = 0;
    xcb_atom_t opcode_ = 0;
    xcb_atom_t manager_ = 0;
};

} // namespace

TEST(VexlinProcess, RunsWithoutATrayShowsItsIconWhenOneAppearsAndStopsCleanlyOnSIGTERM)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString outputPath = home.filePath(QStringLiteral("vexlin.log"));
    QFile(outputPath).open(QIODevice::WriteOnly);

    ChildProcess::Options options;
    options.outputPath = outputPath;
    options.environment = {
        {QStringLiteral("HOME"), home.path()},
        {QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config"))},
        {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
        // No desktop bus: the tray is the X11 one.
        {QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:")},
    };
    QString error;
    std::unique_ptr<ChildProcess> vexlin = ChildProcess::start(kExecutable, {}, options, &error);
    ASSERT_NE(vexlin, nullptr) << qPrintable(error);

    ASSERT_TRUE(waitForOutput(*vexlin, outputPath, "Vexlin started.")) << vexlin->output().constData();
    ASSERT_TRUE(waitForOutput(*vexlin, outputPath, "No system tray is available")) << vexlin->output().constData();
    EXPECT_FALSE(vexlin->hasExited()) << "it runs on without a tray";

    FakeSystemTray tray;
    tray.announce();
    EXPECT_TRUE(tray.waitForDockRequest(20s).has_value()) << "the icon docks once a tray appears";

    ::kill(vexlin->pid(), SIGTERM);
    ASSERT_TRUE(vexlin->waitForExit(20s)) << vexlin->output().constData();
    ASSERT_TRUE(vexlin->waitStatus().has_value());
    EXPECT_TRUE(WIFEXITED(*vexlin->waitStatus()));
    EXPECT_EQ(WEXITSTATUS(*vexlin->waitStatus()), 0);
    const QByteArray output = vexlin->output();
    EXPECT_TRUE(output.contains("Quitting on SIGTERM.")) << output.constData();
    EXPECT_TRUE(output.contains("Vexlin stopped.")) << output.constData();
}
