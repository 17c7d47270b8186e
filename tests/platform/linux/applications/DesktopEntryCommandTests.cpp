// What starting a desktop entry runs: Exec's program found on the search path
// with its arguments, in Path, inside the user's terminal for Terminal=true,
// marked with the entry's file; or why it cannot run.
#include "platform/Workspace.h"
#include "platform/linux/applications/DesktopEntryCommand.h"
#include "support/BundleFixture.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::platform;
using vexlin::testing::TemporaryDirectory;
using vexlin::testing::writeFile;

namespace {

// Each test gets its own temporary folder; bin and terminal are paths inside it that the tests
// join with ":" into the search path handed to desktopEntryCommand.
class DesktopEntryCommandTest : public ::testing::Test {
protected:
    // Writes a stub script, a bare "#!/bin/sh" line, so the program lookup has an executable file
    // to find.
    void makeProgram(const QString& where, const char* name)
    {
        const QString path = where + QLatin1Char('/') + QString::fromUtf8(name);
        writeFile(path, "#!/bin/sh\n");
        // Owner-only read, write and execute; the execute bit is what lets the lookup accept the
        // file, as the "not installed or not executable" refusal shows.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Wraps the given lines in a fixed application header; Name[fr] is there so a %c field has a
    // translated name to pick when the locale list holds "fr".
    InstalledDesktopEntry entry(const QByteArray& lines)
    {
        const DesktopEntryReading reading = DesktopEntryReading::read(
            "[Desktop Entry]\nType=Application\nName=Viewer\nName[fr]=Visionneuse\n" + lines);
        // EXPECT rather than ASSERT because the helper returns a value; on a failed read the entry
        // falls back to an empty DesktopApplication, and the test goes on to report what follows.
        EXPECT_TRUE(reading.application) << reading.problem.toStdString();
        InstalledDesktopEntry installed;
        installed.identifier = QStringLiteral("org.example.Viewer");
        installed.path = QStringLiteral("/usr/share/applications/org.example.Viewer.desktop");
        // path and resolved path differ on purpose: refusal messages quote path, while
        // LaunchCommand.applicationPath carries the resolved one, so each expectation shows which
        // one was used.
        installed.setResolvedPath(QStringLiteral("/opt/entries/org.example.Viewer.desktop"));
        installed.application = reading.application.value_or(DesktopApplication{});
        return installed;
    }

    // Gives the refusal's description, or "started" when no ApplicationOpenError is thrown, so
    // each case is a single string comparison; the locale list is empty.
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
    QString bin = folder.filePath(QStringLiteral("bin"));
    QString terminalBin = folder.filePath(QStringLiteral("terminal"));
};

} // namespace

TEST_F(DesktopEntryCommandTest, RunsExecsProgramWithItsArgumentsInPathAndInATerminalWhenAsked)
{
    makeProgram(bin, "viewer");
    makeProgram(terminalBin, "x-terminal-emulator");
    // Colon-separated like PATH, bin first; the terminal folder is needed only for Terminal=true.
    const QString search = bin + QLatin1Char(':') + terminalBin;

    // Traced: %c becomes Visionneuse for locale fr, %U with no files adds no word, and the quoted
    // "two words" stays one argument; the first argument is the bare name viewer, while program is
    // the full path found in bin.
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
    // The program is put after /usr/bin/env as separate words, never joined into one string.
    EXPECT_EQ(inTerminal.arguments,
        (QStringList{QStringLiteral("x-terminal-emulator"), QStringLiteral("-e"), QStringLiteral("/usr/bin/env"),
            bin + QStringLiteral("/viewer")}))
        << "never one word that the terminal may hand to a shell";
    EXPECT_EQ(inTerminal.workingDirectory, folder.path());

    // env would take a program found in a folder with "=" in its name for a
    // variable to set.
    const QString odd = folder.filePath(QStringLiteral("a=b"));
    // The folder "a=b" gets a real program, so a refusal can come only from the "=" in its path,
    // not from a failed lookup.
    makeProgram(odd, "tool");
    try {
        // The odd folder is searched first, so tool resolves to a=b/tool.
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
    // No file named missing is in bin.
    EXPECT_EQ(refusal("Exec=missing\n", bin),
        entryPath + " cannot be opened: its program missing is not installed or not executable.");
    // Only bin is searched, so no x-terminal-emulator is found.
    EXPECT_EQ(refusal("Exec=viewer\nTerminal=true\n", bin),
        entryPath + " runs in a terminal, and this computer has no x-terminal-emulator to run it in.");
    EXPECT_EQ(refusal("Exec=viewer\nPath=/no/such/folder\n", bin),
        entryPath + " cannot be opened: its working folder /no/such/folder does not exist.");
    // A relative Path gets the same refusal as a folder that does not exist.
    EXPECT_EQ(refusal("Exec=viewer\nPath=relative\n", bin),
        entryPath + " cannot be opened: its working folder relative does not exist.");
    // A program named by a relative path with a slash is never looked for.
    makeProgram(folder.filePath(QStringLiteral("bin/sub")), "tool");
    // bin/sub/tool exists and is executable, yet sub/tool is not looked up through the search
    // path, so it is refused like a missing program.
    EXPECT_EQ(refusal("Exec=sub/tool\n", bin),
        entryPath + " cannot be opened: its program sub/tool is not installed or not executable.");
    // The same helper and fixture do start a plain entry, so every refusal above comes from its
    // entry lines.
    EXPECT_EQ(refusal("Exec=viewer\n", bin), "started");
}

namespace {

// The words a POSIX shell makes of the text, none of them expanded.
QStringList shellWords(const QString& text)
{
    // The text arrives as $1; eval "set -- $1" splits it by shell quoting into the positional
    // words, and printf ends each with a NUL so words holding newlines come back whole.
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("eval \"set -- $1\"; printf '%s\\0' \"$@\""), QStringLiteral("sh"),
            text});
    shell.waitForFinished();
    QStringList words = QString::fromUtf8(shell.readAllStandardOutput()).split(QChar(u'\0'));
    // The last NUL leaves an empty piece after the split; removing it also turns text with no
    // words into an empty list.
    words.removeLast();
    return words;
}

} // namespace

