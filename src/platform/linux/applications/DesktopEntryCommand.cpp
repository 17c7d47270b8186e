#include "platform/linux/applications/DesktopEntryCommand.h"

#include "platform/Workspace.h"
#include "platform/linux/files/ProgramPath.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <initializer_list>

#include <sys/stat.h>

namespace vexlin::platform {

namespace {

constexpr auto kTerminal = "x-terminal-emulator";
// Part of every Debian system (coreutils).
constexpr auto kEnv = "/usr/bin/env";

// The words as one, each in single quotes (a quote in a word closed, escaped
// and opened again), which GLib's g_shell_parse_argv, like a POSIX shell,
// splits back into the same words.
QString quotedAsOneWord(const QStringList& words)
{
    QStringList quoted;
    for (const QString& word : words) {
        QString text = word;
        text.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
        quoted.append(QLatin1Char('\'') + text + QLatin1Char('\''));
    }
    return quoted.join(QLatin1Char(' '));
}

enum class Words {
    // As words of their own, each reaching the program as it is.
    asTheyAre,
    // As one word, quoted, that the terminal splits again.
    quotedAsOne,
    // As words of their own, but a "$" in them may be taken for a variable.
    withoutDollars,
    // Not at all: the terminal hands them to a shell.
    refused,
    // Only in a Wayland session.
    onWayland,
};

struct KnownTerminal {
    const char* name;
    // Its own program beside a wrapper; nullptr: the one named.
    const char* program;
    // The options before the words, the last of them the one the words follow.
    std::initializer_list<const char*> options;
    Words words;
};

// Each tried with the words of a path with a space, quotes of both kinds,
// "$HOME", "*", a backslash, an empty word and a word like an option, with
// another instance of the terminal already running (see docs/desktop.md).
// Any other follows Debian's rule: "-e" and the words.
constexpr KnownTerminal kKnownTerminals[] = {
    {"lxterminal", nullptr, {"--no-remote", "-e"}, Words::asTheyAre},
    {"xfce4-terminal.wrapper", "xfce4-terminal", {"--disable-server", "-x"}, Words::asTheyAre},
    {"xfce4-terminal", nullptr, {"--disable-server", "-x"}, Words::asTheyAre},
    {"mate-terminal.wrapper", "mate-terminal", {"--disable-factory", "-x"}, Words::asTheyAre},
    {"mate-terminal", nullptr, {"--disable-factory", "-x"}, Words::asTheyAre},
    // The wrapper adds --wait.
    {"gnome-terminal.wrapper", nullptr, {"-e"}, Words::asTheyAre},
    {"gnome-terminal", nullptr, {"--wait", "--"}, Words::asTheyAre},
    {"kgx", nullptr, {"--wait", "-e"}, Words::asTheyAre},
    {"terminator", nullptr, {"-u", "-x"}, Words::asTheyAre},
    {"sakura", nullptr, {"-e"}, Words::quotedAsOne},
    {"tilix.wrapper", "tilix", {"--new-process", "-e"}, Words::quotedAsOne},
    {"tilix", nullptr, {"--new-process", "-e"}, Words::quotedAsOne},
    {"konsole", nullptr, {"-e"}, Words::withoutDollars},
    {"qterminal", nullptr, {"-e"}, Words::withoutDollars},
    {"cool-retro-term", nullptr, {"-e"}, Words::withoutDollars},
    {"terminology", nullptr, {}, Words::refused},
    {"foot", nullptr, {"-e"}, Words::onWayland},
    {"footclient", nullptr, {"-e"}, Words::onWayland},
};

bool isFolder(const QString& path)
{
    struct stat status { };
    const QByteArray native = QFile::encodeName(path);
    return !native.contains('\0') && ::stat(native.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

TerminalCommand terminalCommand(const QString& terminal, const QStringList& words, bool waylandSession)
{
    const KnownTerminal* known = nullptr;
    for (const KnownTerminal& candidate : kKnownTerminals) {
        if (terminal == QLatin1String(candidate.name)) {
            known = &candidate;
            break;
        }
    }
    TerminalCommand command;
    if (known == nullptr) {
        command.arguments = QStringList{QStringLiteral("-e")} + words;
        return command;
    }
    switch (known->words) {
    case Words::refused:
        //% "it hands the words it runs to a shell"
        command.refusal = qtTrId("diagnostic.workspace.terminal-shell");
        return command;
    case Words::onWayland:
        if (!waylandSession) {
            //% "it runs only in a Wayland session"
            command.refusal = qtTrId("diagnostic.workspace.terminal-wayland");
            return command;
        }
        break;
    case Words::withoutDollars:
        if (std::any_of(words.begin(), words.end(), [](const QString& word) { return word.contains(u'$'); })) {
            //% "it would take a \"$\" in the command for an environment variable"
            command.refusal = qtTrId("diagnostic.workspace.terminal-dollar");
            return command;
        }
        break;
    case Words::asTheyAre:
    case Words::quotedAsOne:
        break;
    }
    if (known->program != nullptr) {
        command.program = QString::fromLatin1(known->program);
    }
    for (const char* option : known->options) {
        command.arguments.append(QString::fromLatin1(option));
    }
    if (known->words == Words::quotedAsOne) {
        command.arguments.append(quotedAsOneWord(words));
    } else {
        command.arguments.append(words);
    }
    return command;
}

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
        command.arguments.front() = program;
        command.arguments.prepend(env);
        // The terminal the alternative leads to, by its file's name.
        const QString resolved = resolvedFilePath(terminal);
        const QString terminalName = QFileInfo(resolved.isEmpty() ? terminal : resolved).fileName();
        const TerminalCommand inTerminal
            = terminalCommand(terminalName, command.arguments, !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
        if (!inTerminal.refusal.isEmpty()) {
            //: %1 is the file path of a desktop entry, %2 the terminal's program name, %3 why it cannot be used;
            //: update-alternatives and x-terminal-emulator are not translated.
            //% "%1 cannot be opened in the terminal %2: %3. Another terminal can be chosen with update-alternatives --config x-terminal-emulator."
            throw ApplicationOpenError(
                qtTrId("diagnostic.workspace.terminal-refused").arg(entry.path, terminalName, inTerminal.refusal));
        }
        command.program = terminal;
        if (!inTerminal.program.isEmpty()) {
            // Beside the wrapper.
            command.program = findProgram(inTerminal.program, QFileInfo(resolved).absolutePath());
            if (command.program.isEmpty()) {
                //: %1 is the file path of a desktop entry, %2 a terminal's program name.
                //% "%1 runs in a terminal, and the terminal's program %2 is not installed."
                throw ApplicationOpenError(
                    qtTrId("diagnostic.workspace.terminal-program-missing").arg(entry.path, inTerminal.program));
            }
        }
        command.arguments
            = QStringList{inTerminal.program.isEmpty() ? QString::fromLatin1(kTerminal) : inTerminal.program}
            + inTerminal.arguments;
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
