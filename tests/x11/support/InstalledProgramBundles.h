#pragma once

#include "foundation/FileUrl.h"

#include <QString>
#include <QStringList>

namespace vexlin::testing {

// How a user makes a bundle of a program installed on the system (xterm,
// xlogo): its Contents/MacOS/<executable> is a copy of the program, a
// symbolic link to it, or a script that execs it.
enum class InstalledProgramBundleKind { copy, link, script };

struct InstalledProgramBundle {
    QString name; // without ".app"
    QString bundleIdentifier;
    QString executableName;
    FileUrl url;
    // The installed program with its links resolved, as /proc names it.
    QString program;
};

// Writes "<folder>/<name>.app" with an Info.plist (identifier, name,
// executable <name> without spaces) for the program found on PATH. A script
// passes the arguments on; the other kinds take none.
InstalledProgramBundle writeInstalledProgramBundle(const QString& folder, const QString& name,
    const QString& bundleIdentifier, InstalledProgramBundleKind kind, const QString& programName,
    const QStringList& arguments = {});

} // namespace vexlin::testing
