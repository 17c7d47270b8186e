// Switching to programs by their desktop entries, as Debian installs them:
// Debian's own debian-xterm, entries written for x11-apps programs that set
// no _NET_WM_PID (xcalc, xfontsel), a user's entry overriding a system one,
// and an entry that appears while the catalog runs. Each is started once
// through its Exec line, recognised when it runs (started here or
// elsewhere), and brought forward without a second copy.
#include "catalog/ApplicationResolver.h"
#include "platform/linux/applications/BundleMarker.h"
#include "platform/linux/applications/DesktopEntryCommand.h"
#include "platform/linux/applications/DesktopEntryIndex.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "platform/linux/files/ProgramPath.h"
#include "platform/linux/workspace/DisplayRunningApplications.h"
#include "platform/linux/workspace/X11Workspace.h"
#include "support/BundleFixture.h"
#include "support/RunningApplicationPrinter.h"
#include "support/SwitchingFakes.h"
#include "switching/AppSwitchCommandQueue.h"
#include "switching/FileManagerApplicationPresenceChecker.h"
#include "switching/WorkspaceAppSwitchingAdapter.h"
#include "switching/WorkspaceApplicationOpener.h"
#include "x11/support/ChildProcess.h"
#include "x11/support/X11Desktop.h"
#include "x11/support/X11Session.h"
#include "x11/support/X11SwitchingTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <set>
#include <string_view>
#include <sys/stat.h>

using namespace std::chrono_literals;
using namespace vexlin;
using namespace vexlin::testing;
using platform::DesktopEntryIndex;
using platform::InstalledDesktopEntryPtr;
using platform::RunningApplication;

namespace {

const QString kSystemEntries = QStringLiteral("/usr/share/applications");

class DesktopEntriesX11Test : public X11SwitchingTest {
protected:
    // The user's folder first, then the test's "system" folder, then
    // Debian's own.
    std::shared_ptr<platform::DesktopEntries> makeDesktopEntries() override
    {
        DesktopEntryIndex::Environment environment = DesktopEntryIndex::Environment::current();
        entries = DesktopEntryIndex::create({userEntries, systemEntries, kSystemEntries}, queue, nullptr, environment);
        return entries;
    }

    void TearDown() override
    {
        // What the test's entries started, and what it started itself.
        for (const RunningApplication& application : running->runningApplications()) {
            if (application.bundleIdentifier && testIdentifiers.count(*application.bundleIdentifier) != 0) {
                ::kill(static_cast<pid_t>(application.processIdentifier), SIGKILL);
            }
        }
        started.clear();
        EXPECT_TRUE(waitUntil([&] {
            return windowsOfClass("XTerm").empty() && windowsOfClass("XCalc").empty()
                && windowsOfClass("XFontSel").empty() && windowsOfClass("XLogo").empty()
                && windowsOfClass("XClock").empty();
        })) << "a program of the test outlived it";
    }

    // Writes an entry the test owns into a folder.
    FileUrl writeEntry(const QString& entryFolder, const QString& identifier, const QByteArray& lines)
    {
        testIdentifiers.insert(identifier);
        const QString path = entryFolder + QLatin1Char('/') + identifier + QStringLiteral(".desktop");
        writeFile(path, "[Desktop Entry]\nType=Application\n" + lines);
        return FileUrl::fromPath(path, false);
    }

    // The index takes in what inotify reported, one batching interval later.
    void takeInChanges()
    {
        const uint64_t before = entries->entriesGeneration();
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::processEvents();
            queue->advance(std::chrono::milliseconds(250));
            return entries->entriesGeneration() != before;
        })) << "the index never saw the change";
    }

    // The application the process of the window belongs to, as the one
    // answer the workspace and the HUD read.
    std::optional<QString> identifierOfWindow(xcb_window_t window)
    {
        std::optional<QString> identifier;
        waitUntil([&] {
            desktop->catchUp();
            const auto application = workspace->frontmostApplication();
            identifier
                = application && desktop->activeWindow() == window ? application->bundleIdentifier : std::nullopt;
            return identifier.has_value();
        });
        return identifier;
    }

    QString userEntries = folder.filePath(QStringLiteral("home/.local/share/applications"));
    QString systemEntries = folder.filePath(QStringLiteral("usr/share/applications"));
    std::shared_ptr<DesktopEntryIndex> entries;
    std::set<QString> testIdentifiers{QStringLiteral("debian-xterm")};
};

} // namespace

