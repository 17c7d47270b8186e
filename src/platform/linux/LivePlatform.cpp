/*
 * Builds the live platform: the standard folders, an optional X display, and the services
 * LivePlatform exposes. Each service is backed by X11, inotify or POSIX, or is an inert version
 * when no display is open. make() first does process-wide setup (ignoring SIGPIPE, moving the
 * QSettings paths). It then opens the display and shares one X connection among the keyboard,
 * window and settings services. One inotify watcher and one mount table watcher are shared by the
 * file indexes and the preferences. Links between services go through weak pointers, so none of
 * them keeps another alive.
 */
#include "platform/linux/LivePlatform.h"

#include "platform/ApplicationCatalogUnion.h"
#include "platform/DisplayConnection.h"
#include "platform/GlobalMouseDownEvents.h"
#include "platform/HotKeyCenter.h"
#include "platform/InputPermissions.h"
#include "platform/KeyboardEventSource.h"
#include "platform/KeyboardLayout.h"
#include "platform/KeyboardState.h"
#include "platform/LoginItemService.h"
#include "platform/MotionPreference.h"
#include "platform/WindowFocus.h"
#include "platform/WindowPresentation.h"
#include "platform/linux/applications/ApplicationFolderIndex.h"
#include "platform/linux/applications/BundleManifest.h"
#include "platform/linux/applications/DesktopEntryIndex.h"
#include "platform/linux/applications/XdgAutostartLoginItemService.h"
#include "platform/linux/applications/XdgIconThemes.h"
#include "platform/linux/files/FilePreferencesDomains.h"
#include "platform/linux/files/FlockProcessLocks.h"
#include "platform/linux/files/InotifyWatcher.h"
#include "platform/linux/files/MountTableWatcher.h"
#include "platform/linux/files/PosixDefaultsFileStorage.h"
#include "platform/linux/files/PosixFileOperations.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "platform/linux/processes/PosixProcesses.h"
#include "platform/linux/processes/SignalPipeTerminationRequests.h"
#include "platform/linux/workspace/DisplayRunningApplications.h"
#include "platform/linux/workspace/X11Workspace.h"
#include "platform/linux/x11/X11ClientWindowTracker.h"
#include "platform/linux/x11/X11DisplayConnection.h"
#include "platform/linux/x11/X11HotKeyCenter.h"
#include "platform/linux/x11/X11InputPermissions.h"
#include "platform/linux/x11/X11Keyboard.h"
#include "platform/linux/x11/X11KeyboardEventSource.h"
#include "platform/linux/x11/X11KeyboardLayout.h"
#include "platform/linux/x11/X11KeyboardState.h"
#include "platform/linux/x11/X11WindowFocus.h"
#include "platform/linux/x11/X11WindowPresentation.h"
#include "platform/linux/x11/XConnection.h"
#include "platform/linux/x11/XInputGlobalMouseDownEvents.h"
#include "platform/linux/x11/XSettingsMotionPreference.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>

#include <csignal>

namespace vexlin::platform {

namespace {

Q_LOGGING_CATEGORY(lcDisplay, "com.plumfern.Vexlin.Application")

} // namespace

QString LivePlatform::Folders::logFileName(const QString& display)
{
    // The display as its instance lock names it: without the screen, and
    // only letters, digits and a few marks, so that it stays one file name.
    QString name = display;
    const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only a dot after the last colon ends the part that is kept: ":0.0" becomes ":0", while
    // "host.example:0" keeps its dots because they come before the colon.
    if (colon >= 0 && dot > colon) {
        name.truncate(dot);
    }
    // Truncation always keeps at least the colon, so only an empty DISPLAY reaches this and gets
    // the plain "vexlin.log".
    if (name.isEmpty()) {
        return QStringLiteral("vexlin.log");
    }
    // Anything else becomes an underscore, so "a b:0" gives "vexlin-a_b:0.log" and a slash can
    // never make a subfolder.
    for (QChar& c : name) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-'
            || u == u'_' || u == u'.' || u == u':' || u == u'@';
        if (!plain) {
            c = QLatin1Char('_');
        }
    }
    return QStringLiteral("vexlin-%1.log").arg(name);
}

LivePlatform::Folders LivePlatform::Folders::standard()
{
    const QString home = QDir::homePath();
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored, as the XDG base directory specification requires, and
    // ~/.local/state is used in its place.
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) {
        state = home + QStringLiteral("/.local/state");
    }
    // The log file goes in the state folder's vexlin folder, one per display; DISPLAY ":0" under
    // the default gives "~/.local/state/vexlin/vexlin-:0.log".
    return {ApplicationFolderIndex::defaultApplicationFolders(), FilePreferencesDomains::defaultFolder(),
        DesktopEntryIndex::defaultApplicationFolders(),
        state + QStringLiteral("/vexlin/") + logFileName(qEnvironmentVariable("DISPLAY")), home};
}

