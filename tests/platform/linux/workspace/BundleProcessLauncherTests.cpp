#include "platform/linux/workspace/BundleProcessLauncher.h"

#include "foundation/ManualMainQueue.h"
#include "platform/DesktopEntries.h"
#include "platform/Workspace.h"
#include "platform/linux/LivePlatform.h"
#include "platform/linux/applications/BundleExecutable.h"
#include "platform/linux/applications/BundleMarker.h"
#include "platform/linux/applications/DesktopEntryIndex.h"
#include "support/BundleFixture.h"
#include "support/EventLoopWaiter.h"
#include "support/OtherUsersItems.h"
#include "support/SignalActionKept.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vexlin;
using namespace vexlin::testing;
using platform::ApplicationOpenError;
using platform::BundleExecutable;
using platform::BundleMarker;
using platform::BundleProcessLauncher;

namespace {

// The description an open of the bundle is refused with; empty when the
// program was found.
QString refusal(const FileUrl& bundle)
{
    try {
        BundleProcessLauncher::executablePath(bundle);
    } catch (const ApplicationOpenError& error) {
        // What is installed refuses every try alike, and says what to do.
        EXPECT_TRUE(error.isLasting()) << error.description().toStdString();
        EXPECT_FALSE(error.remedy().isEmpty());
        return error.description();
    }
    return {};
}

TEST(BundleProcessLauncherTest, RefusesBundlesWithoutARunnableProgramInsideContentsMacOS)
{
    TemporaryDirectory folder;
    // A bundle whose Info.plist names the program, with nothing written there.
    const auto bundleWithProgram = [&](const QString& name, const QString& executable) {
        BundleSpec spec;
        spec.bundleIdentifier = QStringLiteral("com.example.") + name.toLower();
        const FileUrl url = writeBundle(folder.path(), name + QStringLiteral(".app"), spec);
        writePropertyList(url.path() + QStringLiteral("/Contents/Info.plist"),
            PropertyListValue(PropertyListValue::Dictionary{
                {QStringLiteral("CFBundleIdentifier"), PropertyListValue(*spec.bundleIdentifier)},
                {QStringLiteral("CFBundleExecutable"), PropertyListValue(executable)}}));
        EXPECT_TRUE(QDir().mkpath(url.path() + QStringLiteral("/Contents/MacOS")));
        return url;
    };

    struct Case {
        const char* name;
        FileUrl bundle;
        const char* expected;
    };
    std::vector<Case> cases;
    cases.push_back({"no bundle there", FileUrl::fromPath(folder.filePath(QStringLiteral("Gone.app")), true),
        "there is no application there"});
    {
        BundleSpec spec;
        spec.bundleIdentifier = QStringLiteral("com.example.unnamed");
        cases.push_back({"Info.plist names no program", writeBundle(folder.path(), QStringLiteral("Unnamed.app"), spec),
            "names no program"});
    }
    {
        // The name reaches a real executable beside Contents: it must not run.
        const FileUrl url = bundleWithProgram(QStringLiteral("Climber"), QStringLiteral("../../outside"));
        writeFile(url.path() + QStringLiteral("/outside"), "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(url.path() + QStringLiteral("/outside"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        cases.push_back({"a name climbing out of Contents/MacOS", url, "not a file in Contents/MacOS"});
    }
    {
        const FileUrl url = bundleWithProgram(QStringLiteral("Nested"), QStringLiteral("bin/tool"));
        const QString tool = url.path() + QStringLiteral("/Contents/MacOS/bin/tool");
        writeFile(tool, "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        cases.push_back({"a name with a slash", url, "not a file in Contents/MacOS"});
    }
    cases.push_back({"the name \"..\"", bundleWithProgram(QStringLiteral("Parent"), QStringLiteral("..")),
        "not a file in Contents/MacOS"});
    cases.push_back({"a missing program", writeProgramBundle(folder.path(), QStringLiteral("Ghost"), QByteArray()),
        "Contents/MacOS/Ghost is missing"});
    {
        const FileUrl url = writeProgramBundle(folder.path(), QStringLiteral("Plain"), "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(url.path() + QStringLiteral("/Contents/MacOS/Plain"), QFileDevice::ReadOwner);
        cases.push_back({"a program without execute permission", url, "is not an executable file"});
    }
    {
        const FileUrl url = writeProgramBundle(folder.path(), QStringLiteral("Folder"), QByteArray());
        QDir().mkpath(url.path() + QStringLiteral("/Contents/MacOS/Folder"));
        cases.push_back({"a folder where the program should be", url, "is not an executable file"});
    }

    {
        // Contents, or Contents/MacOS, a link to a folder that holds a
        // runnable program: links could lead anywhere.
        const FileUrl real = writeProgramBundle(folder.path(), QStringLiteral("Real"), "#!/bin/sh\nexit 0\n");
        const QString linkedContents = folder.filePath(QStringLiteral("LinkedContents.app"));
        QDir().mkpath(linkedContents);
        EXPECT_TRUE(
            QFile::link(real.path() + QStringLiteral("/Contents"), linkedContents + QStringLiteral("/Contents")));
        cases.push_back(
            {"Contents is a link", FileUrl::fromPath(linkedContents, true), "its Contents is a link or no folder"});
        const FileUrl linkedMacOS = bundleWithProgram(QStringLiteral("LinkedMacOS"), QStringLiteral("Real"));
        QDir(linkedMacOS.path() + QStringLiteral("/Contents/MacOS")).removeRecursively();
        EXPECT_TRUE(QFile::link(
            real.path() + QStringLiteral("/Contents/MacOS"), linkedMacOS.path() + QStringLiteral("/Contents/MacOS")));
        cases.push_back({"Contents/MacOS is a link", linkedMacOS, "its Contents/MacOS is a link or no folder"});
        // A link to no program at all.
        const FileUrl dangling = bundleWithProgram(QStringLiteral("Dangling"), QStringLiteral("Dangling"));
        EXPECT_TRUE(QFile::link(
            folder.filePath(QStringLiteral("nowhere")), dangling.path() + QStringLiteral("/Contents/MacOS/Dangling")));
        cases.push_back({"a program that links to nothing", dangling, "Contents/MacOS/Dangling is missing"});
        // A link to a folder.
        const FileUrl toFolder = bundleWithProgram(QStringLiteral("ToFolder"), QStringLiteral("ToFolder"));
        EXPECT_TRUE(QFile::link(folder.path(), toFolder.path() + QStringLiteral("/Contents/MacOS/ToFolder")));
        cases.push_back({"a program that links to a folder", toFolder, "is not an executable file"});
    }

    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QString description = refusal(row.bundle);
        EXPECT_TRUE(description.contains(QString::fromUtf8(row.expected))) << description.toStdString();
        EXPECT_TRUE(description.contains(row.bundle.standardized().path())) << description.toStdString();
    }
}

TEST(BundleProcessLauncherTest, AProgramInstalledElsewhereIsReachedThroughALink)
{
    TemporaryDirectory folder;
    const QString program = folder.filePath(QStringLiteral("bin/tool"));
    writeFile(program, "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // A link to a link to the program.
    ASSERT_TRUE(QFile::link(program, folder.filePath(QStringLiteral("bin/tool-alias"))));
    const FileUrl bundle = writeProgramBundle(folder.path(), QStringLiteral("Tool"), QByteArray());
    const QString entry = bundle.path() + QStringLiteral("/Contents/MacOS/Tool");
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("bin/tool-alias")), entry));
    // The bundle itself may be a link to a bundle folder.
    const QString alias = folder.filePath(QStringLiteral("Alias.app"));
    ASSERT_TRUE(QFile::link(bundle.path(), alias));

    for (const QString& path : {bundle.path(), alias}) {
        SCOPED_TRACE(path.toStdString());
        const std::optional<BundleExecutable> executable = BundleExecutable::locate(FileUrl::fromPath(path, true));
        ASSERT_TRUE(executable);
        EXPECT_EQ(executable->bundlePath, QDir(bundle.path()).canonicalPath());
        EXPECT_EQ(executable->path, QDir(bundle.path()).canonicalPath() + QStringLiteral("/Contents/MacOS/Tool"));
        EXPECT_EQ(executable->resolvedPath, QFileInfo(program).canonicalFilePath());
        EXPECT_TRUE(executable->isLink);
    }
    const std::optional<BundleExecutable> copy
        = BundleExecutable::locate(writeProgramBundle(folder.path(), QStringLiteral("Copy"), "#!/bin/sh\n"));
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->isLink);
    EXPECT_EQ(copy->resolvedPath, copy->path);
}

