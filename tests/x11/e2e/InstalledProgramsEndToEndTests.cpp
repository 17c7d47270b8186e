// The built Vexlin.app with installed programs pinned in the Dock file. As
// bundles a user makes: xterm through a symbolic link and through a script
// that execs it, xlogo (an Athena client, without _NET_WM_PID) through a
// link, a script that never shows a window, and true, which ends at once. As
// desktop entries: Debian's own debian-xterm, and an entry for xcalc written
// and pinned while Vexlin runs. Each digit starts its program once and then
// brings it forward; a switch right after the one to the program without a
// window is not held up; a program that ends before its window counts as a
// failed switch.
#include "x11/support/InstalledProgramBundles.h"
#include "x11/support/SystemTrayHost.h"
#include "x11/support/VexlinHome.h"
#include "x11/support/X11Desktop.h"

#include "platform/linux/applications/BundleMarker.h"
#include "support/BundleFixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string_view>

#include <sys/wait.h>

using namespace std::chrono_literals;
using namespace vexlin;
using namespace vexlin::testing;
using Kind = InstalledProgramBundleKind;

namespace {

const QString kExecutable = QStringLiteral(VEXLIN_BUILT_BUNDLE "/Contents/MacOS/Vexlin");
// Only a bound for a Vexlin that does not end: an instrumented program's
// leak check at exit takes many seconds on a busy machine.
constexpr auto kExitWait = 60s;

class InstalledProgramsEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        desktop = X11Desktop::connect({}, &error);
        ASSERT_TRUE(desktop) << error.toStdString();
        tray.announce();

        const QString folder = home.applicationsFolder();
        xtermLink = writeInstalledProgramBundle(
            folder, QStringLiteral("XTerm"), QStringLiteral("com.example.xterm"), Kind::link, QStringLiteral("xterm"));
        xtermScript = writeInstalledProgramBundle(folder, QStringLiteral("Shell Window"),
            QStringLiteral("com.example.shellwindow"), Kind::script, QStringLiteral("xterm"));
        xlogo = writeInstalledProgramBundle(
            folder, QStringLiteral("XLogo"), QStringLiteral("com.example.xlogo"), Kind::link, QStringLiteral("xlogo"));
        windowless = writeProgramBundle(folder, QStringLiteral("Windowless"), "#!/bin/sh\nexec sleep 1000\n");
        quitter = writeInstalledProgramBundle(
            folder, QStringLiteral("True"), QStringLiteral("com.example.true"), Kind::link, QStringLiteral("true"));
        const ProbeBundle& alpha = home.probes()[0];
        home.pinInDock({
            {xtermLink.name, xtermLink.bundleIdentifier, xtermLink.url},
            {xtermScript.name, xtermScript.bundleIdentifier, xtermScript.url},
            {xlogo.name, xlogo.bundleIdentifier, xlogo.url},
            {QStringLiteral("Windowless"), QStringLiteral("com.example.windowless"), windowless},
            {alpha.name, alpha.bundleIdentifier, alpha.url},
            {quitter.name, quitter.bundleIdentifier, quitter.url},
        });
    }

    void TearDown() override
    {
        if (vexlin) {
            vexlin->kill();
        }
        // What Vexlin started outlives it: every process marked with a
        // bundle of this home, or with Debian's xterm entry on this
        // display (other tests start that entry on theirs).
        const QByteArray applications = QFile::encodeName(QDir(home.applicationsFolder()).canonicalPath());
        const QByteArray display = "DISPLAY=" + qgetenv("DISPLAY");
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool numeric = false;
            const pid_t process = entry.toInt(&numeric);
            QFile environ(QStringLiteral("/proc/") + entry + QStringLiteral("/environ"));
            if (!numeric || !environ.open(QIODevice::ReadOnly)) {
                continue;
            }
            const QByteArray environment = environ.readAll();
            if (!environment.split('\0').contains(display)) {
                continue;
            }
            const auto marker
                = platform::BundleMarker::find(std::string_view(environment.constData(), environment.size()));
            const QByteArray marked = marker ? QByteArray::fromStdString(marker->bundlePath) : QByteArray();
            if (marker
                && (marked.startsWith(applications) || marked.startsWith(QFile::encodeName(home.path()))
                    || marked.endsWith("/debian-xterm.desktop"))) {
                ::kill(process, SIGKILL);
            }
        }
        EXPECT_TRUE(waitUntil([&] {
            return desktop->windowsOfClass(QStringLiteral("XTerm")).empty()
                && desktop->windowsOfClass(QStringLiteral("XLogo")).empty()
                && desktop->windowsOfClass(QStringLiteral("XCalc")).empty();
        }));
    }

    void startVexlin(const std::map<QString, QString>& environment = {})
    {
        const size_t docked = tray.dockRequestCount();
        vexlin = home.start(kExecutable, home.path() + QStringLiteral("/vexlin.log"), environment);
        ASSERT_NE(vexlin, nullptr);
        // The icon docks once the start sequence has run, hot keys included.
        ASSERT_TRUE(waitUntil([&] { return tray.dockRequestCount() == docked + 1; }, 20s))
            << vexlin->output().constData();
    }

    // The one window of the class once it is the active one.
    xcb_window_t activeWindowOfClass(const char* windowClass, std::chrono::milliseconds bound = 20s)
    {
        xcb_window_t window = XCB_WINDOW_NONE;
        const bool active = waitUntil(
            [&] {
                window = desktop->activeWindow();
                return window != XCB_WINDOW_NONE && desktop->windowClass(window) == QLatin1String(windowClass);
            },
            bound);
        return active ? window : xcb_window_t(XCB_WINDOW_NONE);
    }

    bool becomesActive(xcb_window_t window)
    {
        return waitUntil([&] { return desktop->activeWindow() == window; }, 20s);
    }

    bool becomesActive(const ProbeBundle& probe, std::chrono::milliseconds bound = 20s)
    {
        return waitUntil([&] { return desktop->windowTitle(desktop->activeWindow()) == probe.name; }, bound);
    }

    VexlinHome home;
    std::unique_ptr<X11Desktop> desktop;
    SystemTrayHost tray;
    std::unique_ptr<ChildProcess> vexlin;
    InstalledProgramBundle xtermLink;
    InstalledProgramBundle xtermScript;
    InstalledProgramBundle xlogo;
    FileUrl windowless;
    InstalledProgramBundle quitter;
};

} // namespace

