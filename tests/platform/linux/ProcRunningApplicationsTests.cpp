/*
 * Checks ProcRunningApplications, which lists the running processes that count as applications by
 * reading a /proc-like tree. A process belongs to a bundle when its executable lies in that
 * bundle's Contents/MacOS folder, or when the environment marker of a process started for a bundle
 * names it within its own session. It also belongs to a bundle when a catalog bundle's executable
 * links to its program, and to a desktop entry that claims its program, window class or started
 * file. The fixture points the list at a FakeProcTree and a ManualMainQueue and counts the
 * launched and terminated changes the list reports. Tests change the tree, read or poll the list,
 * advance the queue and compare both; two tests run a real copy of sleep from a bundle against the
 * real /proc.
 */
#include "platform/linux/ProcRunningApplications.h"

#include "platform/linux/DesktopEntryIndex.h"

#include "foundation/ManualMainQueue.h"
#include "foundation/ObserverList.h"
#include "foundation/QtMainQueue.h"
#include "support/BundleFixture.h"
#include "support/EventLoopWaiter.h"
#include "support/FakeProcTree.h"
#include "support/RunningApplicationPrinter.h"
#include "support/TemporaryDirectory.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include <signal.h>
#include <sys/stat.h>

using namespace std::chrono_literals;
using namespace vexlin;
using namespace vexlin::testing;
using platform::ProcRunningApplications;
using platform::RunningApplication;

namespace {

// Counts the launches and terminations the list tells of.
struct WorkspaceNotifications {
    // The observer adds each change to one of two counters. Any change other than launched is
    // counted as a termination.
    explicit WorkspaceNotifications(platform::RunningApplications& list)
    {
        launchToken = list.observeChanges([this](platform::RunningApplicationChange change) {
            ++(change == platform::RunningApplicationChange::launched ? launches : terminations);
        });
    }

    // Launches and terminations since the previous call.
    std::pair<int, int> take() { return {std::exchange(launches, 0), std::exchange(terminations, 0)}; }

    int launches = 0;
    int terminations = 0;
    // Holding the token keeps the observer registered as long as the struct lives.
    ObservationTokenPtr launchToken;
};

class ProcRunningApplicationsTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so apps and proc exist before queue and list.
    // proc.path() is therefore valid when the list is created, and notifications comes last so it
    // can observe the list.
    ProcRunningApplicationsTest()
        : queue(std::make_shared<ManualMainQueue>())
        , list(ProcRunningApplications::create(queue, proc.path()))
        , notifications(*list)
    {
    }

    QString app(const QString& relativePath) const { return apps.filePath(relativePath); }

    FileUrl bundleURL(const QString& relativePath) const
    {
        // Built as a standardized folder URL, the form the list reports, so expected and reported
        // entries compare equal.
        return FileUrl::fromPath(app(relativePath), true).standardized();
    }

    RunningApplication entry(
        int64_t pid, const QString& bundle, std::optional<QString> identifier, bool isTerminated = false) const
    {
        // isTerminated defaults to false. Only ended but unreaped processes are expected with
        // true.
        return RunningApplication{pid, bundleURL(bundle), std::move(identifier), isTerminated};
    }

    TemporaryDirectory apps;
    FakeProcTree proc;
    std::shared_ptr<ManualMainQueue> queue;
    std::shared_ptr<ProcRunningApplications> list;
    WorkspaceNotifications notifications;
};

BundleSpec identified(const QString& bundleIdentifier, std::optional<QString> executable = std::nullopt)
{
    BundleSpec spec;
    spec.bundleIdentifier = bundleIdentifier;
    spec.executable = std::move(executable);
    return spec;
}

void setModificationTime(const QString& path, const QDateTime& time)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // setFileTime needs an open file, so the file is opened read-write first. Either failure fails
    // the test. It makes a rewritten Info.plist look newer than an earlier read.
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

} // namespace

TEST_F(ProcRunningApplicationsTest, AProcessIsAnApplicationWhenItsExecutableLiesInABundlesMacOSFolder)
{
    writeBundle(apps.path(), QStringLiteral("Foo.app"), identified(QStringLiteral("com.example.foo")));
    writeBundle(apps.path(), QStringLiteral("Upper.APP"), identified(QStringLiteral("com.example.upper")));
    writeBundle(apps.path(), QStringLiteral("Outer.app"), identified(QStringLiteral("com.example.outer")));
    writeBundle(app(QStringLiteral("Outer.app/Contents/MacOS")), QStringLiteral("Inner.app"),
        identified(QStringLiteral("com.example.inner")));
    writeBundle(app(QStringLiteral("Outer.app/Contents/Resources")), QStringLiteral("Tool.app"),
        identified(QStringLiteral("com.example.tool")));

    struct Case {
        int64_t pid;
        QString executable;
        std::optional<QString> bundle; // nothing: not an application
        std::optional<QString> identifier;
    };
    const std::optional<QString> none;
    const std::vector<Case> cases = {
        {100, QStringLiteral("Foo.app/Contents/MacOS/Foo"), QStringLiteral("Foo.app"),
            QStringLiteral("com.example.foo")},
        // Listed in number order, not text order.
        {9, QStringLiteral("Foo.app/Contents/MacOS/tools/helper"), QStringLiteral("Foo.app"),
            QStringLiteral("com.example.foo")},
        {11, QStringLiteral("Upper.APP/Contents/MacOS/Upper"), QStringLiteral("Upper.APP"),
            QStringLiteral("com.example.upper")},
        // The nearest bundle counts.
        {12, QStringLiteral("Outer.app/Contents/MacOS/Inner.app/Contents/MacOS/inner"),
            QStringLiteral("Outer.app/Contents/MacOS/Inner.app"), QStringLiteral("com.example.inner")},
        // The nearest bundle has no Contents/MacOS around the executable; the
        // outer one is not looked at.
        {13, QStringLiteral("Outer.app/Contents/Resources/Tool.app/tool"), none, none},
        {14, QStringLiteral("Foo.app/Contents/macos/Foo"), none, none},
        {15, QStringLiteral("Foo.app/Foo"), none, none},
        {16, QStringLiteral(".app/Contents/MacOS/x"), none, none},
        // The kernel's mark for an executable replaced on disk.
        {17, QStringLiteral("Foo.app/Contents/MacOS/Foo (deleted)"), QStringLiteral("Foo.app"),
            QStringLiteral("com.example.foo")},
        // A bundle without Info.plist is still an application, without identifier.
        {18, QStringLiteral("Bare.app/Contents/MacOS/bare"), QStringLiteral("Bare.app"), none},
    };
    for (const Case& c : cases) {
        // Every case's executable is placed under the apps folder. The lines after the loop add a
        // program outside any bundle, a hidden process and two non-numeric entries, and all of
        // them must be skipped.
        proc.addProcess(c.pid, app(c.executable));
    }
    proc.addProcess(19, QStringLiteral("/usr/bin/sleep"));
    proc.addHiddenProcess(2);
    proc.addOtherEntry(QStringLiteral("self"));
    proc.addOtherEntry(QStringLiteral("12a"));

    // Expected entries are sorted by pid, because the list orders numerically: pid 9 comes before
    // 100 even though "100" sorts first as text.
    std::vector<RunningApplication> expected;
    for (const Case& c : cases) {
        if (c.bundle) {
            expected.push_back(entry(c.pid, *c.bundle, c.identifier));
        }
    }
    std::sort(expected.begin(), expected.end(), [](const RunningApplication& a, const RunningApplication& b) {
        return a.processIdentifier < b.processIdentifier;
    });

    EXPECT_EQ(list->runningApplications(), expected);
}