TEST_F(DesktopEntriesX11Test, DebiansXTermEntryStartsOnceByItsIdAndComesForwardAgain)
{
    const InstalledDesktopEntryPtr xterm = entries->entry(QStringLiteral("debian-xterm"));
    ASSERT_TRUE(xterm) << "Debian's xterm package installs /usr/share/applications/debian-xterm.desktop";
    EXPECT_EQ(xterm->url(), FileUrl::fromPath(kSystemEntries + QStringLiteral("/debian-xterm.desktop"), false));

    open(xterm->url());
    const xcb_window_t window = awaitActiveWindowOfClass("XTerm");
    ASSERT_NE(window, XCB_WINDOW_NONE);
    EXPECT_EQ(identifierOfWindow(window), QStringLiteral("debian-xterm"));
    // Started with the entry's mark: a Vexlin started later knows it too.
    const std::optional<pid_t> owner = desktop->windowProcess(window);
    ASSERT_TRUE(owner);
    QFile environmentFile(QStringLiteral("/proc/%1/environ").arg(*owner));
    ASSERT_TRUE(environmentFile.open(QIODevice::ReadOnly));
    const QByteArray environment = environmentFile.readAll();
    const auto marker = platform::BundleMarker::find(std::string_view(environment.constData(), environment.size()));
    ASSERT_TRUE(marker);
    EXPECT_EQ(QString::fromStdString(marker->bundlePath), xterm->resolvedPath());

    // Again, from another window: the same xterm comes forward, nothing new
    // starts; hidden, it is shown again.
    for (int press = 0; press < 3; ++press) {
        switchAway();
        open(xterm->url());
        EXPECT_EQ(awaitActiveWindowOfClass("XTerm"), window);
    }
    EXPECT_EQ(windowsOfClass("XTerm").size(), 1u);
    const auto frontmost = workspace->frontmostApplication();
    ASSERT_TRUE(frontmost);
    ASSERT_TRUE(workspace->hideApplication(*frontmost));
    EXPECT_TRUE(waitUntil([&] { return desktop->isIconic(window); }));
    desktop->catchUp();
    open(xterm->url());
    EXPECT_TRUE(waitUntil([&] { return !desktop->isIconic(window) && desktop->activeWindow() == window; }));
    EXPECT_EQ(windowsOfClass("XTerm").size(), 1u);
}

