#pragma once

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
class NotificationCenter;
class PreferencesDomains;
class ProcRunningApplications;
class ProcessLocks;
class Processes;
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

    // Application launches and ends, volumes.
    std::shared_ptr<platform::NotificationCenter> workspaceCenter;
    // The catalog query's announcements.
    std::shared_ptr<platform::NotificationCenter> metadataCenter;
    // What other programs announce (the Dock's changes).
    std::shared_ptr<platform::NotificationCenter> distributedCenter;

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
    std::shared_ptr<platform::FileSystem> fileSystem;
    std::shared_ptr<platform::FileOperations> fileOperations;
    std::shared_ptr<platform::Processes> processes;
    // The user's locks among processes (one install at a time).
    std::shared_ptr<platform::ProcessLocks> processLocks;
    std::shared_ptr<platform::CodeSignatures> codeSignatures;
    std::shared_ptr<platform::PreferencesDomains> preferencesDomains;
    Folders folders;

    // The services over the connection, or the inert ones when it is null.
    // Opens nothing and starts nothing.
    static LivePlatform make(
        std::shared_ptr<platform::XConnection> connection, std::shared_ptr<MainQueue> queue, Folders folders);

    bool hasDisplay() const { return connection != nullptr; }
};

} // namespace vexlin
