// The built Vexlin.app as a user runs it, on the private X session: it starts
// without a system tray, shows its icon when a tray appears, and ends cleanly
// on SIGTERM.

#include "x11/support/ChildProcess.h"
#include "x11/support/SystemTrayHost.h"

#include "support/EventLoopWaiter.h"

#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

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

    SystemTrayHost tray;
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
