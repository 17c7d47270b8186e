// The built Vexlin.app as processes meet it: one copy per display however
// many are started, two copies on two displays counting into one defaults
// file, an install on one display that leaves the other display's copy
// running, a defaults file that is a link into a dotfile repository, a hand
// edit of it that outlives the next save, and the usage counts on disk when
// the X server goes away under it.
#include "platform/linux/files/PosixDefaultsFileStorage.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "preferences/FileUserDefaults.h"
#include "x11/support/SystemTrayHost.h"
#include "x11/support/VexlinHome.h"
#include "x11/support/X11Desktop.h"
#include "x11/support/X11Session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include <sys/wait.h>

using namespace std::chrono_literals;
using namespace vexlin;
using namespace vexlin::testing;

namespace {

const QString kExecutable = QStringLiteral(VEXLIN_BUILT_BUNDLE "/Contents/MacOS/Vexlin");

PropertyListValue::Dictionary readDefaults(const VexlinHome& home)
{
    const auto parsed = PropertyList::readFile(
        vexlin::platform::PosixFileSystem(), home.defaultsPath(), PropertyList::kMaximumDomainFileSize);
    return parsed.value && parsed.value->asDictionary() ? *parsed.value->asDictionary()
                                                        : PropertyListValue::Dictionary{};
}

// The usage history as stored, for messages.
QByteArray usageDocument(const VexlinHome& home)
{
    const PropertyListValue::Dictionary defaults = readDefaults(home);
    const auto found = defaults.find(QStringLiteral("usageAnalytics.v1"));
    return found != defaults.end() && found->second.asData() != nullptr ? *found->second.asData() : QByteArray();
}

bool endedWithSuccess(ChildProcess& process)
{
    return process.waitStatus() && WIFEXITED(*process.waitStatus()) && WEXITSTATUS(*process.waitStatus()) == 0;
}

class VexlinCopiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        desktop = X11Desktop::connect({}, &error);
        ASSERT_TRUE(desktop) << error.toStdString();
        tray.announce();
    }

    void TearDown() override
    {
        for (auto& copy : copies) {
            if (copy) {
                copy->kill();
            }
        }
        killProcessesOf(home.probes());
    }

    ChildProcess& start(const QString& name)
    {
        copies.push_back(home.start(kExecutable, home.path() + QLatin1Char('/') + name + QStringLiteral(".log")));
        EXPECT_NE(copies.back(), nullptr);
        return *copies.back();
    }

    // SIGTERM: a clean end.
    void stop(ChildProcess& copy)
    {
        ::kill(copy.pid(), SIGTERM);
        ASSERT_TRUE(copy.waitForExit(20s)) << copy.output().constData();
        EXPECT_TRUE(endedWithSuccess(copy)) << copy.output().constData();
    }

    static QByteArray turnedAway(const ChildProcess& holder)
    {
        return QStringLiteral("Vexlin already runs on display %1 (process %2); this copy ends.")
            .arg(qEnvironmentVariable("DISPLAY"))
            .arg(holder.pid())
            .toUtf8();
    }

    VexlinHome home;
    std::unique_ptr<X11Desktop> desktop;
    SystemTrayHost tray;
    std::vector<std::unique_ptr<ChildProcess>> copies;
};

