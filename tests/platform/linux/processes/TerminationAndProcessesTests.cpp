#include "platform/linux/LivePlatform.h"
#include "platform/linux/processes/PosixProcesses.h"
#include "platform/linux/processes/SignalPipeTerminationRequests.h"

#include "support/EventLoopWaiter.h"
#include "support/SignalActionKept.h"
#include "support/TemporaryDirectory.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vexlin;
using namespace vexlin::platform;
using namespace vexlin::testing;

TEST(SignalPipeTerminationRequests, EachSignalArrivesOnTheEventLoopByName)
{
    SignalPipeTerminationRequests requests;
    std::vector<QString> received;
    EventLoopWaiter waiter;
    requests.start([&](const QString& source) {
        received.push_back(source);
        if (received.size() == 3) {
            waiter.done();
        }
    });
    ASSERT_TRUE(requests.isFollowing());

    // The handler runs later, on the event loop, never inside the signal.
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_EQ(::raise(SIGHUP), 0);
    EXPECT_TRUE(received.empty());
    ASSERT_TRUE(waiter.wait());
    EXPECT_EQ(received,
        (std::vector<QString>{QStringLiteral("SIGTERM"), QStringLiteral("SIGINT"), QStringLiteral("SIGHUP")}));

    // One follower at a time: a second one does not take the signals over.
    SignalPipeTerminationRequests second;
    second.start([](const QString&) {});
    EXPECT_FALSE(second.isFollowing());

    // Stopping puts the earlier handlers back.
    requests.stop();
    struct sigaction current { };
    ::sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

TEST(SignalPipeTerminationRequests, AHandlerMayStopTheRequests)
{
    SignalPipeTerminationRequests requests;
    int calls = 0;
    EventLoopWaiter waiter;
    requests.start([&](const QString&) {
        ++calls;
        requests.stop();
        waiter.done();
    });
    ::raise(SIGTERM);
    ::raise(SIGTERM);
    ASSERT_TRUE(waiter.wait());
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(requests.isFollowing());
}

TEST(BrokenPipes, AWriteNobodyReadsFailsInsteadOfEndingTheProcess)
{
    // In a child of its own: without Vexlin's set-up, SIGPIPE ends it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        LivePlatform::ignoreBrokenPipes();
        int ends[2];
        if (::pipe(ends) != 0) {
            ::_exit(2);
        }
        ::close(ends[0]);
        const char byte = 0;
        const bool failed = ::write(ends[1], &byte, 1) < 0 && errno == EPIPE;
        ::_exit(failed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail with EPIPE";
}

TEST(PosixProcesses, RunningEndedAndReapedProcesses)
{
    PosixProcesses processes;
    EXPECT_EQ(processes.currentProcessId(), static_cast<ProcessId>(::getpid()));
    EXPECT_TRUE(processes.isRunning(processes.currentProcessId()));
    EXPECT_FALSE(processes.isRunning(0));
    EXPECT_FALSE(processes.isRunning(-1));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(0);
    }
    // Ended but not reaped yet (waited for, left a zombie): counts as gone.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(processes.isRunning(child));
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(processes.isRunning(child));
}

TEST(PosixProcesses, AskingAProcessToEndSendsItSIGTERM)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    PosixProcesses processes;
    processes.requestTermination(child);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    // No process, nothing asked.
    processes.requestTermination(0);
    processes.requestTermination(-1);
}

TEST(PosixProcesses, LaunchesDetachedWithTheAddedEnvironmentAndNoShell)
{
    TemporaryDirectory folder;
    // The launched program answers through a pipe the test waits on.
    const QString output = folder.filePath(QStringLiteral("out"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(output).constData(), 0600), 0);
    const int reader = ::open(QFile::encodeName(output).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    PosixProcesses processes;
    // A file name a shell would act on is passed through as one argument.
    const QString tricky = folder.filePath(QStringLiteral("a b;touch pwned"));
    const ProcessId launched = processes.launchDetached(QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("printf '%s|%s' \"$VEXLIN_PROBE\" \"$1\" > \"$0\""), output, tricky},
        {{QStringLiteral("VEXLIN_PROBE"), QStringLiteral("42")}}, QString());
    EXPECT_GT(launched, 0);

    QByteArray answer;
    pollfd wanted{reader, POLLIN, 0};
    while (::poll(&wanted, 1, 10000) > 0) {
        char buffer[512];
        const ssize_t count = ::read(reader, buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        answer.append(buffer, count);
    }
    ::close(reader);
    EXPECT_EQ(QString::fromUtf8(answer), QStringLiteral("42|") + tricky);
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("pwned"))));

    EXPECT_THROW(
        processes.launchDetached(folder.filePath(QStringLiteral("missing")), {}, {}, QString()), ProcessLaunchError);
}

