#include "shell/VexlinApp.h"

#include "foundation/MainThread.h"
#include "shell/PreviousInstanceWait.h"
#include "shell/ShellLog.h"

#include <QCoreApplication>

namespace vexlin {

VexlinApp::VexlinApp(Environment environment)
    : environment_(std::move(environment))
    , delegate_(environment_.makeCoordinator, environment_.makeStatusItemPresenter,
          AppLaunchContext::fromEnvironment(environment_.processEnvironment))
{
    settingsScene_
        = std::make_unique<VexlinSettingsScene>(AppSettingsCommandBridge::make([this] { delegate_.showSettings(); }));
}

VexlinApp::~VexlinApp()
{
    if (environment_.terminationRequests) {
        environment_.terminationRequests->stop();
    }
}

void VexlinApp::launch()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (environment_.terminationRequests) {
        environment_.terminationRequests->start([](const QString& source) {
            qCInfo(lcApplication, "Quitting on %s.", qUtf8Printable(source));
            QCoreApplication::quit();
        });
    }
    // Every way out of the event loop passes here: the Quit command, a
    // termination signal, the session manager ending the session.
    quitConnection_ = std::make_unique<QObject>();
    QObject::connect(
        QCoreApplication::instance(), &QCoreApplication::aboutToQuit, quitConnection_.get(), [this] { terminate(); });

    const auto launching = [this] {
        if (!terminated_) {
            delegate_.applicationDidFinishLaunching();
        }
    };
    const std::optional<platform::ProcessId> replaced
        = PreviousInstanceWait::replacedProcess(environment_.processEnvironment);
    if (replaced && environment_.processes) {
        // Not passed on to the applications Vexlin opens.
        qunsetenv(qPrintable(PreviousInstanceWait::kEnvironmentKey));
        PreviousInstanceWait::waitThen(
            environment_.processes, environment_.queue, *replaced, [launching](bool) { launching(); });
    } else {
        environment_.queue->post(launching);
    }
}

void VexlinApp::terminate()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (terminated_) {
        return;
    }
    terminated_ = true;
    delegate_.applicationWillTerminate();
    if (environment_.terminationRequests) {
        environment_.terminationRequests->stop();
    }
}

} // namespace vexlin
