/*
 * Builds an application bundle around a program installed on the system. writeBundle lays out the
 * bundle from a BundleSpec, then the Contents/MacOS entry is replaced by a copy of the program, a
 * symbolic link to it, or a shell script that execs it with fixed arguments followed by its own.
 */
#include "x11/support/InstalledProgramBundles.h"

#include "support/BundleFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace vexlin::testing {

namespace {

// A shell word: single quotes, with any single quote spelled out.
QByteArray quoted(const QString& text)
{
    QByteArray word = text.toUtf8();
    // Each quote closes the quoting, adds an escaped quote and reopens it, so it's becomes
    // 'it'\''s'.
    word.replace('\'', "'\\''");
    return '\'' + word + '\'';
}

} // namespace

InstalledProgramBundle writeInstalledProgramBundle(const QString& folder, const QString& name,
    const QString& bundleIdentifier, InstalledProgramBundleKind kind, const QString& programName,
    const QStringList& arguments)
{
    InstalledProgramBundle bundle;
    bundle.name = name;
    bundle.bundleIdentifier = bundleIdentifier;
    // Spaces are dropped, so "Probe Alpha" runs as ProbeAlpha.
    bundle.executableName = QString(name).remove(QLatin1Char(' '));
    const QString found = QStandardPaths::findExecutable(programName);
    // The check is non-fatal, so a missing program leaves found and program empty and the test
    // goes on.
    EXPECT_FALSE(found.isEmpty()) << programName.toStdString() << " is not installed";
    // Links are resolved so the path can match what /proc/<pid>/exe shows.
    bundle.program = QFileInfo(found).canonicalFilePath();

    BundleSpec spec;
    spec.bundleIdentifier = bundleIdentifier;
    spec.name = name;
    spec.executable = bundle.executableName;
    bundle.url = writeBundle(folder, name + QStringLiteral(".app"), spec);
    const QString entry = bundle.url.path() + QStringLiteral("/Contents/MacOS/") + bundle.executableName;
    // QFile::copy and QFile::link refuse to overwrite, so writeBundle's entry goes first.
    QFile::remove(entry);
    switch (kind) {
    case InstalledProgramBundleKind::copy:
        EXPECT_TRUE(QFile::copy(bundle.program, entry));
        QFile::setPermissions(entry, QFile::permissions(entry) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
        break;
    case InstalledProgramBundleKind::link:
        // The link targets the PATH entry itself, not the resolved program.
        EXPECT_TRUE(QFile::link(found, entry));
        break;
    case InstalledProgramBundleKind::script: {
        QByteArray script = "#!/bin/sh\nexec " + quoted(found);
        for (const QString& argument : arguments) {
            script += ' ' + quoted(argument);
        }
        // exec replaces the shell, so the process runs the program itself, and "$@" appends the
        // bundle's own arguments after the fixed ones.
        writeFile(entry, script + " \"$@\"\n");
        QFile::setPermissions(entry, QFile::permissions(entry) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
        break;
    }
    }
    return bundle;
}

} // namespace vexlin::testing
