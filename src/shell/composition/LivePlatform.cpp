/*
 * Makes each desktop service of one run and returns them together in a LivePlatform by value. With
 * an X connection, every X11 service shares it, and one keyboard object is shared by the hot keys,
 * the event source, the keyboard state and the layout; without a connection, the inert services
 * stand in. Login items, the folder index, running processes, files, locks, preference domains and
 * the defaults files are made either way. One inotify watcher goes to the folder index, the
 * preference domains and the defaults storage, and one mount watcher serves both the folder index
 * and the volumes.
 */
#include "shell/composition/LivePlatform.h"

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
#include "platform/linux/ApplicationFolderIndex.h"
#include "platform/linux/BundleManifest.h"
#include "platform/linux/FilePreferencesDomains.h"
#include "platform/linux/FlockProcessLocks.h"
#include "platform/linux/InotifyWatcher.h"
#include "platform/linux/MountTableWatcher.h"
#include "platform/linux/PosixDefaultsFileStorage.h"
#include "platform/linux/PosixFileOperations.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/PosixProcesses.h"
#include "platform/linux/ProcRunningApplications.h"
#include "platform/linux/X11HotKeyCenter.h"
#include "platform/linux/X11InputPermissions.h"
#include "platform/linux/X11Keyboard.h"
#include "platform/linux/X11KeyboardEventSource.h"
#include "platform/linux/X11KeyboardLayout.h"
#include "platform/linux/X11KeyboardState.h"
#include "platform/linux/X11WindowFocus.h"
#include "platform/linux/X11WindowPresentation.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XConnection.h"
#include "platform/linux/XInputGlobalMouseDownEvents.h"
#include "platform/linux/XSettingsMotionPreference.h"
#include "platform/linux/XdgAutostartLoginItemService.h"

namespace vexlin {

LivePlatform::Folders LivePlatform::Folders::standard()
{
    // The braces fill Folders in member order: the application folders first, then the preferences
    // folder.
    return {platform::ApplicationFolderIndex::defaultApplicationFolders(),
        platform::FilePreferencesDomains::defaultFolder()};
}

LivePlatform LivePlatform::make(
    std::shared_ptr<platform::XConnection> connection, std::shared_ptr<MainQueue> queue, Folders folders)
{
    LivePlatform live;
    live.queue = queue;
    live.connection = connection;
    // One inotify instance follows the application folders, the Dock's file
    // and our own defaults.
    const auto inotify = platform::InotifyWatcher::create(queue);
    // The same watcher becomes the volumes and is also handed to the folder index below, so both
    // follow one mount table.
    const auto mounts = std::make_shared<platform::MountTableWatcher>();
    live.volumes = mounts;

    if (connection) {
        // One keyboard, so the hot keys, the tap and the layout agree on what
        // every key is.
        const auto keyboard = platform::X11Keyboard::create(connection);
        const auto hotKeys = std::make_shared<platform::X11HotKeyCenter>(connection, keyboard);
        const auto events = std::make_shared<platform::X11KeyboardEventSource>(connection, keyboard);
        // The tap never grabs what the digit hot keys hold on the same
        // connection: its grab would replace theirs.
        events->setReservedCombinations([weakHotKeys = std::weak_ptr<platform::X11HotKeyCenter>(hotKeys)](
                                            xcb_keycode_t keycode, uint16_t modifiers) {
            const auto center = weakHotKeys.lock();
            return center != nullptr && center->holds(keycode, modifiers);
        });
        live.hotKeys = hotKeys;
        live.keyboardEvents = events;
        live.keyboardState = std::make_shared<platform::X11KeyboardState>(connection, keyboard);
        live.keyboardLayout = std::make_shared<platform::X11KeyboardLayout>(keyboard);
        live.inputPermissions = std::make_shared<platform::X11InputPermissions>(connection);
        live.windowFocus = std::make_shared<platform::X11WindowFocus>(connection);
        live.windowPresentation = platform::X11WindowPresentation::create(connection, queue);
        live.globalMouseDownEvents = platform::XInputGlobalMouseDownEvents::create(connection);
        live.motionPreference = platform::XSettingsMotionPreference::create(connection);
    } else {
        // Without a display, each service is inert; the inert window presentation still takes the
        // queue.
        live.hotKeys = std::make_shared<platform::InertHotKeyCenter>();
        live.keyboardEvents = std::make_shared<platform::InertKeyboardEventSource>();
        live.keyboardState = std::make_shared<platform::InertKeyboardState>();
        live.keyboardLayout = std::make_shared<platform::InertKeyboardLayout>();
        live.inputPermissions = std::make_shared<platform::InertInputPermissions>();
        live.windowFocus = std::make_shared<platform::InertWindowFocus>();
        live.windowPresentation = std::make_shared<platform::InertWindowPresentation>(queue);
        live.globalMouseDownEvents = std::make_shared<platform::InertGlobalMouseDownEvents>();
        live.motionPreference = std::make_shared<platform::InertMotionPreference>();
    }
    // An autostart entry needs no display.
    live.loginItems = platform::XdgAutostartLoginItemService::createForCurrentUser();

    live.applicationFolders = platform::ApplicationFolderIndex::create(folders.applications, queue, inotify, mounts);
    live.runningApplications = platform::ProcRunningApplications::create(queue);
    // A bundle whose program is a link to an installed one makes that
    // program's processes its own.
    live.runningApplications->followBundleCatalog({
        [index = std::weak_ptr(live.applicationFolders)]() -> uint64_t {
            const auto catalog = index.lock();
            return catalog ? catalog->generation().value_or(0) : 0;
        },
        [index = std::weak_ptr(live.applicationFolders)] {
            std::vector<QString> paths;
            if (const auto catalog = index.lock()) {
                for (size_t position = 0; position < catalog->resultCount(); ++position) {
                    if (const auto path = catalog->result(position).path) {
                        paths.push_back(*path);
                    }
                }
            }
            return paths;
        },
    });
    // Without a connection, no display is set, so running applications are not filtered by
    // display.
    if (connection) {
        // Programs of another X display are not this desktop's.
        live.runningApplications->setDisplay(connection->displayName());
    }
    // The connection may be null here; createOrInert chooses between the X11 workspace and an
    // inert one.
    live.workspace = platform::X11Workspace::createOrInert(connection, live.runningApplications, queue);
    live.fileSystem = std::make_shared<platform::PosixFileSystem>();
    live.fileOperations = std::make_shared<platform::PosixFileOperations>();
    live.processes = std::make_shared<platform::PosixProcesses>();
    live.processLocks = platform::FlockProcessLocks::forCurrentUser();
    live.codeSignatures = std::make_shared<platform::ManifestCodeSignatures>();
    live.preferencesDomains = std::make_shared<platform::FilePreferencesDomains>(folders.preferences, inotify);
    live.defaultsFiles = std::make_shared<platform::PosixDefaultsFileStorage>(inotify);
    // Moved last because folders.applications and folders.preferences are read above; moving it
    // earlier would hand those calls moved-from values.
    live.folders = std::move(folders);
    return live;
}

} // namespace vexlin