TEST(BundleMarker, IsFoundOnlyWhenWellFormed)
{
    struct Case {
        const char* name;
        // Joined by NULs, as /proc gives them.
        QList<QByteArray> entries;
        std::optional<std::pair<int64_t, std::string>> expected;
    };
    const Case cases[] = {
        {"among others", {"A=1", "VEXLIN_BUNDLE=42:/x/XTerm.app", "B=2", ""}, std::pair(42, "/x/XTerm.app")},
        {"last, without a final NUL", {"A=1", "VEXLIN_BUNDLE=7:/y.app"}, std::pair(7, "/y.app")},
        {"a path with a colon", {"VEXLIN_BUNDLE=7:/a:b.app"}, std::pair(7, "/a:b.app")},
        {"none", {"A=1", "B=2"}, std::nullopt},
        {"a longer name", {"VEXLIN_BUNDLES=7:/y.app"}, std::nullopt},
        {"no session", {"VEXLIN_BUNDLE=:/y.app"}, std::nullopt},
        {"session zero", {"VEXLIN_BUNDLE=0:/y.app"}, std::nullopt},
        {"negative session", {"VEXLIN_BUNDLE=-3:/y.app"}, std::nullopt},
        {"relative path", {"VEXLIN_BUNDLE=7:y.app"}, std::nullopt},
        {"no path", {"VEXLIN_BUNDLE=7"}, std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QByteArray environment = row.entries.join('\0');
        const auto marker = BundleMarker::find(std::string_view(environment.constData(), environment.size()));
        if (!row.expected) {
            EXPECT_FALSE(marker);
            continue;
        }
        ASSERT_TRUE(marker);
        EXPECT_EQ(marker->session, row.expected->first);
        EXPECT_EQ(marker->bundlePath, row.expected->second);
    }
    EXPECT_EQ((BundleMarker{42, "/x/XTerm.app"}.entry()), "VEXLIN_BUNDLE=42:/x/XTerm.app");
}

// A program that writes down how it was started, then ends with status 7.
constexpr const char* kReporter = R"script(#!/bin/sh
report="$VEXLIN_LAUNCH_REPORT"
read -r pid comm state ppid group session rest < /proc/$$/stat
if [ -e "/proc/$$/fd/$VEXLIN_LEAK_FD" ]; then leaked=yes; else leaked=no; fi
{
  echo "cwd=$(pwd)"
  echo "arguments=$#"
  echo "stdin=$(readlink /proc/$$/fd/0)"
  echo "leaked=$leaked"
  echo "session-leader=$([ "$session" = "$$" ] && echo yes || echo no)"
  echo "marker=$VEXLIN_BUNDLE"
  while read -r key value; do [ "$key" = SigIgn: ] && echo "ignored-signals=$value"; done < /proc/$$/status
} > "$report.partial"
mv "$report.partial" "$report"
exit 7
)script";

