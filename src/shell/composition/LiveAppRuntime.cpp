#include "shell/composition/LiveAppRuntime.h"

#include "catalog/ApplicationCatalogMonitor.h"
#include "catalog/ApplicationIconCache.h"
#include "catalog/ApplicationResolver.h"
#include "catalog/DockNumberMappingProvider.h"
#include "catalog/KeyboardMappingStore.h"
#include "catalog/LetterMappingPersistence.h"
#include "catalog/MappingScheduling.h"
#include "catalog/RunningApplicationMonitor.h"
#include "catalog/SystemApplicationCatalogDistributedObserver.h"
#include "catalog/SystemShortcutAnimationIconProvider.h"
#include "catalog/WorkspaceApplicationIconLoader.h"
#include "foundation/FileUserDefaults.h"
#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "foundation/QtMainQueue.h"
#include "hud/HUDOutsideClickMonitor.h"
#include "hud/HUDPerformanceMetrics.h"
#include "hud/KeyboardHUDController.h"
#include "hud/MappingEditorCoordinator.h"
#include "hud/ShortcutAnimationController.h"
#include "hud/SystemKeyboardHUDPanel.h"
#include "hud/SystemShortcutAnimationPanel.h"
#include "hud/WindowPlacement.h"
#include "input/AppSwitchCommandQueue.h"
#include "input/AppSwitchFailureHandler.h"
#include "input/EventTapPermission.h"
#include "input/FileManagerApplicationPresenceChecker.h"
#include "input/GlobalKeyboardEventTap.h"
#include "input/HUDFeatureController.h"
#include "input/OptionDigitHotKeyRegistrar.h"
#include "input/ShortcutDiagnostics.h"
#include "input/UsageAnalyticsPersistence.h"
#include "input/UsageAnalyticsStore.h"
#include "input/UsageCalendar.h"
#include "input/WorkspaceAppHider.h"
#include "input/WorkspaceAppSwitchingAdapter.h"
#include "input/WorkspaceApplicationOpener.h"
#include "input/WorkspaceFrontmostApplicationProvider.h"
#include "platform/ApplicationCatalogQuery.h"
#include "platform/ApplicationRegistry.h"
#include "platform/DisplayConnection.h"
#include "platform/RunningApplications.h"
#include "platform/TerminationRequests.h"
#include "settings/LaunchAtLoginController.h"
#include "settings/SettingsWindowController.h"
#include "settings/UsageSettingsModel.h"
#include "shell/AlertHUDEnableExplainer.h"
#include "shell/ApplicationFileOperations.h"
#include "shell/ApplicationInstaller.h"
#include "shell/ApplicationSignatureVerifier.h"
#include "shell/CurrentApplicationTerminator.h"
#include "shell/InstalledApplicationLauncher.h"
#include "shell/MenuBarController.h"
#include "shell/MenuBarExtraStore.h"
#include "shell/MenuBarStatusItemPresenter.h"
#include "shell/SystemMenuBarStatusBar.h"
#include "shell/SystemMenuBarStatusImageProvider.h"
#include "shell/VexlinApp.h"
#include "shell/services/AppPreferencesStore.h"
#include "shell/services/ConfigurationFailurePanelPresenter.h"
#include "shell/services/ConfigurationFailureReporter.h"
#include "shell/services/SystemConfigurationFailurePanel.h"

#include <QCoreApplication>
#include <QDir>
#include <QUuid>

#include <algorithm>