// An entry for the terminal whose program cannot be executed (its interpreter
// is missing) and whose path reads as shell words: Debian's terminal, xterm,
// hands a single word after -e that it cannot execute to $SHELL -c. The
// entry's words reach no shell.
TEST_F(DesktopEntriesX11Test, ATerminalEntryNeverReachesAShell)
{
    const QString bin = folder.filePath(QStringLiteral("bin"));
    const QString work = folder.filePath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString trap = bin + QStringLiteral("/t;touch${IFS}PWN");
    writeFile(trap, "#!/nonexistent/interpreter\n");
    ASSERT_EQ(::chmod(QFile::encodeName(trap).constData(), 0755), 0);
    writeEntry(userEntries, QStringLiteral("org.example.Trap"),
        "Name=Trap\nExec=" + QFile::encodeName(trap) + "\nTerminal=true\nPath=" + QFile::encodeName(work) + "\n");
    takeInChanges();
    const InstalledDesktopEntryPtr entry = entries->entry(QStringLiteral("org.example.Trap"));
    ASSERT_TRUE(entry);

    // x-terminal-emulator leads to xterm, whichever terminal the machine's
    // alternative names.
    const QString xterm = platform::findProgram(QStringLiteral("xterm"), platform::programSearchPath());
    ASSERT_FALSE(xterm.isEmpty()) << "xterm is missing (scripts/install-deps --tests installs it)";
    const QString alternative = folder.filePath(QStringLiteral("alternative"));
    ASSERT_TRUE(QDir().mkpath(alternative));
    ASSERT_TRUE(QFile::link(xterm, alternative + QStringLiteral("/x-terminal-emulator")));
    const platform::LaunchCommand command
        = platform::desktopEntryCommand(*entry, {}, alternative + QLatin1Char(':') + platform::programSearchPath());
    ASSERT_EQ(command.program, alternative + QStringLiteral("/x-terminal-emulator"));
    // On a display of its own: a terminal whose program ends at once may be
    // gone while openbox takes its window over, and openbox then keeps that
    // window's number for good, so that the next window made under it (the
    // next xterm's) never shows.
    QString error;
    const auto display = X11Session::start(&error);
    ASSERT_TRUE(display) << error.toStdString();
    ChildProcess::Options options;
    options.workingDirectory = command.workingDirectory;
    options.environment[QStringLiteral("SHELL")] = QStringLiteral("/bin/sh");
    options.environment[QStringLiteral("DISPLAY")] = display->display();
    options.outputPath = folder.filePath(QStringLiteral("terminal.log"));
    const std::unique_ptr<ChildProcess> terminal
        = ChildProcess::start(command.program, command.arguments.mid(1), options, &error);
    ASSERT_TRUE(terminal) << error.toStdString();
    ASSERT_TRUE(terminal->waitForExit(10s)) << "the terminal ends with its program";
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("/PWN"))) << "a shell ran the entry's words";
    EXPECT_EQ(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// The terminals Debian offers as x-terminal-emulator that the tests install
// differ in what they do with the words after -e: xterm passes them on,
// sakura joins them and splits them again, lxterminal hands them to its
// first instance and ends. With another instance of each already running,
// an entry's words (a program in a folder with a space, quotes of both kinds,
// "$HOME", "*", a backslash, an empty word) reach its program as they are,
// in a process of the terminal started for it.
TEST_F(DesktopEntriesX11Test, ATerminalEntrysWordsReachItsProgramAsTheyAre)
{
    const QString tools = folder.filePath(QStringLiteral("My Tools"));
    const QString record = tools + QStringLiteral("/record");
    writeFile(record,
        "#!/bin/sh\nout=$1\nshift\n{ printf '%s\\n' \"${VEXLIN_TEST_MARK:-none}\"; for word; do printf '[%s]\\n' "
        "\"$word\"; done; } > \"$out.part\"\nmv \"$out.part\" \"$out\"\n");
    ASSERT_EQ(::chmod(QFile::encodeName(record).constData(), 0755), 0);
    const QString output = folder.filePath(QStringLiteral("words"));
    writeEntry(userEntries, QStringLiteral("org.example.Words"),
        "Name=Words\nTerminal=true\nExec=\"" + QFile::encodeName(record) + "\" " + QFile::encodeName(output)
            + " \"it's\" \"say \\\\\"hi\\\\\"\" \"\\\\$HOME\" \"*\" \"back\\\\\\\\slash\" \"\" -x \"semi;colon\"\n");
    takeInChanges();
    const InstalledDesktopEntryPtr entry = entries->entry(QStringLiteral("org.example.Words"));
    ASSERT_TRUE(entry);
    const QByteArray expected = "ours\n[it's]\n[say \"hi\"]\n[$HOME]\n[*]\n[back\\slash]\n[]\n[-x]\n[semi;colon]\n";

    // The terminals run on a display of their own (see the test before).
    QString error;
    const auto display = X11Session::start(&error);
    ASSERT_TRUE(display) << error.toStdString();
    const std::unique_ptr<X11Desktop> there = X11Desktop::connect(display->display(), &error);
    ASSERT_TRUE(there) << error.toStdString();

    const QString alternative = folder.filePath(QStringLiteral("alternative"));
    ASSERT_TRUE(QDir().mkpath(alternative));
    for (const char* name : {"xterm", "sakura", "lxterminal"}) {
        SCOPED_TRACE(name);
        const QString terminal = platform::findProgram(QString::fromLatin1(name), platform::programSearchPath());
        ASSERT_FALSE(terminal.isEmpty()) << name << " is missing (scripts/install-deps --tests installs it)";
        // x-terminal-emulator leads to this terminal.
        QFile::remove(alternative + QStringLiteral("/x-terminal-emulator"));
        ASSERT_TRUE(QFile::link(terminal, alternative + QStringLiteral("/x-terminal-emulator")));
        const platform::LaunchCommand command
            = platform::desktopEntryCommand(*entry, {}, alternative + QLatin1Char(':') + platform::programSearchPath());

        // Another instance of it, which would take the words and run them
        // as its own.
        ChildProcess::Options firstOptions;
        firstOptions.environment[QStringLiteral("DISPLAY")] = display->display();
        firstOptions.outputPath = folder.filePath(QStringLiteral("first-%1.log").arg(QLatin1String(name)));
        std::unique_ptr<ChildProcess> first
            = ChildProcess::start(terminal, {QStringLiteral("-e"), QStringLiteral("/bin/cat")}, firstOptions, &error);
        ASSERT_TRUE(first) << error.toStdString();
        const std::string windowClass = name == std::string_view("xterm") ? "XTerm"
            : name == std::string_view("sakura")                          ? "Sakura"
                                                                          : "Lxterminal";
        ASSERT_TRUE(waitUntil([&] { return !there->windowsOfClass(QString::fromStdString(windowClass)).empty(); }, 20s))
            << first->output().constData();

        QFile::remove(output);
        ChildProcess::Options options;
        options.environment[QStringLiteral("VEXLIN_TEST_MARK")] = QStringLiteral("ours");
        options.environment[QStringLiteral("DISPLAY")] = display->display();
        options.outputPath = folder.filePath(QStringLiteral("terminal-%1.log").arg(QLatin1String(name)));
        const std::unique_ptr<ChildProcess> started
            = ChildProcess::start(command.program, command.arguments.mid(1), options, &error);
        ASSERT_TRUE(started) << error.toStdString();
        EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(output); }, 20s))
            << command.arguments.join(QLatin1Char(' ')).toStdString() << "\n"
            << started->output().constData();
        QFile words(output);
        EXPECT_TRUE(!words.exists() || words.open(QIODevice::ReadOnly));
        EXPECT_EQ(words.readAll().toStdString(), expected.toStdString())
            << command.arguments.join(QLatin1Char(' ')).toStdString();
        // It ends with its program.
        EXPECT_TRUE(started->waitForExit(20s));
        first->stop();
    }
}

