// Opening, activating and hiding real applications (probe bundles) on the
// test session's X server under openbox, through the input layer's workspace
// adapters over the X11 workspace.
#include "foundation/ManualMainQueue.h"
#include "platform/linux/workspace/DisplayRunningApplications.h"
#include "platform/linux/workspace/X11Workspace.h"
#include "support/BundleFixture.h"
#include "support/OpenErrorDescription.h"
#include "support/RunningApplicationPrinter.h"
#include "support/TemporaryDirectory.h"
#include "switching/WorkspaceAppHider.h"
#include "switching/WorkspaceApplicationOpener.h"
#include "switching/WorkspaceFrontmostApplicationProvider.h"
#include "x11/support/ProbeApplications.h"
#include "x11/support/X11Desktop.h"
#include "x11/support/X11Session.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <ostream>

#include <unistd.h>

// Readable failure messages.
static inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

using namespace std::chrono_literals;
using namespace vexlin;
using namespace vexlin::testing;
using platform::ApplicationOpenError;
using platform::DisplayRunningApplications;
using platform::RunningApplication;
using platform::X11Workspace;

namespace {

// How an open ended: nothing yet, success, or the error's description; and
// how it turned out: not told yet, success, or the failure's description.
// The open holds it, and may tell it after the test let go of it.
struct OpenOutcome : platform::SwitchAttempt {
    bool ended = false;
    std::optional<QString> error;
    bool told = false;
    std::optional<QString> failure;

protected:
    void requestedWith(std::exception_ptr ending) override
    {
        EXPECT_FALSE(ended) << "the request was told twice";
        ended = true;
        if (ending) {
            error = openErrorDescription(ending);
        }
    }