namespace vexlin {

namespace {

// Holds its target weakly: a callback never keeps a component alive.
template <typename Target, typename Action> auto weakly(const std::shared_ptr<Target>& target, Action action)
{
    return [weakTarget = std::weak_ptr<Target>(target), action](auto&&... arguments) {
        if (const std::shared_ptr<Target> strong = weakTarget.lock()) {
            action(*strong, std::forward<decltype(arguments)>(arguments)...);
        }
    };
}

// The start of counting for a history that has counts but no start date:
// its oldest remaining day, else (nothing) the start of today.
UsageAnalyticsStore::DateProvider oldestCountedDay(
    std::shared_ptr<std::weak_ptr<UsageAnalyticsStore>> store, std::shared_ptr<const UsageCalendar> calendar)
{
    return [store, calendar]() -> std::optional<QDateTime> {
        const std::shared_ptr<UsageAnalyticsStore> strong = store->lock();
        if (!strong) {
            return std::nullopt;
        }
        for (const auto& [key, day] : strong->state().daily) {
            if (const std::optional<QDateTime> date = key.date(*calendar)) {
                return date;
            }
        }
        return std::nullopt;
    };
}

ConfigurationFailure unreadableDefaultsFailure(const DefaultsLoadStatus& status)
{
    return ConfigurationFailure{
        QStringLiteral("defaults.unreadable"),
        //% "Settings Could Not Be Read"
        qtTrId("diagnostic.defaults.unreadable.title"),
        //: %1 is the reason the file could not be read.
        //% "Vexlin could not read its settings file and runs with its defaults for now. Nothing is saved "
        //% "until the file can be read again, so the file stays as it is. Check its permissions, then "
        //% "relaunch Vexlin. %1"
        qtTrId("diagnostic.defaults.unreadable.message").arg(status.reason),
    };
}

ConfigurationFailure setAsideDefaultsFailure(const DefaultsLoadStatus& status)
{
    return ConfigurationFailure{
        QStringLiteral("defaults.set-aside.") + status.setAsidePath,
        //% "Settings Were Reset"
        qtTrId("diagnostic.defaults.set-aside.title"),
        //: %1 is the path of the damaged file that was kept, %2 the reason.
        //% "Vexlin found its settings file damaged, kept it as %1 and started with its defaults. %2"
        qtTrId("diagnostic.defaults.set-aside.message").arg(status.setAsidePath, status.reason),
    };
}

// Another program left the file unreadable while Vexlin ran: Vexlin's own
// values replaced it, the file's are kept aside.
ConfigurationFailure setAsideWhileRunningFailure(const DefaultsSetAside& setAside)
{
    return ConfigurationFailure{
        QStringLiteral("defaults.set-aside.") + setAside.path,
        //% "Settings File Was Damaged"
        qtTrId("diagnostic.defaults.set-aside-running.title"),
        //: %1 is the path where the damaged file was kept, %2 the reason it could not be read.
        //% "Another program left Vexlin's settings file unreadable. Vexlin kept that file as %1 and saved "
        //% "its own settings in its place. %2"
        qtTrId("diagnostic.defaults.set-aside-running.message").arg(setAside.path, setAside.reason),
    };
}

ConfigurationFailure defaultsWriteFailure(const DefaultsWriteFailure& failure)
{
    // The id names the kind of failure, never the file a save used: the
    // same problem is shown once, however often saving meets it.
    return ConfigurationFailure{
        QStringLiteral("defaults.write-failed.")
            + (failure.cause.isEmpty() ? QStringLiteral("unknown") : failure.cause),
        //% "Settings Could Not Be Saved"
        qtTrId("diagnostic.defaults.write-failed.title"),
        //: %1 is the error of the failed write.
        //% "Vexlin could not save its settings. Your latest changes stay in effect until Vexlin quits. "
        //% "Free some disk space or check the permissions of the settings folder. %1"
        qtTrId("diagnostic.defaults.write-failed.message").arg(failure.error),
    };
}

} // namespace

LiveAppRuntime::LiveAppRuntime(Environment environment)
    : platform_(environment.platform)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const platform::LivePlatform& live = platform_;
    const std::shared_ptr<MainQueue>& queue = live.queue;
    const std::shared_ptr<UserDefaults>& defaults = environment.defaults;

    // 1. Preferences, migrated while they are built.
    appPreferences_ = AppPreferencesStore::create(
        std::make_shared<UserDefaultsAppPreferencesStorage>(defaults), AppPreferencesStore::logMigrationFailure);

    // 2. The usage history, loaded while it is built.
    usageAnalyticsPersistence_ = std::make_shared<UserDefaultsUsageAnalyticsPersistence>(defaults);
    {
        const auto calendar = std::make_shared<const SystemUsageCalendar>();
        const auto storeReference = std::make_shared<std::weak_ptr<UsageAnalyticsStore>>();
        usageAnalytics_ = std::make_shared<UsageAnalyticsStore>(
            usageAnalyticsPersistence_, calendar, [] { return QDateTime::currentDateTime(); },
            oldestCountedDay(storeReference, calendar), [] { return QUuid::createUuid(); });
        *storeReference = usageAnalytics_;
    }

    // 3. Running applications.
    runningApplicationMonitor_ = WorkspaceRunningApplicationMonitor::create(live.runningApplications, queue);

