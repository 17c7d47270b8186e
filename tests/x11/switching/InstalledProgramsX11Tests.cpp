// Switching to programs installed from Debian packages, made into bundles
// the ways a user makes them: a copy of the program, a symbolic link to it,
// a script that execs it. xterm sets _NET_WM_PID; xlogo, an Athena client,
// does not, and can be told to take no input focus.
#include "platform/linux/files/PosixFileSystem.h"
#include "platform/linux/workspace/X11Workspace.h"
#include "support/BundleFixture.h"
#include "support/MappingStoreFakes.h"
#include "support/RunningApplicationPrinter.h"
#include "support/SwitchingFakes.h"
#include "switching/AppSwitchCommandQueue.h"
#include "switching/FileManagerApplicationPresenceChecker.h"
#include "switching/WorkspaceAppSwitchingAdapter.h"
#include "switching/WorkspaceApplicationOpener.h"
#include "x11/support/ChildProcess.h"
#include "x11/support/InstalledProgramBundles.h"
#include "x11/support/X11Desktop.h"
#include "x11/support/X11SwitchingTest.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

using namespace std::chrono_literals;
using namespace vexlin;
using namespace vexlin::testing;
using platform::RunningApplication;
using platform::X11Workspace;
using Kind = InstalledProgramBundleKind;

namespace {

class InstalledProgramsX11Test : public X11SwitchingTest {
protected:
    void TearDown() override
    {
        // Every program the bundles of the test started, and the ones it
        // started itself.
        for (const RunningApplication& application : running->runningApplications()) {
            if (application.bundleURL.path().startsWith(QDir(folder.path()).canonicalPath())) {
                ::kill(static_cast<pid_t>(application.processIdentifier), SIGKILL);
            }
        }
        started.clear();
        EXPECT_TRUE(waitUntil([&] { return windowsOfClass("XTerm").empty() && windowsOfClass("XLogo").empty(); }))
            << "a program of the test outlived it";
    }

    std::vector<RunningApplication> processesOf(const InstalledProgramBundle& bundle)
    {
        // By path: other tests may run bundles with the same identifiers.
        const QString path = QDir(bundle.url.path()).canonicalPath();
        std::vector<RunningApplication> processes;
        for (const RunningApplication& application : running->runningApplications()) {
            if (!application.isTerminated && application.bundleURL.path() == path) {
                processes.push_back(application);
            }
        }
        return processes;
    }
};

} // namespace

TEST_F(InstalledProgramsX11Test, EachKindOfBundleStartsItsProgramOnceAndBringsItForward)
{
    struct Case {
        const char* name;
        Kind kind;
    };
    const Case cases[] = {
        {"XTerm Copy", Kind::copy},
        {"XTerm Link", Kind::link},
        {"XTerm Script", Kind::script},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const InstalledProgramBundle xterm = writeInstalledProgramBundle(folder.path(), QString::fromUtf8(row.name),
            QStringLiteral("com.example.") + QString::fromUtf8(row.name).remove(QLatin1Char(' ')).toLower(), row.kind,
            QStringLiteral("xterm"));

        open(xterm.url);
        const xcb_window_t window = awaitActiveWindowOfClass("XTerm");
        ASSERT_NE(window, XCB_WINDOW_NONE);
        // One answer for everyone: the running list, the frontmost
        // application, hiding.
        const std::optional<pid_t> owner = desktop->windowProcess(window);
        ASSERT_TRUE(owner);
        ASSERT_TRUE(waitUntil([&] {
            const std::vector<RunningApplication> processes = processesOf(xterm);
            return std::any_of(processes.begin(), processes.end(),
                [&](const RunningApplication& application) { return application.processIdentifier == *owner; });
        }));
        const std::optional<RunningApplication> frontmost = workspace->frontmostApplication();
        ASSERT_TRUE(frontmost);
        EXPECT_EQ(frontmost->bundleIdentifier, xterm.bundleIdentifier);
        EXPECT_EQ(frontmost->bundleURL.path(), QDir(xterm.url.path()).canonicalPath());

        // Its shortcut again, from another window: the same xterm comes
        // forward, nothing new starts.
        switchAway();
        open(xterm.url);
        EXPECT_EQ(awaitActiveWindowOfClass("XTerm"), window);
        EXPECT_EQ(desktop->windowsOfClass(QStringLiteral("XTerm")).size(), 1u);

        ASSERT_TRUE(workspace->hideApplication(*frontmost));
        EXPECT_TRUE(waitUntil([&] { return desktop->isIconic(window); }));
        desktop->catchUp();
        open(xterm.url);
        EXPECT_TRUE(waitUntil([&] { return !desktop->isIconic(window) && desktop->activeWindow() == window; }));
        EXPECT_EQ(windowsOfClass("XTerm").size(), 1u);

        for (const RunningApplication& process : processesOf(xterm)) {
            ::kill(static_cast<pid_t>(process.processIdentifier), SIGKILL);
        }
        ASSERT_TRUE(waitUntil([&] { return windowsOfClass("XTerm").empty(); }));
    }
}