// xcalc and xfontsel set no _NET_WM_PID. Started elsewhere, xcalc is its
// entry's by its program; xfontsel, whose entry runs it through env, by its
// window's class alone.
TEST_F(DesktopEntriesX11Test, ProgramsStartedElsewhereAreTheirEntriesByProgramOrWindowClass)
{
    const FileUrl calculator
        = writeEntry(userEntries, QStringLiteral("org.example.Calculator"), "Name=Calculator\nExec=xcalc\n");
    const FileUrl fonts = writeEntry(
        userEntries, QStringLiteral("org.example.Fonts"), "Name=Fonts\nExec=env xfontsel\nStartupWMClass=XFontSel\n");
    takeInChanges();

    struct Case {
        const char* program;
        const char* windowClass;
        const char* identifier;
        FileUrl url;
    };
    for (const Case& row : {Case{"/usr/bin/xcalc", "XCalc", "org.example.Calculator", calculator},
             Case{"/usr/bin/xfontsel", "XFontSel", "org.example.Fonts", fonts}}) {
        SCOPED_TRACE(row.program);
        QString error;
        started.push_back(ChildProcess::start(QString::fromLatin1(row.program), {}, {}, &error));
        ASSERT_TRUE(started.back()) << error.toStdString();
        const xcb_window_t window = awaitActiveWindowOfClass(row.windowClass);
        ASSERT_NE(window, XCB_WINDOW_NONE);
        EXPECT_EQ(desktop->windowProcess(window), std::nullopt) << "the window names its process";
        EXPECT_EQ(identifierOfWindow(window), QString::fromLatin1(row.identifier));

        switchAway();
        open(row.url);
        EXPECT_EQ(awaitActiveWindowOfClass(row.windowClass), window);
        EXPECT_EQ(windowsOfClass(row.windowClass).size(), 1u) << "started a second time";
    }
}