    void settledWith(std::exception_ptr turnedOut) override
    {
        EXPECT_TRUE(ended && !error) << "the outcome of an open that had not succeeded";
        EXPECT_FALSE(told) << "the outcome was told twice";
        told = true;
        if (turnedOut) {
            failure = openErrorDescription(turnedOut);
        }
    }

public:
    bool toldSuccess() const { return told && !failure; }
};

std::shared_ptr<platform::X11ClientWindowTracker> trackerOf(const std::shared_ptr<platform::XConnection>& connection)
{
    return platform::X11ClientWindowTracker::create(
        connection, std::make_shared<platform::X11ClientWindows>(connection));
}

AppMapping mappingOf(const ProbeBundle& probe)
{
    return AppMapping{probe.name, probe.bundleIdentifier, probe.url, ApplicationResolution::resolved(probe.url),
        MappingSource::letter(probe.name.back())};
}

class WorkspaceX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        desktop = X11Desktop::connect({}, &error);
        ASSERT_TRUE(desktop) << error.toStdString();
        probes = writeProbeBundles(folder.path());
        const auto windows = trackerOf(desktop->sharedConnection());
        running = DisplayRunningApplications::create(windows);
        workspace = X11Workspace::create(desktop->sharedConnection(), windows, running, queue);
        opener = std::make_unique<WorkspaceApplicationOpener>(workspace);
    }

    void TearDown() override
    {
        if (!running) {
            return;
        }
        for (const QString& pidFile : pidFiles) {
            // A program started just before the test ended may not have
            // written it yet.
            QFile file(pidFile);
            waitUntil([&] { return file.size() > 0; }, 5s);
            if (file.open(QIODevice::ReadOnly)) {
                ::kill(static_cast<pid_t>(file.readAll().trimmed().toLongLong()), SIGTERM);
            }
        }
        // Every process of the test's bundles goes, the ones the workspace
        // started included; the workspace reaps those.
        for (const RunningApplication& application : running->runningApplications()) {
            if (application.bundleURL.path().startsWith(QDir(folder.path()).canonicalPath())) {
                ::kill(static_cast<pid_t>(application.processIdentifier), SIGTERM);
            }
        }
        EXPECT_TRUE(waitUntil([&] { return processesOf(folder.path()).empty(); }))
            << ::testing::PrintToString(processesOf(folder.path()));
    }

    std::vector<RunningApplication> processesOf(const QString& path)
    {
        const QString canonical = QDir(path).canonicalPath();
        std::vector<RunningApplication> live;
        for (const RunningApplication& application : running->runningApplications()) {
            if (!application.isTerminated && application.bundleURL.path().startsWith(canonical)) {
                live.push_back(application);
            }
        }
        return live;
    }

    std::vector<RunningApplication> processesOf(const ProbeBundle& probe) { return processesOf(probe.url.path()); }

    // Opens through the opener; the open ends before it returns.
    std::shared_ptr<OpenOutcome> open(const FileUrl& url)
    {
        const auto outcome = std::make_shared<OpenOutcome>();
        opener->openApplication(url, outcome);
        EXPECT_TRUE(outcome->ended) << "the open waited";
        return outcome;
    }

    // The workspace has seen the started program's window. The test reads the
    // active window synchronously, ahead of the events still queued for the
    // workspace: acting before it sees them would race with its bringing the
    // window forward.
    bool windowSeen()
    {
        const bool seen = waitUntil([&] { return workspace->waitingBundles().empty(); });
        desktop->catchUp();
        return seen;
    }

    // A bundle whose program writes its process number to a file and then
    // waits without a window (as sleep, from outside the bundle); the test
    // ends it.
    FileUrl windowlessBundle(const QString& name)
    {
        const QString pidFile = folder.filePath(name + QStringLiteral(".pid"));
        pidFiles.push_back(pidFile);
        return writeProgramBundle(
            folder.path(), name, "#!/bin/sh\necho $$ > '" + QFile::encodeName(pidFile) + "'\nexec sleep 1000\n");
    }

    // How many requests the workspace's connection sends while `work` runs;
    // nothing else uses it meanwhile. A request with a reply among them
    // would be a round trip.
    uint32_t requestsDuring(const std::function<void()>& work)
    {
        xcb_connection_t* c = desktop->connection().connection();
        const uint32_t before = xcb_no_operation(c).sequence;
        work();
        return xcb_no_operation(c).sequence - before - 1;
    }

    // The workspace knows the window as the process's.
    bool workspaceKnows(xcb_window_t window, int64_t process)
    {
        return waitUntil([&] {
            for (const platform::ClientWindow& client : workspace->windows().clientWindows(XCB_WINDOW_NONE)) {
                if (client.window == window && client.processIdentifier == process) {
                    return true;
                }
            }
            return false;
        });
    }

    std::unique_ptr<ProbeProcess> startActiveProbe(const ProbeBundle& probe, xcb_window_t& window)
    {
        auto process = ProbeProcess::start(probe, folder.filePath(probe.executableName + QStringLiteral(".log")));
        window = process ? desktop->awaitActiveWindowOf(process->pid()) : xcb_window_t(XCB_WINDOW_NONE);
        EXPECT_NE(window, XCB_WINDOW_NONE) << probe.name.toStdString() << " never became active";
        desktop->catchUp();
        return process;
    }

    TemporaryDirectory folder;
    std::unique_ptr<X11Desktop> desktop;
    std::vector<ProbeBundle> probes;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<DisplayRunningApplications> running;
    std::shared_ptr<X11Workspace> workspace;
    std::unique_ptr<WorkspaceApplicationOpener> opener;
    QStringList pidFiles;
};

TEST_F(WorkspaceX11Test, OpeningAProbeThatDoesNotRunStartsItAndActivatesItsFirstWindow)
{
    const ProbeBundle& alpha = probes[0];
    xcb_window_t betaWindow = XCB_WINDOW_NONE;
    const auto beta = startActiveProbe(probes[1], betaWindow);
    ASSERT_TRUE(beta);
    ASSERT_TRUE(processesOf(alpha).empty());

    // Ended as soon as the program ran, before any window of it.
    const auto outcome = open(alpha.url);
    EXPECT_EQ(outcome->error, std::nullopt);
    const std::vector<RunningApplication> started = processesOf(alpha);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started.front().bundleIdentifier, alpha.bundleIdentifier);
    // Its window is waited for, unless the probe was quick enough to show it
    // while the open was reported.
    const std::vector<QString> waiting = workspace->waitingBundles();
    EXPECT_TRUE(waiting.empty() || waiting == std::vector<QString>{QDir(alpha.url.path()).canonicalPath()});

    // Its window comes forward when it appears.
    const auto pid = static_cast<pid_t>(started.front().processIdentifier);
    const xcb_window_t window = desktop->awaitActiveWindowOf(pid);
    ASSERT_NE(window, XCB_WINDOW_NONE);
    EXPECT_EQ(desktop->windowTitle(window), alpha.name);
    EXPECT_EQ(desktop->inputFocus(), window);
    EXPECT_TRUE(waitUntil([&] { return workspace->waitingBundles().empty(); }));
    // Settled once the window manager named its window the active one.
    EXPECT_TRUE(waitUntil([&] { return outcome->told; }));
    EXPECT_TRUE(outcome->toldSuccess());
    EXPECT_TRUE(workspace->activatingBundles().empty());
}