TEST_F(ProcRunningApplicationsTest, UnusableInfoPlistsGiveNoIdentifierAndNeverBlock)
{
    // Writes a bundle with an empty spec and returns its Info.plist path, so the case can
    // overwrite that file.
    const auto bundle = [&](const QString& name) {
        writeBundle(apps.path(), name, {});
        return app(name + QStringLiteral("/Contents/Info.plist"));
    };
    writeFile(bundle(QStringLiteral("Garbage.app")), QByteArray("not a property list"));
    writePropertyList(bundle(QStringLiteral("Array.app")), PropertyListValue(PropertyListValue::Array{"x"}));
    writePropertyList(bundle(QStringLiteral("Number.app")),
        PropertyListValue(PropertyListValue::Dictionary{{QStringLiteral("CFBundleIdentifier"), PropertyListValue(7)}}));
    writePropertyList(bundle(QStringLiteral("Huge.app")),
        PropertyListValue(PropertyListValue::Dictionary{
            {QStringLiteral("CFBundleIdentifier"), PropertyListValue("com.example.huge")},
            {QStringLiteral("Padding"),
                PropertyListValue(QString(ProcRunningApplications::kMaximumInfoPlistSize, 'x'))},
        }));
    // A pipe would block a reader until someone writes to it.
    const QString fifo = bundle(QStringLiteral("Fifo.app"));
    // The Info.plist is removed first, because mkfifo fails on an existing path.
    QFile::remove(fifo);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    const QStringList names = {QStringLiteral("Garbage.app"), QStringLiteral("Array.app"), QStringLiteral("Number.app"),
        QStringLiteral("Huge.app"), QStringLiteral("Fifo.app")};
    std::vector<RunningApplication> expected;
    // Pids 20 to 24 follow the order of names. Each is still an application, only without an
    // identifier.
    for (int i = 0; i < names.size(); ++i) {
        proc.addProcess(20 + i, app(names[i] + QStringLiteral("/Contents/MacOS/run")));
        expected.push_back(entry(20 + i, names[i], std::nullopt));
    }

    EXPECT_EQ(list->runningApplications(), expected);
}

TEST_F(ProcRunningApplicationsTest, PostsOneNotificationPerApplicationProcessThatStartsOrEnds)
{
    writeBundle(apps.path(), QStringLiteral("Foo.app"), identified(QStringLiteral("com.example.foo")));
    const QString foo = app(QStringLiteral("Foo.app/Contents/MacOS/Foo"));
    proc.addProcess(10, foo);
    proc.addProcess(11, QStringLiteral("/usr/bin/bash"));

    // What already runs when the list is first read did not just launch.
    EXPECT_EQ(list->runningApplications(), (std::vector{entry(10, QStringLiteral("Foo.app"), "com.example.foo")}));
    EXPECT_EQ(notifications.take(), std::pair(0, 0));

    // Two more copies and a process that is no application.
    proc.addProcess(20, foo);
    proc.addProcess(21, foo);
    proc.addProcess(22, QStringLiteral("/usr/bin/cat"));
    // Pids 20 and 21 run Foo and 22 runs a program outside any bundle, so the poll reports two
    // launches and nothing for 22.
    list->poll();
    EXPECT_EQ(notifications.take(), std::pair(2, 0));

    // A second poll with nothing changed reports nothing, because changes are differences against
    // the previous look.
    list->poll();
    EXPECT_EQ(notifications.take(), std::pair(0, 0));

    // Removing 20 and 22 gives one termination: 22 was never listed.
    proc.removeProcess(20);
    proc.removeProcess(22);
    list->poll();
    EXPECT_EQ(notifications.take(), std::pair(0, 1));

    // Ended but not yet reaped: still listed, as terminated.
    proc.endProcess(21);
    // runningApplications reports the termination by itself, without a poll, and keeps the ended
    // process listed.
    EXPECT_EQ(list->runningApplications(),
        (std::vector{entry(10, QStringLiteral("Foo.app"), "com.example.foo"),
            entry(21, QStringLiteral("Foo.app"), "com.example.foo", true)}));
    EXPECT_EQ(notifications.take(), std::pair(0, 1));

    // Reaped: gone, and its end was already told.
    proc.removeProcess(21);
    EXPECT_EQ(list->runningApplications(), (std::vector{entry(10, QStringLiteral("Foo.app"), "com.example.foo")}));
    EXPECT_EQ(notifications.take(), std::pair(0, 0));
}