std::optional<LivePlatform::DisplayKeyboard> LivePlatform::DisplayKeyboard::open(
    const QString& displayName, QString* error)
{
    std::shared_ptr<XConnection> connection = XConnection::open(displayName, error);
    // The keyboard services exist only together: when the connection fails, none is made, and
    // error holds the reason.
    if (!connection) {
        return std::nullopt;
    }
    DisplayKeyboard x11;
    // Each keyboard service below is built on this one keyboard and this one connection.
    x11.keyboard = X11Keyboard::create(connection);
    x11.hotKeys = std::make_shared<X11HotKeyCenter>(connection, x11.keyboard);
    x11.events = std::make_shared<X11KeyboardEventSource>(connection, x11.keyboard);
    // The tap never grabs what the digit hot keys hold on the same
    // connection: its grab would replace theirs.
    x11.events->setReservedCombinations(
        [weakHotKeys = std::weak_ptr<X11HotKeyCenter>(x11.hotKeys)](xcb_keycode_t keycode, uint16_t modifiers) {
            const auto center = weakHotKeys.lock();
            // Once the hot key center is destroyed, nothing is reserved.
            return center != nullptr && center->holds(keycode, modifiers);
        });
    // A key the tap took with any modifiers overrides the hot keys on it,
    // and its release takes theirs along: they grab theirs again.
    x11.events->setReservedKeysReleased(
        [weakHotKeys = std::weak_ptr<X11HotKeyCenter>(x11.hotKeys)](const std::vector<xcb_keycode_t>& keycodes) {
            if (const auto center = weakHotKeys.lock()) {
                center->grabAgain(keycodes);
            }
        });
    // A digit the hot keys consumed is theirs whole until it is released.
    x11.hotKeys->setHeldCombinationsChanged([weakEvents = std::weak_ptr<X11KeyboardEventSource>(x11.events)] {
        if (const auto tap = weakEvents.lock()) {
            // Tells the tap to look again at which combinations it must leave alone.
            tap->reservedCombinationsChanged();
        }
    });
    x11.state = std::make_shared<X11KeyboardState>(connection, x11.keyboard);
    x11.layout = std::make_shared<X11KeyboardLayout>(x11.keyboard);
    x11.permissions = std::make_shared<X11InputPermissions>(connection);
    x11.connection = std::move(connection);
    return x11;
}

bool LivePlatform::displayIsReachable()
{
    return X11DisplayConnection::isReachable();
}

