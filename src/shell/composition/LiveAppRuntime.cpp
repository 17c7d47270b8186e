#include "shell/composition/LiveAppRuntime.h"

#include "catalog/ApplicationCatalogMonitor.h"
#include "catalog/ApplicationIconCache.h"
#include "catalog/ApplicationResolver.h"
#include "catalog/DockNumberMappingProvider.h"
#include "catalog/InstalledApplicationListing.h"
#include "catalog/KeyboardMappingStore.h"
#include "catalog/LetterMappingPersistence.h"
#include "catalog/MappingScheduling.h"
#include "catalog/RunningApplicationMonitor.h"
#include "catalog/SystemApplicationBundleFileInspector.h"
#include "catalog/SystemApplicationCatalogDistributedObserver.h"
#include "catalog/SystemShortcutAnimationIconProvider.h"
#include "catalog/WorkspaceApplicationIconLoader.h"
#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "hud/AlertBindingMoveConfirmer.h"
#include "hud/HUDOutsideClickMonitor.h"
#include "hud/HUDPerformanceMetrics.h"
#include "hud/KeyboardHUDController.h"
#include "hud/MappingEditorCoordinator.h"
#include "hud/ModalAlertForwarding.h"
#include "hud/ShortcutAnimationController.h"
#include "hud/SystemApplicationListPanel.h"
#include "hud/SystemApplicationPicker.h"
#include "hud/SystemKeyboardHUDPanel.h"
#include "hud/SystemMappingEditorFocusManager.h"
#include "hud/SystemMappingEditorWindowPresenter.h"
#include "hud/SystemShortcutAnimationPanel.h"
#include "input/EventTapPermission.h"
#include "input/GlobalKeyboardEventTap.h"
#include "input/HUDFeatureController.h"
#include "input/OptionDigitHotKeyFeatureController.h"
#include "input/OptionDigitHotKeyRegistrar.h"
#include "input/ShortcutDiagnostics.h"
#include "platform/ApplicationCatalogQuery.h"
#include "platform/ApplicationRegistry.h"
#include "platform/DisplayConnection.h"
#include "platform/RunningApplications.h"
#include "platform/TerminationRequests.h"
#include "platform/linux/files/FilePreferencesDomains.h"
#include "preferences/AppPreferencesStore.h"
#include "preferences/ConfigurationFailurePanelPresenter.h"
#include "preferences/ConfigurationFailureReporter.h"
#include "preferences/FileUserDefaults.h"
#include "settings/LaunchAtLoginController.h"
#include "settings/SettingsWindowController.h"
#include "settings/UsageSettingsModel.h"
#include "shell/AlertHUDEnableExplainer.h"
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
#include "shell/composition/DefaultsStores.h"
#include "switching/AppSwitchCommandQueue.h"
#include "switching/AppSwitchFailureHandler.h"
#include "switching/FileManagerApplicationPresenceChecker.h"
#include "switching/WorkspaceAppHider.h"
#include "switching/WorkspaceAppSwitchingAdapter.h"
#include "switching/WorkspaceApplicationOpener.h"
#include "switching/WorkspaceFrontmostApplicationProvider.h"
#include "ui/SystemConfigurationFailurePanel.h"
#include "ui/WindowPlacement.h"
#include "usage/UsageAnalyticsPersistence.h"
#include "usage/UsageAnalyticsStore.h"
#include "usage/UsageCalendar.h"

#include <QCoreApplication>
#include <QTimeZone>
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

// Every file set aside is a failure of its own (its id names the file); one
// marker of the kind is kept, that of the latest.
const QString kSetAsideFailurePrefix = QStringLiteral("defaults.set-aside.");

