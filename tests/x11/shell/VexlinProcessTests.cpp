// The built Vexlin.app as a user runs it, on the private X session: it starts
// without a system tray, shows its icon when a tray appears, and ends cleanly
// on SIGTERM; installed from the command line, the installed copy runs on
// detached from the installer, writing its own log.

#include "x11/support/ChildProcess.h"
#include "x11/support/SystemTrayHost.h"
#include "x11/support/X11Desktop.h"

#include "support/EventLoopWaiter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include <sys/wait.h>

using namespace std::chrono_literals;
using namespace vexlin::testing;

namespace {

const QString kExecutable = QStringLiteral(VEXLIN_BUILT_BUNDLE "/Contents/MacOS/Vexlin");

QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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

// Started as from a session without a login (no runtime folder, no desktop
// bus), its log begins with its own lines, and its instance lock is where
// such a session keeps it, in the configuration folder.
TEST(VexlinProcess, RunsWithoutATrayShowsItsIconWhenOneAppearsAndStopsCleanlyOnSIGTERM)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString outputPath = home.filePath(QStringLiteral("vexlin.log"));
    QFile(outputPath).open(QIODevice::WriteOnly);
    // The temporary folder of its own, where Qt's runtime folder goes.
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("tmp"))));

    ChildProcess::Options options;
    options.outputPath = outputPath;
    options.environment = {
        {QStringLiteral("HOME"), home.path()},
        {QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config"))},
        {QStringLiteral("XDG_RUNTIME_DIR"), QString()},
        {QStringLiteral("TMPDIR"), home.filePath(QStringLiteral("tmp"))},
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
    EXPECT_FALSE(vexlin->output().contains("XDG_RUNTIME_DIR")) << vexlin->output().constData();
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const QString lock = home.filePath(QStringLiteral("config/vexlin/instance-%1@%2.lock")
                                           .arg(qEnvironmentVariable("DISPLAY"), QString::fromLocal8Bit(host)));
    EXPECT_TRUE(fileContents(lock).startsWith(QByteArray::number(vexlin->pid()) + '\n')) << lock.toStdString();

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

namespace {

bool processRuns(pid_t pid)
{
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid))
        && !fileContents(QStringLiteral("/proc/%1/stat").arg(pid)).contains(") Z ");
}

} // namespace

TEST(VexlinProcess, TheInstalledCopyRunsDetachedFromTheInstallerWithItsOwnLog)
{
    // The install goes to /Applications when it may write there: not from a
    // test.
    if (QFileInfo(QStringLiteral("/Applications")).isWritable()) {
        GTEST_SKIP() << "/Applications is writable here; the install would go there";
    }
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString installOutput = home.filePath(QStringLiteral("install.out"));
    // The log of this display's Vexlin.
    const QString log
        = home.filePath(QStringLiteral("state/vexlin/vexlin-%1.log").arg(qEnvironmentVariable("DISPLAY")));
    // A log of an earlier run, kept beside the new one.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(log).absolutePath()));
    {
        QFile earlier(log);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("the run before\n");
    }

    ChildProcess::Options options;
    options.outputPath = installOutput;
    options.environment = {
        {QStringLiteral("HOME"), home.path()},
        {QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config"))},
        {QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state"))},
        {QStringLiteral("XDG_RUNTIME_DIR"), runtime},
        {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
        {QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:")},
    };
    QString error;
    std::unique_ptr<ChildProcess> install
        = ChildProcess::start(kExecutable, {QStringLiteral("--install")}, options, &error);
    ASSERT_NE(install, nullptr) << qPrintable(error);
    ASSERT_TRUE(install->waitForExit(120s)) << install->output().constData();
    ASSERT_TRUE(install->waitStatus().has_value());
    ASSERT_TRUE(WIFEXITED(*install->waitStatus()));
    ASSERT_EQ(WEXITSTATUS(*install->waitStatus()), 0) << install->output().constData();

    // It says where Vexlin now runs, as which process, and where its log is.
    const QString said = QString::fromUtf8(install->output());
    const QRegularExpressionMatch started
        = QRegularExpression(QStringLiteral("^Vexlin is installed at (.+) and starts as process (\\d+)\\.$"),
            QRegularExpression::MultilineOption)
              .match(said);
    ASSERT_TRUE(started.hasMatch()) << said.toStdString();
    EXPECT_EQ(started.captured(1), home.filePath(QStringLiteral("Applications/Vexlin.app")));
    EXPECT_TRUE(said.contains(QStringLiteral("\nIts log: ") + log + QLatin1Char('\n'))) << said.toStdString();
    const pid_t installed = static_cast<pid_t>(started.captured(2).toLongLong());
    ASSERT_GT(installed, 0);

    // The installed copy runs on after the installer ended, writing to its
    // own log, never to where the installer's output went.
    EXPECT_TRUE(waitUntil([&] { return fileContents(log).contains("Vexlin started."); }, 60s))
        << fileContents(log).constData();
    ASSERT_TRUE(processRuns(installed));
    for (const char* stream : {"1", "2"}) {
        EXPECT_EQ(
            QFileInfo(QStringLiteral("/proc/%1/fd/%2").arg(installed).arg(QLatin1String(stream))).symLinkTarget(), log)
            << "descriptor " << stream;
    }
    EXPECT_EQ(fileContents(log + QStringLiteral(".1")), "the run before\n");

    ::kill(installed, SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return !processRuns(installed); }, 20s));
    EXPECT_TRUE(fileContents(log).contains("Vexlin stopped.")) << fileContents(log).constData();
    EXPECT_FALSE(install->output().contains("Vexlin started.")) << install->output().constData();
}
