// The whole road, as a user meets it: the built Vexlin.app on the private X
// session with a system tray, switching between probe applications pinned
// in a Dock file and mapped to a letter, the HUD's gestures, the usage
// counts in the defaults file across a restart, and a clean end.
#include "x11/support/SystemTrayHost.h"
#include "x11/support/VexlinHome.h"
#include "x11/support/X11Desktop.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>

#include <sys/wait.h>

using namespace std::chrono_literals;
using namespace vexlin;
using namespace vexlin::testing;

namespace {

const QString kExecutable = QStringLiteral(VEXLIN_BUILT_BUNDLE "/Contents/MacOS/Vexlin");

#ifdef VEXLIN_SANITIZED_PROGRAM
constexpr auto kExitBound = 5s;
#else
constexpr auto kExitBound = 1s;
#endif

class VexlinEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        desktop = X11Desktop::connect({}, &error);
        ASSERT_TRUE(desktop) << error.toStdString();
        tray.announce();
    }

    void TearDown() override
    {
        if (vexlin) {
            vexlin->kill();
        }
        // The probes Vexlin started outlive it.
        for (const ProbeBundle& probe : home.probes()) {
            for (const pid_t process : processesOf(probe)) {
                ::kill(process, SIGKILL);
            }
        }
    }

    void startVexlin()
    {
        const size_t docked = tray.dockRequestCount();
        vexlin = home.start(kExecutable, home.path() + QStringLiteral("/vexlin.log"));
        ASSERT_NE(vexlin, nullptr);
        // The icon docks once the start sequence has run, hot keys included.
        // (Probing the hot keys with a grab of our own could take a key from
        // under Vexlin while it registers.)
        ASSERT_TRUE(waitUntil([&] { return tray.dockRequestCount() == docked + 1; }, 20s))
            << vexlin->output().constData();
        EXPECT_FALSE(desktop->canGrabWithAlt("1"));
    }

    // SIGTERM: Vexlin ends at once and with success.
    void stopVexlin()
    {
        const auto asked = std::chrono::steady_clock::now();
        ::kill(vexlin->pid(), SIGTERM);
        ASSERT_TRUE(vexlin->waitForExit(5s)) << vexlin->output().constData();
        const auto took = std::chrono::steady_clock::now() - asked;
        EXPECT_LT(took, kExitBound) << "took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                                    << " ms";
        ASSERT_TRUE(vexlin->waitStatus().has_value());
        EXPECT_TRUE(WIFEXITED(*vexlin->waitStatus()));
        EXPECT_EQ(WEXITSTATUS(*vexlin->waitStatus()), 0) << vexlin->output().constData();
        vexlin.reset();
    }

    QString activeTitle() { return desktop->windowTitle(desktop->activeWindow()); }

    bool becomesActive(const ProbeBundle& probe)
    {
        return waitUntil([&] { return activeTitle() == probe.name; }, 20s);
    }

    std::vector<pid_t> processesOf(const ProbeBundle& probe) const
    {
        std::vector<pid_t> found;
        const QString executable = probe.executablePath();
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool numeric = false;
            const pid_t process = entry.toInt(&numeric);
            if (numeric
                && QFile::symLinkTarget(QStringLiteral("/proc/") + entry + QStringLiteral("/exe")) == executable) {
                found.push_back(process);
            }
        }
        return found;
    }

    QStringList keyEvents(const QString& probeName) const
    {
        QFile log(home.logsFolder() + QLatin1Char('/') + probeName + QStringLiteral(".log"));
        return log.open(QIODevice::ReadOnly)
            ? QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            : QStringList();
    }

    // Vexlin's viewable top-level windows at least as wide as the HUD's
    // smallest size, managed or not.
    bool hudIsShown()
    {
        platform::XConnection& x = desktop->connection();
        std::vector<xcb_window_t> windows;
        auto* tree = xcb_query_tree_reply(x.connection(), xcb_query_tree(x.connection(), x.rootWindow()), nullptr);
        if (tree == nullptr) {
            return false;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int index = 0; index < xcb_query_tree_children_length(tree); ++index) {
            windows.push_back(children[index]);
            // A managed window sits inside the window manager's frame.
            if (auto* frame
                = xcb_query_tree_reply(x.connection(), xcb_query_tree(x.connection(), children[index]), nullptr)) {
                const xcb_window_t* inner = xcb_query_tree_children(frame);
                windows.insert(windows.end(), inner, inner + xcb_query_tree_children_length(frame));
                free(frame);
            }
        }
        free(tree);
        for (const xcb_window_t window : windows) {
            if (desktop->windowProcess(window) != vexlin->pid() || !desktop->isViewable(window)) {
                continue;
            }
            auto* geometry = xcb_get_geometry_reply(x.connection(), xcb_get_geometry(x.connection(), window), nullptr);
            const bool wide = geometry != nullptr && geometry->width >= 800;
            free(geometry);
            if (wide) {
                return true;
            }
        }
        return false;
    }

    // The HUD is on, and a shortcut hides its application when it is in front.
    VexlinHome home{{
        {QStringLiteral("keyboardHUD.enabled"), PropertyListValue(true)},
        {QStringLiteral("settings.shortcutHidesFrontmostApplication"), PropertyListValue(true)},
    }};
    std::unique_ptr<X11Desktop> desktop;
    SystemTrayHost tray;
    std::unique_ptr<ChildProcess> vexlin;
};