ConfigurationFailure setAsideDefaultsFailure(const DefaultsLoadStatus& status)
{
    return ConfigurationFailure{
        kSetAsideFailurePrefix + status.setAsidePath,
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
        kSetAsideFailurePrefix + setAside.path,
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
    makePreferences(environment);
    makeInstaller(environment);
    makeSettingsWindow();
    makeStatusMenu(environment);
    makeCatalog(environment);
    makeSwitching();
    makeHUD();
    makeKeyboardInput(environment);
    connectParts(environment);
}

LiveAppRuntime::~LiveAppRuntime() = default;

void LiveAppRuntime::makePreferences(const Environment& environment)
{
    // The preferences are migrated while they are built; every part below
    // reads and observes them.
    appPreferences_
        = AppPreferencesStore::create(std::make_shared<UserDefaultsAppPreferencesStorage>(environment.defaults),
            AppPreferencesStore::logMigrationFailure);

    // The usage history is loaded while it is built; its load failure is
    // reported once the status menu can show it.
    usageAnalyticsPersistence_ = std::make_shared<UserDefaultsUsageAnalyticsPersistence>(environment.defaults);
    const auto calendar = std::make_shared<const SystemUsageCalendar>();
    const auto storeReference = std::make_shared<std::weak_ptr<UsageAnalyticsStore>>();
    usageAnalytics_ = std::make_shared<UsageAnalyticsStore>(
        usageAnalyticsPersistence_, calendar, [] { return QDateTime::currentDateTime(); },
        oldestCountedDay(storeReference, calendar), [] { return QUuid::createUuid(); });
    *storeReference = usageAnalytics_;
}

void LiveAppRuntime::makeInstaller(const Environment& environment)
{
    const platform::LivePlatform& live = platform_;
    // This bundle into the application folder; the installed copy is started
    // as a new instance that waits for this one to end.
    const std::optional<FileUrl> mainBundle = ApplicationInstaller::mainBundleURL(environment.executablePath);
    const ApplicationInstaller::InstallDestination destination = ApplicationInstaller::defaultDestination(
        *live.fileOperations, *live.fileSystem, QStringLiteral("/Applications"), live.folders.home);
    applicationInstaller_ = ApplicationInstaller::create({
        .sourceURL = mainBundle.value_or(FileUrl()),
        .destinationURL = destination.url,
        .makeTemporaryURL = ApplicationInstaller::defaultTemporaryURLMaker(destination.url),
        .files = live.fileOperations,
        .fileSystem = live.fileSystem,
        .verifier = std::make_shared<SystemApplicationSignatureVerifier>(live.codeSignatures),
        .launcher = std::make_shared<WorkspaceInstalledApplicationLauncher>(
            WorkspaceInstalledApplicationLauncher::processOpenApplication(live.processes, live.fileSystem),
            live.processes->currentProcessId(), live.folders.log),
        .terminator = std::make_shared<SystemCurrentApplicationTerminator>(),
        .locks = live.processLocks,
        .destinationNote = destination.note,
    });

    // Launch at login: an autostart entry for this bundle, which the
    // installer moves along when it installs.
    launchAtLoginController_
        = LaunchAtLoginController::create(std::make_shared<SystemLaunchAtLoginManager>(live.loginItems),
            applicationInstaller_, mainBundle.value_or(FileUrl()));
}

void LiveAppRuntime::makeSettingsWindow()
{
    const platform::LivePlatform& live = platform_;
    // The shortcut test, which the General pane and the status menu show.
    shortcutDiagnostics_ = ShortcutDiagnostics::create(std::make_shared<TaskDelayedCallbackScheduler>(live.queue));

    // One serial loader prepares the icons, for the mappings and the Usage
    // pane alike.
    iconLoader_
        = std::make_shared<WorkspaceApplicationIconLoader>(live.fileSystem, live.iconThemes, live.desktopEntries);

    // Made when first shown.
    settingsWindowController_ = SettingsWindowController::create(appPreferences_, shortcutDiagnostics_,
        launchAtLoginController_, usageAnalytics_,
        {
            .queue = live.queue,
            .activator = std::make_shared<AccessoryApplicationActivator>(),
            .activationObserver = std::make_shared<GuiApplicationActivationObserver>(),
            .screenProvider = std::make_shared<LiveSettingsScreenProvider>(),
            .presentationScheduler = std::make_shared<TaskSettingsPresentationScheduler>(live.queue),
            .focusRequestIDProvider = [] { return QUuid::createUuid(); },
            // The Usage pane opens only the applications that are installed.
            .installationChecker = std::make_shared<WorkspaceApplicationInstallationChecker>(
                std::make_shared<WorkspaceApplicationLocator>(live.applicationRegistry)),
            .resetConfirmer = std::make_shared<AlertUsageResetConfirmer>(),
            .iconLoader = iconLoader_,
            // The user's calendar as it is now; later changes of the zone
            // are not followed.
            .calendar = std::make_shared<SystemUsageCalendar>(QTimeZone::systemTimeZone()),
            .now = [] { return QDateTime::currentDateTime(); },
            // The application's own Settings command answers Ctrl+comma.
            .installsSettingsShortcut = false,
        });
}

void LiveAppRuntime::makeStatusMenu(const Environment& environment)
{
    configurationFailurePresenter_ = std::make_shared<SystemConfigurationFailurePanelPresenter>(
        std::make_shared<SystemConfigurationFailurePanelFactory>());

    // Its first presentation shows nothing attached yet: the HUD and the
    // digit hot keys are attached once they exist (connectParts).
    menuBarController_ = MenuBarController::create({
        .preferences = appPreferences_,
        .diagnostics = shortcutDiagnostics_,
        .presentationPublisher = environment.menuBarStore,
        .configurationFailurePresenter = configurationFailurePresenter_,
        .enableExplainer = std::make_shared<AlertHUDEnableExplainer>(),
        .settingsPresenter = settingsWindowController_,
        .terminateApplication = environment.terminateApplication,
    });

    // Every configuration failure goes through the menu to the panel, once.
    configurationReporter_ = std::make_shared<OneTimeConfigurationFailureReporter>(environment.defaults);
    configurationReporter_->setPresenter(menuBarController_);

    // What went wrong with the stored data before there was anyone to tell.
    usageAnalytics_->setConfigurationFailureReporter(configurationReporter_);
    if (const auto& loadError = usageAnalytics_->lastError()) {
        configurationReporter_->report(loadError->configurationFailure());
    }
    reportDefaultsProblems(environment);
}

void LiveAppRuntime::makeCatalog(const Environment& environment)
{
    const platform::LivePlatform& live = platform_;
    // Which applications run, for the HUD's marks.
    runningApplicationMonitor_ = WorkspaceRunningApplicationMonitor::create(live.runningApplications, live.queue);

    // The Dock's digits and the resolver that the store, the Dock, switching
    // and the editor share. The catalog monitor's changes reach the Dock and
    // the store through connectParts, so neither is handed the monitor.
    dockPreferenceReader_ = std::make_shared<SystemDockPreferenceReader>(live.preferencesDomains);
    mappingScheduler_ = std::make_shared<RunLoopMappingScheduler>(live.queue);
    resolver_ = makeLiveApplicationResolver(
        live.applicationRegistry, live.fileSystem, live.bundleWatching, live.desktopEntries);
    applicationCatalogMonitor_ = WorkspaceApplicationCatalogMonitor::create({
        .catalog = resolver_,
        .query = live.applicationCatalog,
        .volumes = live.volumes,
        .runningApplications = live.runningApplications,
        // Never fires on X11: no desktop announces that applications were
        // installed or removed, so neither registry of the Linux platform
        // (the bundle folders, the desktop entries) hears an announcement,
        // and observeRegistrations keeps its silent default. Their folders
        // are followed by inotify instead and tell each change through the
        // catalog query above. Kept for a registry that does announce.
        .distributedObserver = std::make_shared<SystemApplicationCatalogDistributedObserver>(live.applicationRegistry),
        .scheduler = std::make_shared<RunLoopMappingScheduler>(live.queue),
    });
    dockNumberProvider_ = DockNumberMappingProvider::create({
        .reader = dockPreferenceReader_,
        .resolver = resolver_,
        .scheduler = mappingScheduler_,
        .preferencesDomains = live.preferencesDomains,
        .fileSystem = live.fileSystem,
    });

    // The letters, their icons, and the store that combines them with the
    // digits: letters loaded, the first snapshot built.
    mappingPersistence_ = std::make_shared<UserDefaultsMappingPersistence>(environment.defaults);
    iconCache_
        = ApplicationIconCache::create(iconLoader_, std::make_shared<TaskApplicationIconWorkScheduler>(live.queue));
    mappingStore_ = KeyboardMappingStore::create({
        .numberProvider = dockNumberProvider_,
        .persistence = mappingPersistence_,
        .resolver = resolver_,
        .iconPreloader = iconCache_,
        .configurationReporter = configurationReporter_,
        .clock = [] { return QDateTime::currentDateTime(); },
    });
}

void LiveAppRuntime::makeSwitching()
{
    const platform::LivePlatform& live = platform_;
    // Configuration problems are reported once, the rest only logged: what
    // lasts with what to do about it.
    failureHandler_ = std::make_shared<AppSwitchFailureHandler>(configurationReporter_,
        &AppSwitchFailureHandler::logTransientFailure, &AppSwitchFailureHandler::logLastingFailure);
    appSwitcher_ = std::make_shared<WorkspaceAppSwitchingAdapter>(WorkspaceAppSwitchingAdapter::Collaborators{
        .resolver = resolver_,
        .catalog = resolver_,
        .opener = std::make_shared<WorkspaceApplicationOpener>(live.workspace),
        .presenceChecker = std::make_shared<FileManagerApplicationPresenceChecker>(live.fileSystem),
    });
    switchCommands_
        = std::make_shared<AppSwitchCommandQueue>(appSwitcher_, failureHandler_, usageAnalytics_, live.queue);

    // A digit or letter of the application in front hides it.
    frontmostApplications_ = std::make_shared<WorkspaceFrontmostApplicationProvider>(live.workspace);
    appHider_ = std::make_shared<WorkspaceAppHider>(live.workspace);
}

void LiveAppRuntime::makeHUD()
{
    const platform::LivePlatform& live = platform_;
    shortcutAnimation_ = ShortcutAnimationController::create(appPreferences_,
        std::make_shared<SystemShortcutAnimationIconProvider>(iconCache_),
        std::make_shared<SystemShortcutAnimationPanelFactory>(live.windowPresentation),
        std::make_shared<SystemShortcutAnimationScreenProvider>(),
        std::make_shared<SystemShortcutAnimationMotionProvider>(live.motionPreference),
        std::make_shared<SystemShortcutAnimationScheduler>(live.queue));

    // Where the HUD and the editor are shown.
    windowPlacementSnapshotProvider_ = std::make_shared<SystemWindowPlacementSnapshotProvider>();

    // The mapping editor with the system chooser, its window, the question
    // before a letter's application moves, and the focus it takes and gives
    // back. The chooser lists the installed programs: the desktop entries
    // offered and the application folders' bundles, read by a reader of its
    // own.
    const auto editorWindow = SystemMappingEditorWindowPresenter::create(
        appPreferences_, windowPlacementSnapshotProvider_, live.queue, live.windowFocus);
    // "Other…" browses the folders programs are installed in: the desktop
    // entries' first, then the bundles'.
    std::vector<QString> programFolders = live.folders.desktopEntries;
    programFolders.insert(programFolders.end(), live.folders.applications.begin(), live.folders.applications.end());
    mappingEditor_ = MappingEditorCoordinator::create({
        .mappings = mappingStore_,
        .editor = mappingStore_,
        .resolver = resolver_,
        .picker = SystemApplicationPicker::create(
            live.queue,
            [listing = std::make_shared<WorkspaceInstalledApplicationListing>(live.applicationCatalog,
                 std::make_shared<BundleApplicationMetadataReader>(
                     std::make_shared<SystemApplicationBundleFileInspector>(live.fileSystem)),
                 live.desktopEntries),
                iconLoader = iconLoader_, queue = live.queue] {
                return std::make_unique<SystemApplicationListPanel>(listing, iconLoader, queue);
            },
            std::move(programFolders), live.folders.home, live.fileSystem),
        .focusManager = SystemMappingEditorFocusManager::make(live.windowFocus),
        .moveConfirmer = AlertBindingMoveConfirmer::create(live.queue,
            [weakWindow = std::weak_ptr<SystemMappingEditorWindowPresenter>(editorWindow)]() -> QWidget* {
                const auto window = weakWindow.lock();
                return window ? window->window() : nullptr;
            }),
        .iconProvider = iconCache_,
        .windowPresenter = editorWindow,
        .preferences = appPreferences_,
        .queue = live.queue,
        .desktopEntryFolders = live.folders.desktopEntries,
    });

    // The HUD measures its presentations with the metrics the event tap
    // starts; the panel is made now, hidden.
    hudMetrics_ = HUDPerformanceMetrics::live();
    SystemKeyboardHUDPanelFactory panelFactory(live.windowPresentation);
    hudController_ = KeyboardHUDController::create(
        {
            .mappings = mappingStore_,
            .iconProvider = iconCache_,
            .runningApplications = runningApplicationMonitor_,
            .switchCommands = switchCommands_,
            .mappingEditor = mappingEditor_,
            .preferences = appPreferences_,
            .usageAnalytics = usageAnalytics_,
            .shortcutAnimation = shortcutAnimation_,
            .appHider = appHider_,
            .settingsPresenter = settingsWindowController_,
            .windowPlacementSnapshotProvider = windowPlacementSnapshotProvider_,
            .metrics = hudMetrics_,
            .outsideClickMonitor = std::make_shared<HUDOutsideClickMonitor>(live.globalMouseDownEvents),
            .contentAnimationScheduler = std::make_shared<SystemHUDContentAnimationScheduler>(live.queue),
            .modalAlert = std::make_shared<QtModalAlertForwarder>(),
        },
        panelFactory);
}

void LiveAppRuntime::makeKeyboardInput(const Environment& environment)
{
    const platform::LivePlatform& live = platform_;
    // The event tap drives the HUD; it is not started here but by the HUD
    // feature, once the HUD is enabled and the input permissions are there.
    eventTap_ = GlobalKeyboardEventTap::make(hudController_, mappingStore_, appPreferences_, hudMetrics_,
        frontmostApplications_,
        {
            .events = live.keyboardEvents,
            .keyState = live.keyboardState,
            .layout = live.keyboardLayout,
            .queue = live.queue,
        });
    eventTapPermission_ = std::make_shared<SystemEventTapPermission>(live.inputPermissions);
    hudPreferences_ = std::make_shared<UserDefaultsHUDFeaturePreferences>(environment.defaults);
    hudPermissionPoller_ = std::make_shared<CommonModeHUDPermissionPoller>(live.queue);
    hudFeatureController_
        = HUDFeatureController::create(eventTapPermission_, eventTap_, hudPreferences_, hudPermissionPoller_);

    // The digit hot keys switch through the same queue as the HUD.
    optionDigitRegistrar_ = OptionDigitHotKeyRegistrar::create({
        .backend = std::make_shared<CarbonOptionDigitHotKeyBackend>(live.hotKeys),
        .mappings = mappingStore_,
        .switchCommands = switchCommands_,
        .failureHandler = failureHandler_,
        .configurationReporter = configurationReporter_,
        .shortcutAnimation = shortcutAnimation_,
        .preferences = appPreferences_,
        .frontmostApplications = frontmostApplications_,
        .appHider = appHider_,
        .queue = live.queue,
        // While the HUD shows, Alt+digit is its digit.
        .visibleHUD = eventTap_,
    });
    optionDigitController_ = OptionDigitHotKeyFeatureController::create(optionDigitRegistrar_, appPreferences_);
}

void LiveAppRuntime::connectParts(const Environment& environment)
{
    // A HUD closed by a click lets go of the keys it swallowed at once.
    hudController_->onVisibilityChanged
        = weakly(eventTap_, [](GlobalKeyboardEventTap& tap) { tap.hudVisibilityChanged(); });
    // A tap the system disabled, or one that could not start, is the HUD
    // feature's to report.
    eventTap_->onFailure
        = weakly(hudFeatureController_, [](HUDFeatureController& feature, GlobalKeyboardEventTapFailure failure) {
              feature.handleTapFailure(failure);
          });
    // Recognised gestures pass the shortcut test.
    const auto recordGesture
        = weakly(shortcutDiagnostics_, [](ShortcutDiagnostics& diagnostics, ActivationModifierPreference modifier) {
              diagnostics.recordRecognizedGesture(modifier);
          });
    eventTap_->onSelectedModifierDoubleTap = recordGesture;
    eventTap_->onSelectedModifierLongPress = recordGesture;
    // The status menu shows and commands the HUD feature and the digits.
    menuBarController_->attach(hudFeatureController_, optionDigitController_);
    // And says when no Dock file has been written, so that no digit reaches anything.
    menuBarController_->followMappings(mappingStore_);
    followDefaults(environment);
    // A changed catalog resolves the letters again, then the Dock's digits.
    applicationCatalogMonitor_->setOnChange(
        [store = mappingStore_, weakDock = std::weak_ptr<DockNumberMappingProvider>(dockNumberProvider_)] {
            store->invalidateApplicationResolutions([weakDock] {
                if (const auto dock = weakDock.lock()) {
                    dock->refresh(true);
                }
            });
        });
}

// The lifecycle: what the coordinator starts, stops and asks, in its order.

void LiveAppRuntime::setAccessoryActivationPolicy()
{
    // Does nothing on X11, and stays the first step of the start: the step
    // keeps a program out of the Dock and the application switcher, and an
    // X11 desktop has no icon per program to keep out. Its task bar lists
    // windows: the tray icon is none, and the panels (Qt::Tool, bypassing
    // the window manager) stay out of it by their own flags.
}

void LiveAppRuntime::startDock()
{
    // The Dock's file is followed while the provider runs.
    dockNumberProvider_->start();
}

KeyboardMappingSnapshot LiveAppRuntime::initialSnapshot()
{
    return mappingStore_->snapshot();
}

void LiveAppRuntime::preloadIcons(const KeyboardMappingSnapshot& snapshot)
{
    iconCache_->preloadIcons(snapshot);
}

void LiveAppRuntime::prewarmShortcutAnimation()
{
    shortcutAnimation_->prewarm();
}

void LiveAppRuntime::startCatalogMonitoring()
{
    // The application folders and the mount table are followed while the
    // monitor runs.
    applicationCatalogMonitor_->start();
}

void LiveAppRuntime::startOptionDigits()
{
    optionDigitController_->start();
}

void LiveAppRuntime::startRunningApplications()
{
    runningApplicationMonitor_->start();
    // The list keeps itself current from now on (on X11 it follows the
    // windows by itself).
    platform_.runningApplications->startFollowingChanges();
}

void LiveAppRuntime::restoreHUD()
{
    hudFeatureController_->restore();
}

void LiveAppRuntime::synchronizeMenu()
{
    menuBarController_->refresh();
}

void LiveAppRuntime::showSettings()
{
    settingsWindowController_->show(false);
}

void LiveAppRuntime::hideHUD()
{
    hudController_->dismiss();
}

void LiveAppRuntime::closeMappingEditor()
{
    mappingEditor_->close();
}

void LiveAppRuntime::closeSettings()
{
    settingsWindowController_->close();
}

void LiveAppRuntime::stopEventTap()
{
    eventTap_->stop();
}

void LiveAppRuntime::stopOptionDigits()
{
    optionDigitController_->stop();
}

void LiveAppRuntime::stopShortcutAnimation()
{
    shortcutAnimation_->stop();
}

void LiveAppRuntime::stopSwitchCommands()
{
    switchCommands_->stop();
}

void LiveAppRuntime::stopRunningApplications()
{
    platform_.runningApplications->stopFollowingChanges();
    runningApplicationMonitor_->stop();
}

void LiveAppRuntime::stopCatalogMonitoring()
{
    applicationCatalogMonitor_->stop();
}

void LiveAppRuntime::stopMappings()
{
    mappingStore_->stopMonitoring();
}

void LiveAppRuntime::stopDock()
{
    dockNumberProvider_->stop();
}

void LiveAppRuntime::stopMenu()
{
    menuBarController_->stop();
}

void LiveAppRuntime::reportDefaultsProblems(const Environment& environment)
{
    QString setAsideId;
    if (const auto& status = environment.defaultsLoadStatus) {
        switch (status->outcome) {
        case DefaultsLoadStatus::Outcome::unreadable:
            configurationReporter_->report(unreadableDefaultsFailure(*status));
            break;
        case DefaultsLoadStatus::Outcome::setAside: {
            const ConfigurationFailure failure = setAsideDefaultsFailure(*status);
            configurationReporter_->report(failure);
            setAsideId = failure.id;
            break;
        }
        case DefaultsLoadStatus::Outcome::loaded:
        case DefaultsLoadStatus::Outcome::empty:
            break;
        }
    }
    // The markers of files set aside in earlier runs name events that never
    // come again.
    configurationReporter_->forgetReportsOfKind(kSetAsideFailurePrefix, setAsideId);
    defaultsWriteFailures_ = environment.defaults->observeWriteFailures(weakly(
        configurationReporter_, [](OneTimeConfigurationFailureReporter& reporter, const DefaultsWriteFailure& failure) {
            reporter.report(defaultsWriteFailure(failure));
        }));
    defaultsSetAside_ = environment.defaults->observeSetAside(weakly(
        configurationReporter_, [](OneTimeConfigurationFailureReporter& reporter, const DefaultsSetAside& setAside) {
            const ConfigurationFailure failure = setAsideWhileRunningFailure(setAside);
            reporter.report(failure);
            reporter.forgetReportsOfKind(kSetAsideFailurePrefix, failure.id);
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

std::unique_ptr<VexlinApp> LiveAppRuntime::makeApplication(
    platform::LivePlatform live, const QProcessEnvironment& processEnvironment)
{
    const std::shared_ptr<MainQueue> queue = live.queue;
    // The one store between the status menu and the status item.
    const auto menuBarStore = std::make_shared<MenuBarExtraStore>();
    // The defaults stores this run opens, saved when it ends.
    const auto stores = std::make_shared<DefaultsStores>(live.queue, live.defaultsFiles, live.fileSystem);
    // Built when the application has finished launching, after a copy that
    // this one replaces has saved and ended: only then is the defaults file
    // read.
    const auto makeRuntime = [live, menuBarStore, stores]() -> std::shared_ptr<AppCoordinatorLifecycle> {
        const std::shared_ptr<FileUserDefaults> defaults
            = stores->open(platform::FilePreferencesDomains::domainFilePath(
                live.folders.preferences, QString::fromLatin1(kBundleIdentifier)));
        defaults->followFile();
        return std::make_shared<LiveAppRuntime>(Environment{
            .defaults = defaults,
            .defaultsLoadStatus = defaults->loadStatus(),
            .platform = live,
            .menuBarStore = menuBarStore,
            .executablePath = QCoreApplication::applicationFilePath(),
            .terminateApplication = [] { QCoreApplication::quit(); },
        });
    };
    return std::make_unique<VexlinApp>(VexlinApp::Environment{
        .makeCoordinator
        = [makeRuntime, processEnvironment,
              queue] { return std::make_unique<AppCoordinator>(makeRuntime, processEnvironment, queue); },
        .makeStatusItemPresenter =
            [menuBarStore, queue] {
                return MenuBarStatusItemPresenter::create(std::make_shared<SystemMenuBarStatusBar>(), menuBarStore,
                    std::make_shared<SystemMenuBarStatusImageProvider>(), queue);
            },
        .terminationRequests = live.terminationRequests,
        .processes = live.processes,
        .queue = queue,
        .processEnvironment = processEnvironment,
        .locks = live.processLocks,
        .display = live.display,
        .saveBeforeExit = [stores] { stores->flushAll(); },
        .exitEventLoop = [](int status) { QCoreApplication::exit(status); },
    });
}

} // namespace vexlin
