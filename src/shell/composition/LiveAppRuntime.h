#pragma once

#include "platform/linux/LivePlatform.h"
#include "preferences/FileUserDefaults.h"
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
class CommonModeHUDPermissionPoller;
class DockNumberMappingProvider;
class FrontmostApplicationProviding;
class GlobalKeyboardEventTap;
class HUDFeatureController;
class HUDPerformanceMetrics;
class KeyboardHUDController;
class KeyboardMappingStore;
class LaunchAtLoginController;
class MappingEditorCoordinator;
class MenuBarController;
class MenuBarExtraStore;
class OneTimeConfigurationFailureReporter;
class OptionDigitHotKeyFeatureController;
class OptionDigitHotKeyRegistrar;
class RunLoopMappingScheduler;
class SettingsWindowController;
class ShortcutAnimationController;
class ShortcutDiagnostics;
class SystemConfigurationFailurePanelPresenter;
class SystemDockPreferenceReader;
class SystemEventTapPermission;
class SystemWindowPlacementSnapshotProvider;
class UsageAnalyticsStore;
class UserDefaults;
class UserDefaultsHUDFeaturePreferences;
class UserDefaultsMappingPersistence;
class UserDefaultsUsageAnalyticsPersistence;
class VexlinApp;
class WorkspaceAppHider;
class WorkspaceAppSwitchingAdapter;
class WorkspaceApplicationCatalogMonitor;
class WorkspaceApplicationIconLoader;
class WorkspaceApplicationResolver;
class WorkspaceRunningApplicationMonitor;

// The composition root: the one place that names the concrete classes of
// the program. It builds every component once, hands each its collaborators
// as the narrow interfaces it declares, wires their callbacks, and is the
// lifecycle that the coordinator runs. Construction starts nothing that
// runs on its own: timers, watches, hot keys and the event tap start in the
// lifecycle's start steps. Main thread only.
class LiveAppRuntime final : public AppCoordinatorLifecycle {
public:
    struct Environment {
        // The program's defaults domain.
        std::shared_ptr<UserDefaults> defaults;
        // What the defaults store found in its file, when it is a file.
        std::optional<DefaultsLoadStatus> defaultsLoadStatus;
        platform::LivePlatform platform;
        // Where the status menu leaves what the status item draws: the one
        // store of the process, shared with the status item.
        std::shared_ptr<MenuBarExtraStore> menuBarStore;
        // The running executable: the installer copies the bundle holding it.
        QString executablePath;
        // Ends the application (the menu's Quit, the installer's relaunch).
        std::function<void()> terminateApplication;
    };

    explicit LiveAppRuntime(Environment environment);
    ~LiveAppRuntime() override;

    LiveAppRuntime(const LiveAppRuntime&) = delete;
    LiveAppRuntime& operator=(const LiveAppRuntime&) = delete;

    // The application around the delegate, over the platform: its status
    // item, its coordinator (which builds the runtime over the program's own
    // defaults when the application has finished launching), its
    // one-per-display lock, the termination requests and the display's loss.
    static std::unique_ptr<VexlinApp> makeApplication(
        platform::LivePlatform live, const QProcessEnvironment& processEnvironment);

    // AppCoordinatorLifecycle
    void setAccessoryActivationPolicy() override;
    void startDock() override;
    KeyboardMappingSnapshot initialSnapshot() override;
    void preloadIcons(const KeyboardMappingSnapshot& snapshot) override;
    void prewarmShortcutAnimation() override;
    void startCatalogMonitoring() override;
    void startOptionDigits() override;
    void startRunningApplications() override;
    void restoreHUD() override;
    void synchronizeMenu() override;
    void showSettings() override;
    void hideHUD() override;
    void closeMappingEditor() override;
    void closeSettings() override;
    void stopEventTap() override;
    void stopOptionDigits() override;
    void stopShortcutAnimation() override;
    void stopSwitchCommands() override;
    void stopRunningApplications() override;
    void stopCatalogMonitoring() override;
    void stopMappings() override;
    void stopDock() override;
    void stopMenu() override;