TEST_F(WorkspaceX11Test, OpeningARunningProbeActivatesItsWindowWithoutStartingItAgain)
{
    const ProbeBundle& alpha = probes[0];
    ASSERT_EQ(open(alpha.url)->error, std::nullopt);
    ASSERT_EQ(processesOf(alpha).size(), 1u);
    const RunningApplication alphaProcess = processesOf(alpha).front();
    const xcb_window_t alphaWindow = desktop->awaitActiveWindowOf(static_cast<pid_t>(alphaProcess.processIdentifier));
    ASSERT_NE(alphaWindow, XCB_WINDOW_NONE);
    ASSERT_TRUE(windowSeen());

    xcb_window_t betaWindow = XCB_WINDOW_NONE;
    const auto beta = startActiveProbe(probes[1], betaWindow);
    ASSERT_TRUE(beta);
    // The workspace has described the new window and heard that it is the
    // active one: on a busy machine the test may be there first.
    ASSERT_TRUE(workspaceKnows(betaWindow, beta->pid()));
    desktop->catchUp();

    {
        SCOPED_TRACE("another window active");
        // From memory: the activation and the check of the window's
        // existence, and no round trip.
        std::shared_ptr<OpenOutcome> outcome;
        EXPECT_EQ(requestsDuring([&] { outcome = open(alpha.url); }), 2u);
        EXPECT_EQ(outcome->error, std::nullopt);
        // Not reached before the window manager says so: told once
        // _NET_ACTIVE_WINDOW names its window, not before.
        EXPECT_FALSE(outcome->told);
        EXPECT_TRUE(waitUntil([&] {
            if (outcome->told) {
                EXPECT_EQ(desktop->activeWindow(), alphaWindow) << "told before the window was the active one";
            }
            return outcome->told;
        }));
        EXPECT_TRUE(outcome->toldSuccess());
        EXPECT_EQ(desktop->activeWindow(), alphaWindow);
        EXPECT_EQ(processesOf(alpha), std::vector<RunningApplication>{alphaProcess});
    }
    {
        SCOPED_TRACE("already the active one");
        // Nothing changes to tell it: the desktop is asked again, and its
        // answer tells.
        const auto outcome = open(alpha.url);
        EXPECT_TRUE(waitUntil([&] { return outcome->told; }));
        EXPECT_TRUE(outcome->toldSuccess());
    }
    {
        SCOPED_TRACE("iconified, another window active");
        ASSERT_TRUE(workspace->hideApplication(alphaProcess));
        ASSERT_TRUE(
            waitUntil([&] { return desktop->isIconic(alphaWindow) && desktop->activeWindow() != alphaWindow; }));
        desktop->catchUp();
        const auto outcome = open(alpha.url);
        EXPECT_EQ(outcome->error, std::nullopt);
        EXPECT_TRUE(waitUntil([&] {
            return !desktop->isIconic(alphaWindow) && desktop->isViewable(alphaWindow)
                && desktop->activeWindow() == alphaWindow;
        }));
        EXPECT_TRUE(waitUntil([&] { return outcome->told; }));
        EXPECT_TRUE(outcome->toldSuccess());
        EXPECT_EQ(processesOf(alpha), std::vector<RunningApplication>{alphaProcess});
    }
}