class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value)
        : name_(name)
        , had_(qEnvironmentVariableIsSet(name))
        , old_(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

TEST(BundleProcessLauncherTest, StartsTheProgramDetachedInTheHomeFolderAndReapsItWhenItEnds)
{
    TemporaryDirectory folder;
    TemporaryDirectory home;
    const FileUrl bundle = writeProgramBundle(folder.path(), QStringLiteral("Reporter"), kReporter);

    // A descriptor of ours without close-on-exec: the program must not get it.
    const int open = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(open, 0);
    const int leak = ::fcntl(open, F_DUPFD, 50);
    ::close(open);
    ASSERT_GE(leak, 50);

    const QString report = folder.filePath(QStringLiteral("report"));
    const ScopedEnvironment reportVariable("VEXLIN_LAUNCH_REPORT", QFile::encodeName(report));
    const ScopedEnvironment leakVariable("VEXLIN_LEAK_FD", QByteArray::number(leak));
    const ScopedEnvironment homeVariable("HOME", QFile::encodeName(home.path()));
    // Vexlin's own marker (it was started from a bundle's terminal) is not
    // handed on.
    const ScopedEnvironment inheritedMarker("VEXLIN_BUNDLE", "1:/elsewhere/Terminal.app");
    // Vexlin ignores SIGPIPE; the program hears it again.
    const SignalActionKept kept(SIGPIPE);
    platform::LivePlatform::ignoreBrokenPipes();

    const auto launcher = BundleProcessLauncher::create(std::make_shared<ManualMainQueue>());
    const int64_t pid = launcher->launch(bundle);
    EventLoopWaiter ended;
    std::optional<int> status;
    const auto token = launcher->observeExit(pid, [&](std::optional<int> exitStatus) {
        status = exitStatus;
        ended.done();
    });
    ASSERT_TRUE(ended.wait());
    ::close(leak);

    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 7);
    // Reaped: no zombie left behind.
    EXPECT_EQ(::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines,
        QStringList({QStringLiteral("cwd=") + QDir(home.path()).canonicalPath(), QStringLiteral("arguments=0"),
            QStringLiteral("stdin=/dev/null"), QStringLiteral("leaked=no"), QStringLiteral("session-leader=yes"),
            QStringLiteral("marker=%1:%2").arg(pid).arg(QDir(bundle.path()).canonicalPath()),
            QStringLiteral("ignored-signals=0000000000000000")}));
}