TEST_F(InstalledProgramsX11Test, AProgramSomeoneElseStartedIsTheOneItsLinkingBundleBringsForward)
{
    const InstalledProgramBundle xterm = writeInstalledProgramBundle(folder.path(), QStringLiteral("XTerm"),
        QStringLiteral("com.example.xterm"), Kind::link, QStringLiteral("xterm"));
    QString error;
    started.push_back(ChildProcess::start(xterm.program, {}, {}, &error));
    ASSERT_TRUE(started.back()) << error.toStdString();
    const pid_t pid = started.back()->pid();
    const xcb_window_t window = awaitActiveWindowOfClass("XTerm");
    ASSERT_NE(window, XCB_WINDOW_NONE);

    // Unknown until the catalog lists the bundle.
    EXPECT_TRUE(processesOf(xterm).empty());
    running->followBundleCatalog({[] { return uint64_t(1); }, [&] { return std::vector{xterm.url.path()}; }});
    // Its terminal's shell may be caught between fork and exec, a copy of
    // xterm for a moment: settled, the xterm alone.
    std::vector<RunningApplication> processes;
    ASSERT_TRUE(waitUntil([&] {
        processes = processesOf(xterm);
        return processes.size() == 1;
    })) << ::testing::PrintToString(processes);
    EXPECT_EQ(processes.front().processIdentifier, pid);

    switchAway();
    open(xterm.url);
    EXPECT_EQ(awaitActiveWindowOfClass("XTerm"), window);
    EXPECT_EQ(desktop->windowsOfClass(QStringLiteral("XTerm")).size(), 1u);
}

TEST_F(InstalledProgramsX11Test, AnAthenaClientWithoutAProcessPropertyIsFoundAndSwitchedTo)
{
    const InstalledProgramBundle xlogo = writeInstalledProgramBundle(folder.path(), QStringLiteral("XLogo"),
        QStringLiteral("com.example.xlogo"), Kind::link, QStringLiteral("xlogo"));
    open(xlogo.url);
    const xcb_window_t window = awaitActiveWindowOfClass("XLogo");
    ASSERT_NE(window, XCB_WINDOW_NONE);
    // The window names no process of its own.
    EXPECT_EQ(desktop->windowProcess(window), std::nullopt);
    const std::optional<RunningApplication> frontmost = workspace->frontmostApplication();
    ASSERT_TRUE(frontmost);
    EXPECT_EQ(frontmost->bundleIdentifier, xlogo.bundleIdentifier);

    switchAway();
    open(xlogo.url);
    EXPECT_EQ(awaitActiveWindowOfClass("XLogo"), window);
    EXPECT_EQ(desktop->windowsOfClass(QStringLiteral("XLogo")).size(), 1u);
    EXPECT_TRUE(workspace->waitingBundles().empty());
}