    // 4. Where the HUD and the editor are shown.
    windowPlacementSnapshotProvider_ = std::make_shared<SystemWindowPlacementSnapshotProvider>();

    // 5. The installer: this bundle into the application folder.
    const std::optional<FileUrl> mainBundle = ApplicationInstaller::mainBundleURL(environment.executablePath);
    {
        const FileUrl destination = ApplicationInstaller::defaultDestinationURL(
            *live.fileOperations, QStringLiteral("/Applications"), QDir::homePath());
        applicationInstaller_ = ApplicationInstaller::create({
            mainBundle.value_or(FileUrl()),
            destination,
            ApplicationInstaller::defaultTemporaryURLMaker(destination),
            std::make_shared<SystemApplicationFileOperations>(live.fileOperations),
            std::make_shared<SystemApplicationSignatureVerifier>(live.codeSignatures),
            std::make_shared<WorkspaceInstalledApplicationLauncher>(
                WorkspaceInstalledApplicationLauncher::processOpenApplication(live.processes, live.fileSystem),
                live.processes->currentProcessId()),
            std::make_shared<SystemCurrentApplicationTerminator>(),
            live.processLocks,
        });
    }

    // 6. Launch at login: an autostart entry for this bundle.
    launchAtLoginController_
        = LaunchAtLoginController::create(std::make_shared<SystemLaunchAtLoginManager>(live.loginItems),
            applicationInstaller_, mainBundle.value_or(FileUrl()));

    // 7. The shortcut test.
    shortcutDiagnostics_ = ShortcutDiagnostics::create(std::make_shared<TaskShortcutDiagnosticScheduler>(queue));

    // The icons are prepared by one serial loader, for the mappings and the
    // Usage pane alike.
    const auto iconLoader = std::make_shared<WorkspaceApplicationIconLoader>(live.fileSystem);

    // 8. The Settings window, made when first shown.
    {
        SettingsWindowController::Options options;
        options.queue = queue;
        options.activator = std::make_shared<AccessoryApplicationActivator>();
        options.activationObserver = std::make_shared<GuiApplicationActivationObserver>();
        options.installationChecker = std::make_shared<WorkspaceApplicationInstallationChecker>(
            std::make_shared<WorkspaceApplicationLocator>(live.applicationRegistry));
        options.resetConfirmer = std::make_shared<AlertUsageResetConfirmer>();
        options.iconLoader = iconLoader;
        options.focusRequestIDProvider = [] { return QUuid::createUuid(); };
        // The application's own Settings command answers Ctrl+comma.
        options.installsSettingsShortcut = false;
        settingsWindowController_ = SettingsWindowController::create(
            appPreferences_, shortcutDiagnostics_, launchAtLoginController_, usageAnalytics_, options);
    }

    // 9. The failure panel.
    configurationFailurePresenter_ = std::make_shared<SystemConfigurationFailurePanelPresenter>(
        std::make_shared<SystemConfigurationFailurePanelFactory>());

    // 10. The status menu: its first presentation shows nothing attached yet.
    menuBarController_ = MenuBarController::create({
        appPreferences_,
        shortcutDiagnostics_,
        MenuBarExtraStore::shared(),
        configurationFailurePresenter_,
        std::make_shared<AlertHUDEnableExplainer>(),
        settingsWindowController_,
        environment.terminateApplication,
    });

    // 11. Every configuration failure goes through the menu to the panel.
    configurationReporter_ = std::make_shared<OneTimeConfigurationFailureReporter>(defaults);
    configurationReporter_->setPresenter(menuBarController_);

    // 12. The usage history's load failure, once.
    usageAnalytics_->setConfigurationFailureReporter(configurationReporter_);
    if (const auto& loadError = usageAnalytics_->lastError()) {
        configurationReporter_->report(loadError->configurationFailure());
    }
    reportDefaultsProblems(environment);

    // 13–14. Switch failures: configuration problems once, the rest logged.
    failureHandler_ = std::make_shared<AppSwitchFailureHandler>(
        configurationReporter_, &AppSwitchFailureHandler::logTransientFailure);

