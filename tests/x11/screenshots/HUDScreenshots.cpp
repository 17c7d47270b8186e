// Takes the README's pictures of the keyboard HUD: on a private Xvfb with
// openbox, a few probe applications (real bundles with icons, some of them
// running with their windows open) are mapped to digits and letters, and the
// HUD is shown at the large size in the light and the dark theme and grabbed
// from the screen, as the X server shows it.
//
//   vexlin_hud_screenshots <output folder>
//
// writes hud-light.png and hud-dark.png there, then shortcut-animation.png
// (the animation of a switch, in the middle of the screen) and tray-menu.png
// (the status menu with both features ready).
#include "HUDTestSupport.h"
#include "catalog/ApplicationIconCache.h"
#include "catalog/SystemShortcutAnimationIconProvider.h"
#include "catalog/WorkspaceApplicationIconLoader.h"
#include "foundation/QtMainQueue.h"
#include "foundation/Translations.h"
#include "hud/ShortcutAnimationController.h"
#include "hud/SystemKeyboardHUDPanel.h"
#include "hud/SystemShortcutAnimationPanel.h"
#include "platform/MotionPreference.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "platform/linux/workspace/DisplayRunningApplications.h"
#include "platform/linux/x11/X11ClientWindowTracker.h"
#include "platform/linux/x11/X11WindowPresentation.h"
#include "shell/MenuBarController.h"
#include "shell/MenuBarStatusItemPresenter.h"
#include "x11/support/ProbeApplications.h"
#include "x11/support/X11Desktop.h"
#include "x11/support/X11Session.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>

#include <cstdio>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

// An application icon with the first letter of its name.
QImage letteredIcon(int index, QChar letter)
{
    QImage icon = applicationIcon(index);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = painter.font();
    font.setPixelSize(120);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255, 235));
    painter.drawText(QRectF(24, 24, 208, 208), Qt::AlignCenter, QString(letter));
    return icon;
}

struct ProbeApp {
    QString name;
    QChar letter;
    bool running;
};

AppMapping mappingOf(const ProbeBundle& bundle, MappingSource source)
{
    return AppMapping{
        bundle.name, bundle.bundleIdentifier, bundle.url, ApplicationResolution::resolved(bundle.url), source};
}

int fail(const QString& message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    return 1;
}

