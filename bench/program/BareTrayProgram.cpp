// The yardstick of Vexlin's start-up: a bare Qt Widgets program with one
// tray icon and its menu, nothing else. With VEXLIN_BARE_TRAY_TIMERS=n it
// also runs n half-second timers that do nothing: the floor of Vexlin's
// required ticks while idle.
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>
#include <vector>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::black);
    QMenu menu;
    menu.addAction(QStringLiteral("Quit"), &app, &QCoreApplication::quit);
    QSystemTrayIcon icon{QIcon(pixmap)};
    icon.setContextMenu(&menu);
    icon.show();
    std::vector<std::unique_ptr<QTimer>> timers;
    for (int index = 0; index < qEnvironmentVariableIntValue("VEXLIN_BARE_TRAY_TIMERS"); ++index) {
        timers.push_back(std::make_unique<QTimer>());
        QObject::connect(timers.back().get(), &QTimer::timeout, [] {});
        timers.back()->start(500);
    }
    return app.exec();
}