    // 15–18. The Dock's digits and the application catalog.
    dockPreferenceReader_ = std::make_shared<SystemDockPreferenceReader>(live.preferencesDomains);
    mappingScheduler_ = std::make_shared<RunLoopMappingScheduler>(queue);
    resolver_ = makeLiveApplicationResolver(live.applicationRegistry, live.fileSystem, live.bundleWatching);
    applicationCatalogMonitor_ = WorkspaceApplicationCatalogMonitor::create({
        resolver_,
        live.applicationCatalog,
        live.volumes,
        live.runningApplications,
        std::make_shared<SystemApplicationCatalogDistributedObserver>(live.applicationRegistry),
        std::make_shared<RunLoopMappingScheduler>(queue),
    });
    dockNumberProvider_ = DockNumberMappingProvider::create(
        dockPreferenceReader_, resolver_, mappingScheduler_, live.preferencesDomains, nullptr);

    // 19–20. Letter persistence and the icons.
    mappingPersistence_ = std::make_shared<UserDefaultsMappingPersistence>(defaults);
    iconCache_ = ApplicationIconCache::create(iconLoader, std::make_shared<TaskApplicationIconWorkScheduler>(queue));

    // 21. The shortcut animation.
    shortcutAnimation_ = ShortcutAnimationController::create(appPreferences_,
        std::make_shared<SystemShortcutAnimationIconProvider>(iconCache_),
        std::make_shared<SystemShortcutAnimationPanelFactory>(live.windowPresentation),
        std::make_shared<SystemShortcutAnimationScreenProvider>(),
        std::make_shared<SystemShortcutAnimationMotionProvider>(live.motionPreference),
        std::make_shared<SystemShortcutAnimationScheduler>(queue));

    // 22. The mapping store: letters loaded, the first snapshot built.
    mappingStore_ = KeyboardMappingStore::create(dockNumberProvider_, mappingPersistence_, resolver_, nullptr,
        iconCache_, configurationReporter_, [] { return QDateTime::currentDateTime(); });

    // 23. Switching.
    appSwitcher_ = std::make_shared<WorkspaceAppSwitchingAdapter>(resolver_, resolver_,
        std::make_shared<WorkspaceApplicationOpener>(live.workspace),
        std::make_shared<FileManagerApplicationPresenceChecker>());
    switchCommands_ = std::make_shared<AppSwitchCommandQueue>(appSwitcher_, failureHandler_, usageAnalytics_, queue);

    // 24. The frontmost application and hiding it.
    const auto frontmostApplications = WorkspaceFrontmostApplicationProvider::make(live.workspace);
    const auto appHider = WorkspaceAppHider::make(live.workspace);

    // 25. The mapping editor.
    mappingEditor_ = MappingEditorCoordinator::createSystem({
        mappingStore_,
        mappingStore_,
        resolver_,
        iconCache_,
        appPreferences_,
        windowPlacementSnapshotProvider_,
        queue,
        live.windowFocus,
        live.folders.applications,
    });

    // 26. The keyboard HUD.
    const std::shared_ptr<HUDPerformanceMetrics> hudMetrics = HUDPerformanceMetrics::live();
    {
        SystemKeyboardHUDPanelFactory panelFactory(live.windowPresentation);
        hudController_ = KeyboardHUDController::create(
            {
                mappingStore_,
                iconCache_,
                runningApplicationMonitor_,
                switchCommands_,
                mappingEditor_,
                appPreferences_,
                usageAnalytics_,
                shortcutAnimation_,
                appHider,
                settingsWindowController_,
                windowPlacementSnapshotProvider_,
                hudMetrics,
                std::make_shared<HUDOutsideClickMonitor>(live.globalMouseDownEvents),
                std::make_shared<SystemHUDContentAnimationScheduler>(queue),
            },
            panelFactory);
    }

    // 27. The event tap, not started.
    eventTap_ = GlobalKeyboardEventTap::make(hudController_, mappingStore_, appPreferences_, hudMetrics,
        frontmostApplications, {live.keyboardEvents, live.keyboardState, live.keyboardLayout, queue});
    // A HUD closed by a click lets go of the keys it swallowed at once.
    hudController_->onVisibilityChanged
        = weakly(eventTap_, [](GlobalKeyboardEventTap& tap) { tap.hudVisibilityChanged(); });