TEST_F(VexlinCopiesTest, TwoStartsAtOnceLeaveOneRunning)
{
    ChildProcess& first = start(QStringLiteral("first"));
    ChildProcess& second = start(QStringLiteral("second"));

    // One of them ends at once, successfully, with one line naming the other.
    ASSERT_TRUE(waitUntil([&] { return first.hasExited() || second.hasExited(); }, 20s));
    ChildProcess& ended = first.hasExited() ? first : second;
    ChildProcess& running = first.hasExited() ? second : first;
    EXPECT_TRUE(endedWithSuccess(ended)) << ended.output().constData();
    EXPECT_TRUE(ended.output().contains(turnedAway(running))) << ended.output().constData();
    EXPECT_FALSE(ended.output().contains("Vexlin started.")) << "it built nothing";

    // The other runs on, its icon in the tray once.
    ASSERT_TRUE(waitUntil([&] { return tray.dockRequestCount() == 1; }, 20s)) << running.output().constData();
    EXPECT_FALSE(running.hasExited());

    // A start later on, as a manual start after the autostart, is turned away too.
    ChildProcess& later = start(QStringLiteral("later"));
    ASSERT_TRUE(later.waitForExit(20s));
    EXPECT_TRUE(endedWithSuccess(later));
    EXPECT_TRUE(later.output().contains(turnedAway(running))) << later.output().constData();
    EXPECT_FALSE(running.hasExited());
    EXPECT_EQ(tray.dockRequestCount(), 1U);

    // Once it has ended, the display is free for the next one.
    ASSERT_NO_FATAL_FAILURE(stop(running));
    ChildProcess& next = start(QStringLiteral("next"));
    ASSERT_TRUE(waitUntil([&] { return tray.dockRequestCount() == 2; }, 20s)) << next.output().constData();
    ASSERT_NO_FATAL_FAILURE(stop(next));
}

TEST_F(VexlinCopiesTest, AHandEditOfTheDefaultsFileWhileVexlinRunsSurvivesItsNextSave)
{
    ChildProcess& vexlin = start(QStringLiteral("vexlin"));
    ASSERT_TRUE(waitUntil([&] { return tray.dockRequestCount() == 1; }, 20s)) << vexlin.output().constData();

    // Edited by hand while Vexlin runs: a preference changed, a key added.
    PropertyListValue::Dictionary edited = readDefaults(home);
    edited.insert_or_assign(QStringLiteral("settings.hudTheme"), QStringLiteral("dark"));
    edited.insert_or_assign(QStringLiteral("byHand"), QStringLiteral("kept"));
    ASSERT_TRUE(
        vexlin::platform::writeFileAtomically(home.defaultsPath(), PropertyList::toXml(PropertyListValue(edited)))
            .isNull());

    // A switch makes Vexlin count, and save.
    desktop->tapWithAlt("1");
    ASSERT_TRUE(waitUntil([&] { return home.usageTotals()[QStringLiteral("optionDigit")] == 1; }, 20s))
        << vexlin.output().constData();
    const auto survives = [&](const PropertyListValue::Dictionary& saved) {
        const auto theme = saved.find(QStringLiteral("settings.hudTheme"));
        const auto byHand = saved.find(QStringLiteral("byHand"));
        return theme != saved.end() && theme->second == PropertyListValue(QStringLiteral("dark"))
            && byHand != saved.end() && byHand->second == PropertyListValue(QStringLiteral("kept"));
    };
    EXPECT_TRUE(survives(readDefaults(home))) << "Vexlin's save dropped the edit";

    ASSERT_NO_FATAL_FAILURE(stop(vexlin));
    EXPECT_TRUE(survives(readDefaults(home))) << "Vexlin's last save dropped the edit";
    EXPECT_EQ(home.usageTotals()[QStringLiteral("optionDigit")], 1);
}

