#pragma once

#include "foundation/DefaultsFileStorage.h"
#include "foundation/MainQueue.h"

#include <QString>

#include <memory>
#include <vector>

namespace vexlin::platform {
class ApplicationFolderIndex;
class CodeSignatures;
class FileOperations;
class FileSystem;
class GlobalMouseDownEvents;
class HotKeyCenter;
class InputPermissions;
class KeyboardEventSource;
class KeyboardLayout;
class KeyboardState;
class LoginItemService;
class MotionPreference;
class PreferencesDomains;
class ProcRunningApplications;
class ProcessLocks;
class Processes;
class Volumes;
class WindowFocus;
class WindowPresentation;
class Workspace;
class XConnection;
} // namespace vexlin::platform

namespace vexlin {

// The desktop services of one run, each made once. Every X11 service shares
// the one connection; without a connection (no X server could be reached)
// the inert services stand in, and the features that need them report
// themselves unavailable through their usual health.
struct LivePlatform {
    // Where the program's data and the applications are looked for.
    struct Folders {
        // The application folders (VEXLIN_APPLICATION_DIRS or the defaults).
        std::vector<QString> applications;
        // The folder of the preference domains, the Dock's among them.
        QString preferences;

        static Folders standard();
    };

    std::shared_ptr<MainQueue> queue;
    // Null without an X server.
    std::shared_ptr<platform::XConnection> connection;

    std::shared_ptr<platform::HotKeyCenter> hotKeys;
    std::shared_ptr<platform::KeyboardEventSource> keyboardEvents;
    std::shared_ptr<platform::KeyboardState> keyboardState;
    std::shared_ptr<platform::KeyboardLayout> keyboardLayout;
    std::shared_ptr<platform::InputPermissions> inputPermissions;
    std::shared_ptr<platform::WindowFocus> windowFocus;
    std::shared_ptr<platform::WindowPresentation> windowPresentation;
    std::shared_ptr<platform::GlobalMouseDownEvents> globalMouseDownEvents;
    std::shared_ptr<platform::MotionPreference> motionPreference;
    std::shared_ptr<platform::LoginItemService> loginItems;

    std::shared_ptr<platform::ProcRunningApplications> runningApplications;
    std::shared_ptr<platform::Workspace> workspace;
    std::shared_ptr<platform::ApplicationFolderIndex> applicationFolders;
    // Volumes coming and going, followed while the catalog monitor runs.
    std::shared_ptr<platform::Volumes> volumes;
    std::shared_ptr<platform::FileSystem> fileSystem;
    std::shared_ptr<platform::FileOperations> fileOperations;
    std::shared_ptr<platform::Processes> processes;
    // The user's locks among processes (one install at a time).
    std::shared_ptr<platform::ProcessLocks> processLocks;
    std::shared_ptr<platform::CodeSignatures> codeSignatures;
    std::shared_ptr<platform::PreferencesDomains> preferencesDomains;
    // The defaults store's reading, writing and following of its file.
    std::shared_ptr<DefaultsFileStorage> defaultsFiles;
    Folders folders;

    // The services over the connection, or the inert ones when it is null.
    // Opens nothing and starts nothing: every file watch (one inotify
    // instance for all of them) and the mount table are followed while the
    // services that use them are observed.
    static LivePlatform make(
        std::shared_ptr<platform::XConnection> connection, std::shared_ptr<MainQueue> queue, Folders folders);

    bool hasDisplay() const { return connection != nullptr; }
};

} // namespace vexlin