TEST_F(InstalledProgramsEndToEndTest, DigitsStartInstalledProgramsOnceAndBringThemForward)
{
    const ProbeBundle& alpha = home.probes()[0];
    ASSERT_NO_FATAL_FAILURE(startVexlin());

    // The Athena client, whose window names no process.
    desktop->tapWithAlt("3");
    const xcb_window_t logo = activeWindowOfClass("XLogo");
    ASSERT_NE(logo, XCB_WINDOW_NONE) << vexlin->output().constData();
    EXPECT_EQ(desktop->windowProcess(logo), std::nullopt);
    desktop->tapWithAlt("5");
    ASSERT_TRUE(becomesActive(alpha));
    desktop->tapWithAlt("3");
    EXPECT_TRUE(becomesActive(logo));
    EXPECT_EQ(desktop->windowsOfClass(QStringLiteral("XLogo")).size(), 1u) << "started a second time";

    // A program that never shows a window, and right after it another
    // switch: that one is not held up by the window that does not come
    // (which used to take 15 seconds).
    desktop->tapWithAlt("4");
    desktop->tapWithAlt("5");
    EXPECT_TRUE(becomesActive(alpha, 5s)) << vexlin->output().constData();

    // xterm through a link and through a script: the shortcut again brings
    // the same window forward and starts nothing.
    struct Case {
        const char* name;
        const char* digit;
    };
    std::vector<xcb_window_t> terminals;
    for (const Case row : {Case{"link", "1"}, Case{"script", "2"}}) {
        SCOPED_TRACE(row.name);
        desktop->tapWithAlt("5");
        ASSERT_TRUE(becomesActive(alpha));
        desktop->tapWithAlt(row.digit);
        const xcb_window_t terminal = activeWindowOfClass("XTerm");
        ASSERT_NE(terminal, XCB_WINDOW_NONE) << vexlin->output().constData();
        terminals.push_back(terminal);
        EXPECT_EQ(desktop->windowsOfClass(QStringLiteral("XTerm")).size(), terminals.size());

        desktop->tapWithAlt("5");
        ASSERT_TRUE(becomesActive(alpha));
        desktop->tapWithAlt(row.digit);
        EXPECT_TRUE(becomesActive(terminal));
        EXPECT_EQ(desktop->windowsOfClass(QStringLiteral("XTerm")).size(), terminals.size()) << "started a second time";
    }
    // Each bundle keeps its own xterm.
    ASSERT_EQ(terminals.size(), 2u);
    desktop->tapWithAlt("1");
    EXPECT_TRUE(becomesActive(terminals[0]));
    desktop->tapWithAlt("2");
    EXPECT_TRUE(becomesActive(terminals[1]));

    ::kill(vexlin->pid(), SIGTERM);
    ASSERT_TRUE(vexlin->waitForExit(kExitWait)) << vexlin->output().constData();
    EXPECT_TRUE(WIFEXITED(*vexlin->waitStatus()) && WEXITSTATUS(*vexlin->waitStatus()) == 0)
        << vexlin->output().constData();
    vexlin.reset();
}