// Runs the shell command detached and waits for it to end.
void runDetached(PosixProcesses& processes, const QString& command, const QString& outputPath)
{
    const ProcessId launched
        = processes.launchDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, {}, outputPath);
    ASSERT_GT(launched, 0);
    for (int tries = 0; tries < 2000 && processes.isRunning(launched); ++tries) {
        ::usleep(5000);
    }
    ASSERT_FALSE(processes.isRunning(launched)) << "it never ended";
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

TEST(PosixProcesses, ALaunchedProcessWritesItsOutputToAFileOfItsOwnNeverToOurs)
{
    TemporaryDirectory folder;
    PosixProcesses processes;

    // Into a new file, made with its folder; both streams, neither lost.
    const QString log = folder.filePath(QStringLiteral("state/vexlin/vexlin.log"));
    const mode_t previousMask = ::umask(022);
    runDetached(processes, QStringLiteral("echo out; echo err >&2; echo out again"), log);
    ::umask(previousMask);
    EXPECT_EQ(contents(log), "out\nerr\nout again\n");
    // It tells which programs the user started and when: the user's alone,
    // whatever the umask.
    struct stat status { };
    ASSERT_EQ(::stat(QFile::encodeName(log).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    // The next one's output starts a new file; the one before is kept, and
    // so are the two before that: two quick restarts after a long run keep
    // the long run's output. The oldest goes after that.
    runDetached(processes, QStringLiteral("echo second"), log);
    EXPECT_EQ(contents(log), "second\n");
    EXPECT_EQ(contents(log + QStringLiteral(".1")), "out\nerr\nout again\n");
    runDetached(processes, QStringLiteral("echo third"), log);
    runDetached(processes, QStringLiteral("echo fourth"), log);
    EXPECT_EQ(contents(log), "fourth\n");
    EXPECT_EQ(contents(log + QStringLiteral(".1")), "third\n");
    EXPECT_EQ(contents(log + QStringLiteral(".2")), "second\n");
    EXPECT_EQ(contents(log + QStringLiteral(".3")), "out\nerr\nout again\n");
    runDetached(processes, QStringLiteral("echo fifth"), log);
    EXPECT_EQ(contents(log + QStringLiteral(".3")), "second\n");
    EXPECT_FALSE(QFile::exists(log + QStringLiteral(".4")));

    // Without a file, nowhere: not the terminal or file this process writes to.
    const QString report = folder.filePath(QStringLiteral("report"));
    runDetached(processes,
        QStringLiteral("out=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2); echo \"$out\" > '%1'; "
                       "echo \"$err\" >> '%1'")
            .arg(report),
        QString());
    EXPECT_EQ(contents(report), "/dev/null\n/dev/null\n");
}

TEST(PosixProcesses, AProgramStartedWhileBrokenPipesAreIgnoredHearsThemAgain)
{
    // Vexlin ignores SIGPIPE; what it starts must not: `yes | head` in a
    // terminal would never end.
    const SignalActionKept kept(SIGPIPE);
    LivePlatform::ignoreBrokenPipes();
    TemporaryDirectory folder;
    PosixProcesses processes;
    const QString report = folder.filePath(QStringLiteral("report"));
    runDetached(processes,
        QStringLiteral("while read -r key value; do [ \"$key\" = SigIgn: ] && echo \"$value\"; done "
                       "< /proc/$$/status > '%1'")
            .arg(report),
        QString());
    EXPECT_EQ(contents(report), "0000000000000000\n");
}

TEST(VexlinLogFile, EachDisplayHasOneOfItsOwn)
{
    // The user's Vexlin on another display writes a log of its own: a
    // restart on one display must not set aside the log another still
    // writes. Every screen of a display is the one Vexlin's.
    const struct {
        const char* display;
        const char* fileName;
    } cases[] = {
        {":0", "vexlin-:0.log"},
        {":0.1", "vexlin-:0.log"},
        {":61", "vexlin-:61.log"},
        {"localhost:10.0", "vexlin-localhost:10.log"},
        {"unix:2", "vexlin-unix:2.log"},
        {"/tmp/../x:3", "vexlin-_tmp_.._x:3.log"},
        {"", "vexlin.log"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LivePlatform::Folders::logFileName(QString::fromUtf8(c.display)), QString::fromUtf8(c.fileName))
            << c.display;
    }
}