TEST_F(VexlinEndToEndTest, SwitchesShowsTheHUDCountsAndEndsCleanly)
{
    const ProbeBundle& alpha = home.probes()[0];
    const ProbeBundle& beta = home.probes()[1];
    const ProbeBundle& gamma = home.probes()[2];

    // The icon docks in the tray.
    ASSERT_NO_FATAL_FAILURE(startVexlin());
    EXPECT_EQ(tray.dockRequestCount(), 1u);

    // Digits start, then bring forward, the Dock's applications.
    desktop->tapWithAlt("1");
    ASSERT_TRUE(becomesActive(alpha)) << activeTitle().toStdString();
    desktop->tapWithAlt("2");
    ASSERT_TRUE(becomesActive(beta)) << activeTitle().toStdString();
    desktop->tapWithAlt("1");
    ASSERT_TRUE(becomesActive(alpha)) << activeTitle().toStdString();
    EXPECT_EQ(processesOf(alpha).size(), 1u) << "started a second time";
    // Its own shortcut hides the application in front.
    const xcb_window_t alphaWindow = desktop->activeWindow();
    desktop->tapWithAlt("1");
    EXPECT_TRUE(waitUntil([&] { return desktop->isIconic(alphaWindow); }));

    // An unmapped letter reaches the application in front; the mapped one
    // switches and never reaches it.
    ASSERT_TRUE(becomesActive(beta)) << activeTitle().toStdString();
    desktop->tapWithAlt("u");
    EXPECT_TRUE(waitUntil([&] { return keyEvents(beta.name).contains(QStringLiteral("press u mods=Mod1")); }))
        << keyEvents(beta.name).join(QLatin1Char('|')).toStdString();
    desktop->tapWithAlt("g");
    ASSERT_TRUE(becomesActive(gamma)) << activeTitle().toStdString();
    for (const QString& line : keyEvents(beta.name)) {
        EXPECT_FALSE(line.startsWith(QStringLiteral("press g"))) << line.toStdString();
    }

    // A long press shows the HUD until the modifier is released.
    const xcb_window_t gammaWindow = desktop->activeWindow();
    desktop->pressKey("Alt_L");
    EXPECT_TRUE(waitUntil([&] { return hudIsShown(); }));
    desktop->releaseKey("Alt_L");
    EXPECT_TRUE(waitUntil([&] { return !hudIsShown(); }));
    // A double-tap shows it without taking the focus; Escape closes it.
    desktop->tapKey("Alt_L");
    desktop->tapKey("Alt_L");
    ASSERT_TRUE(waitUntil([&] { return hudIsShown(); }));
    EXPECT_EQ(desktop->activeWindow(), gammaWindow);
    EXPECT_EQ(desktop->inputFocus(), gammaWindow);
    // The HUD's window can be on screen a moment before Vexlin's grab of
    // Escape reaches the server (two connections); a press in between goes
    // to the application, as it would for a user that fast.
    bool dismissed = false;
    for (int attempt = 0; attempt < 5 && !dismissed; ++attempt) {
        desktop->tapKey("Escape");
        dismissed = waitUntil([&] { return !hudIsShown(); }, 2s);
    }
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(desktop->inputFocus(), gammaWindow);

    // SIGTERM: a clean end, every grab released, the counts on disk.
    ASSERT_NO_FATAL_FAILURE(stopVexlin());
    EXPECT_TRUE(desktop->canGrabWithAlt("1"));
    std::map<QString, qint64> totals = home.usageTotals();
    EXPECT_EQ(totals[QStringLiteral("optionDigit")], 3);
    EXPECT_EQ(totals[QStringLiteral("optionLetter")], 1);
    EXPECT_EQ(totals[QStringLiteral("hud")], 2);

    // A restart counts on from what was stored.
    ASSERT_NO_FATAL_FAILURE(startVexlin());
    desktop->tapWithAlt("2");
    ASSERT_TRUE(becomesActive(beta)) << activeTitle().toStdString();
    ASSERT_NO_FATAL_FAILURE(stopVexlin());
    totals = home.usageTotals();
    EXPECT_EQ(totals[QStringLiteral("optionDigit")], 4);
    EXPECT_EQ(totals[QStringLiteral("optionLetter")], 1);
}

} // namespace
