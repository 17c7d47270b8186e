// The whole road, as a user meets it: the built Vexlin.app on the private X
// session with a system tray, switching between probe applications pinned
// in a Dock file and mapped to a letter, the HUD's gestures, the usage
// counts in the defaults file across a restart, and a clean end.
#include "x11/support/SystemTrayHost.h"
#include "x11/support/VexlinHome.h"
#include "x11/support/X11Desktop.h"
#include "x11/support/X11Session.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <optional>

#include <sys/wait.h>

using namespace std::chrono_literals;
using namespace vexlin;
using namespace vexlin::testing;

namespace {

const QString kExecutable = QStringLiteral(VEXLIN_BUILT_BUNDLE "/Contents/MacOS/Vexlin");

// How long Vexlin's stop sequence may take, from its "Quitting on SIGTERM."
// to its "Vexlin stopped.", by the times it logs them. What the process does
// after that (an instrumented program's leak check at exit, which takes many
// seconds on a busy machine) is no part of it: the exit itself is only
// waited for.
#ifdef VEXLIN_SANITIZED_PROGRAM
constexpr auto kStopBound = 5s;
#else
constexpr auto kStopBound = 1s;
#endif
constexpr auto kExitWait = 60s;

// The time of the first log line that holds the text.
std::optional<QDateTime> loggedAt(const QByteArray& output, const char* text)
{
    for (const QByteArray& line : output.split('\n')) {
        if (line.contains(text)) {
            return QDateTime::fromString(QString::fromUtf8(line.left(23)), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        }
    }
    return std::nullopt;
}

class VexlinEndToEndTest : public ::testing::Test {
protected:
    // The HUD is on, and a shortcut hides its application when it is in front.
    VexlinEndToEndTest()
        : VexlinEndToEndTest({
            {QStringLiteral("keyboardHUD.enabled"), PropertyListValue(true)},
            {QStringLiteral("settings.shortcutHidesFrontmostApplication"), PropertyListValue(true)},
        })
    {
    }
    explicit VexlinEndToEndTest(const PropertyListValue::Dictionary& preferences)
        : home(preferences)
    {
    }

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
        killProcessesOf(home.probes());
    }

    void startVexlin(const std::map<QString, QString>& environment = {})
    {
        const size_t docked = tray.dockRequestCount();
        vexlin = home.start(kExecutable, home.path() + QStringLiteral("/vexlin.log"), environment);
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
        ::kill(vexlin->pid(), SIGTERM);
        ASSERT_TRUE(vexlin->waitForExit(kExitWait)) << vexlin->output().constData();
        const std::optional<QDateTime> asked = loggedAt(vexlin->output(), "Quitting on SIGTERM.");
        const std::optional<QDateTime> stopped = loggedAt(vexlin->output(), "Vexlin stopped.");
        ASSERT_TRUE(asked && stopped) << vexlin->output().constData();
        const std::chrono::milliseconds took(asked->msecsTo(*stopped));
        EXPECT_LT(took, kStopBound) << "took " << took.count() << " ms";
        ASSERT_TRUE(vexlin->waitStatus().has_value());
        EXPECT_TRUE(WIFEXITED(*vexlin->waitStatus()));
        EXPECT_EQ(WEXITSTATUS(*vexlin->waitStatus()), 0) << vexlin->output().constData();
        vexlin.reset();
    }

    QString activeTitle() { return desktop->windowTitle(desktop->activeWindow()); }

    // The window manager names it active and the keyboard focus is on it:
    // a key typed now reaches it.
    bool becomesActive(const ProbeBundle& probe)
    {
        return waitUntil(
            [&] { return activeTitle() == probe.name && desktop->inputFocus() == desktop->activeWindow(); }, 20s);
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
    bool hudIsShown() { return hudGeometry(*desktop).has_value(); }

    // Where such a window of Vexlin's is on that desktop's screen.
    std::optional<QRect> hudGeometry(X11Desktop& on)
    {
        platform::XConnection& x = on.connection();
        std::vector<xcb_window_t> windows;
        auto* tree = xcb_query_tree_reply(x.connection(), xcb_query_tree(x.connection(), x.rootWindow()), nullptr);
        if (tree == nullptr) {
            return std::nullopt;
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
            if (on.windowProcess(window) != vexlin->pid() || !on.isViewable(window)) {
                continue;
            }
            auto* geometry = xcb_get_geometry_reply(x.connection(), xcb_get_geometry(x.connection(), window), nullptr);
            std::optional<QRect> wide;
            // The HUD is a window of the root's own, placed where it shows.
            if (geometry != nullptr && geometry->width >= 800) {
                wide = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
            }
            free(geometry);
            if (wide) {
                return wide;
            }
        }
        return std::nullopt;
    }

    VexlinHome home;
    std::unique_ptr<X11Desktop> desktop;
    SystemTrayHost tray;
    std::unique_ptr<ChildProcess> vexlin;
};

TEST_F(VexlinEndToEndTest, SwitchesShowsTheHUDCountsAndEndsCleanly)
{
    const ProbeBundle& alpha = home.probes()[0];
    const ProbeBundle& beta = home.probes()[1];
    const ProbeBundle& gamma = home.probes()[2];

    // The icon docks in the tray. Logging as a user's Vexlin logs, with no
    // rules of the tests'.
    ASSERT_NO_FATAL_FAILURE(startVexlin({{QStringLiteral("QT_LOGGING_RULES"), QString()}}));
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
    // Its keys are Vexlin's before it shows: Escape at once closes it.
    desktop->tapKey("Escape");
    EXPECT_TRUE(waitUntil([&] { return !hudIsShown(); }));
    EXPECT_EQ(desktop->inputFocus(), gammaWindow);

    // The HUD's timings are not logged unless asked for, and every line of
    // the log carries its time.
    const QStringList logLines = QString::fromUtf8(vexlin->output()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QRegularExpression timed(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \S)"));
    for (const QString& line : logLines) {
        EXPECT_FALSE(line.contains(QStringLiteral("HUDPresentation"))) << line.toStdString();
        EXPECT_TRUE(timed.match(line).hasMatch()) << line.toStdString();
    }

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

// A first start, before any Dock file was written: the log says so once,
// Alt+1 explains it in a panel (not as a file that lacks an array), and the
// file written while Vexlin runs makes Alt+1 work.
TEST_F(VexlinEndToEndTest, BeforeTheDockFileIsWrittenAlt1SaysWhereItGoes)
{
    const QString dockFile = home.preferencesFolder() + QStringLiteral("/com.apple.dock.plist");
    ASSERT_TRUE(QFile::remove(dockFile));
    ASSERT_NO_FATAL_FAILURE(startVexlin({{QStringLiteral("QT_LOGGING_RULES"), QString()}}));

    desktop->tapWithAlt("1");
    EXPECT_TRUE(waitUntil([&] { return desktop->findWindow(QStringLiteral("No Dock File Yet")) != XCB_WINDOW_NONE; }))
        << vexlin->output().constData();
    const QString output = QString::fromUtf8(vexlin->output());
    EXPECT_EQ(output.count(QStringLiteral("There is no Dock file yet")), 1) << output.toStdString();
    EXPECT_TRUE(output.contains(dockFile)) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("persistent-apps"))) << output.toStdString();

    const ProbeBundle& alpha = home.probes()[0];
    home.pinInDock({{alpha.name, alpha.bundleIdentifier, alpha.url}});
    // Pressed until Vexlin has read the file (a press before that changes
    // nothing), then no more: a second press would hide the probe.
    ASSERT_TRUE(waitUntil(
        [&] {
            desktop->tapWithAlt("1");
            return waitUntil([&] { return !processesOf(alpha).empty(); }, 5s);
        },
        20s))
        << vexlin->output().constData();
    EXPECT_TRUE(becomesActive(alpha)) << activeTitle().toStdString();
    ASSERT_NO_FATAL_FAILURE(stopVexlin());
}

// The large HUD on a 1024 × 768 screen, where it would be 1230 pixels wide:
// scaled down to the screen, all of it on it.
class VexlinSmallScreenTest : public VexlinEndToEndTest {
protected:
    VexlinSmallScreenTest()
        : VexlinEndToEndTest({
            {QStringLiteral("keyboardHUD.enabled"), PropertyListValue(true)},
            {QStringLiteral("settings.hudSize"), PropertyListValue(QStringLiteral("large"))},
            {QStringLiteral("settings.hudSize.version"), PropertyListValue(2)},
        })
    {
    }
};

TEST_F(VexlinSmallScreenTest, TheLargeHUDFitsA1024By768Screen)
{
    QString error;
    const std::unique_ptr<X11Session> small = X11Session::start({.screenSize = QStringLiteral("1024x768")}, &error);
    ASSERT_TRUE(small) << error.toStdString();
    SystemTrayHost smallTray(small->display());
    smallTray.announce();
    const std::unique_ptr<X11Desktop> smallDesktop = X11Desktop::connect(small->display(), &error);
    ASSERT_TRUE(smallDesktop) << error.toStdString();
    vexlin = home.start(
        kExecutable, home.path() + QStringLiteral("/vexlin.log"), {{QStringLiteral("DISPLAY"), small->display()}});
    ASSERT_NE(vexlin, nullptr);
    ASSERT_TRUE(waitUntil([&] { return smallTray.dockRequestCount() == 1; }, 20s)) << vexlin->output().constData();

    smallDesktop->pressKey("Alt_L");
    std::optional<QRect> hud;
    EXPECT_TRUE(waitUntil([&] { return (hud = hudGeometry(*smallDesktop)).has_value(); }))
        << vexlin->output().constData();
    smallDesktop->releaseKey("Alt_L");
    if (hud) {
        EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(*hud))
            << hud->x() << "," << hud->y() << " " << hud->width() << "×" << hud->height();
        EXPECT_EQ(hud->width(), 1024) << "as large as fits";
    }
    ASSERT_NO_FATAL_FAILURE(stopVexlin());
}

// Typing as people type, on the real program: shortcuts again and again,
// Alt let go first or last, keys rolled over, the HUD closed every way.
class VexlinTypingEndToEndTest : public VexlinEndToEndTest {
protected:
    VexlinTypingEndToEndTest()
        : VexlinEndToEndTest({{QStringLiteral("keyboardHUD.enabled"), PropertyListValue(true)}})
    {
    }

