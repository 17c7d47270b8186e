#pragma once

#include "foundation/MainQueue.h"
#include "platform/DefaultsFileStorage.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vexlin::platform {

class ApplicationBundleWatching;
class ApplicationCatalogQuery;
class ApplicationRegistry;
class CodeSignatures;
class DesktopEntries;
class DisplayConnection;
class FileOperations;
class FileSystem;
class GlobalMouseDownEvents;
class HotKeyCenter;
class IconThemes;
class InputPermissions;
class KeyboardEventSource;
class KeyboardLayout;
class KeyboardState;
class LoginItemService;
class MotionPreference;
class PreferencesDomains;
class ProcessLocks;
class Processes;
class RunningApplications;
class TerminationRequests;
class Volumes;
class WindowFocus;
class WindowPresentation;
class Workspace;
class X11HotKeyCenter;
class X11InputPermissions;
class X11Keyboard;
class X11KeyboardEventSource;
class X11KeyboardLayout;
class X11KeyboardState;
class XConnection;

// The desktop services of one run of Vexlin on Linux, each made once and
// handed out as the interface Vexlin uses. Every X11 service shares the one
// connection to the display; without one (no X server answers, or none was
// asked for) the inert services stand in, and the features that need them
// report themselves unavailable through their usual health. This is the one
// place that names the Linux implementations.
struct LivePlatform {
    // Where the program's data and the applications are looked for.
    struct Folders {
        // The application folders (VEXLIN_APPLICATION_DIRS or the defaults).
        std::vector<QString> applications;
        // The folder of the preference domains, the Dock's among them.
        QString preferences;
        // The folders of desktop entries, in XDG order; none when empty.
        std::vector<QString> desktopEntries = {};
        // Vexlin's log, where a Vexlin that Vexlin starts writes its output:
        // $XDG_STATE_HOME/vexlin/vexlin-<display>.log, one for each display,
        // since the user's Vexlin on another display writes its own. Empty:
        // none is kept.
        QString log = {};
        // The user's home folder: it holds the user's own application
        // folder, and the application chooser opens there when no
        // application folder is there.
        QString home = {};

        static Folders standard();
        // The log's file name for the display named so ($DISPLAY): its
        // screen left out, as one Vexlin serves every screen of a display.
        static QString logFileName(const QString& display);
    };

    struct Options {
        std::shared_ptr<MainQueue> queue;
        Folders folders = Folders::standard();
        // Connect to the display named by $DISPLAY. Off for the runs that
        // need no desktop (the command-line install, tests): the X11
        // services are then the inert ones.
        bool opensDisplay = true;
    };

    // Vexlin's one connection to an X display and the keyboard over it, as
    // every run on a display has them: one X11Keyboard, so the digit hot
    // keys, the event source, the key state and the layout agree on what
    // every key is; an event source that never grabs what the hot keys hold
    // on the same connection.
    struct DisplayKeyboard {
        // Connects to the display (empty: $DISPLAY) and makes the keyboard
        // over it. Nothing when no X server can be reached; error then says
        // why.
        static std::optional<DisplayKeyboard> open(const QString& displayName, QString* error);

        std::shared_ptr<XConnection> connection;
        std::shared_ptr<X11Keyboard> keyboard;
        std::shared_ptr<X11HotKeyCenter> hotKeys;
        std::shared_ptr<X11KeyboardEventSource> events;
        std::shared_ptr<X11KeyboardState> state;
        std::shared_ptr<X11KeyboardLayout> layout;
        std::shared_ptr<X11InputPermissions> permissions;
    };

    // Whether an X server answers on $DISPLAY. Asked before the
    // QApplication is made: Qt's X11 platform ends the process without one.
    static bool displayIsReachable();

    // A write on a connection whose other end is gone (the X server ended
    // between libxcb's poll and its write, a reader closed its pipe) fails
    // with EPIPE instead of ending the process without a word: the loss is
    // then noticed as a loss, and Vexlin stops in order with its counts
    // saved. Programs Vexlin starts get the default handling back. Made by
    // make().
    static void ignoreBrokenPipes();

    // Qt's own dialogs keep their state in the user's "QtProject" settings
    // (the file dialog of "Other…" its last folders and side bar): this puts
    // that file in the folder (as QtProject.conf), beside Vexlin's own,
    // instead of the configuration folder of every Qt program. Made by
    // make() with the folder that holds the preferences' folder.
    static void keepToolkitSettingsIn(const QString& folder);

    // Opens the display connection when asked to (and says in the log when
    // there is none), and makes every service over it. Starts nothing: every
    // file watch (one inotify instance for all of them) and the mount table
    // are followed while the services that use them are observed, the
    // process list is polled while it follows its changes, and termination
    // requests are heard once started. Needs the QApplication.
    static LivePlatform make(Options options);

    std::shared_ptr<MainQueue> queue;
    // The display this copy serves and its loss.
    std::shared_ptr<DisplayConnection> display;

    std::shared_ptr<HotKeyCenter> hotKeys;
    std::shared_ptr<KeyboardEventSource> keyboardEvents;
    std::shared_ptr<KeyboardState> keyboardState;
    std::shared_ptr<KeyboardLayout> keyboardLayout;
    std::shared_ptr<InputPermissions> inputPermissions;
    std::shared_ptr<WindowFocus> windowFocus;
    std::shared_ptr<WindowPresentation> windowPresentation;
    std::shared_ptr<GlobalMouseDownEvents> globalMouseDownEvents;
    std::shared_ptr<MotionPreference> motionPreference;
    std::shared_ptr<LoginItemService> loginItems;

    // The running applications: polled while they follow their changes.
    std::shared_ptr<RunningApplications> runningApplications;
    std::shared_ptr<Workspace> workspace;
    // The installed applications: the application folders' bundles and the
    // desktop entries, as one catalog query and one registry by identifier;
    // whether a bundle's files changed; the desktop entries themselves.
    std::shared_ptr<ApplicationCatalogQuery> applicationCatalog;
    std::shared_ptr<ApplicationRegistry> applicationRegistry;
    std::shared_ptr<ApplicationBundleWatching> bundleWatching;
    std::shared_ptr<DesktopEntries> desktopEntries;
    // The icon theme the desktop names, and the folders of icon themes.
    std::shared_ptr<IconThemes> iconThemes;
    // Volumes coming and going, followed while the catalog monitor runs.
    std::shared_ptr<Volumes> volumes;
    std::shared_ptr<FileSystem> fileSystem;
    std::shared_ptr<FileOperations> fileOperations;
    std::shared_ptr<Processes> processes;
    // The user's locks among processes (one Vexlin per display, one install
    // at a time).
    std::shared_ptr<ProcessLocks> processLocks;
    // SIGTERM, SIGINT and SIGHUP, on the main thread once started.
    std::shared_ptr<TerminationRequests> terminationRequests;
    std::shared_ptr<CodeSignatures> codeSignatures;
    std::shared_ptr<PreferencesDomains> preferencesDomains;
    // The defaults store's reading, writing and following of its file.
    std::shared_ptr<DefaultsFileStorage> defaultsFiles;
    Folders folders;
};

} // namespace vexlin::platform