// The area of the screen as the X server shows it; 0 once written.
int saveArea(const QRect& area, const QString& path)
{
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB888);
    if (!shot.save(path, "PNG", 0)) {
        return fail(QStringLiteral("Cannot write ") + path);
    }
    std::printf("%s\n", path.toLocal8Bit().constData());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        return fail(QStringLiteral("usage: vexlin_hud_screenshots <output folder>"));
    }
    const QString output = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QString error;
    const std::unique_ptr<X11Session> session = X11Session::start(&error);
    if (!session) {
        return fail(QStringLiteral("The X session cannot start: ") + error);
    }
    qputenv("DISPLAY", session->display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    int status = 0;
    {
        QApplication app(argc, argv);
        installTranslations();
        QTemporaryDir folder;
        const auto desktop = X11Desktop::connect({}, &error);
        const auto connection = platform::XConnection::open({}, &error);
        if (!folder.isValid() || !desktop || !connection) {
            return fail(QStringLiteral("No folder or no X connection: ") + error);
        }
        // A desktop-like backdrop instead of the bare root window.
        platform::XConnection& x = desktop->connection();
        const uint32_t backdrop = 0x4a6b8a;
        xcb_change_window_attributes(x.connection(), x.rootWindow(), XCB_CW_BACK_PIXEL, &backdrop);
        xcb_clear_area(x.connection(), 0, x.rootWindow(), 0, 0, 0, 0);
        x.flush();

        // Four applications, three of them running with a window open.
        const std::vector<ProbeApp> apps{{QStringLiteral("Atlas"), QLatin1Char('A'), true},
            {QStringLiteral("Beacon"), QLatin1Char('B'), true}, {QStringLiteral("Codex"), QLatin1Char('C'), false},
            {QStringLiteral("Mercury"), QLatin1Char('M'), true}};
        std::vector<ProbeBundle> bundles;
        std::vector<std::unique_ptr<ProbeProcess>> processes;
        for (size_t index = 0; index < apps.size(); ++index) {
            const ProbeApp& probeApp = apps[index];
            bundles.push_back(
                writeProbeBundle(folder.path(), probeApp.name, QStringLiteral("com.example.") + probeApp.name.toLower(),
                    letteredIcon(static_cast<int>(index) * 3, probeApp.letter)));
            if (probeApp.running) {
                processes.push_back(
                    ProbeProcess::start(bundles.back(), folder.filePath(probeApp.name + QStringLiteral(".log"))));
            }
        }
        waitUntil([&] {
            for (const auto& process : processes) {
                if (!process || desktop->findWindowOfProcess(process->pid()) == XCB_WINDOW_NONE) {
                    return false;
                }
            }
            return true;
        });

        // The Dock holds the first three at 1 to 3, its fourth place lost
        // its application; letters reach all four, and one letter names an
        // application that is gone.
        std::map<int, NumberMappingEntry> digits{
            {1, NumberMappingEntry::mapped(mappingOf(bundles[0], MappingSource::dock(1)))},
            {2, NumberMappingEntry::mapped(mappingOf(bundles[1], MappingSource::dock(2)))},
            {3, NumberMappingEntry::mapped(mappingOf(bundles[2], MappingSource::dock(3)))},
            {4, NumberMappingEntry::unavailable(NumberMappingProblem::emptyDockPosition())},
        };
        std::vector<AppMapping> letters;
        for (const ProbeBundle& bundle : bundles) {
            letters.push_back(mappingOf(bundle, MappingSource::letter(bundle.name.front())));
        }
        letters.push_back(unresolvedMapping(
            QStringLiteral("Quill"), MappingSource::letter(QLatin1Char('Q')), ApplicationResolution::notFound()));

        auto queue = std::make_shared<QtMainQueue>();
        auto processList = platform::DisplayRunningApplications::create(platform::X11ClientWindowTracker::create(
            connection, std::make_shared<platform::X11ClientWindows>(connection)));
        auto running = WorkspaceRunningApplicationMonitor::create(processList, queue);
        auto icons = ApplicationIconCache::create(
            std::make_shared<WorkspaceApplicationIconLoader>(std::make_shared<platform::PosixFileSystem>()),
            std::make_shared<TaskApplicationIconWorkScheduler>(queue));

        HUDControllerRig rig;
        rig.mappings->current = snapshotWith(std::move(digits), std::move(letters));
        icons->preloadIcons(rig.mappings->current);
        const bool loaded = waitUntil([&] {
            for (const ProbeBundle& bundle : bundles) {
                if (!icons->icon(mappingOf(bundle, MappingSource::letter(bundle.name.front())))) {
                    return false;
                }
            }
            return true;
        });
        if (!loaded) {
            return fail(QStringLiteral("The probe applications' icons did not load."));
        }

        rig.preferences->setHudSize(HUDSizePreference::large);
        auto dependencies = rig.dependencies();
        dependencies.iconProvider = icons;
        dependencies.runningApplications = running;
        dependencies.windowPlacementSnapshotProvider = std::make_shared<SystemWindowPlacementSnapshotProvider>();
        SystemKeyboardHUDPanelFactory factory(platform::X11WindowPresentation::create(connection, queue));
        const auto hud = KeyboardHUDController::create(dependencies, factory);
        int firstFrames = 0;
        hud->onFirstFramePresented = [&] { ++firstFrames; };

        QDir().mkpath(output);
        for (const auto& [theme, name] : {std::pair(HUDThemePreference::light, QStringLiteral("hud-light.png")),
                 std::pair(HUDThemePreference::dark, QStringLiteral("hud-dark.png"))}) {
            rig.preferences->setHudTheme(theme);
            const int before = firstFrames;
            hud->show();
            if (!waitUntil([&] { return firstFrames > before; })) {
                return fail(QStringLiteral("The HUD showed no frame."));
            }
            // The whole panel and a little of the desktop around it.
            const QRect area = factory.createdPanel()->geometry().adjusted(-16, -16, 16, 16);
            const QImage shot = QGuiApplication::primaryScreen()
                                    ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                                    .toImage()
                                    .convertToFormat(QImage::Format_RGB888);
            const QString path = QDir(output).filePath(name);
            if (!shot.save(path, "PNG", 0)) {
                status = fail(QStringLiteral("Cannot write ") + path);
            } else {
                std::printf("%s\n", path.toLocal8Bit().constData());
            }
            hud->dismiss();
        }

        // The animation of Alt+1, grabbed a quarter of a second in, as the X
        // server shows it: without a compositor, solid at the size of the
        // moment. Its hide waits on a clock of its own, which never runs, so
        // the moment is held for the picture.
        const auto hideClock = std::make_shared<ManualMainQueue>();
        const auto animation = ShortcutAnimationController::create(rig.preferences,
            std::make_shared<SystemShortcutAnimationIconProvider>(icons),
            std::make_shared<SystemShortcutAnimationPanelFactory>(
                platform::X11WindowPresentation::create(connection, queue)),
            std::make_shared<SystemShortcutAnimationScreenProvider>(),
            std::make_shared<SystemShortcutAnimationMotionProvider>(
                std::make_shared<platform::InertMotionPreference>()),
            std::make_shared<SystemShortcutAnimationScheduler>(hideClock));
        animation->prewarm();
        animation->present(
            mappingOf(bundles[0], MappingSource::dock(1)), ActivationModifierPreference::option, HUDKey::number(1));
        auto* animationPanel = static_cast<SystemShortcutAnimationPanel*>(animation->panel());
        const auto animationWindow = static_cast<xcb_window_t>(animationPanel->panel()->winId());
        if (!waitUntil([&] { return !animationPanel->isAnimating() && desktop->isViewable(animationWindow); })) {
            return fail(QStringLiteral("The shortcut animation did not show."));
        }
        // Shaped and painted now, over Qt's connection, which the grab below
        // reads over too.
        animationPanel->showFrameAt(0.25);
        animationPanel->panel()->repaint();
        const QRect around(animationPanel->panel()->geometry().center() - QPoint(120, 120), QSize(240, 240));
        status |= saveArea(around, QDir(output).filePath(QStringLiteral("shortcut-animation.png")));
        animation->stop();

        // The status menu with the HUD and the digit shortcuts ready.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const MenuBarPresentation presentation
            = MenuBarController::makePresentation({HUDHealth::ready(), OptionDigitHotKeyHealth::ready(), QString()},
                true, ActivationModifierPreference::option, false);
        const std::unique_ptr<QMenu> menu = MenuBarStatusItemPresenter::makeMenu(presentation.items, {});
        menu->popup(QPoint(screen.width() - 360, 24));
        waitUntil([&] { return menu->isVisible(); });
        waitUntil([] { return false; }, std::chrono::milliseconds(200));
        status |= saveArea(
            menu->geometry().adjusted(-12, -12, 12, 12), QDir(output).filePath(QStringLiteral("tray-menu.png")));
        menu->close();
    }
    return status;
}
