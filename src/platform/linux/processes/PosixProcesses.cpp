#include "platform/linux/processes/PosixProcesses.h"

#include "platform/linux/processes/ProcStat.h"

#include <QDir>
#include <QFile>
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
    if (processId <= 0) {
        return false;
    }
    const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0) {
        return false;
    }
    const std::optional<char> state = processState(procFd, processId);
    ::close(procFd);
    // Zombie or dead: ended, only not reaped yet.
    return state && *state != 'Z' && *state != 'X' && *state != 'x';
}

ProcessId PosixProcesses::launchDetached(const QString& executablePath, const QStringList& arguments,
    const std::map<QString, QString>& environment, const QString& outputPath)
{
    const QFileInfo executable(executablePath);
    if (!executable.isFile() || !executable.isExecutable()) {
        throw ProcessLaunchError(QStringLiteral("%1 is not an executable file.").arg(executablePath));
    }
    QProcessEnvironment processEnvironment = QProcessEnvironment::systemEnvironment();
    for (const auto& [key, value] : environment) {
        processEnvironment.insert(key, value);
    }
    QProcess process;
    process.setProgram(executable.absoluteFilePath());
    process.setArguments(arguments);
    process.setProcessEnvironment(processEnvironment);
    process.setStandardInputFile(QProcess::nullDevice());
    if (outputPath.isEmpty()) {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    } else {
        const QFileInfo output(outputPath);
        QDir().mkpath(output.absolutePath());
        // Kept, not truncated: a process that wrote it may still write on
        // at its own offset. The older ones move one place down, so that a
        // few quick restarts leave the output of a long run before them.
        if (output.exists() || output.isSymLink()) {
            const auto kept = [&outputPath](int age) {
                return age == 0 ? outputPath : outputPath + QLatin1Char('.') + QString::number(age);
            };
            QFile::remove(kept(kKeptOutputs));
            for (int age = kKeptOutputs; age > 0; --age) {
                QFile::rename(kept(age - 1), kept(age));
            }
        }
        // Made here, readable by the user alone: it tells which programs the
        // user started and when. (The process would make it readable by all
        // under the usual umask.)
        const int created = ::open(QFile::encodeName(outputPath).constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (created >= 0) {
            ::close(created);
        }
        // Both appended, so that their lines do not overwrite each other.
        process.setStandardOutputFile(outputPath, QIODevice::Append);
        process.setStandardErrorFile(outputPath, QIODevice::Append);
    }
    qint64 processId = 0;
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
    if (processId > 0) {
        ::kill(static_cast<pid_t>(processId), SIGTERM);
    }
}

} // namespace vexlin::platform