TEST_F(WorkspaceX11Test, TheActiveProbeIsFrontmostAndItsShortcutHidesIt)
{
    const ProbeBundle& gamma = probes[2];
    ASSERT_EQ(open(gamma.url)->error, std::nullopt);
    ASSERT_EQ(processesOf(gamma).size(), 1u);
    const xcb_window_t window
        = desktop->awaitActiveWindowOf(static_cast<pid_t>(processesOf(gamma).front().processIdentifier));
    ASSERT_NE(window, XCB_WINDOW_NONE);
    ASSERT_TRUE(windowSeen());

    const auto frontmost = std::make_shared<WorkspaceFrontmostApplicationProvider>(workspace);
    ASSERT_TRUE(waitUntil([&] { return frontmost->frontmostBundleIdentifier() == gamma.bundleIdentifier; }));
    // The hide rule's question is answered from memory.
    EXPECT_EQ(requestsDuring([&] { frontmost->frontmostBundleIdentifier(); }), 0u);
    const std::optional<RunningApplication> application = workspace->frontmostApplication();
    ASSERT_TRUE(application);
    EXPECT_EQ(application->bundleURL.path(), QDir(gamma.url.path()).canonicalPath());

    const auto hider = std::make_shared<WorkspaceAppHider>(workspace);
    // Another application's shortcut leaves it alone.
    EXPECT_FALSE(hider->hideIfFrontmost(mappingOf(probes[0])));
    EXPECT_FALSE(desktop->isIconic(window));

    EXPECT_TRUE(hider->hideIfFrontmost(mappingOf(gamma)));
    EXPECT_TRUE(waitUntil([&] {
        return desktop->isIconic(window) && !desktop->isViewable(window) && desktop->activeWindow() != window;
    }));
    desktop->catchUp();
    EXPECT_NE(frontmost->frontmostBundleIdentifier(), gamma.bundleIdentifier);
    // Nothing left to iconify.
    EXPECT_FALSE(workspace->hideApplication(*application));
}

TEST_F(WorkspaceX11Test, AWindowDestroyedRightBeforeTheSwitchGivesWayToTheNextWindowThenToAWait)
{
    const ProbeBundle& alpha = probes[0];
    const auto process = ProbeProcess::start(alpha, folder.filePath(QStringLiteral("alpha.log")), 2);
    ASSERT_TRUE(process);
    xcb_window_t first = XCB_WINDOW_NONE;
    xcb_window_t second = XCB_WINDOW_NONE;
    ASSERT_TRUE(waitUntil([&] {
        first = desktop->findWindow(alpha.name);
        second = desktop->findWindow(alpha.name + QStringLiteral(" 2"));
        return first != XCB_WINDOW_NONE && second != XCB_WINDOW_NONE && desktop->isViewable(first)
            && desktop->isViewable(second);
    }));
    xcb_window_t betaWindow = XCB_WINDOW_NONE;
    const auto beta = startActiveProbe(probes[1], betaWindow);
    ASSERT_TRUE(beta);
    ASSERT_TRUE(workspaceKnows(first, process->pid()) && workspaceKnows(second, process->pid()));
    const xcb_window_t upper = desktop->isAbove(second, first) ? second : first;
    const xcb_window_t lower = upper == first ? second : first;

    // Destroyed by the server before the switch, and heard of by the
    // workspace only after it: its events wait, undispatched.
    xcb_connection_t* c = desktop->connection().connection();
    const auto destroyNow = [&](xcb_window_t window) {
        xcb_destroy_window(c, window);
        EXPECT_FALSE(desktop->isViewable(window));
    };
    destroyNow(upper);
    std::shared_ptr<OpenOutcome> outcome;
    EXPECT_EQ(requestsDuring([&] { outcome = open(alpha.url); }), 2u)
        << "the vanished window was asked forward, from memory";
    EXPECT_EQ(outcome->error, std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return desktop->activeWindow() == lower; }));
    // The open again was the same switch: reached once its other window was
    // the active one.
    EXPECT_TRUE(waitUntil([&] { return outcome->told; }));
    EXPECT_TRUE(outcome->toldSuccess());

    // Its last window gone too: the program shows nothing here any more, so
    // no process of it is this display's application, and nothing is waited
    // for in vain: it is started, and counts as running from then on.
    destroyNow(lower);
    const auto again = open(alpha.url);
    EXPECT_EQ(again->error, std::nullopt);
    EXPECT_TRUE(waitUntil([&] {
        const std::vector<RunningApplication> listed = processesOf(alpha);
        return std::any_of(listed.begin(), listed.end(),
            [&](const RunningApplication& copy) { return copy.processIdentifier != process->pid(); });
    })) << "no copy was started";
}

