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

// The command that starts a desktop entry, by the format's rules:
// Exec's words with their field codes expanded for a start without files
// (%c the name in the preferred languages, %k the entry's path), the program
// looked for on the search path, Path as the working folder. An entry with
// Terminal=true runs in the user's terminal: "x-terminal-emulator -e env" and
// the command (Debian's alternative for the terminal of the user's choice;
// env, so that the terminal never gets a single word it may hand to a
// shell).
// Throws ApplicationOpenError, naming the entry, when the program, the
// terminal or the working folder is not there.
LaunchCommand desktopEntryCommand(
    const InstalledDesktopEntry& entry, const QStringList& preferredLanguages, const QString& searchPath);

} // namespace vexlin::platform
