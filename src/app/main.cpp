#include "foundation/FileUserDefaults.h"
#include "foundation/QtMainQueue.h"
#include "foundation/Translations.h"
#include "input/ShortcutDiagnostics.h"
#include "platform/linux/PosixProcesses.h"
#include "platform/linux/SignalPipeTerminationRequests.h"
#include "shell/AlertHUDEnableExplainer.h"
#include "shell/AppCoordinator.h"
#include "shell/MenuBarController.h"
#include "shell/MenuBarExtraStore.h"
#include "shell/MenuBarStatusItemPresenter.h"
#include "shell/SystemMenuBarStatusBar.h"
#include "shell/SystemMenuBarStatusImageProvider.h"
#include "shell/VexlinApp.h"
#include "shell/services/AppPreferencesStore.h"
#include "shell/services/ConfigurationFailurePanelPresenter.h"
#include "shell/services/SystemConfigurationFailurePanel.h"

#include <QApplication>

namespace {

using namespace vexlin;

// Until every component is assembled in one place, the program runs its
// status menu: the health lines read "not started", and Quit works.
AppRuntime makeStatusMenuRuntime(const std::shared_ptr<MainQueue>& queue)
{
    struct Components {
        std::shared_ptr<AppPreferencesStore> preferences;
        std::shared_ptr<ShortcutDiagnostics> diagnostics;
        std::shared_ptr<MenuBarController> menu;
    };
    auto components = std::make_shared<Components>();
    components->preferences
        = AppPreferencesStore::create(std::make_shared<UserDefaultsAppPreferencesStorage>(FileUserDefaults::standard()),
            AppPreferencesStore::logMigrationFailure);
    components->diagnostics = ShortcutDiagnostics::create(std::make_shared<TaskShortcutDiagnosticScheduler>(queue));
    components->menu
        = MenuBarController::create({components->preferences, components->diagnostics, MenuBarExtraStore::shared(),
            std::make_shared<SystemConfigurationFailurePanelPresenter>(
                std::make_shared<SystemConfigurationFailurePanelFactory>()),
            std::make_shared<AlertHUDEnableExplainer>(), nullptr, [] { QCoreApplication::quit(); }});

    AppCoordinatorLifecycle lifecycle;
    const std::shared_ptr<MenuBarController> menu = components->menu;
    lifecycle.synchronizeMenu = [menu] { menu->refresh(); };
    lifecycle.stopMenu = [menu] { menu->stop(); };
    return AppRuntime{components, lifecycle};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexlin"));
    QApplication::setQuitOnLastWindowClosed(false);
    vexlin::installTranslations();

    const std::shared_ptr<MainQueue> queue = QtMainQueue::shared();
    VexlinApp vexlin({
        [queue] { return std::make_unique<AppCoordinator>([queue] { return makeStatusMenuRuntime(queue); }); },
        [queue] {
            return MenuBarStatusItemPresenter::create(std::make_shared<SystemMenuBarStatusBar>(),
                MenuBarExtraStore::shared(), std::make_shared<SystemMenuBarStatusImageProvider>(), queue);
        },
        std::make_shared<platform::SignalPipeTerminationRequests>(),
        std::make_shared<platform::PosixProcesses>(),
        queue,
        QProcessEnvironment::systemEnvironment(),
    });
    vexlin.launch();
    return app.exec();
}