TEST_F(ProcRunningApplicationsTest, AnApplicationWhoseLinkVanishesWithoutBecomingAZombieIsNoLongerListed)
{
    writeBundle(apps.path(), QStringLiteral("Foo.app"), identified(QStringLiteral("com.example.foo")));
    const QString foo = app(QStringLiteral("Foo.app/Contents/MacOS/Foo"));
    proc.addProcess(30, foo);
    proc.addProcess(31, foo);
    list->poll();

    // The command name may hold ") Z"; the state is the letter after the last ")".
    proc.endProcess(30, 'S', QStringLiteral("x) Z"));
    proc.endProcess(31, 'Z', QStringLiteral("a (b) c"));
    EXPECT_EQ(
        list->runningApplications(), (std::vector{entry(31, QStringLiteral("Foo.app"), "com.example.foo", true)}));
    EXPECT_EQ(notifications.take(), std::pair(0, 2));
}

TEST_F(ProcRunningApplicationsTest, FollowsProcessesThatRunAnotherProgram)
{
    writeBundle(apps.path(), QStringLiteral("Foo.app"), identified(QStringLiteral("com.example.foo")));
    writeBundle(apps.path(), QStringLiteral("Bar.app"), identified(QStringLiteral("com.example.bar")));
    proc.addProcess(40, app(QStringLiteral("Foo.app/Contents/MacOS/Foo")));
    list->poll();

    // Met between fork and exec: a copy of the launcher at first.
    proc.addProcess(41, QStringLiteral("/usr/bin/launcher"));
    list->poll();
    EXPECT_EQ(notifications.take(), std::pair(0, 0));
    // Now both processes run Bar's program. Pid 41 is a new launch of Bar; pid 40 ends as Foo and
    // launches as Bar. That makes two launches and one termination, so a change of bundle under
    // the same pid counts as both.
    proc.setExecutable(41, app(QStringLiteral("Bar.app/Contents/MacOS/Bar")));
    // An application that runs another application's program.
    proc.setExecutable(40, app(QStringLiteral("Bar.app/Contents/MacOS/Bar")));

    EXPECT_EQ(list->runningApplications(),
        (std::vector{entry(40, QStringLiteral("Bar.app"), "com.example.bar"),
            entry(41, QStringLiteral("Bar.app"), "com.example.bar")}));
    EXPECT_EQ(notifications.take(), std::pair(2, 1));
}

TEST_F(ProcRunningApplicationsTest, ANewProcessSeesTheBundlesCurrentIdentifier)
{
    writeBundle(apps.path(), QStringLiteral("Foo.app"), identified(QStringLiteral("com.example.old")));
    const QString foo = app(QStringLiteral("Foo.app/Contents/MacOS/Foo"));
    const QString infoPlist = app(QStringLiteral("Foo.app/Contents/Info.plist"));
    proc.addProcess(50, foo);
    list->poll();

    writeBundle(apps.path(), QStringLiteral("Foo.app"), identified(QStringLiteral("com.example.new")));
    // The rewritten Info.plist is dated a minute ahead so it is seen as newer than the earlier
    // read. The new pid 51 gets the new identifier, while 50 keeps the one it was first listed
    // with.
    setModificationTime(infoPlist, QDateTime::currentDateTimeUtc().addSecs(60));
    proc.addProcess(51, foo);

    // A running process keeps the identifier it started with.
    EXPECT_EQ(list->runningApplications(),
        (std::vector{entry(50, QStringLiteral("Foo.app"), "com.example.old"),
            entry(51, QStringLiteral("Foo.app"), "com.example.new")}));
}

TEST_F(ProcRunningApplicationsTest, PollsOnTheMainQueueUntilStopped)
{
    writeBundle(apps.path(), QStringLiteral("Foo.app"), identified(QStringLiteral("com.example.foo")));
    const QString foo = app(QStringLiteral("Foo.app/Contents/MacOS/Foo"));
    // startPolling polls at once, with nothing running yet, and then schedules a poll every second
    // on the queue.
    list->startPolling(1s);

    proc.addProcess(60, foo);
    // After 999 ms the next poll has not run. One more millisecond runs it and reports pid 60.
    queue->advance(999ms);
    EXPECT_EQ(notifications.take(), std::pair(0, 0));
    queue->advance(1ms);
    EXPECT_EQ(notifications.take(), std::pair(1, 0));

    proc.removeProcess(60);
    queue->advance(1s);
    EXPECT_EQ(notifications.take(), std::pair(0, 1));

    // stopPolling must leave no pending work on the queue, so no later advance can poll.
    list->stopPolling();
    proc.addProcess(61, foo);
    queue->advance(10s);
    EXPECT_EQ(notifications.take(), std::pair(0, 0));
    EXPECT_EQ(queue->livePendingCount(), 0u);

    // Dropping the list ends its polling too.
    list->startPolling(1s);
    EXPECT_EQ(notifications.take(), std::pair(1, 0));
    // The list is dropped with a poll scheduled. The removal of 61 must then never be reported.
    list.reset();
    proc.removeProcess(61);
    queue->advance(10s);
    EXPECT_EQ(notifications.take(), std::pair(0, 0));
}