    // For the runtime's own tests.
    const std::shared_ptr<MenuBarController>& menuBarController() const { return menuBarController_; }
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
    // One function per part of the program, called in this order: each uses
    // what the ones before it built.
    void makePreferences(const Environment& environment);
    void makeInstaller(const Environment& environment);
    void makeSettingsWindow();
    void makeStatusMenu(const Environment& environment);
    void makeCatalog(const Environment& environment);
    void makeSwitching();
    void makeHUD();
    void makeKeyboardInput(const Environment& environment);
    void connectParts(const Environment& environment);

    void reportDefaultsProblems(const Environment& environment);
    void followDefaults(const Environment& environment);

    platform::LivePlatform platform_;

    // Preferences and the usage history.
    std::shared_ptr<AppPreferencesStore> appPreferences_;
    std::shared_ptr<UserDefaultsUsageAnalyticsPersistence> usageAnalyticsPersistence_;
    std::shared_ptr<UsageAnalyticsStore> usageAnalytics_;
    // The installer and launch at login.
    std::shared_ptr<ApplicationInstaller> applicationInstaller_;
    std::shared_ptr<LaunchAtLoginController> launchAtLoginController_;
    // The Settings window and what it shows.
    std::shared_ptr<ShortcutDiagnostics> shortcutDiagnostics_;
    std::shared_ptr<WorkspaceApplicationIconLoader> iconLoader_;
    std::shared_ptr<SettingsWindowController> settingsWindowController_;
    // The status menu and the reporting of configuration failures.
    std::shared_ptr<SystemConfigurationFailurePanelPresenter> configurationFailurePresenter_;
    std::shared_ptr<MenuBarController> menuBarController_;
    std::shared_ptr<OneTimeConfigurationFailureReporter> configurationReporter_;
    // The catalog: running applications, the Dock's digits, the resolver,
    // the letters and the icons.
    std::shared_ptr<WorkspaceRunningApplicationMonitor> runningApplicationMonitor_;
    std::shared_ptr<SystemDockPreferenceReader> dockPreferenceReader_;
    std::shared_ptr<RunLoopMappingScheduler> mappingScheduler_;
    std::shared_ptr<WorkspaceApplicationResolver> resolver_;
    std::shared_ptr<WorkspaceApplicationCatalogMonitor> applicationCatalogMonitor_;
    std::shared_ptr<DockNumberMappingProvider> dockNumberProvider_;
    std::shared_ptr<UserDefaultsMappingPersistence> mappingPersistence_;
    std::shared_ptr<ApplicationIconCache> iconCache_;
    std::shared_ptr<KeyboardMappingStore> mappingStore_;
    // Switching, hiding and what is in front.
    std::shared_ptr<AppSwitchFailureHandler> failureHandler_;
    std::shared_ptr<WorkspaceAppSwitchingAdapter> appSwitcher_;
    std::shared_ptr<AppSwitchCommandQueue> switchCommands_;
    std::shared_ptr<FrontmostApplicationProviding> frontmostApplications_;
    std::shared_ptr<WorkspaceAppHider> appHider_;
    // The HUD, the shortcut animation and the mapping editor.
    std::shared_ptr<ShortcutAnimationController> shortcutAnimation_;
    std::shared_ptr<SystemWindowPlacementSnapshotProvider> windowPlacementSnapshotProvider_;
    std::shared_ptr<MappingEditorCoordinator> mappingEditor_;
    std::shared_ptr<HUDPerformanceMetrics> hudMetrics_;
    std::shared_ptr<KeyboardHUDController> hudController_;
    // The keyboard: the event tap with the HUD feature, and the digit hot keys.
    std::shared_ptr<GlobalKeyboardEventTap> eventTap_;
    std::shared_ptr<SystemEventTapPermission> eventTapPermission_;
    std::shared_ptr<UserDefaultsHUDFeaturePreferences> hudPreferences_;
    std::shared_ptr<CommonModeHUDPermissionPoller> hudPermissionPoller_;
    std::shared_ptr<HUDFeatureController> hudFeatureController_;
    std::shared_ptr<OptionDigitHotKeyRegistrar> optionDigitRegistrar_;
    std::shared_ptr<OptionDigitHotKeyFeatureController> optionDigitController_;

    ObservationTokenPtr defaultsWriteFailures_;
    ObservationTokenPtr defaultsSetAside_;
    ObservationTokenPtr defaultsOutsideChanges_;
};

} // namespace vexlin
