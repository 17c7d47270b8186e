#include "foundation/Log.h"
#include "foundation/QtMainQueue.h"
#include "foundation/Translations.h"
#include "platform/linux/LivePlatform.h"
#include "platform/linux/files/ToolkitRuntimeFolder.h"
#include "shell/CommandLine.h"
#include "shell/VexlinApp.h"
#include "shell/composition/CommandLineInstall.h"
#include "shell/composition/LiveAppRuntime.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    using namespace vexlin;

    QStringList arguments;
    for (int index = 1; index < argc; ++index) {
        arguments.append(QString::fromLocal8Bit(argv[index]));
    }
    // Answered before anything starts: no display, no lock, no Qt GUI.
    const CommandLine commandLine = CommandLine::parse(arguments);
    switch (commandLine.action()) {
    case CommandLine::Action::help:
        std::fputs(qUtf8Printable(CommandLine::helpText()), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Action::version:
        std::fputs(qUtf8Printable(CommandLine::versionText(QStringLiteral(VEXLIN_VERSION))), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Action::usageError:
        std::fputs(qUtf8Printable(commandLine.usageErrorText()), stderr);
        return CommandLine::kUsageErrorStatus;
    case CommandLine::Action::run:
    case CommandLine::Action::install:
        break;
    }
    qSetMessagePattern(QString::fromLatin1(kLogMessagePattern));
    // Names and paths come from files anyone may have named: none may start
    // a line of its own in the log.
    installLogLineEscaping();
    // The display Qt is told to use is Vexlin's display throughout: its own
    // connection, its lock and the programs it starts go by DISPLAY.
    if (!commandLine.displayName().isEmpty()) {
        qputenv("DISPLAY", commandLine.displayName().toLocal8Bit());
    }

    const bool installing = commandLine.action() == CommandLine::Action::install;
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

    if (installing) {
        // The install shows nothing and needs the display's name only: Qt's
        // core alone, without the display's connection or the fonts that a
        // graphical application loads, if only to let go of them at its end.
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Vexlin"));
        vexlin::installTranslations();
        platform::LivePlatform live = platform::LivePlatform::make({
            .queue = QtMainQueue::shared(),
            .opensDisplay = false,
        });
        return CommandLineInstall::run(QCoreApplication::applicationFilePath(), live);
    }

    // Qt gets a runtime folder while it starts, and the session's
    // environment is back before the lock is taken and programs are started.
    auto runtimeFolder = std::make_unique<platform::ToolkitRuntimeFolder>();
    QApplication app(argc, argv);
    runtimeFolder.reset();
    QApplication::setApplicationName(QStringLiteral("Vexlin"));
    QApplication::setQuitOnLastWindowClosed(false);
    vexlin::installTranslations();

    platform::LivePlatform live = platform::LivePlatform::make({.queue = QtMainQueue::shared()});
    const std::unique_ptr<VexlinApp> vexlin
        = LiveAppRuntime::makeApplication(std::move(live), QProcessEnvironment::systemEnvironment());
    // Another Vexlin runs on this display: it stays in charge.
    if (!vexlin->launch()) {
        return 0;
    }
    return app.exec();
}
