/*
 * Process operations over POSIX and Qt: the own id, a liveness check through the state letter in
 * /proc, a detached start with an extended environment, and a SIGTERM request.
 */
#include "platform/linux/PosixProcesses.h"

#include "platform/linux/ProcStat.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace vexlin::platform {

ProcessId PosixProcesses::currentProcessId() const
{
    return static_cast<ProcessId>(::getpid());
}

bool PosixProcesses::isRunning(ProcessId processId) const
{
    // Ids of zero or below are never reported running.
    if (processId <= 0) {
        return false;
    }
    // The /proc directory descriptor is what processState reads from; if it cannot be opened the
    // process counts as not running.
    const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0) {
        return false;
    }
    const std::optional<char> state = processState(procFd, processId);
    ::close(procFd);
    // Zombie or dead: ended, only not reaped yet.
    return state && *state != 'Z' && *state != 'X' && *state != 'x';
}

ProcessId PosixProcesses::launchDetached(
    const QString& executablePath, const QStringList& arguments, const std::map<QString, QString>& environment)
{
    const QFileInfo executable(executablePath);
    // Checked first so a missing or non-executable path throws with a plain message before Qt is
    // asked.
    if (!executable.isFile() || !executable.isExecutable()) {
        throw ProcessLaunchError(QStringLiteral("%1 is not an executable file.").arg(executablePath));
    }
    QProcessEnvironment processEnvironment = QProcessEnvironment::systemEnvironment();
    // Entries given here replace inherited variables of the same name; all others are inherited.
    for (const auto& [key, value] : environment) {
        processEnvironment.insert(key, value);
    }
    QProcess process;
    process.setProgram(executable.absoluteFilePath());
    process.setArguments(arguments);
    process.setProcessEnvironment(processEnvironment);
    // The child reads from the null device, never from this process's input.
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 processId = 0;
    // startDetached fills processId; on failure Qt's reason is added when it has one.
    if (!process.startDetached(&processId)) {
        const QString reason = process.errorString();
        throw ProcessLaunchError(reason.isEmpty()
                ? QStringLiteral("%1 could not be started.").arg(executablePath)
                : QStringLiteral("%1 could not be started: %2").arg(executablePath, reason));
    }
    return processId;
}

void PosixProcesses::requestTermination(ProcessId processId)
{
    // Ids of zero or below are skipped: for kill, 0 signals the caller's process group and -1
    // every permitted process.
    if (processId > 0) {
        ::kill(static_cast<pid_t>(processId), SIGTERM);
    }
}

} // namespace vexlin::platform