TEST(TerminalCommand, EachTerminalGetsTheWordsInTheFormThatReachesTheProgramUnchanged)
{
    // The words hold a space, a single quote, double quotes, a backslash, an empty word, a leading
    // dash and a glob; each would be altered by careless quoting.
    const QStringList words{QStringLiteral("/usr/bin/env"), QStringLiteral("/opt/My Tools/prog"),
        QStringLiteral("it's"), QStringLiteral("say \"hi\""), QStringLiteral("back\\slash"), QString(),
        QStringLiteral("-x"), QStringLiteral("*")};
    // Each word is wrapped in single quotes; an inner quote becomes '\'' (close, escaped quote,
    // reopen), so it's turns into 'it'\''s'.
    const QString quoted
        = QStringLiteral("'/usr/bin/env' '/opt/My Tools/prog' 'it'\\''s' 'say \"hi\"' 'back\\slash' '' '-x' '*'");
    // The options, then every word as its own argument.
    const auto with = [&words](std::initializer_list<const char*> options) {
        QStringList arguments;
        for (const char* option : options) {
            arguments.append(QString::fromLatin1(option));
        }
        return arguments + words;
    };
    // The options, then the whole command as one shell-quoted argument.
    const auto quotedAfter = [&quoted](std::initializer_list<const char*> options) {
        QStringList arguments;
        for (const char* option : options) {
            arguments.append(QString::fromLatin1(option));
        }
        return arguments << quoted;
    };
    // program is empty when the command names no program besides the terminal; for the wrappers it
    // names the terminal program to run in their place.
    const struct {
        const char* terminal;
        const char* program;
        QStringList arguments;
    } cases[] = {
        // Debian's rule: each word after -e reaches the program.
        {"xterm", "", with({"-e"})},
        {"uxterm", "", with({"-e"})},
        {"lxterm", "", with({"-e"})},
        {"urxvt", "", with({"-e"})},
        {"kitty", "", with({"-e"})},
        {"alacritty", "", with({"-e"})},
        {"st", "", with({"-e"})},
        {"my-own-terminal", "", with({"-e"})},
        // In a process of their own, not handed to a first instance.
        {"lxterminal", "", with({"--no-remote", "-e"})},
        {"xfce4-terminal.wrapper", "xfce4-terminal", with({"--disable-server", "-x"})},
        {"mate-terminal.wrapper", "mate-terminal", with({"--disable-factory", "-x"})},
        {"terminator", "", with({"-u", "-x"})},
        // Handed over always: the started process waits for the words.
        {"gnome-terminal.wrapper", "", with({"-e"})},
        {"gnome-terminal", "", with({"--wait", "--"})},
        {"kgx", "", with({"--wait", "-e"})},
        // Joined and split again by the shell's quoting rules.
        {"sakura", "", quotedAfter({"-e"})},
        {"tilix.wrapper", "tilix", quotedAfter({"--new-process", "-e"})},
        // "$" aside, as they are.
        {"konsole", "", with({"-e"})},
        {"qterminal", "", with({"-e"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.terminal);
        // false: not a Wayland session.
        const TerminalCommand command = terminalCommand(QString::fromLatin1(c.terminal), words, false);
        // An empty refusal means the terminal was accepted.
        EXPECT_EQ(command.refusal.toStdString(), "");
        EXPECT_EQ(command.program.toStdString(), c.program);
        EXPECT_EQ(command.arguments, c.arguments);
    }

    // The one quoted word splits back into the very words, whatever they hold.
    EXPECT_EQ(shellWords(quoted), words);
    // Empty quotes, an escaped quote, a newline, command substitution and mixed escapes: a round
    // trip through shellWords shows none is split, merged or run.
    const QStringList odd{QStringLiteral("''"), QStringLiteral("'\\''"), QStringLiteral("a\nb"),
        QStringLiteral("$(touch x)`id`"), QStringLiteral("\\'\"\\\"")};
    const TerminalCommand sakura = terminalCommand(QStringLiteral("sakura"), odd, false);
    // "-e" plus exactly one quoted word.
    ASSERT_EQ(sakura.arguments.size(), 2);
    EXPECT_EQ(shellWords(sakura.arguments.back()), odd);

    // Refused, with the reason, where the words would not arrive as they are.
    const struct {
        const char* terminal;
        QStringList words;
        bool wayland;
        const char* refusal;
    } refusals[] = {
        {"konsole", {QStringLiteral("/usr/bin/env"), QStringLiteral("prog"), QStringLiteral("$HOME")}, false,
            "it would take a \"$\" in the command for an environment variable"},
        {"qterminal", {QStringLiteral("/usr/bin/env"), QStringLiteral("/opt/$x/prog")}, false,
            "it would take a \"$\" in the command for an environment variable"},
        {"cool-retro-term", {QStringLiteral("/usr/bin/env"), QStringLiteral("prog"), QStringLiteral("a$")}, false,
            "it would take a \"$\" in the command for an environment variable"},
        {"terminology", words, false, "it hands the words it runs to a shell"},
        {"terminology", words, true, "it hands the words it runs to a shell"},
        {"foot", words, false, "it runs only in a Wayland session"},
        {"footclient", words, false, "it runs only in a Wayland session"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.terminal);
        const TerminalCommand command = terminalCommand(QString::fromLatin1(r.terminal), r.words, r.wayland);
        EXPECT_EQ(command.refusal.toStdString(), r.refusal);
        // A refused terminal never comes with arguments.
        EXPECT_TRUE(command.arguments.isEmpty());
    }
    // In a Wayland session foot is accepted and follows the plain "-e" form.
    EXPECT_EQ(terminalCommand(QStringLiteral("foot"), words, true).arguments, with({"-e"}));
}

TEST_F(DesktopEntryCommandTest, TheTerminalIsKnownByTheFileItsAlternativeLeadsTo)
{
    makeProgram(bin, "viewer");
    // x-terminal-emulator → /etc/alternatives/… → the terminal's program.
    const QString installed = folder.filePath(QStringLiteral("usr/bin"));
    makeProgram(installed, "xfce4-terminal.wrapper");
    makeProgram(installed, "xfce4-terminal");
    makeProgram(installed, "sakura");
    makeProgram(installed, "terminology");
    const QString alternatives = folder.filePath(QStringLiteral("alternatives"));
    ASSERT_TRUE(QDir().mkpath(alternatives));
    ASSERT_TRUE(QDir().mkpath(terminalBin));
    // The link in the terminal folder points at the alternatives entry, which exists only once
    // choose makes it.
    ASSERT_TRUE(QFile::link(
        alternatives + QStringLiteral("/x-terminal-emulator"), terminalBin + QStringLiteral("/x-terminal-emulator")));
    const QString search = bin + QLatin1Char(':') + terminalBin;
    const auto choose = [&](const char* terminal) {
        // The old link goes first, since QFile::link does not replace an existing file.
        QFile::remove(alternatives + QStringLiteral("/x-terminal-emulator"));
        return QFile::link(installed + QLatin1Char('/') + QString::fromLatin1(terminal),
            alternatives + QStringLiteral("/x-terminal-emulator"));
    };
    const QByteArray lines = "Exec=viewer \"two words\"\nTerminal=true\n";

    ASSERT_TRUE(choose("sakura"));
    // The terminal is found as sakura by the final target of the link chain, yet program and the
    // first argument keep the name found on the search path; only the quoting follows sakura.
    const LaunchCommand sakura = desktopEntryCommand(entry(lines), {}, search);
    EXPECT_EQ(sakura.program, terminalBin + QStringLiteral("/x-terminal-emulator"));
    EXPECT_EQ(sakura.arguments,
        (QStringList{QStringLiteral("x-terminal-emulator"), QStringLiteral("-e"),
            QStringLiteral("'/usr/bin/env' '%1/viewer' 'two words'").arg(bin)}));

    // A wrapper that cannot pass the options gives way to the program beside it.
    ASSERT_TRUE(choose("xfce4-terminal.wrapper"));
    // The wrapper is replaced by xfce4-terminal from the folder the chain ends in, and the first
    // argument is that program's name.
    const LaunchCommand xfce = desktopEntryCommand(entry(lines), {}, search);
    EXPECT_EQ(xfce.program, installed + QStringLiteral("/xfce4-terminal"));
    EXPECT_EQ(xfce.arguments,
        (QStringList{QStringLiteral("xfce4-terminal"), QStringLiteral("--disable-server"), QStringLiteral("-x"),
            QStringLiteral("/usr/bin/env"), bin + QStringLiteral("/viewer"), QStringLiteral("two words")}));
    // With the program beside the wrapper gone, the entry is refused and that program is named.
    QFile::remove(installed + QStringLiteral("/xfce4-terminal"));
    EXPECT_EQ(refusal(lines, search),
        "/usr/share/applications/org.example.Viewer.desktop runs in a terminal, and the terminal's program "
        "xfce4-terminal is not installed.");

    ASSERT_TRUE(choose("terminology"));
    // For a refused terminal the message also says how to choose another one.
    EXPECT_EQ(refusal(lines, search),
        "/usr/share/applications/org.example.Viewer.desktop cannot be opened in the terminal terminology: it hands "
        "the words it runs to a shell. Another terminal can be chosen with update-alternatives --config "
        "x-terminal-emulator.");
}