    // 28–30. The HUD feature: permissions, the switch, the tap.
    eventTapPermission_ = std::make_shared<SystemEventTapPermission>(live.inputPermissions);
    hudPreferences_ = std::make_shared<UserDefaultsHUDFeaturePreferences>(defaults);
    hudPermissionPoller_ = std::make_shared<CommonModeHUDPermissionPoller>(queue);
    hudFeatureController_
        = HUDFeatureController::create(eventTapPermission_, eventTap_, hudPreferences_, hudPermissionPoller_);
    eventTap_->onFailure
        = weakly(hudFeatureController_, [](HUDFeatureController& feature, GlobalKeyboardEventTapFailure failure) {
              feature.handleTapFailure(failure);
          });

    // 31. The digit hot keys.
    optionDigitRegistrar_ = OptionDigitHotKeyRegistrar::create({
        std::make_shared<CarbonOptionDigitHotKeyBackend>(live.hotKeys),
        mappingStore_,
        switchCommands_,
        failureHandler_,
        configurationReporter_,
        shortcutAnimation_,
        appPreferences_,
        frontmostApplications,
        appHider,
    });
    optionDigitController_ = OptionDigitHotKeyFeatureController::create(optionDigitRegistrar_, appPreferences_);

    // 32. The lifecycle record; each closure holds what it commands.
    {
        AppCoordinatorLifecycle& l = lifecycle_;
        const auto dock = dockNumberProvider_;
        const auto store = mappingStore_;
        const auto icons = iconCache_;
        const auto animation = shortcutAnimation_;
        const auto catalog = applicationCatalogMonitor_;
        const auto digits = optionDigitController_;
        const auto running = runningApplicationMonitor_;
        const auto feature = hudFeatureController_;
        const auto menu = menuBarController_;
        const auto hud = hudController_;
        const auto editor = mappingEditor_;
        const auto tap = eventTap_;
        const auto switches = switchCommands_;
        const auto settings = settingsWindowController_;
        const auto processList = live.runningApplications;

        // A status-tray program has no Dock icon to hide: Qt shows none.
        l.setAccessoryActivationPolicy = [] {};
        // The Dock's file is followed while the provider runs.
        l.startDock = [dock] { dock->start(); };
        l.initialSnapshot = [store] { return store->snapshot(); };
        l.preloadIcons = [icons](const KeyboardMappingSnapshot& snapshot) { icons->preloadIcons(snapshot); };
        l.prewarmShortcutAnimation = [animation] { animation->prewarm(); };
        // The mount table is followed while the monitor runs.
        l.startCatalogMonitoring = [catalog] { catalog->start(); };
        l.startOptionDigits = [digits] { digits->start(); };
        l.startRunningApplications = [running, processList] {
            running->start();
            // Linux announces no launches: the process list is polled.
            processList->startFollowingChanges();
        };
        l.restoreHUD = [feature] { feature->restore(); };
        l.synchronizeMenu = [menu] { menu->refresh(); };
        l.showSettings = [settings] { settings->show(false); };
        l.hideHUD = [hud] { hud->dismiss(); };
        l.closeMappingEditor = [editor] { editor->close(); };
        l.closeSettings = [settings] { settings->close(); };
        l.stopEventTap = [tap] { tap->stop(); };
        l.stopOptionDigits = [digits] { digits->stop(); };
        l.stopShortcutAnimation = [animation] { animation->stop(); };
        l.stopSwitchCommands = [switches] { switches->stop(); };
        l.stopRunningApplications = [running, processList] {
            processList->stopFollowingChanges();
            running->stop();
        };
        l.stopCatalogMonitoring = [catalog] { catalog->stop(); };
        l.stopMappings = [store] { store->stopMonitoring(); };
        l.stopDock = [dock] { dock->stop(); };
        l.stopMenu = [menu] { menu->stop(); };
    }

    // 33. Gestures to the shortcut test, the controllers to the menu, then
    // catalog changes to the mappings.
    const auto recordGesture
        = weakly(shortcutDiagnostics_, [](ShortcutDiagnostics& diagnostics, ActivationModifierPreference modifier) {
              diagnostics.recordRecognizedGesture(modifier);
          });
    eventTap_->onSelectedModifierDoubleTap = recordGesture;
    eventTap_->onSelectedModifierLongPress = recordGesture;
    menuBarController_->attach(hudFeatureController_, optionDigitController_);
    followDefaults(environment);
    applicationCatalogMonitor_->setOnChange(
        [store = mappingStore_, weakDock = std::weak_ptr<DockNumberMappingProvider>(dockNumberProvider_)] {
            store->invalidateApplicationResolutions([weakDock] {
                if (const auto dock = weakDock.lock()) {
                    dock->refresh(true);
                }
            });
        });
}