// A program that says where its output goes, then prints a line on each of
// standard output and error.
constexpr const char* kTalker = R"script(#!/bin/sh
report="$VEXLIN_LAUNCH_REPORT"
out=$(readlink /proc/$$/fd/1)
err=$(readlink /proc/$$/fd/2)
{
  echo "stdout=$out"
  echo "stderr=$err"
} > "$report.partial"
mv "$report.partial" "$report"
echo "a line on standard output"
echo "a line on standard error" >&2
)script";

// The lines of the report the program wrote, once it ended.
QStringList launchAndReport(BundleProcessLauncher& launcher, const FileUrl& bundle, const QString& report)
{
    const int64_t pid = launcher.launch(bundle);
    EventLoopWaiter ended;
    const auto token = launcher.observeExit(pid, [&](std::optional<int>) { ended.done(); });
    EXPECT_TRUE(ended.wait());
    QFile file(report);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(BundleProcessLauncherTest, WithoutAJournalWhatTheProgramPrintsGoesNowhere)
{
    TemporaryDirectory folder;
    const FileUrl bundle = writeProgramBundle(folder.path(), QStringLiteral("Talker"), kTalker);
    const QString report = folder.filePath(QStringLiteral("report"));
    const ScopedEnvironment reportVariable("VEXLIN_LAUNCH_REPORT", QFile::encodeName(report));

    // Nothing listens where the journal's socket would be.
    const auto launcher = BundleProcessLauncher::create(
        std::make_shared<ManualMainQueue>(), nullptr, QFile::encodeName(folder.filePath(QStringLiteral("no-journal"))));
    EXPECT_EQ(launchAndReport(*launcher, bundle, report),
        QStringList({QStringLiteral("stdout=/dev/null"), QStringLiteral("stderr=/dev/null")}));
}

TEST(BundleProcessLauncherTest, WhatTheProgramPrintsGoesToTheJournalUnderItsNameWhenOneListens)
{
    TemporaryDirectory folder;
    const FileUrl bundle = writeProgramBundle(folder.path(), QStringLiteral("Talker"), kTalker);
    const QString report = folder.filePath(QStringLiteral("report"));
    const ScopedEnvironment reportVariable("VEXLIN_LAUNCH_REPORT", QFile::encodeName(report));

    // A journal of the test's own at a socket in the folder.
    const QByteArray socketPath = QFile::encodeName(folder.filePath(QStringLiteral("journal")));
    const int journal = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(journal, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(static_cast<size_t>(socketPath.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), static_cast<size_t>(socketPath.size()));
    ASSERT_EQ(::bind(journal, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(journal, 4), 0);

    const auto launcher = BundleProcessLauncher::create(std::make_shared<ManualMainQueue>(), nullptr, socketPath);
    const QStringList lines = launchAndReport(*launcher, bundle, report);
    ASSERT_EQ(lines.size(), 2);
    // One stream for both, as desktop launchers do.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("stdout=socket:"))) << lines[0].toStdString();
    EXPECT_EQ(lines[1].mid(7), lines[0].mid(7));

    // The program has ended and Vexlin kept no copy of the stream: it is
    // read to its end.
    const int stream = ::accept4(journal, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(journal);
    ASSERT_GE(stream, 0);
    QByteArray received;
    char buffer[4096];
    for (;;) {
        pollfd ready{stream, POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 20000), 1) << "the stream never ended";
        const ssize_t count = ::read(stream, buffer, sizeof buffer);
        ASSERT_GE(count, 0);
        if (count == 0) {
            break;
        }
        received.append(buffer, count);
    }
    ::close(stream);
    // The header (identifier, no unit, informational, no level prefixes, no
    // forwarding), then the lines.
    EXPECT_EQ(received,
        QByteArray("Talker\n\n6\n0\n0\n0\n0\n"
                   "a line on standard output\n"
                   "a line on standard error\n"));
}

TEST(BundleProcessLauncherTest, ReportsAProgramTheSystemCannotExecute)
{
    TemporaryDirectory folder;
    // Executable by its permissions, but neither a binary nor a script: the
    // system refuses it, and nothing falls back to a shell.
    const FileUrl bundle = writeProgramBundle(folder.path(), QStringLiteral("Garbage"), QByteArray(64, '\x7f'));

    const auto launcher = BundleProcessLauncher::create(std::make_shared<ManualMainQueue>());
    try {
        launcher->launch(bundle);
        FAIL() << "the program started";
    } catch (const ApplicationOpenError& error) {
        EXPECT_TRUE(error.description().contains(QStringLiteral("Contents/MacOS/Garbage could not be started: ")))
            << error.description().toStdString();
        EXPECT_TRUE(error.isLasting()) << "no try runs it";
        EXPECT_FALSE(error.remedy().isEmpty());
    }

    // A desktop entry that is not there is no passing fault either.
    const auto entries = BundleProcessLauncher::create(
        std::make_shared<ManualMainQueue>(), std::make_shared<platform::InertDesktopEntries>());
    try {
        entries->launch(FileUrl::fromPath(folder.filePath(QStringLiteral("gone.desktop")), false));
        FAIL() << "an entry that is not there started";
    } catch (const ApplicationOpenError& error) {
        EXPECT_TRUE(error.isLasting()) << error.description().toStdString();
    }
}

// Everything that decides what runs must be beyond other users' reach: the
// bundle, Contents, Info.plist, Contents/MacOS, the program and every link on
// the way to it. Otherwise nothing is started.
TEST(BundleProcessLauncherTest, RefusesABundleWhoseProgramAnotherUserCouldChange)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making items of another user needs root";
    }
    TemporaryDirectory folder;
    setMode(folder.path(), 0755);
    // Root's program, another user's program, and another user's link to
    // root's program in a folder of theirs.
    const QString tool = folder.filePath(QStringLiteral("bin/tool"));
    writeFile(tool, "#!/bin/sh\nexit 0\n");
    setMode(tool, 0755);
    const QString theirs = folder.filePath(QStringLiteral("theirs"));
    ASSERT_TRUE(QDir().mkpath(theirs));
    ownBy(theirs, kOtherUser);
    const QString theirTool = theirs + QStringLiteral("/tool");
    writeFile(theirTool, "#!/bin/sh\nexit 0\n");
    setMode(theirTool, 0755);
    ownBy(theirTool, kOtherUser);
    const QString theirHop = theirs + QStringLiteral("/hop");
    ASSERT_TRUE(QFile::link(tool, theirHop));
    ownBy(theirHop, kOtherUser);

    struct Case {
        const char* name;
        // Changes the bundle, given its path and its program's.
        std::function<void(const QString& bundle, const QString& program)> change;
        const char* reason;
    };
    const auto linkTo = [](const QString& target) {
        return [target](const QString&, const QString& program) {
            ASSERT_TRUE(QFile::remove(program));
            ASSERT_TRUE(QFile::link(target, program));
        };
    };
    const Case cases[] = {
        {"Contents/MacOS open to all (as unzip may leave it)",
            [](const QString& bundle, const QString&) { setMode(bundle + QStringLiteral("/Contents/MacOS"), 0777); },
            "other users may write to"},
        {"Contents open to all",
            [](const QString& bundle, const QString&) { setMode(bundle + QStringLiteral("/Contents"), 0777); },
            "other users may write to"},
        {"the program open to all", [](const QString&, const QString& program) { setMode(program, 0777); },
            "other users may write to"},
        {"the program another user's", [](const QString&, const QString& program) { ownBy(program, kOtherUser); },
            "belongs to another user (uid 4242)"},
        {"the program a link to another user's program", linkTo(theirTool), "belongs to another user (uid 4242)"},
        {"the program a link through another user's link", linkTo(theirHop), "belongs to another user (uid 4242)"},
        {"Info.plist another user's",
            [](const QString& bundle, const QString&) {
                ownBy(bundle + QStringLiteral("/Contents/Info.plist"), kOtherUser);
            },
            "Info.plist belongs to another user"},
        {"the bundle another user's", [](const QString& bundle, const QString&) { ownBy(bundle, kOtherUser); },
            "belongs to another user (uid 4242)"},
    };
    const auto launcher = BundleProcessLauncher::create(std::make_shared<ManualMainQueue>());
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileUrl bundle
            = writeProgramBundle(folder.path(), QStringLiteral("Tool%1").arg(made++), "#!/bin/sh\ntouch \"$0.ran\"\n");
        const QString program
            = bundle.path() + QStringLiteral("/Contents/MacOS/") + QStringLiteral("Tool%1").arg(made - 1);
        ASSERT_TRUE(BundleExecutable::locate(bundle)) << "sound before the change";
        c.change(bundle.path(), program);
        const QString description = refusal(bundle);
        EXPECT_TRUE(description.contains(QStringLiteral("other users could change what it runs")))
            << description.toStdString();
        EXPECT_TRUE(description.contains(QString::fromUtf8(c.reason))) << description.toStdString();
        EXPECT_TRUE(description.contains(bundle.path())) << description.toStdString();
        EXPECT_THROW(launcher->launch(bundle), ApplicationOpenError);
    }
    // A link to root's program elsewhere is fine.
    const FileUrl linked = writeProgramBundle(folder.path(), QStringLiteral("Linked"), QByteArray());
    ASSERT_TRUE(QFile::link(tool, linked.path() + QStringLiteral("/Contents/MacOS/Linked")));
    EXPECT_EQ(refusal(linked), QString());
}