TEST_F(InstalledProgramsX11Test, AWindowThatTakesNoFocusIsShownAndRaisedWhenSwitchedTo)
{
    const InstalledProgramBundle xlogo = writeInstalledProgramBundle(folder.path(), QStringLiteral("Quiet Logo"),
        QStringLiteral("com.example.quietlogo"), Kind::script, QStringLiteral("xlogo"),
        {QStringLiteral("-xrm"), QStringLiteral("*input: false")});
    open(xlogo.url);
    xcb_window_t window = XCB_WINDOW_NONE;
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<xcb_window_t> windows = windowsOfClass("XLogo");
        window = windows.size() == 1 ? windows.front() : xcb_window_t(XCB_WINDOW_NONE);
        return window != XCB_WINDOW_NONE && desktop->isViewable(window) && workspace->waitingBundles().empty();
    }));
    ASSERT_TRUE(waitUntil([&] { return processesOf(xlogo).size() == 1; }));

    struct Case {
        const char* name;
        bool iconified;
    };
    for (const Case row : {Case{"below another window", false}, Case{"iconified", true}}) {
        SCOPED_TRACE(row.name);
        switchAway();
        ASSERT_TRUE(waitUntil([&] { return desktop->isAbove(otherWindow, window); }));
        if (row.iconified) {
            ASSERT_TRUE(workspace->hideApplication(processesOf(xlogo).front()));
            ASSERT_TRUE(waitUntil([&] { return desktop->isIconic(window); }));
        }
        open(xlogo.url);
        EXPECT_TRUE(waitUntil([&] {
            return !desktop->isIconic(window) && desktop->isViewable(window) && desktop->isAbove(window, otherWindow);
        }));
    }
}

TEST_F(InstalledProgramsX11Test, ASwitchRightAfterOneToAProgramThatShowsNoWindowIsNotHeldUp)
{
    // A program that never shows a window, and xlogo, already running.
    const FileUrl windowless
        = writeProgramBundle(folder.path(), QStringLiteral("Windowless"), "#!/bin/sh\nexec sleep 1000\n");
    const InstalledProgramBundle xlogo = writeInstalledProgramBundle(folder.path(), QStringLiteral("XLogo"),
        QStringLiteral("com.example.xlogo"), Kind::link, QStringLiteral("xlogo"));
    open(xlogo.url);
    const xcb_window_t window = awaitActiveWindowOfClass("XLogo");
    ASSERT_NE(window, XCB_WINDOW_NONE);
    switchAway();

    // The switch queue over the desktop, as the program builds it.
    const auto resolver = std::make_shared<FakeApplicationResolver>();
    resolver->install(QStringLiteral("com.example.windowless"), windowless, QStringLiteral("Windowless"));
    resolver->install(xlogo.bundleIdentifier, xlogo.url, xlogo.name);
    // Its own log: a switch counts once the desktop answered, which may be
    // after the test let go of it.
    const auto recording = std::make_shared<RecordingUsage>();
    const QStringList& usage = recording->ownLog;
    const auto failures = std::make_shared<RecordingFailureHandler>();
    const auto switches = std::make_shared<AppSwitchCommandQueue>(
        std::make_shared<WorkspaceAppSwitchingAdapter>(WorkspaceAppSwitchingAdapter::Collaborators{
            .resolver = resolver,
            .catalog = std::make_shared<FakeCatalogRefresher>(),
            .opener = std::make_shared<WorkspaceApplicationOpener>(workspace),
            .presenceChecker
            = std::make_shared<FileManagerApplicationPresenceChecker>(std::make_shared<platform::PosixFileSystem>()),
        }),
        failures, recording, queue);
    const auto mapping = [](const QString& identifier, const QString& name, const FileUrl& url) {
        return AppMapping{
            name, identifier, url, ApplicationResolution::resolved(url), MappingSource::letter(name.front())};
    };
    switches->submit(mapping(QStringLiteral("com.example.windowless"), QStringLiteral("Windowless"), windowless));
    switches->submit(mapping(xlogo.bundleIdentifier, xlogo.name, xlogo.url));

    // Both switches end without the clock moving: nothing waits for the
    // window that does not come. XLogo's window came forward, which counts
    // once the window manager made it the active one; the program without a
    // window counts when its wait ends, as a failure: nothing came forward.
    queue->runUntilIdle();
    EXPECT_FALSE(switches->hasWorker());
    EXPECT_EQ(usage,
        (QStringList{QStringLiteral("shortcut com.example.windowless"), QStringLiteral("shortcut com.example.xlogo")}));
    EXPECT_TRUE(waitUntil([&] { return usage.size() == 3; }));
    EXPECT_EQ(usage.last(), QStringLiteral("success com.example.xlogo"));
    EXPECT_EQ(desktop->activeWindow(), window);
    queue->advance(X11Workspace::Options().launchWindowTimeout);
    EXPECT_EQ(usage.last(), QStringLiteral("failure com.example.windowless"));
    ASSERT_EQ(failures->handled.size(), 1u);
    EXPECT_EQ(failures->handled.front().second.bundleIdentifier, QStringLiteral("com.example.windowless"));
}
