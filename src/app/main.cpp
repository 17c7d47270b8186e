#include "foundation/QtMainQueue.h"
#include "foundation/Translations.h"
#include "platform/linux/LivePlatform.h"
#include "shell/VexlinApp.h"
#include "shell/composition/CommandLineInstall.h"
#include "shell/composition/LiveAppRuntime.h"

#include <QApplication>

#include <cstdio>

namespace {

using namespace vexlin;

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
    // Qt's X11 platform ends the process when it cannot reach the display.
    // Vexlin runs on without one: on Qt's offscreen platform, with the inert
    // desktop services, and its status menu tells what is unavailable.
    const bool headless = !platform::LivePlatform::displayIsReachable();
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

    // The install needs the display's name only, not a connection to it.
    platform::LivePlatform live = platform::LivePlatform::make({
        .queue = QtMainQueue::shared(),
        .opensDisplay = !installing,
    });
    if (installing) {
        return CommandLineInstall::run(QCoreApplication::applicationFilePath(), live);
    }
    const std::unique_ptr<VexlinApp> vexlin
        = LiveAppRuntime::makeApplication(std::move(live), QProcessEnvironment::systemEnvironment());
    // Another Vexlin runs on this display: it stays in charge.
    if (!vexlin->launch()) {
        return 0;
    }
    return app.exec();
}