TEST_F(DesktopEntriesX11Test, TheUsersEntryOverridesTheSystemsAndAnEntryAddedLaterIsSwitchedTo)
{
    const QString identifier = QStringLiteral("org.example.Picture");
    writeEntry(systemEntries, identifier, "Name=Clock\nExec=xclock\n");
    const FileUrl mine = writeEntry(userEntries, identifier, "Name=Logo\nExec=xlogo\n");
    takeInChanges();

    // The resolver and the switch queue the program builds, over the
    // entries: the identifier names the user's entry.
    const auto resolver
        = makeLiveApplicationResolver(entries, std::make_shared<platform::PosixFileSystem>(), nullptr, entries);
    // Pinned at the system's entry: the identifier means the user's.
    const FileUrl theirs
        = FileUrl::fromPath(systemEntries + QLatin1Char('/') + identifier + QStringLiteral(".desktop"), false);
    resolver->resolve(identifier, theirs);
    resolver->refresh();
    const auto resolution = resolver->resolve(identifier, theirs);
    ASSERT_TRUE(resolution.resolvedUrl());
    EXPECT_EQ(*resolution.resolvedUrl(), mine);
    // Its own log: a switch counts once the desktop answered, which may be
    // after the test let go of it.
    const auto usage = std::make_shared<RecordingUsage>();
    const auto failures = std::make_shared<RecordingFailureHandler>();
    const auto switches = std::make_shared<AppSwitchCommandQueue>(
        std::make_shared<WorkspaceAppSwitchingAdapter>(WorkspaceAppSwitchingAdapter::Collaborators{
            .resolver = resolver,
            .catalog = resolver,
            .opener = std::make_shared<WorkspaceApplicationOpener>(workspace),
            .presenceChecker
            = std::make_shared<FileManagerApplicationPresenceChecker>(std::make_shared<platform::PosixFileSystem>()),
        }),
        failures, usage, queue);
    const auto submit = [&](const QString& id, const QString& name, const FileUrl& url) {
        switches->submit(AppMapping{name, id, url, resolver->resolve(id, url), MappingSource::dock(1)});
        queue->runUntilIdle();
    };
    submit(identifier, QStringLiteral("Logo"), theirs);
    EXPECT_NE(awaitActiveWindowOfClass("XLogo"), XCB_WINDOW_NONE);
    EXPECT_TRUE(windowsOfClass("XClock").empty()) << "the system's entry ran";

    // An entry that appears while everything runs, pinned at once: the
    // catalog refreshes on its way and switches to it.
    const QString lateIdentifier = QStringLiteral("org.example.Late");
    const FileUrl late = writeEntry(userEntries, lateIdentifier, "Name=Late Calculator\nExec=xcalc\n");
    takeInChanges();
    submit(lateIdentifier, QStringLiteral("Late Calculator"), late);
    const xcb_window_t calculator = awaitActiveWindowOfClass("XCalc");
    EXPECT_NE(calculator, XCB_WINDOW_NONE);
    switchAway();
    submit(lateIdentifier, QStringLiteral("Late Calculator"), late);
    EXPECT_EQ(awaitActiveWindowOfClass("XCalc"), calculator);
    EXPECT_EQ(windowsOfClass("XCalc").size(), 1u);
    // Each switch counted as reached once its window was the active one.
    EXPECT_TRUE(waitUntil([&] { return usage->ownLog.filter(QStringLiteral("success ")).size() == 3; }))
        << usage->ownLog.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(failures->handled.empty());
}

namespace {

// The first process the one given started, as /proc lists it under its main
// thread; nothing while there is none.
std::optional<pid_t> firstChildOf(pid_t parent)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(parent));
    if (!children.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    bool ok = false;
    const pid_t child = static_cast<pid_t>(children.readAll().split(' ').value(0).toInt(&ok));
    return ok && child > 0 ? std::optional(child) : std::nullopt;
}

} // namespace