TEST_F(WorkspaceX11Test, AWindowOfNoBundleIsNoFrontmostApplication)
{
    // A window of the test itself, whose program lies in no bundle.
    xcb_connection_t* c = desktop->connection().connection();
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, desktop->connection().rootWindow(), 0, 0, 200, 100, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    const uint32_t pid = static_cast<uint32_t>(::getpid());
    xcb_change_property(
        c, XCB_PROP_MODE_REPLACE, window, desktop->connection().atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(c, window);
    desktop->connection().flush();
    ASSERT_TRUE(waitUntil([&] { return desktop->activeWindow() == window; }));

    EXPECT_EQ(workspace->frontmostApplication(), std::nullopt);
    EXPECT_EQ(
        std::make_shared<WorkspaceFrontmostApplicationProvider>(workspace)->frontmostBundleIdentifier(), std::nullopt);

    xcb_destroy_window(c, window);
    desktop->connection().flush();
}

TEST_F(WorkspaceX11Test, AnOpenNeverWaitsForAWindowAndAProgramThatQuitsIsReportedLater)
{
    // A program of the bundle's own that runs without a window: a copy of
    // sleep, already running when the open comes, started elsewhere. It
    // shows nothing on this display: no application of it runs here.
    QFile sleepProgram(QStringLiteral("/bin/sleep"));
    ASSERT_TRUE(sleepProgram.open(QIODevice::ReadOnly));
    const FileUrl idle = writeProgramBundle(folder.path(), QStringLiteral("Idle"), sleepProgram.readAll());
    QString error;
    const auto idleProcess = ChildProcess::start(
        idle.path() + QStringLiteral("/Contents/MacOS/Idle"), {QStringLiteral("1000")}, {}, &error);
    ASSERT_TRUE(idleProcess) << error.toStdString();
    EXPECT_TRUE(processesOf(idle.path()).empty());

    const FileUrl windowless = windowlessBundle(QStringLiteral("Windowless"));
    const FileUrl quitter = writeProgramBundle(folder.path(), QStringLiteral("Quitter"), "#!/bin/sh\nexit 3\n");
    struct Case {
        const char* name;
        FileUrl bundle;
        // The open's own error; nothing when it succeeds.
        const char* error;
        // How the started program turns out, when it fails.
        const char* failure;
        // How long its first window is waited for.
        Milliseconds wait;
        // How the switch fails when none comes.
        const char* noWindow = nullptr;
    };
    const Case cases[] = {
        {"missing program", writeProgramBundle(folder.path(), QStringLiteral("Missing"), QByteArray()),
            "Contents/MacOS/Missing is missing", nullptr, 0ms},
        {"a program that quits at once", quitter, nullptr, "Quitter.app quit before showing a window", 0ms},
        {"a started program that never shows a window", windowless, nullptr, nullptr,
            X11Workspace::Options().launchWindowTimeout, "was started but showed no window"},
        {"a program started here that runs on without a window", windowless, nullptr, nullptr,
            X11Workspace::Options().runningWindowTimeout, "runs but showed no window"},
        {"a program that runs elsewhere without a window is started here", idle, nullptr, nullptr,
            X11Workspace::Options().launchWindowTimeout, "was started but showed no window"},
    };

    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const auto outcome = open(row.bundle);
        if (row.error) {
            ASSERT_TRUE(outcome->error);
            EXPECT_TRUE(outcome->error->contains(QString::fromUtf8(row.error))) << outcome->error->toStdString();
            EXPECT_TRUE(workspace->waitingBundles().empty());
            continue;
        }
        EXPECT_EQ(outcome->error, std::nullopt);
        if (row.failure) {
            ASSERT_TRUE(waitUntil([&] { return outcome->told; }));
            ASSERT_TRUE(outcome->failure);
            EXPECT_TRUE(outcome->failure->contains(QString::fromUtf8(row.failure))) << outcome->failure->toStdString();
            EXPECT_TRUE(workspace->waitingBundles().empty());
            continue;
        }
        // Its window is waited for, up to the bound, by no one but the
        // workspace.
        EXPECT_EQ(workspace->waitingBundles(), std::vector<QString>{QDir(row.bundle.path()).canonicalPath()});
        queue->advance(row.wait - 1ms);
        EXPECT_FALSE(workspace->waitingBundles().empty());
        EXPECT_FALSE(outcome->told);
        queue->advance(1ms);
        EXPECT_TRUE(workspace->waitingBundles().empty());
        // A program that runs on without a window was not brought forward:
        // no success.
        ASSERT_TRUE(outcome->told);
        ASSERT_TRUE(outcome->failure);
        EXPECT_TRUE(outcome->failure->contains(QString::fromUtf8(row.noWindow))) << outcome->failure->toStdString();
    }
    // Opened again, a program started here was not started a second time.
    // (The copy of sleep started in Idle's row ends at once: it takes no
    // bundle path for a duration.)
    EXPECT_EQ(processesOf(windowless.path()).size(), 1u);
    const auto again = open(windowless);
    EXPECT_EQ(again->error, std::nullopt);
    EXPECT_EQ(processesOf(windowless.path()).size(), 1u);
}