// A program that writes down the name it was started under.
constexpr const char* kNameReporter = "#!/bin/sh\necho \"$0\" > \"$VEXLIN_LAUNCH_REPORT\"\n";

QString reportedName(const QString& report)
{
    QFile file(report);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

// Checked again right at the start, and started from what the check opened
// (a script's interpreter reads it through /dev/fd): a pinned bundle in a
// folder that became open to all, swapped for another user's copy after the
// catalog read it, does not run.
TEST(BundleProcessLauncherTest, EachStartChecksTheBundleAgainAndStartsWhatWasChecked)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making items of another user needs root";
    }
    TemporaryDirectory folder;
    setMode(folder.path(), 0755);
    const QString applications = folder.filePath(QStringLiteral("Applications"));
    const FileUrl bundle = writeProgramBundle(applications, QStringLiteral("Pinned"), kNameReporter);
    const QString report = folder.filePath(QStringLiteral("report"));
    const ScopedEnvironment reportVariable("VEXLIN_LAUNCH_REPORT", QFile::encodeName(report));

    const auto launcher = BundleProcessLauncher::create(std::make_shared<ManualMainQueue>());
    const auto startAndWait = [&] {
        const int64_t pid = launcher->launch(bundle);
        EventLoopWaiter ended;
        const auto token = launcher->observeExit(pid, [&](std::optional<int>) { ended.done(); });
        EXPECT_TRUE(ended.wait());
    };
    startAndWait();
    EXPECT_TRUE(reportedName(report).startsWith(QStringLiteral("/dev/fd/"))) << reportedName(report).toStdString();

    // The folder opened to all; another user's copy in the bundle's place.
    ASSERT_TRUE(QFile::remove(report));
    setMode(applications, 0777);
    ASSERT_TRUE(QDir(bundle.path()).removeRecursively());
    const FileUrl swapped = writeProgramBundle(applications, QStringLiteral("Pinned"), kNameReporter);
    ASSERT_EQ(swapped, bundle);
    for (const QString& item : {QStringLiteral(""), QStringLiteral("/Contents"), QStringLiteral("/Contents/Info.plist"),
             QStringLiteral("/Contents/MacOS"), QStringLiteral("/Contents/MacOS/Pinned")}) {
        ownBy(bundle.path() + item, kOtherUser);
    }
    try {
        launcher->launch(bundle);
        FAIL() << "another user's copy started";
    } catch (const ApplicationOpenError& error) {
        EXPECT_TRUE(error.description().contains(QStringLiteral("other users could change what it runs")))
            << error.description().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(report)) << "nothing ran";
}