void LivePlatform::ignoreBrokenPipes()
{
    // With SIGPIPE ignored process-wide, a write to a closed pipe or socket fails with EPIPE
    // instead of ending the process.
    struct sigaction ignore { };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

void LivePlatform::keepToolkitSettingsIn(const QString& folder)
{
    // Native and INI user-scope files both go under folder, so the toolkit's settings sit beside
    // the program's own Preferences folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

LivePlatform LivePlatform::make(Options options)
{
    ignoreBrokenPipes();
    // A relative preferences path leaves QSettings at its default location.
    if (QDir::isAbsolutePath(options.folders.preferences)) {
        // $XDG_CONFIG_HOME/vexlin, which holds the Preferences folder.
        keepToolkitSettingsIn(QFileInfo(options.folders.preferences).path());
    }
    const std::shared_ptr<MainQueue>& queue = options.queue;
    LivePlatform live;
    live.queue = queue;
    const QString displayName = qEnvironmentVariable("DISPLAY");
    std::optional<DisplayKeyboard> x11;
    if (options.opensDisplay) {
        QString error;
        x11 = DisplayKeyboard::open({}, &error);
        if (x11) {
            live.display = std::make_shared<X11DisplayConnection>(x11->connection, displayName);
        } else {
            // The program still runs without a display: every X-backed service below then gets its
            // inert version.
            qCWarning(lcDisplay, "No X display (%s); hot keys and the HUD are unavailable.", qUtf8Printable(error));
        }
    }
    // The connection is null exactly when no display was opened; the branch below, the window
    // tracker and the workspace all depend on it.
    const std::shared_ptr<XConnection> connection = x11 ? x11->connection : nullptr;
    if (!live.display) {
        live.display = std::make_shared<InertDisplayConnection>(displayName);
    }
    // One inotify instance follows the application folders, the Dock's file
    // and our own defaults.
    const auto inotify = InotifyWatcher::create(queue);
    const auto mounts = std::make_shared<MountTableWatcher>();
    live.volumes = mounts;

    if (connection) {
        // These come from DisplayKeyboard::open(), so the hot keys and the tap stay wired to each
        // other.
        live.hotKeys = x11->hotKeys;
        live.keyboardEvents = x11->events;
        live.keyboardState = x11->state;
        live.keyboardLayout = x11->layout;
        live.inputPermissions = x11->permissions;
        live.windowFocus = std::make_shared<X11WindowFocus>(connection);
        live.windowPresentation = X11WindowPresentation::create(connection, queue);
        live.globalMouseDownEvents = XInputGlobalMouseDownEvents::create(connection);
        const auto settings = XSettingsMotionPreference::create(connection);
        live.motionPreference = settings;
        const std::weak_ptr<XSettingsMotionPreference> weakSettings = settings;
        // The theme callbacks hold the settings only weakly. Once the settings are gone, no theme
        // name is reported and observing returns an empty token.
        live.iconThemes = std::make_shared<XdgIconThemes>(
            [weakSettings]() -> std::optional<QString> {
                const auto published = weakSettings.lock();
                return published ? published->iconThemeName() : std::nullopt;
            },
            nullptr,
            // Another theme named over XSETTINGS redraws the icons shown.
            [weakSettings](std::function<void()> handler) -> ObservationTokenPtr {
                const auto published = weakSettings.lock();
                return published ? published->observeIconThemeName(std::move(handler)) : ObservationToken::make({});
            });
    } else {
        live.hotKeys = std::make_shared<InertHotKeyCenter>();
        live.keyboardEvents = std::make_shared<InertKeyboardEventSource>();
        live.keyboardState = std::make_shared<InertKeyboardState>();
        live.keyboardLayout = std::make_shared<InertKeyboardLayout>();
        live.inputPermissions = std::make_shared<InertInputPermissions>();
        live.windowFocus = std::make_shared<InertWindowFocus>();
        live.windowPresentation = std::make_shared<InertWindowPresentation>(queue);
        live.globalMouseDownEvents = std::make_shared<InertGlobalMouseDownEvents>();
        live.motionPreference = std::make_shared<InertMotionPreference>();
        // Without a display no theme name is published, so XdgIconThemes gets no callbacks.
        live.iconThemes = std::make_shared<XdgIconThemes>();
    }
    // An autostart entry needs no display.
    live.loginItems = XdgAutostartLoginItemService::createForCurrentUser();

    // The application folders share the inotify watcher and follow mounts, so folders on volumes
    // that come and go can be noticed.
    const auto applicationFolders
        = ApplicationFolderIndex::create(options.folders.applications, queue, inotify, mounts);
    // The first scan of the entries is read on a worker of its own.
    const auto desktopEntries = DesktopEntryIndex::create(options.folders.desktopEntries, queue, inotify,
        DesktopEntryIndex::Environment::current(), nullptr, DesktopEntryIndex::workerThread());
    // Each part names the same object twice, once as a catalog and once as a registry, and the
    // union serves as both.
    const auto installed = std::make_shared<ApplicationCatalogUnion>(std::vector<ApplicationCatalogUnion::Part>{
        {applicationFolders, applicationFolders},
        {desktopEntries, desktopEntries},
    });
    live.applicationCatalog = installed;
    live.applicationRegistry = installed;
    live.bundleWatching = applicationFolders;
    live.desktopEntries = desktopEntries;
    // The windows the workspace switches to are the ones whose owners say
    // what runs: one tracker for both.
    const std::shared_ptr<X11ClientWindowTracker> windows = connection
        ? X11ClientWindowTracker::create(connection, std::make_shared<X11ClientWindows>(connection))
        : nullptr;
    const auto runningApplications = DisplayRunningApplications::create(windows);
    // A bundle whose program is a link to an installed one makes that
    // program's processes its own.
    runningApplications->followBundleCatalog({
        [index = std::weak_ptr(applicationFolders)]() -> uint64_t {
            const auto catalog = index.lock();
            return catalog ? catalog->generation().value_or(0) : 0;
        },
        [index = std::weak_ptr(applicationFolders)] {
            std::vector<QString> paths;
            if (const auto catalog = index.lock()) {
                // Results without a path are skipped, so only bundles that have a location can
                // claim processes.
                for (size_t position = 0; position < catalog->resultCount(); ++position) {
                    if (const auto path = catalog->result(position).path) {
                        paths.push_back(*path);
                    }
                }
            }
            return paths;
        },
    });
    live.runningApplications = runningApplications;
    // Desktop entries make programs, and windows of a class they name, theirs.
    runningApplications->followDesktopEntries(desktopEntries);
    // Gets the same connection, tracker and running applications as above, each possibly without a
    // display behind it.
    live.workspace = X11Workspace::createOrInert(connection, windows, runningApplications, queue, desktopEntries);
    live.fileSystem = std::make_shared<PosixFileSystem>();
    live.fileOperations = std::make_shared<PosixFileOperations>();
    live.processes = std::make_shared<PosixProcesses>();
    live.processLocks = FlockProcessLocks::forCurrentUser();
    live.terminationRequests = std::make_shared<SignalPipeTerminationRequests>();
    live.codeSignatures = std::make_shared<ManifestCodeSignatures>();
    // Domains are read from the chosen preferences folder, the same folder whose parent got the
    // toolkit settings above.
    live.preferencesDomains
        = std::make_shared<FilePreferencesDomains>(options.folders.preferences, inotify, nullptr, mounts, queue);
    live.defaultsFiles = std::make_shared<PosixDefaultsFileStorage>(inotify);
    // Moved last, because options.folders is read above until this point.
    live.folders = std::move(options.folders);
    return live;
}

} // namespace vexlin::platform