TEST_F(ProcRunningApplicationsTest, FollowingChangesListensWhereItIsToldAndPollsSlowlyForTheRest)
{
    writeBundle(apps.path(), QStringLiteral("Foo.app"), identified(QStringLiteral("com.example.foo")));
    const QString foo = app(QStringLiteral("Foo.app/Contents/MacOS/Foo"));
    std::map<int64_t, std::function<void()>> watched;
    // Replaces the real exit watch with one that records each watched pid's callback. Its token
    // erases the entry, so watched always shows the watches still held.
    list->setExitWatch([&watched](int64_t pid, std::function<void()> ended) {
        watched[pid] = std::move(ended);
        return ObservationToken::make([&watched, pid] { watched.erase(pid); });
    });
    const auto watchedProcesses = [&] {
        std::vector<int64_t> pids;
        for (const auto& [pid, ended] : watched) {
            pids.push_back(pid);
        }
        return pids;
    };
    proc.addProcess(60, foo);
    proc.addProcess(70, QStringLiteral("/usr/bin/other"));
    // startFollowingChanges reads the list and sets an exit watch for each application process;
    // pid 70 runs another program and gets none.
    list->startFollowingChanges();
    EXPECT_EQ(watchedProcesses(), std::vector<int64_t>{60}) << "only applications are watched";

    // An application's end is told: the list looks again at once.
    proc.removeProcess(60);
    std::function<void()> ended = watched.at(60);
    // The callback is called twice, yet the queue runs one task. That single look reports the
    // termination and drops the ended process's watch.
    ended();
    ended();
    EXPECT_EQ(queue->runUntilIdle(), 1) << "one look however often it is told";
    EXPECT_EQ(notifications.take(), std::pair(0, 1));
    EXPECT_TRUE(watched.empty());

    // A program Vexlin started, and a window of a process the list has not
    // met, have it look again at once.
    proc.addProcess(61, foo);
    // noteStartedProcess and a window of an unknown pid each schedule an immediate look. The new
    // application processes are reported and given exit watches.
    list->noteStartedProcess(61);
    queue->runUntilIdle();
    EXPECT_EQ(notifications.take(), std::pair(1, 0));
    proc.addProcess(62, foo);
    list->noteWindowClass(62, QByteArray(), QByteArray());
    queue->runUntilIdle();
    EXPECT_EQ(notifications.take(), std::pair(1, 0));
    EXPECT_EQ(watchedProcesses(), (std::vector<int64_t>{61, 62}));

    // What nothing tells waits for the slow poll.
    proc.addProcess(63, foo);
    // A process nothing reports is found only by the slow poll, which runs after
    // kToldPollInterval.
    queue->advance(ProcRunningApplications::kToldPollInterval - 1ms);
    EXPECT_EQ(notifications.take(), std::pair(0, 0));
    queue->advance(1ms);
    EXPECT_EQ(notifications.take(), std::pair(1, 0));

    // A process caught between fork and exec by one poll is looked at
    // again by the next.
    proc.addProcess(64, QStringLiteral("/bin/sh"));
    queue->advance(ProcRunningApplications::kToldPollInterval);
    proc.setExecutable(64, foo);
    queue->advance(ProcRunningApplications::kToldPollInterval);
    EXPECT_EQ(notifications.take(), std::pair(1, 0));

    // stopFollowingChanges drops every exit watch. A later noteStartedProcess then schedules
    // nothing.
    list->stopFollowingChanges();
    EXPECT_TRUE(watched.empty());
    list->noteStartedProcess(65);
    EXPECT_EQ(queue->livePendingCount(), 0u);
}

TEST_F(ProcRunningApplicationsTest, WithoutExitWatchesTheListPollsEverySecond)
{
    writeBundle(apps.path(), QStringLiteral("Foo.app"), identified(QStringLiteral("com.example.foo")));
    // A list reading a folder instead of the real /proc does not watch exits.
    // startFollowingChanges then falls back to polling every kDefaultPollInterval.
    EXPECT_FALSE(list->watchesExits()) << "a folder's processes are not this system's";
    list->startFollowingChanges();
    proc.addProcess(60, app(QStringLiteral("Foo.app/Contents/MacOS/Foo")));
    queue->advance(ProcRunningApplications::kDefaultPollInterval);
    EXPECT_EQ(notifications.take(), std::pair(1, 0));
}

// A real process started from a bundle, read from the real /proc.
TEST(ProcRunningApplications, FollowsARealApplicationFromLaunchToTermination)
{
    TemporaryDirectory apps;
    const FileUrl bundle = writeBundle(apps.path(), QStringLiteral("Sleeper.app"),
        identified(QStringLiteral("com.example.sleeper"), QStringLiteral("Sleeper")));
    // A script's executable is its interpreter; the bundle needs a real program.
    const QString executable = bundle.path() + QStringLiteral("/Contents/MacOS/Sleeper");
    ASSERT_TRUE(QFile::remove(executable));
    // The bundle's executable is replaced by a copy of /bin/sleep, so the real process's
    // executable lies in Contents/MacOS.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), executable));

    // No proc path is given here, so this list reads the real /proc.
    const auto list = ProcRunningApplications::create(std::make_shared<ManualMainQueue>());
    WorkspaceNotifications notifications(*list);
    // The first poll and take discard whatever already runs, so the counts below start from zero.
    list->poll();
    notifications.take();

    QProcess process;
    process.start(executable, {QStringLiteral("1000")});
    ASSERT_TRUE(process.waitForStarted());
    const auto listed = [&] {
        const std::vector<RunningApplication> applications = list->runningApplications();
        const auto found = std::find_if(applications.begin(), applications.end(),
            [&](const RunningApplication& a) { return a.processIdentifier == process.processId(); });
        return found == applications.end() ? std::nullopt : std::optional(*found);
    };

    EXPECT_EQ(
        listed(), (RunningApplication{process.processId(), bundle, QStringLiteral("com.example.sleeper"), false}));
    // Other programs may start meanwhile on this machine, so at least ours.
    EXPECT_GE(notifications.launches, 1);

    process.kill();
    // After waitForFinished the process has been reaped. It is gone from the list instead of being
    // listed as terminated.
    ASSERT_TRUE(process.waitForFinished());
    EXPECT_EQ(listed(), std::nullopt);
    EXPECT_GE(notifications.terminations, 1);
}

