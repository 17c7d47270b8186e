/*
 * Tests for named per-process locks kept as files in a folder. They cover one holder per name at a
 * time, the holder's process id written into the file, and release when the lock object is reset
 * or its process dies, however it ends. They also cover the choice of folder and file name.
 * holdInChild provides a second process that holds a lock, and ScopedVariable sets the XDG
 * variables that forCurrentUser reads. Each test builds its folders under its own
 * TemporaryDirectory, so no two tests share a lock file.
 */
#include "platform/linux/files/FlockProcessLocks.h"
#include "platform/linux/processes/PosixProcesses.h"

#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vexlin;
using namespace vexlin::platform;
using namespace vexlin::testing;

namespace {

// An environment variable set, or unset, while it lives.
class ScopedVariable {
public:
    // Records whether the variable was set, and its value, before applying the new one, so the
    // destructor can restore either the old value or its absence.
    ScopedVariable(const char* name, const std::optional<QByteArray>& value)
        : name_(name)
        , saved_(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        set(value);
    }
    // Restores the state found on construction, which may mean unsetting the variable again.
    ~ScopedVariable() { set(saved_); }

    // Copies are refused, so the saved state is restored only once, by the one object that saved
    // it.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // An empty optional unsets the variable rather than setting it to an empty value, so "unset"
    // and "empty" stay distinct.
    void set(const std::optional<QByteArray>& value)
    {
        if (value) {
            qputenv(name_, *value);
        } else {
            qunsetenv(name_);
        }
    }
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<QByteArray> saved_;
};

// A process of its own that takes the lock, says so through a pipe and then
// waits to be killed.
pid_t holdInChild(const QString& folder, const QString& name)
{
    int ready[2];
    // A failed pipe gives -1 before any process is forked.
    if (::pipe(ready) != 0) {
        return -1;
    }
    // A failed fork returns -1, which skips the read below and leads to the -1 return.
    const pid_t child = ::fork();
    // The child never leaves this branch. It stays in pause until killed, so it never runs the
    // rest of the test or any destructor, and it holds the lock for as long as it lives.
    if (child == 0) {
        ::close(ready[0]);
        FlockProcessLocks locks(folder);
        const ProcessLockAttempt attempt = locks.tryLock(name);
        const char taken = attempt.lock ? 'y' : 'n';
        // One byte tells the parent whether the lock was taken.
        [[maybe_unused]] const ssize_t written = ::write(ready[1], &taken, 1);
        for (;;) {
            ::pause();
        }
    }
    ::close(ready[1]);
    // The parent's write end is closed first, so if the child dies before writing, read returns 0
    // instead of waiting. The default 'n' makes a missing byte count as a refusal.
    char taken = 'n';
    const ssize_t count = child > 0 ? ::read(ready[0], &taken, 1) : 0;
    ::close(ready[0]);
    // No byte, or an 'n', kills and reaps the child so that no stray process is left behind, and
    // the caller gets -1.
    if (count != 1 || taken != 'y') {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        return -1;
    }
    return child;
}

} // namespace