// What runs without a window on this display is no application of it: a
// shell an entry happens to run, the entry's own program with no display
// or on another display. Switching starts the entry here. A program that
// runs in a terminal is the terminal window that hosts it.
TEST_F(DesktopEntriesX11Test, OnlyWhatShowsAWindowHereRunsAndATerminalProgramIsTheWindowThatHostsIt)
{
    QString error;
    const auto elsewhere = X11Session::start({.windowManager = false}, &error);
    ASSERT_TRUE(elsewhere) << error.toStdString();
    const QString other = elsewhere->display();
    const FileUrl calculator = writeEntry(
        userEntries, QStringLiteral("org.example.ShellCalculator"), "Name=Calculator\nExec=sh -c \"exec xcalc\"\n");
    const FileUrl fonts
        = writeEntry(userEntries, QStringLiteral("org.example.FontChooser"), "Name=Fonts\nExec=xfontsel\n");
    const FileUrl logo = writeEntry(userEntries, QStringLiteral("org.example.Logo"), "Name=Logo\nExec=xlogo\n");
    const FileUrl editor
        = writeEntry(userEntries, QStringLiteral("org.example.Vim"), "Name=Vim\nExec=vim\nTerminal=true\n");
    takeInChanges();

    struct Case {
        const char* name;
        // What runs elsewhere when the switch comes, its environment too.
        QString program;
        QStringList arguments;
        std::map<QString, QString> environment;
        FileUrl entry;
        // The class of the window the switch brings forward.
        const char* windowClass;
        // Whether that window is the one that ran already (else a start).
        bool alreadyThere;
    };
    const Case cases[] = {
        {"a shell of someone else's", QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("sleep 60; true")}, {}, calculator, "XCalc", false},
        {"the entry's program with no display of its own, on another", QStringLiteral("/usr/bin/env"),
            {QStringLiteral("-u"), QStringLiteral("DISPLAY"), QStringLiteral("xfontsel"), QStringLiteral("-display"),
                other},
            {}, fonts, "XFontSel", false},
        {"the entry's program on another display", QStringLiteral("/usr/bin/xlogo"), {},
            {{QStringLiteral("DISPLAY"), other}}, logo, "XLogo", false},
        {"vim in the user's own terminal", QStringLiteral("/usr/bin/xterm"),
            {QStringLiteral("-e"), QStringLiteral("vim"), QStringLiteral("-u"), QStringLiteral("NONE"),
                QStringLiteral("-i"), QStringLiteral("NONE")},
            {}, editor, "XTerm", true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ChildProcess::Options options;
        options.environment = row.environment;
        started.push_back(ChildProcess::start(row.program, row.arguments, options, &error));
        ASSERT_TRUE(started.back()) << error.toStdString();
        xcb_window_t there = XCB_WINDOW_NONE;
        if (row.alreadyThere) {
            // The terminal's window, with vim running in it.
            there = awaitActiveWindowOfClass(row.windowClass);
            ASSERT_NE(there, XCB_WINDOW_NONE);
            ASSERT_TRUE(waitUntil([&] {
                const std::optional<pid_t> child = firstChildOf(started.back()->pid());
                return child
                    && QFileInfo(QFileInfo(QStringLiteral("/proc/%1/exe").arg(*child)).symLinkTarget())
                           .fileName()
                           .startsWith(QLatin1String("vim"));
            })) << "vim never ran in the terminal";
        } else {
            // It runs, elsewhere (its program, past env), and shows nothing
            // here.
            ASSERT_TRUE(waitUntil([&] {
                return QFileInfo(QFileInfo(QStringLiteral("/proc/%1/exe").arg(started.back()->pid())).symLinkTarget())
                           .fileName()
                    != QLatin1String("env");
            }));
            QCoreApplication::processEvents();
            EXPECT_TRUE(windowsOfClass(row.windowClass).empty());
            // The list has looked since (the HUD shown, time gone by).
            running->runningApplications();
        }
        switchAway();

        open(row.entry);
        const xcb_window_t window = awaitActiveWindowOfClass(row.windowClass);
        ASSERT_NE(window, XCB_WINDOW_NONE) << "the switch brought nothing forward";
        if (row.alreadyThere) {
            EXPECT_EQ(window, there);
        }
        EXPECT_EQ(windowsOfClass(row.windowClass).size(), 1u);
    }
}