TEST_F(InstalledProgramsEndToEndTest, AProgramThatEndsAtOnceCountsAsOneFailedSwitch)
{
    const ProbeBundle& alpha = home.probes()[0];
    ASSERT_NO_FATAL_FAILURE(startVexlin());
    const auto endedEarly = [&](qsizetype times) {
        return waitUntil([&] { return vexlin->output().count("ended before it showed a window") == times; }, 20s);
    };

    // true starts and ends at once, twice; the probe's window shows.
    desktop->tapWithAlt("6");
    ASSERT_TRUE(endedEarly(1)) << vexlin->output().constData();
    desktop->tapWithAlt("5");
    ASSERT_TRUE(becomesActive(alpha));
    desktop->tapWithAlt("6");
    ASSERT_TRUE(endedEarly(2)) << vexlin->output().constData();

    ::kill(vexlin->pid(), SIGTERM);
    ASSERT_TRUE(vexlin->waitForExit(kExitWait)) << vexlin->output().constData();
    vexlin.reset();
    const std::map<QString, VexlinHome::SwitchOutcomes> outcomes = home.usageOutcomes();
    ASSERT_TRUE(outcomes.contains(quitter.bundleIdentifier));
    EXPECT_EQ(outcomes.at(quitter.bundleIdentifier), (VexlinHome::SwitchOutcomes{0, 2}));
    ASSERT_TRUE(outcomes.contains(alpha.bundleIdentifier));
    EXPECT_EQ(outcomes.at(alpha.bundleIdentifier), (VexlinHome::SwitchOutcomes{1, 0}));
    EXPECT_EQ(home.usageTotals()[QStringLiteral("optionDigit")], 3);
}

TEST_F(InstalledProgramsEndToEndTest, DesktopEntriesArePinnedByTheirIdsAndStartedOnce)
{
    const ProbeBundle& alpha = home.probes()[0];
    const FileUrl xterm = FileUrl::fromPath(QStringLiteral("/usr/share/applications/debian-xterm.desktop"), false);
    ASSERT_TRUE(QFile::exists(xterm.path())) << "Debian's xterm package installs it";
    const QString userEntries = home.path() + QStringLiteral("/.local/share/applications");
    home.pinInDock({
        {QString(), QStringLiteral("debian-xterm"), xterm},
        {alpha.name, alpha.bundleIdentifier, alpha.url},
    });
    // The user's data folder does not exist yet; the system's is Debian's.
    ASSERT_NO_FATAL_FAILURE(
        startVexlin({{QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share")},
            {QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/share")}}));

    desktop->tapWithAlt("1");
    const xcb_window_t terminal = activeWindowOfClass("XTerm");
    ASSERT_NE(terminal, XCB_WINDOW_NONE) << vexlin->output().constData();
    for (int press = 0; press < 2; ++press) {
        desktop->tapWithAlt("2");
        ASSERT_TRUE(becomesActive(alpha));
        desktop->tapWithAlt("1");
        EXPECT_TRUE(becomesActive(terminal));
    }
    EXPECT_EQ(desktop->windowsOfClass(QStringLiteral("XTerm")).size(), 1u) << "started a second time";

    // An entry written while Vexlin runs, then pinned: Vexlin follows both.
    const FileUrl calculator
        = FileUrl::fromPath(userEntries + QStringLiteral("/org.example.Calculator.desktop"), false);
    writeFile(calculator.path(), "[Desktop Entry]\nType=Application\nName=Calculator\nExec=xcalc\n");
    home.pinInDock({
        {QString(), QStringLiteral("debian-xterm"), xterm},
        {alpha.name, alpha.bundleIdentifier, alpha.url},
        {QString(), QStringLiteral("org.example.Calculator"), calculator},
    });
    xcb_window_t calc = XCB_WINDOW_NONE;
    ASSERT_TRUE(waitUntil(
        [&] {
            desktop->tapWithAlt("3");
            calc = activeWindowOfClass("XCalc", 2s);
            return calc != XCB_WINDOW_NONE;
        },
        20s))
        << vexlin->output().constData();
    desktop->tapWithAlt("2");
    ASSERT_TRUE(becomesActive(alpha));
    desktop->tapWithAlt("3");
    EXPECT_TRUE(becomesActive(calc));
    EXPECT_EQ(desktop->windowsOfClass(QStringLiteral("XCalc")).size(), 1u) << "started a second time";

    ::kill(vexlin->pid(), SIGTERM);
    ASSERT_TRUE(vexlin->waitForExit(kExitWait)) << vexlin->output().constData();
    vexlin.reset();
}