TEST(FlockProcessLocks, OneHolderAtATimeToldByProcess)
{
    TemporaryDirectory root;
    const QString folder = root.filePath(QStringLiteral("runtime/vexlin"));
    FlockProcessLocks locks(folder);
    // holder only looks and takes nothing; before any attempt there is no holder.
    EXPECT_EQ(locks.holder(QStringLiteral("instance-:0")), std::nullopt) << "nobody tried it yet";

    ProcessLockAttempt first = locks.tryLock(QStringLiteral("instance-:0"));
    ASSERT_TRUE(first.lock) << qPrintable(first.error);
    EXPECT_TRUE(first.error.isNull());
    // The folder, two levels created by tryLock itself, must grant no read permission to group or
    // others.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0) << "a private folder";
    QFile file(locks.lockPath(QStringLiteral("instance-:0")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds the pid in decimal followed by a newline, for example "12345\n" for pid
    // 12345.
    EXPECT_EQ(file.readAll(), QByteArray::number(::getpid()) + '\n') << "the holder for people to read";

    // The same name is refused, within this process too; others are free.
    const ProcessLockAttempt second = locks.tryLock(QStringLiteral("instance-:0"));
    // A refusal is not an error: the lock is empty, the error is null, and holder carries the pid
    // found, here this process's own.
    EXPECT_FALSE(second.lock);
    EXPECT_TRUE(second.error.isNull());
    EXPECT_EQ(second.holder, std::optional<ProcessId>(::getpid()));
    // Locks are per name, so other names are still free.
    EXPECT_TRUE(locks.tryLock(QStringLiteral("instance-:1")).lock);
    EXPECT_TRUE(locks.tryLock(QStringLiteral("install")).lock);

    first.lock.reset();
    // Once the lock is released, holder reports nobody.
    EXPECT_EQ(locks.holder(QStringLiteral("instance-:0")), std::nullopt);
    EXPECT_TRUE(locks.tryLock(QStringLiteral("instance-:0")).lock);
}

TEST(FlockProcessLocks, ALockEndsWithItsProcessHoweverItEnds)
{
    TemporaryDirectory root;
    const QString folder = root.filePath(QStringLiteral("locks"));
    const pid_t child = holdInChild(folder, QStringLiteral("instance-:0"));
    ASSERT_GT(child, 0);
    FlockProcessLocks locks(folder);
    const ProcessLockAttempt refused = locks.tryLock(QStringLiteral("instance-:0"));
    EXPECT_FALSE(refused.lock);
    // The refusal names the child as holder.
    EXPECT_EQ(refused.holder, std::optional<ProcessId>(child));

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // SIGKILL gives the child no chance to unlock. Waiting for it makes sure it has exited, after
    // which the name is free with nothing removed by hand.
    EXPECT_TRUE(locks.tryLock(QStringLiteral("instance-:0")).lock) << "nothing to clean up after a crash";
}

TEST(FlockProcessLocks, ProgramsStartedByTheHolderDoNotKeepItsLock)
{
    TemporaryDirectory root;
    FlockProcessLocks locks(root.filePath(QStringLiteral("locks")));
    ProcessLockAttempt held = locks.tryLock(QStringLiteral("instance-:0"));
    ASSERT_TRUE(held.lock);
    PosixProcesses processes;
    // A detached program is started while the lock is held.
    const ProcessId started
        = processes.launchDetached(QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, {}, QString());
    ASSERT_GT(started, 0);

    held.lock.reset();
    // Relocking succeeds while sleep still runs, so the started program holds nothing that keeps
    // the lock.
    EXPECT_TRUE(locks.tryLock(QStringLiteral("instance-:0")).lock) << "the program outlives the lock";
    ::kill(static_cast<pid_t>(started), SIGKILL);
}

TEST(FlockProcessLocks, NamesStayInTheFolder)
{
    TemporaryDirectory root;
    const QString folder = root.filePath(QStringLiteral("locks"));
    // The second argument is appended to every file name just before ".lock".
    FlockProcessLocks locks(folder, QStringLiteral("@host"));
    // Names with slashes, a parent step and a bare prefix must each map to a file directly in the
    // folder and still be lockable.
    for (const QString& name :
        {QStringLiteral("instance-/tmp/launch/org.x:0"), QStringLiteral("../escape"), QStringLiteral("instance-")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = locks.lockPath(name);
        EXPECT_EQ(QFileInfo(path).absolutePath(), folder);
        EXPECT_TRUE(path.endsWith(QStringLiteral("@host.lock")));
        EXPECT_TRUE(locks.tryLock(name).lock);
    }
    EXPECT_EQ(
        QFileInfo(locks.lockPath(QStringLiteral("instance-:0"))).fileName(), QStringLiteral("instance-:0@host.lock"));
}

TEST(FlockProcessLocks, TheRuntimeFolderWhenItIsTheUsersElseTheConfigFolder)
{
    TemporaryDirectory root;
    const QString runtime = root.filePath(QStringLiteral("run/user"));
    // A real folder owned by the test's user, so it qualifies as a runtime folder.
    ASSERT_TRUE(QDir().mkpath(runtime));
    const QString config = root.filePath(QStringLiteral("config"));
    // Points the fallback into the temporary root, so the expected config folder is known.
    const ScopedVariable configHome("XDG_CONFIG_HOME", config.toLocal8Bit());
    // The zeroed buffer and the size minus one leave a terminating zero even if a long host name
    // is cut short.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const QString hostSuffix = QLatin1Char('@') + QString::fromLocal8Bit(host) + QStringLiteral(".lock");

    {
        const ScopedVariable variable("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
        const auto locks = FlockProcessLocks::forCurrentUser();
        // With a usable runtime folder, locks live in its vexlin subfolder and names carry no
        // host, for example "install.lock".
        EXPECT_EQ(locks->folder(), runtime + QStringLiteral("/vexlin"));
        EXPECT_EQ(QFileInfo(locks->lockPath(QStringLiteral("install"))).fileName(), QStringLiteral("install.lock"));
    }
    // Unset, relative, missing or not the user's own: the config folder, whose
    // lock names carry the host.
    const QString link = root.filePath(QStringLiteral("linked-run"));
    // A symbolic link to the good runtime folder is one of the refused values.
    ASSERT_TRUE(QFile::link(runtime, link));
    // "/" is not the user's own unless the test runs as root. In that case a folder handed to
    // another uid takes its place.
    QString others = QStringLiteral("/");
    if (::geteuid() == 0) {
        others = root.filePath(QStringLiteral("others"));
        ASSERT_TRUE(QDir().mkpath(others));
        ASSERT_EQ(::chown(QFile::encodeName(others).constData(), 65534, 65534), 0);
    }
    // Five refused values: unset, relative, a path that does not exist, the link, and a folder
    // owned by someone else.
    for (const std::optional<QByteArray>& value : {std::optional<QByteArray>(), std::optional<QByteArray>("run/user"),
             std::optional(root.filePath(QStringLiteral("missing")).toLocal8Bit()), std::optional(link.toLocal8Bit()),
             std::optional(others.toLocal8Bit())}) {
        SCOPED_TRACE(value.value_or("(unset)").toStdString());
        const ScopedVariable variable("XDG_RUNTIME_DIR", value);
        const auto locks = FlockProcessLocks::forCurrentUser();
        EXPECT_EQ(locks->folder(), config + QStringLiteral("/vexlin"));
        // Each falls back to the config folder, and lock names end with "@", the machine's host
        // name, and ".lock".
        EXPECT_TRUE(locks->lockPath(QStringLiteral("install")).endsWith(hostSuffix));
    }
}