// The end of a real application is told by its process descriptor, long
// before the slow poll would find it.
TEST(ProcRunningApplications, TheEndOfARealApplicationIsToldAtOnce)
{
    // processDescriptorExitWatch gives nothing when the kernel lacks process descriptors, and the
    // test is then skipped.
    if (!ProcRunningApplications::processDescriptorExitWatch()) {
        GTEST_SKIP() << "this kernel has no process descriptors";
    }
    TemporaryDirectory apps;
    const FileUrl bundle = writeBundle(apps.path(), QStringLiteral("Sleeper.app"),
        identified(QStringLiteral("com.example.sleeper"), QStringLiteral("Sleeper")));
    const QString executable = bundle.path() + QStringLiteral("/Contents/MacOS/Sleeper");
    ASSERT_TRUE(QFile::remove(executable));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), executable));

    QProcess process;
    process.start(executable, {QStringLiteral("1000")});
    ASSERT_TRUE(process.waitForStarted());
    // A QtMainQueue is used so the exit watch delivers through the real event loop that the waiter
    // runs.
    const auto list = ProcRunningApplications::create(std::make_shared<QtMainQueue>());
    ASSERT_TRUE(list->watchesExits());
    EventLoopWaiter ended;
    const auto token = list->observeChanges([&](platform::RunningApplicationChange change) {
        if (change == platform::RunningApplicationChange::terminated) {
            ended.done();
        }
    });
    list->startFollowingChanges();
    ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
    // The wait is bounded by half the told poll interval, so only the exit watch, not the slow
    // poll, can report the end in time.
    EXPECT_TRUE(ended.wait(ProcRunningApplications::kToldPollInterval / 2));
    list->stopFollowingChanges();
    // Reaps the killed process.
    process.waitForFinished();
}

TEST_F(ProcRunningApplicationsTest, WhatWasStartedForABundleStaysItsOwnWhileInTheSessionMadeForIt)
{
    writeBundle(apps.path(), QStringLiteral("Script.app"), identified(QStringLiteral("com.example.script")));
    writeBundle(apps.path(), QStringLiteral("Other.app"), identified(QStringLiteral("com.example.other")));
    const QString script = QDir(app(QStringLiteral("Script.app"))).canonicalPath();
    // The marker has the form pid, colon, canonical bundle path. A process belongs to that bundle
    // only while its session is that pid.
    const QByteArray marker = "VEXLIN_BUNDLE=200:" + QFile::encodeName(script);
    const QList<QByteArray> marked = {"HOME=/home/me", marker, "PATH=/usr/bin"};

    struct Case {
        int64_t pid;
        QString executable;
        int64_t session;
        QList<QByteArray> environment;
        bool isScripts;
    };
    // Row 202 runs another bundle's executable but sits in session 200, so the marker wins over
    // where the executable lies. The last four rows have a marker without a path, with pid 0, with
    // a relative path, or under a longer variable name; none of them counts.
    const std::vector<Case> cases = {
        // The started script, and what it ran or started in its session.
        {200, QStringLiteral("/usr/bin/dash"), 200, marked, true},
        {201, QStringLiteral("/usr/bin/xterm"), 200, marked, true},
        {202, app(QStringLiteral("Other.app/Contents/MacOS/Other")), 200, marked, true},
        // A terminal's shell makes a session of its own, and what it runs
        // there carries the marker along: not the bundle's.
        {203, QStringLiteral("/usr/bin/bash"), 203, marked, false},
        {204, QStringLiteral("/usr/bin/xclock"), 203, marked, false},
        // The same program, started by someone else.
        {205, QStringLiteral("/usr/bin/xterm"), 205, {"HOME=/home/me"}, false},
        // Markers that say nothing.
        {206, QStringLiteral("/usr/bin/xterm"), 206, {"VEXLIN_BUNDLE=206"}, false},
        {207, QStringLiteral("/usr/bin/xterm"), 207, {"VEXLIN_BUNDLE=0:/x.app"}, false},
        {208, QStringLiteral("/usr/bin/xterm"), 208, {"VEXLIN_BUNDLE=208:relative.app"}, false},
        {209, QStringLiteral("/usr/bin/xterm"), 209, {"XVEXLIN_BUNDLE=209:" + QFile::encodeName(script)}, false},
    };
    std::vector<RunningApplication> expected;
    for (const Case& row : cases) {
        proc.addProcess(row.pid, row.executable);
        proc.setSession(row.pid, row.session);
        proc.setEnvironment(row.pid, row.environment);
        if (row.isScripts) {
            expected.push_back(RunningApplication{
                row.pid, FileUrl::fromPath(script, true).standardized(), QStringLiteral("com.example.script")});
        }
    }
    EXPECT_EQ(list->runningApplications(), expected);

    // The script execs its program: still the bundle's, nothing launched or
    // ended.
    proc.setExecutable(200, QStringLiteral("/usr/bin/xterm"));
    EXPECT_EQ(list->runningApplications(), expected);
    EXPECT_EQ(notifications.take(), std::pair(0, 0));
}

