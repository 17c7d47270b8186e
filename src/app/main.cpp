#include "foundation/QtMainQueue.h"
#include "foundation/Translations.h"
#include "platform/linux/FlockProcessLocks.h"
#include "platform/linux/PosixProcesses.h"
#include "platform/linux/QtDisplayLossWarning.h"
#include "platform/linux/SignalPipeTerminationRequests.h"
#include "platform/linux/XConnection.h"
#include "shell/MenuBarExtraStore.h"
#include "shell/MenuBarStatusItemPresenter.h"
#include "shell/ShellLog.h"
#include "shell/SystemMenuBarStatusBar.h"
#include "shell/SystemMenuBarStatusImageProvider.h"
#include "shell/VexlinApp.h"
#include "shell/composition/CommandLineInstall.h"
#include "shell/composition/LiveAppRuntime.h"

#include <QApplication>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

using namespace vexlin;

// Qt's X11 platform ends the process when it cannot reach the display. Vexlin
// runs on without one: on Qt's offscreen platform, with the inert desktop
// services, and its status menu tells what is unavailable.
bool displayIsReachable()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool reachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reachable;
}

bool hasOption(int argc, char** argv, const QString& option)
{
    for (int index = 1; index < argc; ++index) {
        if (QString::fromLocal8Bit(argv[index]) == option) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    const bool installing = hasOption(argc, argv, CommandLineInstall::kOption);
    const bool headless = !displayIsReachable();
    if (installing && headless) {
        // The installed copy is started in the session: there must be one.
        std::fprintf(stderr, "Vexlin: no X display is reachable (DISPLAY='%s').\n", qgetenv("DISPLAY").constData());
        return 1;
    }
    if (headless && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexlin"));
    QApplication::setQuitOnLastWindowClosed(false);
    vexlin::installTranslations();

    const auto locks = platform::FlockProcessLocks::forCurrentUser();
    const QString display = qEnvironmentVariable("DISPLAY");
    if (installing) {
        return CommandLineInstall::run(QCoreApplication::applicationFilePath(), locks, display);
    }

    std::shared_ptr<platform::XConnection> connection;
    if (!headless) {
        QString error;
        connection = platform::XConnection::open({}, &error);
        if (!connection) {
            qCWarning(lcApplication, "No X display: %s", qUtf8Printable(error));
        }
    } else {
        qCWarning(lcApplication, "No X display is reachable; hot keys and the HUD are unavailable.");
    }

    const std::shared_ptr<MainQueue> queue = QtMainQueue::shared();
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    VexlinApp vexlin({
        [connection, environment] { return LiveAppRuntime::makeCoordinator(connection, environment); },
        [queue] {
            return MenuBarStatusItemPresenter::create(std::make_shared<SystemMenuBarStatusBar>(),
                MenuBarExtraStore::shared(), std::make_shared<SystemMenuBarStatusImageProvider>(), queue);
        },
        std::make_shared<platform::SignalPipeTerminationRequests>(),
        std::make_shared<platform::PosixProcesses>(),
        queue,
        environment,
        locks,
        display,
        // Whichever tells first: Vexlin's own connection, or Qt's warning
        // just before it ends the process.
        [connection](std::function<void()> lost) -> ObservationTokenPtr {
            if (!connection) {
                return nullptr;
            }
            auto once = std::make_shared<std::function<void()>>(std::move(lost));
            const auto tell = [once] {
                if (const auto handler = std::exchange(*once, {})) {
                    handler();
                }
            };
            auto ours = connection->observeConnectionLoss(tell);
            auto qts = platform::QtDisplayLossWarning::observe(tell);
            return ObservationToken::make([ours, qts] {
                ours->cancel();
                qts->cancel();
            });
        },
    });
    // Another Vexlin runs on this display: it stays in charge.
    if (!vexlin.launch()) {
        return 0;
    }
    return app.exec();
}
