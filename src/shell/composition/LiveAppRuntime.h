#pragma once

#include "foundation/FileUserDefaults.h"
#include "platform/linux/LivePlatform.h"
#include "shell/AppCoordinator.h"

#include <QProcessEnvironment>

#include <memory>
#include <optional>

namespace vexlin {

class AppPreferencesStore;
class AppSwitchCommandQueue;
class AppSwitchFailureHandler;
class ApplicationIconCache;
class ApplicationInstaller;
class DockNumberMappingProvider;
class GlobalKeyboardEventTap;
class HUDFeatureController;
class KeyboardHUDController;
class KeyboardMappingStore;
class LaunchAtLoginController;
class MappingEditorCoordinator;
class MenuBarController;
class OneTimeConfigurationFailureReporter;
class OptionDigitHotKeyFeatureController;
class OptionDigitHotKeyRegistrar;
class RunLoopMappingScheduler;
class ShortcutAnimationController;
class SettingsWindowController;
class ShortcutDiagnostics;
class SystemConfigurationFailurePanelPresenter;
class SystemDockPreferenceReader;
class SystemEventTapPermission;
class SystemWindowPlacementSnapshotProvider;
class UsageAnalyticsStore;
class UserDefaultsHUDFeaturePreferences;
class UserDefaultsMappingPersistence;
class UserDefaultsUsageAnalyticsPersistence;
class WorkspaceAppSwitchingAdapter;
class WorkspaceApplicationCatalogMonitor;
class WorkspaceApplicationResolver;
class WorkspaceRunningApplicationMonitor;
class CommonModeHUDPermissionPoller;
class UserDefaults;
class VexlinApp;

// Builds every component of the running program once, hands each its
// collaborators, wires their callbacks and fills the lifecycle record that
// the coordinator runs. Construction starts nothing that runs on its own:
// timers, watches, hot keys and the event tap start in the record's start
// closures. Main thread only.
class LiveAppRuntime final {
public:
    struct Environment {
        // The program's defaults domain.
        std::shared_ptr<UserDefaults> defaults;
        // What the defaults store found in its file, when it is a file.
        std::optional<DefaultsLoadStatus> defaultsLoadStatus;
        platform::LivePlatform platform;
        // The running executable: the installer copies the bundle holding it.
        QString executablePath;
        // Ends the application (the menu's Quit, the installer's relaunch).
        std::function<void()> terminateApplication;
    };

    explicit LiveAppRuntime(Environment environment);
    ~LiveAppRuntime();

    LiveAppRuntime(const LiveAppRuntime&) = delete;
    LiveAppRuntime& operator=(const LiveAppRuntime&) = delete;

    const AppCoordinatorLifecycle& lifecycle() const { return lifecycle_; }

    // The runtime of the program over the platform and the program's own
    // defaults.
    static AppRuntime make(platform::LivePlatform live);
    // The coordinator that builds the program's runtime.
    static std::unique_ptr<AppCoordinator> makeCoordinator(
        platform::LivePlatform live, const QProcessEnvironment& processEnvironment);
    // The application around the delegate: its status item, its coordinator,
    // its one-per-display lock, the termination requests and the display's
    // loss, over the platform.
    static std::unique_ptr<VexlinApp> makeApplication(
        platform::LivePlatform live, const QProcessEnvironment& processEnvironment);

    // For the runtime's own tests.
    const std::shared_ptr<MenuBarController>& menuBarController() const { return menuBarController_; }
    const std::shared_ptr<KeyboardHUDController>& hudController() const { return hudController_; }
    const std::shared_ptr<HUDFeatureController>& hudFeatureController() const { return hudFeatureController_; }
    const std::shared_ptr<OptionDigitHotKeyFeatureController>& optionDigitController() const
    {
        return optionDigitController_;
    }
    const std::shared_ptr<UsageAnalyticsStore>& usageAnalytics() const { return usageAnalytics_; }
    const std::shared_ptr<KeyboardMappingStore>& mappingStore() const { return mappingStore_; }
    const std::shared_ptr<ApplicationInstaller>& applicationInstaller() const { return applicationInstaller_; }
    const std::shared_ptr<SettingsWindowController>& settingsWindowController() const
    {
        return settingsWindowController_;
    }
    const std::shared_ptr<AppPreferencesStore>& appPreferences() const { return appPreferences_; }

private:
    void reportDefaultsProblems(const Environment& environment);
    void followDefaults(const Environment& environment);

    std::shared_ptr<MenuBarController> menuBarController_;
    std::shared_ptr<SystemConfigurationFailurePanelPresenter> configurationFailurePresenter_;
    std::shared_ptr<OneTimeConfigurationFailureReporter> configurationReporter_;
    std::shared_ptr<SystemDockPreferenceReader> dockPreferenceReader_;
    std::shared_ptr<RunLoopMappingScheduler> mappingScheduler_;
    std::shared_ptr<WorkspaceApplicationResolver> resolver_;
    std::shared_ptr<WorkspaceApplicationCatalogMonitor> applicationCatalogMonitor_;
    std::shared_ptr<DockNumberMappingProvider> dockNumberProvider_;
    std::shared_ptr<UserDefaultsMappingPersistence> mappingPersistence_;
    std::shared_ptr<AppPreferencesStore> appPreferences_;
    std::shared_ptr<ApplicationIconCache> iconCache_;
    std::shared_ptr<ShortcutAnimationController> shortcutAnimation_;
    std::shared_ptr<KeyboardMappingStore> mappingStore_;
    std::shared_ptr<WorkspaceRunningApplicationMonitor> runningApplicationMonitor_;
    std::shared_ptr<UserDefaultsUsageAnalyticsPersistence> usageAnalyticsPersistence_;
    std::shared_ptr<UsageAnalyticsStore> usageAnalytics_;
    std::shared_ptr<WorkspaceAppSwitchingAdapter> appSwitcher_;
    std::shared_ptr<AppSwitchFailureHandler> failureHandler_;
    std::shared_ptr<AppSwitchCommandQueue> switchCommands_;
    std::shared_ptr<MappingEditorCoordinator> mappingEditor_;
    std::shared_ptr<SystemWindowPlacementSnapshotProvider> windowPlacementSnapshotProvider_;
    std::shared_ptr<ApplicationInstaller> applicationInstaller_;
    std::shared_ptr<LaunchAtLoginController> launchAtLoginController_;
    std::shared_ptr<SettingsWindowController> settingsWindowController_;
    std::shared_ptr<ShortcutDiagnostics> shortcutDiagnostics_;
    std::shared_ptr<KeyboardHUDController> hudController_;
    std::shared_ptr<GlobalKeyboardEventTap> eventTap_;
    std::shared_ptr<SystemEventTapPermission> eventTapPermission_;
    std::shared_ptr<UserDefaultsHUDFeaturePreferences> hudPreferences_;
    std::shared_ptr<CommonModeHUDPermissionPoller> hudPermissionPoller_;
    std::shared_ptr<HUDFeatureController> hudFeatureController_;
    std::shared_ptr<OptionDigitHotKeyRegistrar> optionDigitRegistrar_;
    std::shared_ptr<OptionDigitHotKeyFeatureController> optionDigitController_;
    AppCoordinatorLifecycle lifecycle_;

    platform::LivePlatform platform_;
    ObservationTokenPtr defaultsWriteFailures_;
    ObservationTokenPtr defaultsSetAside_;
    ObservationTokenPtr defaultsOutsideChanges_;
};

} // namespace vexlin