    // Where the probe's log ends once everything typed so far has reached
    // it: the mark for keysSince(). The probe must have the focus.
    qsizetype markOf(const ProbeBundle& probe) { return markOf(probe, keyEvents(probe.name).size()); }
    qsizetype markOf(const ProbeBundle& probe, qsizetype from)
    {
        keysSince(probe, from);
        return keyEvents(probe.name).size();
    }

    // The keys the probe has logged since the mark, once a key typed last
    // has reached it: everything typed before has, too.
    QStringList keysSince(const ProbeBundle& probe, qsizetype mark)
    {
        desktop->tapKey("F9");
        EXPECT_TRUE(waitUntil(
            [&] { return keyEvents(probe.name).mid(mark).contains(QStringLiteral("release F9 mods=none")); }));
        QStringList keys = keyEvents(probe.name).mid(mark);
        keys.removeAll(QStringLiteral("press F9 mods=none"));
        keys.removeAll(QStringLiteral("release F9 mods=none"));
        return keys;
    }
};

TEST_F(VexlinTypingEndToEndTest, EveryShortcutWorksEveryTimeAndEveryOtherKeyArrives)
{
    const ProbeBundle& alpha = home.probes()[0];
    const ProbeBundle& beta = home.probes()[1];
    const ProbeBundle& gamma = home.probes()[2];
    ASSERT_NO_FATAL_FAILURE(startVexlin());

    // The mapped letter three times in a row, and with other shortcuts
    // between: each press switches.
    for (int time = 0; time < 3; ++time) {
        desktop->tapWithAlt("g");
        ASSERT_TRUE(becomesActive(gamma)) << "press " << time + 1;
    }
    const std::pair<const char*, const ProbeBundle*> between[]
        = {{"1", &alpha}, {"g", &gamma}, {"2", &beta}, {"g", &gamma}};
    for (const auto& [key, probe] : between) {
        desktop->tapWithAlt(key);
        ASSERT_TRUE(becomesActive(*probe)) << "Alt+" << key;
    }
    // Alt let go before the letter, then after it.
    desktop->tapWithAlt("1");
    ASSERT_TRUE(becomesActive(alpha));
    desktop->pressKey("Alt_L");
    desktop->pressKey("g");
    desktop->releaseKey("Alt_L");
    desktop->releaseKey("g");
    ASSERT_TRUE(becomesActive(gamma));
    EXPECT_EQ(processesOf(gamma).size(), 1u) << "started a second time";

    // With Gamma in front: a letter held while another key is typed, and
    // typing at speed with Alt pressed and let go between letters. Every key
    // but the shortcut reaches Gamma, in order.
    qsizetype mark = markOf(gamma);
    desktop->pressKey("Alt_L");
    desktop->pressKey("g");
    desktop->pressKey("x");
    desktop->releaseKey("g");
    desktop->releaseKey("x");
    desktop->releaseKey("Alt_L");
    desktop->tapKey("h");
    desktop->pressKey("Alt_L");
    desktop->pressKey("g");
    desktop->releaseKey("Alt_L");
    desktop->pressKey("e");
    desktop->releaseKey("g");
    desktop->releaseKey("e");
    desktop->tapWithAlt("x");
    EXPECT_EQ(keysSince(gamma, mark).join(QLatin1Char('\n')).toStdString(),
        QStringList({"press Alt_L mods=none", "press x mods=Mod1", "release g mods=Mod1", "release x mods=Mod1",
                        "release Alt_L mods=Mod1", "press h mods=none", "release h mods=none", "press Alt_L mods=none",
                        "release Alt_L mods=Mod1", "press e mods=none", "release g mods=none", "release e mods=none",
                        "press Alt_L mods=none", "press x mods=Mod1", "release x mods=Mod1", "release Alt_L mods=Mod1"})
            .join(QLatin1Char('\n'))
            .toStdString());
    EXPECT_EQ(desktop->activeWindow(), desktop->findWindowOfProcess(processesOf(gamma).front()));

    // Escape closes the HUD three times in a row; none reaches Gamma.
    mark = markOf(gamma);
    for (int time = 0; time < 3; ++time) {
        desktop->tapKey("Alt_L");
        desktop->tapKey("Alt_L");
        ASSERT_TRUE(waitUntil([&] { return hudIsShown(); })) << "open " << time + 1;
        desktop->tapKey("Escape");
        ASSERT_TRUE(waitUntil([&] { return !hudIsShown(); })) << "Escape " << time + 1;
    }
    for (const QString& line : keysSince(gamma, mark)) {
        EXPECT_NE(line, QStringLiteral("press Escape mods=none"));
    }
    // A HUD digit twice.
    for (const auto& [key, probe] : {std::pair{"1", &alpha}, std::pair{"2", &beta}}) {
        desktop->tapKey("Alt_L");
        desktop->tapKey("Alt_L");
        ASSERT_TRUE(waitUntil([&] { return hudIsShown(); }));
        desktop->tapKey(key);
        ASSERT_TRUE(becomesActive(*probe)) << "HUD digit " << key;
        EXPECT_TRUE(waitUntil([&] { return !hudIsShown(); }));
    }
    // The HUD closed by a click outside it: Escape reaches the window again.
    const xcb_window_t betaWindow = desktop->activeWindow();
    desktop->tapKey("Alt_L");
    desktop->tapKey("Alt_L");
    ASSERT_TRUE(waitUntil([&] { return hudIsShown(); }));
    const QRect area = desktop->geometry(betaWindow);
    desktop->click(area.left() + 5, area.top() + 5);
    ASSERT_TRUE(waitUntil([&] { return !hudIsShown(); }));
    mark = markOf(beta);
    desktop->tapKey("Escape");
    EXPECT_EQ(keysSince(beta, mark), QStringList({"press Escape mods=none", "release Escape mods=none"}));

    // Both gestures still work after all of it.
    desktop->pressKey("Alt_L");
    EXPECT_TRUE(waitUntil([&] { return hudIsShown(); }));
    desktop->releaseKey("Alt_L");
    EXPECT_TRUE(waitUntil([&] { return !hudIsShown(); }));

    ASSERT_NO_FATAL_FAILURE(stopVexlin());
    std::map<QString, qint64> totals = home.usageTotals();
    // Alt+G 3 + 2 + 1 + 2 (the last two with Gamma in front); the Dock's
    // applications three times by Alt and a digit and twice from the HUD;
    // the HUD opened seven times.
    EXPECT_EQ(totals[QStringLiteral("optionLetter")], 8);
    EXPECT_EQ(totals[QStringLiteral("optionDigit")], 5);
    EXPECT_EQ(totals[QStringLiteral("hud")], 7);
}

} // namespace