TEST_F(VexlinCopiesTest, ALinkedDefaultsFileIsSavedThroughItsLinkWhichStays)
{
    // A dotfile manager keeps the file in a repository and links it in.
    const QString repository = home.path() + QStringLiteral("/dotfiles");
    const QString target = repository + QStringLiteral("/vexlin.plist");
    ASSERT_TRUE(QDir().mkpath(repository));
    ASSERT_TRUE(QFile::rename(home.defaultsPath(), target));
    ASSERT_TRUE(QFile::link(target, home.defaultsPath()));

    ChildProcess& vexlin = start(QStringLiteral("vexlin"));
    ASSERT_TRUE(waitUntil([&] { return tray.dockRequestCount() == 1; }, 20s)) << vexlin.output().constData();
    for (int press = 1; press <= 10; ++press) {
        desktop->tapWithAlt(press % 2 == 0 ? "1" : "2");
        ASSERT_TRUE(waitUntil([&] { return home.usageTotals()[QStringLiteral("optionDigit")] == press; }, 20s))
            << "press " << press << " was not saved: " << vexlin.output().constData();
    }
    ASSERT_NO_FATAL_FAILURE(stop(vexlin));
    EXPECT_FALSE(vexlin.output().contains("could not be saved")) << vexlin.output().constData();
    EXPECT_TRUE(QFileInfo(home.defaultsPath()).isSymLink()) << "the link stays";
    EXPECT_EQ(QFileInfo(home.defaultsPath()).symLinkTarget(), target);
    EXPECT_TRUE(QDir(home.preferencesFolder())
                    .entryList({QStringLiteral(".com.plumfern.Vexlin.plist.*")}, QDir::Files | QDir::Hidden)
                    .isEmpty());

    // After a restart it counts on from what the linked file holds.
    ChildProcess& again = start(QStringLiteral("again"));
    ASSERT_TRUE(waitUntil([&] { return tray.dockRequestCount() == 2; }, 20s)) << again.output().constData();
    desktop->tapWithAlt("1");
    ASSERT_TRUE(waitUntil([&] { return home.usageTotals()[QStringLiteral("optionDigit")] == 11; }, 20s))
        << again.output().constData();
    ASSERT_NO_FATAL_FAILURE(stop(again));
    EXPECT_TRUE(QFileInfo(home.defaultsPath()).isSymLink());
}

TEST_F(VexlinCopiesTest, TwoCopiesOnTwoDisplaysCountingAtOnceKeepEverySwitch)
{
    // A local session and a remote one of the same user: one home, one
    // defaults file, a Vexlin on each display.
    QString error;
    const std::unique_ptr<X11Session> other = X11Session::start(&error);
    ASSERT_TRUE(other) << error.toStdString();
    SystemTrayHost otherTray(other->display());
    otherTray.announce();
    std::unique_ptr<X11Desktop> otherDesktop = X11Desktop::connect(other->display(), &error);
    ASSERT_TRUE(otherDesktop) << error.toStdString();

    ChildProcess& local = start(QStringLiteral("local"));
    copies.push_back(home.start(
        kExecutable, home.path() + QStringLiteral("/remote.log"), {{QStringLiteral("DISPLAY"), other->display()}}));
    ASSERT_NE(copies.back(), nullptr);
    ChildProcess& remote = *copies.back();
    ASSERT_TRUE(waitUntil([&] { return tray.dockRequestCount() == 1; }, 20s)) << local.output().constData();
    ASSERT_TRUE(waitUntil([&] { return otherTray.dockRequestCount() == 1; }, 20s)) << remote.output().constData();

    // A switch on each display at the same moment, again and again: both
    // copies count within the same millisecond and save within the same
    // moments, each into what the other has just written. (Each pair waits
    // for its counts, so that no press is sent while the last one may still
    // hold the keyboard.)
    constexpr int kSwitchesPerDisplay = 25;
    for (int press = 1; press <= kSwitchesPerDisplay; ++press) {
        const char* digit = press % 3 == 0 ? "2" : "1";
        desktop->tapWithAlt(digit);
        otherDesktop->tapWithAlt(digit);
        const qint64 expected = 2 * press;
        ASSERT_TRUE(waitUntil(
            [&] {
                otherTray.dockRequestCount();
                return home.usageTotals()[QStringLiteral("optionDigit")] >= expected;
            },
            20s))
            << "press " << press << ": " << home.usageTotals()[QStringLiteral("optionDigit")] << " of " << expected
            << " switches on disk: " << usageDocument(home).constData() << "\n"
            << local.output().constData() << remote.output().constData();
        EXPECT_EQ(home.usageTotals()[QStringLiteral("optionDigit")], expected) << "press " << press;
    }

    ASSERT_NO_FATAL_FAILURE(stop(local));
    ASSERT_NO_FATAL_FAILURE(stop(remote));
    EXPECT_EQ(home.usageTotals()[QStringLiteral("optionDigit")], 2 * kSwitchesPerDisplay)
        << "every switch of both copies is on disk";
    EXPECT_FALSE(local.output().contains("could not be saved")) << local.output().constData();
    EXPECT_FALSE(remote.output().contains("could not be saved")) << remote.output().constData();
    killProcessesOf(home.probes());
}

QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool processRuns(pid_t pid)
{
    return pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid))
        && !fileContents(QStringLiteral("/proc/%1/stat").arg(pid)).contains(") Z ");
}

// What `Vexlin --install` said of the copy it started.
struct Installed {
    pid_t process = 0;
    QString log;
    QString said;
};

// Installs the built Vexlin.app into the home's application folder from a
// terminal on the display, as scripts/run does.
Installed installOn(const VexlinHome& home, const QString& display, std::vector<pid_t>& started)
{
    Installed installed;
    const std::unique_ptr<ChildProcess> install
        = home.start(kExecutable, home.path() + QStringLiteral("/install-%1.out").arg(started.size()),
            {{QStringLiteral("DISPLAY"), display}}, {QStringLiteral("--install")});
    EXPECT_NE(install, nullptr);
    if (!install) {
        return installed;
    }
    EXPECT_TRUE(install->waitForExit(120s));
    installed.said = QString::fromUtf8(install->output());
    EXPECT_TRUE(endedWithSuccess(*install)) << installed.said.toStdString();
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("^Vexlin is installed at .+ and starts as process (\\d+)\\.$"),
            QRegularExpression::MultilineOption)
              .match(installed.said);
    const QRegularExpressionMatch log
        = QRegularExpression(QStringLiteral("^Its log: (.+)$"), QRegularExpression::MultilineOption)
              .match(installed.said);
    EXPECT_TRUE(match.hasMatch() && log.hasMatch()) << installed.said.toStdString();
    installed.process = static_cast<pid_t>(match.captured(1).toLongLong());
    installed.log = log.captured(1);
    started.push_back(installed.process);
    return installed;
}

// Where the process's output goes.
std::string outputOf(pid_t process)
{
    return QFileInfo(QStringLiteral("/proc/%1/fd/1").arg(process)).symLinkTarget().toStdString();
}

TEST_F(VexlinCopiesTest, InstallingOnOneDisplayReplacesOnlyThatDisplaysCopy)
{
    // The install goes to /Applications when it may write there: not from a
    // test.
    if (QFileInfo(QStringLiteral("/Applications")).isWritable()) {
        GTEST_SKIP() << "/Applications is writable here; the install would go there";
    }
    QString error;
    const std::unique_ptr<X11Session> other = X11Session::start(&error);
    ASSERT_TRUE(other) << error.toStdString();
    SystemTrayHost otherTray(other->display());
    otherTray.announce();
    std::unique_ptr<X11Desktop> otherDesktop = X11Desktop::connect(other->display(), &error);
    ASSERT_TRUE(otherDesktop) << error.toStdString();
    // The installed copies run detached from the test.
    std::vector<pid_t> started;
    const auto cleanUp = qScopeGuard([&] {
        for (const pid_t process : started) {
            if (processRuns(process)) {
                ::kill(process, SIGKILL);
            }
        }
    });
    const QString display = qEnvironmentVariable("DISPLAY");

    // Installed and running on the other display first, then installed from
    // this one: the other display's copy runs on, and each writes a log of
    // its own.
    const Installed remote = installOn(home, other->display(), started);
    ASSERT_TRUE(waitUntil([&] { return otherTray.dockRequestCount() == 1; }, 20s))
        << fileContents(remote.log).constData();
    const Installed local = installOn(home, display, started);
    ASSERT_TRUE(waitUntil([&] { return tray.dockRequestCount() == 1; }, 20s)) << fileContents(local.log).constData();
    EXPECT_TRUE(processRuns(remote.process)) << "the install on " << display.toStdString() << " ended the copy on "
                                             << other->display().toStdString() << ": " << local.said.toStdString();
    EXPECT_FALSE(local.said.contains(QStringLiteral("Asking the running Vexlin"))) << local.said.toStdString();
    EXPECT_NE(local.log.toStdString(), remote.log.toStdString());
    EXPECT_EQ(outputOf(local.process), local.log.toStdString());
    EXPECT_EQ(outputOf(remote.process), remote.log.toStdString());

    // Both keep their keys.
    otherDesktop->tapWithAlt("1");
    ASSERT_TRUE(waitUntil([&] { return home.usageTotals()[QStringLiteral("optionDigit")] == 1; }, 20s))
        << fileContents(remote.log).constData();
    desktop->tapWithAlt("2");
    ASSERT_TRUE(waitUntil([&] { return home.usageTotals()[QStringLiteral("optionDigit")] == 2; }, 20s))
        << fileContents(local.log).constData();

    // Installed again on this display: this display's copy, and only it,
    // gives way to the new one; the other display's log is left alone.
    const Installed again = installOn(home, display, started);
    EXPECT_TRUE(
        again.said.contains(QStringLiteral("Asking the running Vexlin (process %1) to quit.").arg(local.process)))
        << again.said.toStdString();
    EXPECT_FALSE(again.said.contains(QStringLiteral("(process %1)").arg(remote.process))) << again.said.toStdString();
    ASSERT_TRUE(waitUntil([&] { return !processRuns(local.process); }, 20s));
    ASSERT_TRUE(waitUntil([&] { return tray.dockRequestCount() == 2; }, 20s)) << fileContents(again.log).constData();
    EXPECT_TRUE(processRuns(remote.process));
    EXPECT_EQ(again.log.toStdString(), local.log.toStdString());
    EXPECT_EQ(outputOf(remote.process), remote.log.toStdString());
    EXPECT_FALSE(fileContents(remote.log).contains("Quitting")) << fileContents(remote.log).constData();
    otherDesktop->tapWithAlt("2");
    ASSERT_TRUE(waitUntil([&] { return home.usageTotals()[QStringLiteral("optionDigit")] == 3; }, 20s))
        << fileContents(remote.log).constData();

    for (const pid_t process : {remote.process, again.process}) {
        ::kill(process, SIGTERM);
        EXPECT_TRUE(waitUntil([&] { return !processRuns(process); }, 20s));
    }
    EXPECT_TRUE(fileContents(remote.log).contains("Vexlin stopped.")) << fileContents(remote.log).constData();
    killProcessesOf(home.probes());
}

