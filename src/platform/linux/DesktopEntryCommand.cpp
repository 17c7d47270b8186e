#include "platform/linux/DesktopEntryCommand.h"

#include "platform/Workspace.h"
#include "platform/linux/ProgramPath.h"

#include <QFile>

#include <sys/stat.h>

namespace vexlin::platform {

namespace {

constexpr auto kTerminal = "x-terminal-emulator";
// Part of every Debian system (coreutils).
constexpr auto kEnv = "/usr/bin/env";

bool isFolder(const QString& path)
{
    struct stat status { };
    const QByteArray native = QFile::encodeName(path);
    return !native.contains('\0') && ::stat(native.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

LaunchCommand desktopEntryCommand(
    const InstalledDesktopEntry& entry, const QStringList& preferredLanguages, const QString& searchPath)
{
    const DesktopApplication& application = entry.application;
    LaunchCommand command;
    command.applicationPath = entry.resolvedPath().isEmpty() ? entry.path : entry.resolvedPath();
    command.arguments
        = application.arguments(ExecFields{application.icon, application.name(preferredLanguages), entry.path});
    if (command.arguments.isEmpty()) {
        //: %1 is the file path of a desktop entry.
        //% "%1 cannot be opened: its Exec line names no program."
        throw ApplicationOpenError(qtTrId("diagnostic.workspace.no-exec").arg(entry.path));
    }
    const QString program = findProgram(command.arguments.front(), searchPath);
    if (program.isEmpty()) {
        //: %1 is the file path of a desktop entry, %2 the program its Exec line names.
        //% "%1 cannot be opened: its program %2 is not installed or not executable."
        throw ApplicationOpenError(
            qtTrId("diagnostic.workspace.program-not-found").arg(entry.path, command.arguments.front()));
    }
    command.program = program;
    if (application.terminal) {
        const QString terminal = findProgram(QString::fromLatin1(kTerminal), searchPath);
        if (terminal.isEmpty()) {
            //: %1 is the file path of a desktop entry; x-terminal-emulator is a program name, not translated.
            //% "%1 runs in a terminal, and this computer has no x-terminal-emulator to run it in."
            throw ApplicationOpenError(qtTrId("diagnostic.workspace.no-terminal").arg(entry.path));
        }
        // A terminal given one word after -e may hand it to $SHELL -c when it
        // cannot execute it (xterm does): the terminal is given env and the
        // program as words of their own, and env executes the program or
        // fails, never asking a shell. env would take a word with "=" for a
        // variable to set.
        if (program.contains(QLatin1Char('='))) {
            //: %1 is the file path of a desktop entry, %2 the program its Exec line names.
            //% "%1 cannot be opened in a terminal: the path of its program %2 holds \"=\"."
            throw ApplicationOpenError(qtTrId("diagnostic.workspace.terminal-program-name").arg(entry.path, program));
        }
        QString env = findProgram(QStringLiteral("env"), searchPath);
        if (env.isEmpty()) {
            env = QString::fromLatin1(kEnv);
        }
        command.program = terminal;
        command.arguments.front() = program;
        command.arguments.prepend(env);
        command.arguments.prepend(QStringLiteral("-e"));
        command.arguments.prepend(QString::fromLatin1(kTerminal));
    }
    if (application.workingDirectory()) {
        if (!application.workingDirectory()->startsWith(QLatin1Char('/'))
            || !isFolder(*application.workingDirectory())) {
            //: %1 is the file path of a desktop entry, %2 the folder its Path key names.
            //% "%1 cannot be opened: its working folder %2 does not exist."
            throw ApplicationOpenError(
                qtTrId("diagnostic.workspace.missing-working-folder").arg(entry.path, *application.workingDirectory()));
        }
        command.workingDirectory = *application.workingDirectory();
    }
    return command;
}

} // namespace vexlin::platform
