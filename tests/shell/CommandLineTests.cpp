// Vexlin's command line, read like any program's: what each argument list
// asks for, and the built program answering --help and --version without
// starting, refusing what it does not know, and writing a time on every log
// line when it runs.
#include "shell/CommandLine.h"

#include "foundation/PropertyList.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

// VEXLIN_BUILT_BUNDLE is a string-literal macro pasted in front of the path. The executable's
// location is therefore fixed when the tests are compiled.
const QString kExecutable = QStringLiteral(VEXLIN_BUILT_BUNDLE "/Contents/MacOS/Vexlin");

TEST(CommandLine, WhatEachArgumentListAsksFor)
{
    using Action = CommandLine::Action;
    // Rows that leave displayName out expect it to be empty.
    struct Case {
        const char* name;
        QStringList arguments;
        Action action;
        QString error;
        QString displayName = {};
    };
    // Help outranks version, and version outranks install, in any order. The first unknown token
    // is the one named in the error. A Qt option that takes a value swallows the next token even
    // when it looks like one of ours. The last display wins across both the --display= and
    // -display spellings. A value-taking Qt option with nothing after it, or a Qt switch given
    // "=value", counts as unknown.
    const Case cases[] = {
        {"nothing", {}, Action::run, {}},
        {"--install", {"--install"}, Action::install, {}},
        {"--help", {"--help"}, Action::help, {}},
        {"-h", {"-h"}, Action::help, {}},
        {"--version", {"--version"}, Action::version, {}},
        {"help wins over the rest", {"--install", "--version", "--help"}, Action::help, {}},
        {"the version over an install", {"--install", "--version"}, Action::version, {}},
        {"an unknown option", {"--verbose"}, Action::usageError, "unknown option '--verbose'"},
        {"an unknown option after a known one", {"--install", "-x"}, Action::usageError, "unknown option '-x'"},
        {"a near miss", {"--instal"}, Action::usageError, "unknown option '--instal'"},
        {"an argument", {"file.txt"}, Action::usageError, "unexpected argument 'file.txt'"},
        {"a lone dash", {"-"}, Action::usageError, "unexpected argument '-'"},
        // Left for Qt, which takes them out of the list itself: a session
        // manager restarts a program with -session.
        {"Qt's options with their values", {"-session", "10abc", "--platform", "xcb", "-style=Fusion", "-reverse"},
            Action::run, {}},
        {"a Qt option's value is not read as ours", {"-display", "--help"}, Action::run, {}, "--help"},
        {"the display Qt is given", {"-display", ":7"}, Action::run, {}, ":7"},
        {"the last display given", {"--display=:7", "--install", "-display", "host:3.0"}, Action::install, {},
            "host:3.0"},
        {"a session without a display", {"-session", "10abc"}, Action::run, {}, {}},
        {"a Qt option without its value", {"-session"}, Action::usageError, "unknown option '-session'"},
        {"a Qt switch with a value", {"-reverse=1"}, Action::usageError, "unknown option '-reverse=1'"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const CommandLine line = CommandLine::parse(row.arguments);
        EXPECT_EQ(line.action(), row.action);
        EXPECT_EQ(line.error(), row.error);
        EXPECT_EQ(line.displayName(), row.displayName);
    }
    // usageErrorText wraps error() in a program-name prefix and adds a second line pointing at
    // --help.
    EXPECT_EQ(CommandLine::parse({QStringLiteral("--bogus")}).usageErrorText(),
        QStringLiteral("Vexlin: unknown option '--bogus'\nTry 'Vexlin --help' for more information.\n"));
}

struct BuiltRun {
    // These defaults are what a run that timed out returns: status -1 and a crash exit. A hung
    // program therefore fails every exit check instead of passing one by chance.
    int status = -1;
    QProcess::ExitStatus exit = QProcess::CrashExit;
    QByteArray output;
    QByteArray errors;
};

// The built program with the arguments in a home of its own, without a
// reachable display and with Qt's X11 platform asked for: had it made a Qt
// GUI application, Qt would end it for want of a display.
BuiltRun runBuilt(const TemporaryDirectory& home, const QStringList& arguments)
{
    // Home and the three XDG folders are pointed into the temporary home, so leftBehind sees any
    // lock, log or defaults file a run creates. The runtime folder is deliberately not created
    // here.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":9871"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(kExecutable, arguments);
    BuiltRun run;
    // Each run gets at most 60 seconds. A run that takes longer is killed and reaped, and the
    // default BuiltRun is returned.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // Output is read only after the process has finished, so everything it wrote is already
    // buffered.
    run.status = process.exitCode();
    run.exit = process.exitStatus();
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    return run;
}

// What a run left in the home: nothing, when it started nothing.
QStringList leftBehind(const TemporaryDirectory& home)
{
    // Lists only the home's top-level entries, hidden ones included. Any write under config, state
    // or runtime shows up as that folder's name.
    QStringList entries;
    QDir folder(home.path());
    for (const QString& entry : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        entries.append(entry);
    }
    return entries;
}

TEST(BuiltProgram, AnswersHelpAndVersionWithoutStartingAndRefusesWhatItDoesNotKnow)
{
    // The expected --version text is built from the built bundle's own CFBundleShortVersionString,
    // so the test follows the bundle's version rather than a literal.
    QFile plist(QStringLiteral(VEXLIN_BUILT_BUNDLE "/Contents/Info.plist"));
    ASSERT_TRUE(plist.open(QIODevice::ReadOnly));
    const auto info = PropertyList::parse(plist.readAll(), PropertyList::kMaximumBundleFileSize);
    ASSERT_TRUE(info.value);
    const QString* version = info.value->member(QStringLiteral("CFBundleShortVersionString"))->asString();
    ASSERT_NE(version, nullptr);

    TemporaryDirectory home;
    // All three runs share one home, so the final leftBehind check covers everything any of them
    // might have written.
    const BuiltRun versionRun = runBuilt(home, {QStringLiteral("--version")});
    EXPECT_EQ(versionRun.exit, QProcess::NormalExit);
    EXPECT_EQ(versionRun.status, 0) << versionRun.errors.constData();
    EXPECT_EQ(QString::fromUtf8(versionRun.output), QStringLiteral("Vexlin %1\n").arg(*version));
    EXPECT_EQ(versionRun.errors, QByteArray());

    const BuiltRun help = runBuilt(home, {QStringLiteral("--install"), QStringLiteral("--help")});
    EXPECT_EQ(help.exit, QProcess::NormalExit);
    EXPECT_EQ(help.status, 0) << help.errors.constData();
    // Help wins even though --install comes first in the arguments.
    EXPECT_TRUE(help.output.startsWith("Usage: Vexlin [--install]\n")) << help.output.constData();
    EXPECT_TRUE(help.output.contains("  --install ")) << help.output.constData();
    EXPECT_TRUE(help.output.contains("  --version ")) << help.output.constData();
    EXPECT_EQ(help.errors, QByteArray());

    const BuiltRun unknown = runBuilt(home, {QStringLiteral("--frobnicate")});
    EXPECT_EQ(unknown.exit, QProcess::NormalExit);
    // An unknown option exits normally with status 2. Only stderr carries the two usage-error
    // lines, and stdout stays empty.
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.output, QByteArray());
    EXPECT_EQ(unknown.errors, "Vexlin: unknown option '--frobnicate'\nTry 'Vexlin --help' for more information.\n");

    // No lock taken, no log, no defaults written.
    EXPECT_EQ(leftBehind(home), QStringList());
}