TEST_F(WorkspaceX11Test, LosingTheXServerEndsEveryWaitAndLeavesAnInertWorkspace)
{
    QString error;
    const auto session = X11Session::start({.windowManager = false}, &error);
    ASSERT_TRUE(session) << error.toStdString();
    const auto connection = platform::XConnection::open(session->display(), &error);
    ASSERT_TRUE(connection) << error.toStdString();
    const auto lonely = X11Workspace::create(connection, trackerOf(connection), running, queue);
    // A window listed as managed, as a window manager would list it.
    xcb_connection_t* c = connection->connection();
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, connection->rootWindow(), 0, 0, 100, 100, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, connection->rootWindow(), connection->atom("_NET_CLIENT_LIST"),
        XCB_ATOM_WINDOW, 32, 1, &window);
    connection->flush();
    ASSERT_TRUE(waitUntil([&] { return lonely->windows().describedCount() == 1; }));

    const FileUrl sleeper = windowlessBundle(QStringLiteral("Sleeper"));
    const auto waiting = std::make_shared<OpenOutcome>();
    lonely->openApplication(sleeper, waiting);
    ASSERT_TRUE(waiting->ended);
    ASSERT_EQ(waiting->error, std::nullopt);
    ASSERT_FALSE(lonely->waitingBundles().empty());

    session->killServer();
    ASSERT_TRUE(waitUntil([&] { return lonely->waitingBundles().empty(); }));
    // The switch failed, as an open would now.
    ASSERT_TRUE(waiting->told);
    EXPECT_TRUE(waiting->failure.value_or(QString()).contains(QStringLiteral("no desktop session is available")));
    EXPECT_EQ(lonely->windows().describedCount(), 0u) << "nothing is kept of a desktop that is gone";

    const auto afterwards = std::make_shared<OpenOutcome>();
    lonely->openApplication(probes[0].url, afterwards);
    EXPECT_TRUE(afterwards->ended);
    ASSERT_TRUE(afterwards->error);
    EXPECT_TRUE(afterwards->error->contains(QStringLiteral("no desktop session is available")))
        << afterwards->error->toStdString();
    EXPECT_EQ(lonely->frontmostApplication(), std::nullopt);

    const auto fallback = X11Workspace::createOrInert(connection, trackerOf(connection), running, queue);
    EXPECT_TRUE(std::dynamic_pointer_cast<platform::InertWorkspace>(fallback));
    EXPECT_TRUE(std::dynamic_pointer_cast<platform::InertWorkspace>(
        X11Workspace::createOrInert(nullptr, nullptr, running, queue)));
}

} // namespace
