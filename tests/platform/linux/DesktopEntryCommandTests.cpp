// What starting a desktop entry runs: Exec's program found on the search path
// with its arguments, in Path, inside the user's terminal for Terminal=true,
// marked with the entry's file; or why it cannot run.
#include "platform/Workspace.h"
#include "platform/linux/DesktopEntryCommand.h"
#include "support/BundleFixture.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::platform;
using vexlin::testing::TemporaryDirectory;
using vexlin::testing::writeFile;

namespace {

class DesktopEntryCommandTest : public ::testing::Test {
protected:
    // Writes a one-line shell script and makes it executable by its owner only, which is enough
    // for the search to find it as a program.
    void makeProgram(const QString& where, const char* name)
    {
        const QString path = where + QLatin1Char('/') + QString::fromUtf8(name);
        writeFile(path, "#!/bin/sh\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Prepends a valid header with a plain and a French name, so %c can be seen to take the
    // localized one. The recorded path and the resolved path differ: refusals name the first,
    // while the command's applicationPath carries the second.
    InstalledDesktopEntry entry(const QByteArray& lines)
    {
        const DesktopEntryReading reading = DesktopEntryReading::read(
            "[Desktop Entry]\nType=Application\nName=Viewer\nName[fr]=Visionneuse\n" + lines);
        EXPECT_TRUE(reading.application) << reading.problem.toStdString();
        InstalledDesktopEntry installed;
        installed.identifier = QStringLiteral("org.example.Viewer");
        installed.path = QStringLiteral("/usr/share/applications/org.example.Viewer.desktop");
        installed.setResolvedPath(QStringLiteral("/opt/entries/org.example.Viewer.desktop"));
        installed.application = reading.application.value_or(DesktopApplication{});
        return installed;
    }

    // Turns a refused entry into its description and an accepted one into "started", so each case
    // compares one string.
    std::string refusal(const QByteArray& lines, const QString& searchPath)
    {
        try {
            desktopEntryCommand(entry(lines), {}, searchPath);
        } catch (const ApplicationOpenError& error) {
            return error.description().toStdString();
        }
        return "started";
    }

    TemporaryDirectory folder;
    // Separate folders keep the program and the terminal apart on the search path, so a case can
    // leave the terminal out by searching bin alone.
    QString bin = folder.filePath(QStringLiteral("bin"));
    QString terminalBin = folder.filePath(QStringLiteral("terminal"));
};

} // namespace

TEST_F(DesktopEntryCommandTest, RunsExecsProgramWithItsArgumentsInPathAndInATerminalWhenAsked)
{
    makeProgram(bin, "viewer");
    makeProgram(terminalBin, "x-terminal-emulator");
    // Colon-separated like PATH, with bin searched before the terminal's folder.
    const QString search = bin + QLatin1Char(':') + terminalBin;

    // The French locale picks Name[fr] for %c. With no files to open, %U drops out, and the quoted
    // pair stays one argument.
    const LaunchCommand plain = desktopEntryCommand(
        entry("Exec=viewer --title=%c %U \"two words\"\nIcon=viewer\n"), {QStringLiteral("fr")}, search);
    EXPECT_EQ(plain.program, bin + QStringLiteral("/viewer"));
    EXPECT_EQ(plain.arguments,
        (QStringList{QStringLiteral("viewer"), QStringLiteral("--title=Visionneuse"), QStringLiteral("two words")}));
    EXPECT_TRUE(plain.workingDirectory.isEmpty()) << "the home folder";
    EXPECT_EQ(plain.applicationPath, QStringLiteral("/opt/entries/org.example.Viewer.desktop"));

    const LaunchCommand inTerminal = desktopEntryCommand(
        entry("Exec=viewer %f\nTerminal=true\nPath=" + QFile::encodeName(folder.path()) + "\n"), {}, search);
    EXPECT_EQ(inTerminal.program, terminalBin + QStringLiteral("/x-terminal-emulator"));
    // The terminal gets -e, then env, then the program's full path, each as its own argument. %f
    // drops out here as %U did.
    EXPECT_EQ(inTerminal.arguments,
        (QStringList{QStringLiteral("x-terminal-emulator"), QStringLiteral("-e"), QStringLiteral("/usr/bin/env"),
            bin + QStringLiteral("/viewer")}))
        << "never one word that the terminal may hand to a shell";
    EXPECT_EQ(inTerminal.workingDirectory, folder.path());

    // env would take a program found in a folder with "=" in its name for a
    // variable to set.
    const QString odd = folder.filePath(QStringLiteral("a=b"));
    makeProgram(odd, "tool");
    try {
        // Only the odd folder and the terminal's folder are searched, so tool can be found only
        // under the path holding "=".
        desktopEntryCommand(entry("Exec=tool\nTerminal=true\n"), {}, odd + QLatin1Char(':') + terminalBin);
        ADD_FAILURE() << "a program env cannot run is refused";
    } catch (const ApplicationOpenError& error) {
        EXPECT_EQ(error.description(),
            QStringLiteral("/usr/share/applications/org.example.Viewer.desktop cannot be opened in a terminal: the "
                           "path of its program %1/tool holds \"=\".")
                .arg(odd));
    }
}

TEST_F(DesktopEntryCommandTest, SaysWhyAnEntryCannotRun)
{
    makeProgram(bin, "viewer");
    const std::string entryPath = "/usr/share/applications/org.example.Viewer.desktop";
    // Each refusal names the entry by its recorded path, not by the resolved one under
    // /opt/entries.
    EXPECT_EQ(refusal("Exec=missing\n", bin),
        entryPath + " cannot be opened: its program missing is not installed or not executable.");
    // Only bin is searched here, so no terminal program is found.
    EXPECT_EQ(refusal("Exec=viewer\nTerminal=true\n", bin),
        entryPath + " runs in a terminal, and this computer has no x-terminal-emulator to run it in.");
    EXPECT_EQ(refusal("Exec=viewer\nPath=/no/such/folder\n", bin),
        entryPath + " cannot be opened: its working folder /no/such/folder does not exist.");
    // A relative Path is refused with the same message as a missing folder.
    EXPECT_EQ(refusal("Exec=viewer\nPath=relative\n", bin),
        entryPath + " cannot be opened: its working folder relative does not exist.");
    // A program named by a relative path with a slash is never looked for.
    makeProgram(folder.filePath(QStringLiteral("bin/sub")), "tool");
    EXPECT_EQ(refusal("Exec=sub/tool\n", bin),
        entryPath + " cannot be opened: its program sub/tool is not installed or not executable.");
    // The same search with an installed program goes through, so the refusals above come from the
    // entries and not from the folder.
    EXPECT_EQ(refusal("Exec=viewer\n", bin), "started");
}