TEST_F(ProcRunningApplicationsTest, AProgramABundleLinksToIsThatBundlesApplication)
{
    // An installed program, and bundles whose executable links to it.
    const QString program = apps.filePath(QStringLiteral("bin/xterm"));
    writeFile(program, "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
    // The canonical path of the program, which is what the processes below report as their
    // executable.
    const QString installed = QDir(apps.path()).canonicalPath() + QStringLiteral("/bin/xterm");
    // Writes a bundle and replaces its executable with a symbolic link to the installed program,
    // returning the bundle's path.
    const auto linkedBundle = [&](const QString& name, const QString& identifier) {
        writeBundle(apps.path(), name, identified(identifier, QStringLiteral("XTerm")));
        const QString entry = app(name + QStringLiteral("/Contents/MacOS/XTerm"));
        QFile::remove(entry);
        EXPECT_TRUE(QFile::link(program, entry));
        return app(name);
    };
    std::vector<QString> bundles = {
        linkedBundle(QStringLiteral("A-XTerm.app"), QStringLiteral("com.example.a")),
        linkedBundle(QStringLiteral("B-XTerm.app"), QStringLiteral("com.example.b")),
    };
    // Its Contents/MacOS is a link: the launcher would refuse it, so it has
    // no program.
    {
        writeBundle(apps.path(), QStringLiteral("Hollow.app"),
            identified(QStringLiteral("com.example.hollow"), QStringLiteral("Hollow")));
        QDir().mkpath(app(QStringLiteral("Elsewhere")));
        ASSERT_TRUE(QFile::link(program, app(QStringLiteral("Elsewhere/Hollow"))));
        ASSERT_TRUE(QDir(app(QStringLiteral("Hollow.app/Contents/MacOS"))).removeRecursively());
        ASSERT_TRUE(QFile::link(app(QStringLiteral("Elsewhere")), app(QStringLiteral("Hollow.app/Contents/MacOS"))));
        // Hollow is put first in the catalog, so the list has to pass over it before the linking
        // bundles.
        bundles.insert(bundles.begin(), app(QStringLiteral("Hollow.app")));
    }
    // Many more bundles whose programs are their own: none of them is read
    // to learn what they link to.
    for (int n = 0; n < 20; ++n) {
        const QString name = QStringLiteral("Own%1.app").arg(n);
        writeBundle(apps.path(), name, identified(QStringLiteral("com.example.own%1").arg(n)));
        bundles.push_back(app(name));
    }
    // One linking to another installed program, not running yet: read only
    // once a process of that program is met.
    const QString clock = apps.filePath(QStringLiteral("bin/xclock"));
    writeFile(clock, "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(clock, QFile::permissions(clock) | QFileDevice::ExeOwner);
    {
        writeBundle(apps.path(), QStringLiteral("Clock.app"),
            identified(QStringLiteral("com.example.clock"), QStringLiteral("XClock")));
        const QString entry = app(QStringLiteral("Clock.app/Contents/MacOS/XClock"));
        QFile::remove(entry);
        ASSERT_TRUE(QFile::link(clock, entry));
        bundles.push_back(app(QStringLiteral("Clock.app")));
    }
    // The catalog's generation. The list rereads the catalog only when this number changes, so
    // each edit of bundles below is followed by an increment.
    uint64_t generation = 1;
    proc.addProcess(300, installed);
    // Pid 301 runs /usr/bin/xclock, not the program Clock.app links to, so it never becomes an
    // application.
    proc.addProcess(301, QStringLiteral("/usr/bin/xclock"));
    // Without a catalog, pid 300's program lies in no bundle and nothing is listed.
    EXPECT_TRUE(list->runningApplications().empty());

    std::vector<QString> located;
    // The three callbacks give the generation, the bundle list and the executable of a bundle. The
    // last one records each bundle it is asked about, so the test can see which bundles were read.
    list->followBundleCatalog({[&] { return generation; }, [&] { return bundles; },
        [&](const FileUrl& bundle) {
            located.push_back(QDir(bundle.path()).dirName());
            return platform::BundleExecutable::locate(bundle);
        }});
    // A-XTerm.app comes first among the bundles linking to the program, so it claims pid 300; the
    // path is compared in canonical form.
    const RunningApplication asA{
        300, FileUrl::fromPath(QDir(bundles[1]).canonicalPath(), true).standardized(), QStringLiteral("com.example.a")};
    EXPECT_EQ(list->runningApplications(), std::vector{asA});
    EXPECT_EQ(notifications.take(), std::pair(1, 0));
    // Only Hollow and the two linking bundles are read; the twenty Own bundles and Clock are not.
    EXPECT_EQ(located,
        (std::vector<QString>{
            QStringLiteral("Hollow.app"), QStringLiteral("A-XTerm.app"), QStringLiteral("B-XTerm.app")}));

    // The program a bundle links to starts: that bundle is read then, once.
    located.clear();
    proc.addProcess(302, QDir(apps.path()).canonicalPath() + QStringLiteral("/bin/xclock"));
    const RunningApplication asClock{302, FileUrl::fromPath(QDir(bundles.back()).canonicalPath(), true).standardized(),
        QStringLiteral("com.example.clock")};
    EXPECT_EQ(list->runningApplications(), (std::vector{asA, asClock}));
    EXPECT_EQ(notifications.take(), std::pair(1, 0));
    // A second read gives the same answer and reads Clock.app no more than once.
    EXPECT_EQ(list->runningApplications(), (std::vector{asA, asClock}));
    EXPECT_EQ(located, std::vector<QString>{QStringLiteral("Clock.app")});
    proc.removeProcess(302);
    EXPECT_EQ(list->runningApplications(), std::vector{asA});
    EXPECT_EQ(notifications.take(), std::pair(0, 1));

    // The catalog loses the first: the second has it now.
    bundles.erase(bundles.begin() + 1);
    ++generation;
    const RunningApplication asB{
        300, FileUrl::fromPath(QDir(bundles[1]).canonicalPath(), true).standardized(), QStringLiteral("com.example.b")};
    EXPECT_EQ(list->runningApplications(), std::vector{asB});
    EXPECT_EQ(notifications.take(), std::pair(1, 1));

    // And then no bundle links to it.
    bundles.clear();
    ++generation;
    EXPECT_TRUE(list->runningApplications().empty());
    EXPECT_EQ(notifications.take(), std::pair(0, 1));
}

TEST_F(ProcRunningApplicationsTest, ProgramsOfAnotherDisplayAreNotThisDesktops)
{
    writeBundle(apps.path(), QStringLiteral("Foo.app"), identified(QStringLiteral("com.example.foo")));
    const QString foo = app(QStringLiteral("Foo.app/Contents/MacOS/Foo"));
    // Processes whose DISPLAY names display 3 on this machine, with or without a screen suffix or
    // "unix:", count as this desktop's. "localhost:3" and ":30" do not.
    list->setDisplay(QStringLiteral(":3"));
    struct Case {
        int64_t pid;
        // Nothing: the process went before its environment was read.
        std::optional<QList<QByteArray>> environment;
        bool isHere;
    };
    const Case cases[] = {
        {70, QList<QByteArray>{"DISPLAY=:3"}, true},
        {71, QList<QByteArray>{"HOME=/home/me", "DISPLAY=:3.1"}, true},
        {72, QList<QByteArray>{"DISPLAY=unix:3"}, true},
        // Started without a display: nothing says it is elsewhere.
        {73, QList<QByteArray>{"HOME=/home/me"}, true},
        {74, QList<QByteArray>{"DISPLAY=:4"}, false},
        {75, QList<QByteArray>{"DISPLAY=localhost:3"}, false},
        {76, QList<QByteArray>{"DISPLAY=:30"}, false},
        // Ending, another display's as likely as this one's: its memory is
        // released, or it is gone, between its executable and its
        // environment.
        {77, QList<QByteArray>{}, false},
        {78, std::nullopt, false},
        // A short environment read after a longer one is only its own.
        {79, QList<QByteArray>{"A=1", "DISPLAY=:4"}, false},
        {80, QList<QByteArray>{"B=2"}, true},
    };
    std::vector<RunningApplication> expected;
    for (const Case& row : cases) {
        proc.addProcess(row.pid, foo);
        if (row.environment) {
            proc.setEnvironment(row.pid, *row.environment);
        }
        if (row.isHere) {
            expected.push_back(entry(row.pid, QStringLiteral("Foo.app"), "com.example.foo"));
        }
    }
    EXPECT_EQ(list->runningApplications(), expected);
}

TEST_F(ProcRunningApplicationsTest, DesktopEntriesClaimTheirProgramsTheirWindowClassesAndWhatWasStartedForThem)
{
    // Two installed programs and three entries: one runs the first program,
    // one runs the other through a launcher and names its window class, one
    // Vexlin starts.
    const QString bin = apps.filePath(QStringLiteral("bin"));
    for (const char* name : {"calc", "term"}) {
        const QString program = bin + QLatin1Char('/') + QString::fromUtf8(name);
        writeFile(program, "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
    }
    const QString canonicalBin = QDir(bin).canonicalPath();
    const QString entries = QDir(apps.path()).canonicalPath() + QStringLiteral("/applications");
    writeFile(entries + QStringLiteral("/org.example.Calc.desktop"),
        "[Desktop Entry]\nType=Application\nName=Calc\nExec=calc %f\n");
    writeFile(entries + QStringLiteral("/org.example.Shell.desktop"),
        "[Desktop Entry]\nType=Application\nName=Shell\nExec=launch term -e sh\nStartupWMClass=ShellWindow\n");
    writeFile(entries + QStringLiteral("/org.example.Started.desktop"),
        "[Desktop Entry]\nType=Application\nName=Started\nExec=true\n");
    platform::DesktopEntryIndex::Environment environment;
    // The search path is the test's bin folder, so Exec=calc resolves to bin/calc. The shell entry
    // resolves to its launcher, not to term.
    environment.programSearchPath = bin;
    const auto index = platform::DesktopEntryIndex::create({entries}, queue, nullptr, environment);
    list->followDesktopEntries(index);

    const auto entryAt = [&](int64_t pid, const char* file, const char* identifier) {
        return RunningApplication{pid, FileUrl::fromPath(entries + QLatin1Char('/') + QString::fromUtf8(file), false),
            QString::fromUtf8(identifier)};
    };
    // Pid 500 runs calc and matches the Calc entry. Pid 501 runs term, which no entry's program
    // claims. Pid 502 carries the marker naming the Started entry's file.
    proc.addProcess(500, canonicalBin + QStringLiteral("/calc"));
    proc.addProcess(501, canonicalBin + QStringLiteral("/term"));
    proc.addProcess(502, QStringLiteral("/usr/bin/xclock"));
    proc.setEnvironment(
        502, {"VEXLIN_BUNDLE=502:" + QFile::encodeName(entries + QStringLiteral("/org.example.Started.desktop"))});
    EXPECT_EQ(list->runningApplications(),
        (std::vector{entryAt(500, "org.example.Calc.desktop", "org.example.Calc"),
            entryAt(502, "org.example.Started.desktop", "org.example.Started")}));
    notifications.take();

    // The terminal's window carries the shell entry's class: it is the
    // shell's from then on, told at once.
    list->noteWindowClass(501, "term", "ShellWindow");
    EXPECT_EQ(notifications.take(), std::pair(1, 0));
    EXPECT_EQ(list->lastSeenApplications(),
        (std::vector{entryAt(500, "org.example.Calc.desktop", "org.example.Calc"),
            entryAt(501, "org.example.Shell.desktop", "org.example.Shell"),
            entryAt(502, "org.example.Started.desktop", "org.example.Started")}));
    // A class no entry names changes nothing and reads nothing.
    list->noteWindowClass(500, "calc", "Calc");
    EXPECT_EQ(notifications.take(), std::pair(0, 0));
}

namespace {

// Entries set by the test, each change a new generation.
class SettableDesktopEntries final : public platform::DesktopEntries {
public:
    platform::InstalledDesktopEntryPtr entry(const QString& identifier) override
    {
        const auto found = held.find(identifier);
        return found == held.end() ? nullptr : found->second;
    }
    platform::InstalledDesktopEntryPtr entryAtPath(const QString&) override { return nullptr; }
    std::vector<platform::InstalledDesktopEntryPtr> entries() override
    {
        std::vector<platform::InstalledDesktopEntryPtr> all;
        for (const auto& [identifier, entry] : held) {
            all.push_back(entry);
        }
        return all;
    }
    uint64_t entriesGeneration() const override { return generation; }
    ObservationTokenPtr observeChanges(std::function<void()> handler) override
    {
        // The observer list carries an int, so the handler is wrapped to ignore it.
        return observers.add([handler = std::move(handler)](int) { handler(); });
    }

    void put(const QString& identifier, const QString& file, const QString& program,
        std::optional<QString> windowClass = std::nullopt)
    {
        // put replaces any entry with the same identifier, so calling it again makes a new entry
        // object even when nothing in it differs.
        auto entry = std::make_shared<platform::InstalledDesktopEntry>();
        entry->identifier = identifier;
        entry->path = file;
        entry->resolvedProgram = program;
        entry->application.setStartupWMClass(std::move(windowClass));
        held[identifier] = std::move(entry);
    }
    void changed()
    {
        ++generation;
        observers.notify(0);
    }

    // Ascending by identifier, as the entries are listed.
    std::map<QString, platform::InstalledDesktopEntryPtr> held;
    uint64_t generation = 1;
    ObserverList<int> observers;
};

} // namespace

// However the entries change, one at a time or many at once, the processes
// are the applications a list reading every entry afresh finds.
TEST_F(ProcRunningApplicationsTest, ChangedDesktopEntriesGiveTheAnswersOfAllEntriesReadAfresh)
{
    // The canonical apps folder is the root for both the programs and the entry files, so paths
    // match what the list resolves.
    const QString bin = QDir(apps.path()).canonicalPath();
    const auto program = [&](const char* name) { return bin + QStringLiteral("/bin/") + QString::fromUtf8(name); };
    const auto file = [&](const QString& identifier) {
        return bin + QStringLiteral("/applications/") + identifier + QStringLiteral(".desktop");
    };
    const auto entries = std::make_shared<SettableDesktopEntries>();
    const auto put = [&](const char* identifier, const char* runs, std::optional<QString> windowClass = std::nullopt) {
        const QString id = QString::fromUtf8(identifier);
        entries->put(id, file(id), program(runs), std::move(windowClass));
    };
    put("b.calc", "calc");
    put("c.calc", "calc");
    put("d.shell", "term", QStringLiteral("Shell"));
    put("e.term", "term");
    proc.addProcess(600, program("calc"));
    proc.addProcess(601, program("term"));
    proc.addProcess(602, program("term"));
    proc.addProcess(603, program("editor"));
    // Started for an entry's file: the entry holding that file names it.
    for (const auto& [pid, identifier] : {std::pair(604, "f.shell"), std::pair(605, "b.calc")}) {
        proc.addProcess(pid, program("started"));
        proc.setEnvironment(pid,
            {QByteArray::number(pid).prepend("VEXLIN_BUNDLE=") + ':'
                + QFile::encodeName(file(QString::fromUtf8(identifier)))});
    }
    list->followDesktopEntries(entries);
    // Pid 601 shows a window of class Shell, which d.shell names.
    list->noteWindowClass(601, "term", "Shell");

    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"an entry made anew, naming the same", [&] { put("c.calc", "calc"); }},
        {"an earlier entry takes a program", [&] { put("a.term", "term"); }},
        {"a later entry names a program already held", [&] { put("z.editor", "editor"); }},
        {"an entry before it takes that program too", [&] { put("y.editor", "editor"); }},
        {"the holder of a program runs another", [&] { put("a.term", "other"); }},
        {"the holder of a class is removed", [&] { entries->held.erase(QStringLiteral("d.shell")); }},
        {"a class named by a later entry", [&] { put("f.shell", "other", QStringLiteral("Shell")); }},
        {"the holder of a class keeps it under another file",
            [&] {
                // A copy of f.shell whose resolved path points elsewhere, so the class now belongs
                // to an entry under another file.
                entries->held[QStringLiteral("f.shell")] = [&] {
                    auto moved = std::make_shared<platform::InstalledDesktopEntry>(
                        *entries->held.at(QStringLiteral("f.shell")));
                    moved->setResolvedPath(bin + QStringLiteral("/elsewhere/f.shell.desktop"));
                    return moved;
                }();
            }},
        {"the first entry of a file held by another",
            [&] {
                put("0.calc", "calc");
                // 0.calc is given b.calc's file path, so two entries hold one file and the marker
                // of pid 605 has to pick between them.
                entries->held[QStringLiteral("0.calc")] = [&] {
                    auto shared = std::make_shared<platform::InstalledDesktopEntry>(
                        *entries->held.at(QStringLiteral("0.calc")));
                    shared->path = file(QStringLiteral("b.calc"));
                    return shared;
                }();
            }},
        {"many entries at once",
            [&] {
                // 400 entries are added at once, named m000 to m399; zero-padding keeps identifier
                // order equal to numeric order.
                for (int index = 0; index < 400; ++index) {
                    const QString id = QStringLiteral("m%1.editor").arg(index, 3, 10, QLatin1Char('0'));
                    entries->put(id, file(id), program("editor"));
                }
            }},
        {"every entry gone", [&] { entries->held.clear(); }},
    };
    // After each change the generation rises and the queue runs, so the list updates from its
    // earlier state. A fresh list with the same entries and the same window note gives the
    // expected answer, and the two must agree.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::vector<RunningApplication> before = list->runningApplications();
        step.change();
        entries->changed();
        queue->runUntilIdle();

        const auto fresh = ProcRunningApplications::create(queue, proc.path());
        fresh->followDesktopEntries(entries);
        fresh->noteWindowClass(601, "term", "Shell");
        const std::vector<RunningApplication> expected = fresh->runningApplications();
        EXPECT_EQ(list->runningApplications(), expected) << "before: " << ::testing::PrintToString(before);
    }
}