// A desktop entry in a folder other users may add to: its program must be
// beyond their reach too, and is started from what was checked.
TEST(BundleProcessLauncherTest, AnEntryInASharedFolderRunsOnlyAProgramNoOtherUserCouldChange)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making items of another user needs root";
    }
    TemporaryDirectory folder;
    setMode(folder.path(), 0755);
    const QString shared = folder.filePath(QStringLiteral("shared/applications"));
    ASSERT_TRUE(QDir().mkpath(shared));
    setMode(shared, 01777);
    const QString mine = folder.filePath(QStringLiteral("bin/reporter"));
    writeFile(mine, kNameReporter);
    setMode(mine, 0755);
    const QString theirs = folder.filePath(QStringLiteral("bin/theirs"));
    writeFile(theirs, kNameReporter);
    setMode(theirs, 0755);
    ownBy(theirs, kOtherUser);
    writeFile(shared + QStringLiteral("/mine.desktop"),
        "[Desktop Entry]\nType=Application\nName=Mine\nExec=" + QFile::encodeName(mine) + "\n");
    writeFile(shared + QStringLiteral("/theirs.desktop"),
        "[Desktop Entry]\nType=Application\nName=Theirs\nExec=" + QFile::encodeName(theirs) + "\n");
    const QString report = folder.filePath(QStringLiteral("report"));
    const ScopedEnvironment reportVariable("VEXLIN_LAUNCH_REPORT", QFile::encodeName(report));

    const auto queue = std::make_shared<ManualMainQueue>();
    platform::DesktopEntryIndex::Environment environment;
    environment.programSearchPath = folder.filePath(QStringLiteral("bin"));
    const auto entries = platform::DesktopEntryIndex::create({shared}, queue, nullptr, environment);
    const auto launcher = BundleProcessLauncher::create(queue, entries);

    try {
        launcher->launch(FileUrl::fromPath(shared + QStringLiteral("/theirs.desktop"), false));
        FAIL() << "another user's program started";
    } catch (const ApplicationOpenError& error) {
        EXPECT_TRUE(error.description().contains(QStringLiteral("belongs to another user (uid 4242)")))
            << error.description().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(report));

    const int64_t pid = launcher->launch(FileUrl::fromPath(shared + QStringLiteral("/mine.desktop"), false));
    EventLoopWaiter ended;
    const auto token = launcher->observeExit(pid, [&](std::optional<int>) { ended.done(); });
    ASSERT_TRUE(ended.wait());
    EXPECT_TRUE(reportedName(report).startsWith(QStringLiteral("/dev/fd/"))) << reportedName(report).toStdString();
}

} // namespace
