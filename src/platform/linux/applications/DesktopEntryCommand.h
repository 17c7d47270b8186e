#pragma once

#include "platform/DesktopEntries.h"

#include <QString>
#include <QStringList>

namespace vexlin::platform {

// What starting an application comes to: a file to execute with its
// argument vector, in a working folder, on behalf of an application.
struct LaunchCommand {
    // The file executed.
    QString program;
    // The argument vector, its first element the program as named.
    QStringList arguments;
    // Empty: the home folder.
    QString workingDirectory;
    // What the started process's marker names (see BundleMarker).
    QString applicationPath;
};

// How a terminal is told to run a command whose words must reach the program
// as they are.
struct TerminalCommand {
    // The terminal's own program, beside the one named, when that one is a
    // wrapper that cannot pass the options ("xfce4-terminal" for
    // "xfce4-terminal.wrapper"); empty: the one named.
    QString program;
    // What follows the terminal's name: its options, then the words.
    QStringList arguments;
    // Not empty when the terminal cannot run these words as they are: why,
    // in words, and nothing else is set.
    QString refusal;
};

// The command for the terminal whose program file is named `terminal`
// (where x-terminal-emulator leads): `words` exactly, never through a shell,
// in a process of the terminal's own that stays while the words run (not
// handed to a terminal already running and ended at once). Terminals
// follow Debian's rule for x-terminal-emulator, "-e" and the words, unless
// known to do otherwise: sakura and tilix join the words and split them
// again by the shell's quoting rules (they get one word, quoted so that it
// splits back into the words); terminator takes them after -x; konsole,
// qterminal and cool-retro-term replace "$NAME" in them with the variable's
// value (words with "$" are refused); terminology hands them to a shell
// (refused); foot runs only in a Wayland session. lxterminal,
// xfce4-terminal, mate-terminal and tilix would hand the words to their
// first instance; gnome-terminal and kgx always may, and are told to wait
// for them.
TerminalCommand terminalCommand(const QString& terminal, const QStringList& words, bool waylandSession);

// The command that starts a desktop entry, by the format's rules:
// Exec's words with their field codes expanded for a start without files
// (%c the name in the preferred languages, %k the entry's path), the program
// looked for on the search path, Path as the working folder. An entry with
// Terminal=true runs in the user's terminal, x-terminal-emulator (Debian's
// alternative for the terminal of the user's choice), as terminalCommand
// says for the terminal it leads to: env and the command, so that a
// terminal never gets a single word it may hand to a shell.
// Throws ApplicationOpenError, naming the entry, when the program, the
// terminal or the working folder is not there, or the terminal cannot run
// the words as they are.
LaunchCommand desktopEntryCommand(
    const InstalledDesktopEntry& entry, const QStringList& preferredLanguages, const QString& searchPath);

} // namespace vexlin::platform