TEST(BuiltProgram, EveryLogLineOfARunStartsWithItsTime)
{
    TemporaryDirectory home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    // The runtime folder is created owner-only: read, write and search for the owner, nothing for
    // anyone else. The XDG base directory rules require this mode of XDG_RUNTIME_DIR.
    QDir().mkpath(home.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Without a display it runs on Qt's offscreen platform.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // A message pattern inherited from the caller's environment could change the line format. It
    // is removed, and the logging rules are set empty.
    environment.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QString());
    // Replaces the caller's session bus address, so the run does not use the caller's bus.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    QProcess vexlin;
    vexlin.setProcessEnvironment(environment);
    // stderr is merged into stdout, so every line the program writes on either channel is checked
    // for a time.
    vexlin.setProcessChannelMode(QProcess::MergedChannels);
    vexlin.start(kExecutable, {});
    ASSERT_TRUE(vexlin.waitForStarted());
    QByteArray output;
    // Keeps reading until the start message appears, or until 60 seconds pass without new output.
    while (!output.contains("Vexlin started.") && vexlin.waitForReadyRead(60000)) {
        output += vexlin.readAll();
    }
    ASSERT_TRUE(output.contains("Vexlin started.")) << output.constData();
    // terminate asks the program to stop. The test then requires a normal exit with status 0 and a
    // stop message, both of which are checked for a time like every other line.
    vexlin.terminate();
    ASSERT_TRUE(vexlin.waitForFinished(60000));
    output += vexlin.readAll();
    EXPECT_EQ(vexlin.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vexlin.exitCode(), 0) << output.constData();
    ASSERT_TRUE(output.contains("Vexlin stopped.")) << output.constData();

    // Each line must open with a date of four, two and two digits, a time with three-digit
    // milliseconds, one space, and then a character that is not whitespace.
    const QRegularExpression timed(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \S)"));
    // Empty parts are skipped, so the trailing newline does not produce an empty line that would
    // fail the pattern.
    for (const QString& line : QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        EXPECT_TRUE(timed.match(line).hasMatch()) << line.toStdString();
    }
}

} // namespace