TEST(VexlinDisplayLoss, KillingTheXServerLeavesTheCountsOnDisk)
{
    QString error;
    const std::unique_ptr<X11Session> session = X11Session::start({.windowManager = false}, &error);
    ASSERT_TRUE(session) << error.toStdString();
    // With a tray: the icon is taken down too while the connection is gone.
    SystemTrayHost tray(session->display());
    tray.announce();
    VexlinHome home;
    const QString outputPath = home.path() + QStringLiteral("/vexlin.log");
    const std::unique_ptr<ChildProcess> vexlin
        = home.start(kExecutable, outputPath, {{QStringLiteral("DISPLAY"), session->display()}});
    ASSERT_NE(vexlin, nullptr);
    const auto cleanUp = qScopeGuard([&] {
        vexlin->kill();
        killProcessesOf(home.probes());
    });
    // Started: the digit shortcuts are registered and the icon docked.
    ASSERT_TRUE(waitUntil([&] { return tray.dockRequestCount() == 1; }, 20s)) << vexlin->output().constData();

    std::unique_ptr<X11Desktop> desktop = X11Desktop::connect(session->display(), &error);
    ASSERT_TRUE(desktop) << error.toStdString();
    desktop->tapWithAlt("1");
    // The switch is counted as its application starts; the server goes away
    // right then, before the count's save is due.
    ASSERT_TRUE(waitUntil([&] { return !processesOf(home.probes()[0]).empty(); }, 20s)) << vexlin->output().constData();
    desktop.reset();
    session->killServer();

    ASSERT_TRUE(vexlin->waitForExit(20s)) << vexlin->output().constData();
    EXPECT_EQ(home.usageTotals()[QStringLiteral("optionDigit")], 1) << vexlin->endDescription() << "\n"
                                                                    << vexlin->output().constData();
    // Whichever connection told of the loss first, Vexlin stopped in order.
    EXPECT_TRUE(vexlin->output().contains("Vexlin stopped.")) << vexlin->endDescription() << "\n"
                                                              << vexlin->output().constData();
}

} // namespace