LiveAppRuntime::~LiveAppRuntime() = default;

void LiveAppRuntime::reportDefaultsProblems(const Environment& environment)
{
    if (const auto& status = environment.defaultsLoadStatus) {
        switch (status->outcome) {
        case DefaultsLoadStatus::Outcome::unreadable:
            configurationReporter_->report(unreadableDefaultsFailure(*status));
            break;
        case DefaultsLoadStatus::Outcome::setAside:
            configurationReporter_->report(setAsideDefaultsFailure(*status));
            break;
        case DefaultsLoadStatus::Outcome::loaded:
        case DefaultsLoadStatus::Outcome::empty:
            break;
        }
    }
    defaultsWriteFailures_ = environment.defaults->observeWriteFailures(weakly(
        configurationReporter_, [](OneTimeConfigurationFailureReporter& reporter, const DefaultsWriteFailure& failure) {
            reporter.report(defaultsWriteFailure(failure));
        }));
    defaultsSetAside_ = environment.defaults->observeSetAside(weakly(
        configurationReporter_, [](OneTimeConfigurationFailureReporter& reporter, const DefaultsSetAside& setAside) {
            reporter.report(setAsideWhileRunningFailure(setAside));
        }));
}

void LiveAppRuntime::followDefaults(const Environment& environment)
{
    // What another program wrote reaches whoever holds it: the preferences
    // announce their changes, the letters and the usage history are read
    // again, so that no later save writes back what they held before.
    defaultsOutsideChanges_ = environment.defaults->observeOutsideChanges(
        [preferences = std::weak_ptr<AppPreferencesStore>(appPreferences_),
            mappings = std::weak_ptr<KeyboardMappingStore>(mappingStore_),
            usage = std::weak_ptr<UsageAnalyticsStore>(usageAnalytics_)](const std::vector<DefaultsChange>& changes) {
            const auto concerns = [&changes](const char* key) {
                return std::any_of(changes.begin(), changes.end(),
                    [key](const DefaultsChange& change) { return change.key == QLatin1String(key); });
            };
            if (const auto store = preferences.lock()) {
                store->takeOutsideChanges(changes);
            }
            if (const auto store = mappings.lock(); store && concerns(LetterMappingPersistence::kStorageKey)) {
                store->reloadStoredLetters();
            }
            if (const auto store = usage.lock();
                store && concerns(UserDefaultsUsageAnalyticsPersistence::kStorageKey)) {
                store->reloadStoredHistory();
            }
        });
}

AppRuntime LiveAppRuntime::make(platform::LivePlatform live)
{
    const std::shared_ptr<FileUserDefaults> defaults = FileUserDefaults::standard(live.defaultsFiles);
    defaults->followFile();
    auto runtime = std::make_shared<LiveAppRuntime>(Environment{
        defaults,
        defaults->loadStatus(),
        std::move(live),
        QCoreApplication::applicationFilePath(),
        [] { QCoreApplication::quit(); },
    });
    AppCoordinatorLifecycle lifecycle = runtime->lifecycle();
    return AppRuntime{std::move(runtime), std::move(lifecycle)};
}

std::unique_ptr<AppCoordinator> LiveAppRuntime::makeCoordinator(
    platform::LivePlatform live, const QProcessEnvironment& processEnvironment)
{
    return std::make_unique<AppCoordinator>([live] { return make(live); }, processEnvironment);
}

std::unique_ptr<VexlinApp> LiveAppRuntime::makeApplication(
    platform::LivePlatform live, const QProcessEnvironment& processEnvironment)
{
    const std::shared_ptr<MainQueue> queue = live.queue;
    return std::make_unique<VexlinApp>(VexlinApp::Environment{
        .makeCoordinator = [live, processEnvironment] { return makeCoordinator(live, processEnvironment); },
        .makeStatusItemPresenter =
            [queue] {
                return MenuBarStatusItemPresenter::create(std::make_shared<SystemMenuBarStatusBar>(),
                    MenuBarExtraStore::shared(), std::make_shared<SystemMenuBarStatusImageProvider>(), queue);
            },
        .terminationRequests = live.terminationRequests,
        .processes = live.processes,
        .queue = queue,
        .processEnvironment = processEnvironment,
        .locks = live.processLocks,
        .display = live.display,
    });
}

} // namespace vexlin
