/*
 * Starts a program with posix_spawn, without a shell, reading /dev/null and appending both output
 * streams to one file, then follows it by pid and, where the kernel offers one, by a process
 * descriptor. The argument and environment arrays point into byte arrays that must stay alive
 * until posix_spawn returns. hasExited reaps the child with a non-blocking waitpid, and
 * waitForExit, stop and the destructor build on it; kill reaps with a blocking waitpid instead.
 * Once reaped, waitStatus_ holds the status that endDescription puts into words.
 */
#include "x11/support/ChildProcess.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace vexlin::testing {

std::unique_ptr<ChildProcess> ChildProcess::start(
    const QString& program, const QStringList& arguments, const Options& options, QString* error)
{
    // Sets error only when the caller passed one and returns null, so each failure takes a single
    // return.
    const auto fail = [error](const QString& reason) -> std::unique_ptr<ChildProcess> {
        if (error != nullptr) {
            *error = reason;
        }
        return nullptr;
    };
    // posix_spawn does not search PATH, so a bare name is resolved here. "xterm" becomes its full
    // path, while "./probe" or "/usr/bin/xlogo" is used as given.
    const QString executable = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (executable.isEmpty()) {
        return fail(QStringLiteral("%1 is not installed").arg(program));
    }

    // argv[0] is the resolved executable, encoded as file names are, not the name the caller
    // passed.
    std::vector<QByteArray> argumentBytes{QFile::encodeName(executable)};
    for (const QString& argument : arguments) {
        argumentBytes.push_back(argument.toLocal8Bit());
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : options.environment) {
        // A null value removes the variable. An empty but non-null value sets it to the empty
        // string.
        if (value.isNull()) {
            environment.remove(name);
        } else {
            environment.insert(name, value);
        }
    }
    std::vector<QByteArray> environmentBytes;
    for (const QString& entry : environment.toStringList()) {
        environmentBytes.push_back(entry.toLocal8Bit());
    }
    // Each pointer refers into a QByteArray of the vector, with the nullptr terminator that execve
    // needs. The vectors must not change until the spawn call.
    const auto pointers = [](std::vector<QByteArray>& bytes) {
        std::vector<char*> result;
        for (QByteArray& item : bytes) {
            result.push_back(item.data());
        }
        result.push_back(nullptr);
        return result;
    };
    std::vector<char*> argv = pointers(argumentBytes);
    std::vector<char*> envp = pointers(environmentBytes);

    const QByteArray output
        = options.outputPath.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(options.outputPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // O_APPEND keeps whatever the file already holds, and 0644 applies only when the file is
    // created.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // File actions run in order, so stderr becomes a copy of the stdout just opened and both share
    // one offset.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const QByteArray workingDirectory = QFile::encodeName(options.workingDirectory);
    if (!workingDirectory.isEmpty()) {
        // This chdir runs after the output open, so a relative outputPath is resolved against the
        // test's own folder, not against workingDirectory.
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.constData());
    }
    if (options.inheritedDescriptor >= 0) {
        // dup2 onto itself clears close-on-exec in the child.
        posix_spawn_file_actions_adddup2(&actions, options.inheritedDescriptor, options.inheritedDescriptor);
    }
    // The child starts with default signal handling, whatever the tests set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without these flags the default and mask sets above would be ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    // posix_spawn returns the error number instead of setting errno, which is why strerror takes
    // spawned.
    const int spawned = posix_spawn(&pid, argv.front(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        return fail(
            QStringLiteral("%1 cannot be started: %2").arg(executable, QString::fromLocal8Bit(std::strerror(spawned))));
    }
    // This gives -1 on a kernel without pidfd_open, and waitForExit then falls back to polling.
    const int pidDescriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, pidDescriptor, options.outputPath));
}

ChildProcess::ChildProcess(pid_t pid, int pidDescriptor, QString outputPath)
    : pid_(pid)
    , pidDescriptor_(pidDescriptor)
    , outputPath_(std::move(outputPath))
{
}

ChildProcess::~ChildProcess()
{
    // The program gets SIGTERM, then SIGKILL after five seconds, before its descriptor is closed.
    stop();
    if (pidDescriptor_ >= 0) {
        ::close(pidDescriptor_);
    }
}

bool ChildProcess::hasExited()
{
    if (!reaped_) {
        int status = 0;
        // WNOHANG yields 0 while the child runs and -1 on error, so only a return equal to pid_
        // counts. After reaping, waitpid is never called again, because the pid may be reused.
        reaped_ = ::waitpid(pid_, &status, WNOHANG) == pid_;
        if (reaped_) {
            waitStatus_ = status;
        }
    }
    return reaped_;
}

bool ChildProcess::waitForExit(std::chrono::milliseconds bound)
{
    if (hasExited()) {
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!hasExited()) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        // The process descriptor becomes readable when the child ends; a
        // kernel without them gets a short tick instead.
        pollfd watched{pidDescriptor_, POLLIN, 0};
        // With a descriptor, poll sleeps for the whole remaining time. Without one, no fd is
        // passed and poll only sleeps 10 ms, so a 5000 ms bound takes about 500 rounds.
        const int timeout = pidDescriptor_ >= 0 ? static_cast<int>(left.count()) : 10;
        // EINTR just loops again. Any other poll error ends the wait with one last check.
        if (::poll(&watched, pidDescriptor_ >= 0 ? 1 : 0, timeout) < 0 && errno != EINTR) {
            return hasExited();
        }
    }
    return true;
}

void ChildProcess::stop(std::chrono::milliseconds bound)
{
    if (hasExited()) {
        return;
    }
    ::kill(pid_, SIGTERM);
    // SIGTERM can be caught or ignored, so the bound caps how long stop can take.
    if (!waitForExit(bound)) {
        kill();
    }
}

void ChildProcess::kill()
{
    if (hasExited()) {
        return;
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    // SIGKILL cannot be caught, so a blocking waitpid returns promptly.
    reaped_ = ::waitpid(pid_, &status, 0) == pid_;
    if (reaped_) {
        waitStatus_ = status;
    }
}

std::string ChildProcess::endDescription() const
{
    // waitStatus_ stays empty until a waitpid has reaped the child.
    if (!waitStatus_) {
        return "still running";
    }
    if (WIFSIGNALED(*waitStatus_)) {
        // A SIGPIPE death reads "killed by signal 13", and exit(1) reads "exited with 1".
        return "killed by signal " + std::to_string(WTERMSIG(*waitStatus_));
    }
    return "exited with " + std::to_string(WEXITSTATUS(*waitStatus_));
}

QByteArray ChildProcess::output() const
{
    QFile file(outputPath_);
    // With no outputPath the path is empty, the open fails, and the result is empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace vexlin::testing
