#pragma once

#include "platform/linux/x11/XConnection.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct xkb_context;
struct xkb_keymap;

namespace vexlin::testing {

// Runs the Qt event loop until the condition holds, checking it after every
// round of events and at least every few milliseconds. The bound only ends a
// failing test; a passing one returns as soon as the condition holds.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(10));

// The tests' own client of the session's display: input through XTest, and
// what the window manager and the server say about windows and focus.
class X11Desktop {
public:
    // A client of the display named (empty: $DISPLAY); nothing on failure.
    static std::unique_ptr<X11Desktop> connect(const QString& display = {}, QString* error = nullptr);
    ~X11Desktop();

    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    platform::XConnection& connection() { return *connection_; }
    std::shared_ptr<platform::XConnection> sharedConnection() { return connection_; }

    // The key producing the keysym (by its name: "a", "Shift_L", "F5") in
    // the current layout, at the lowest level that has it; 0 when none does.
    uint8_t keycode(const char* keysymName);
    // XTest input; each returns once the server has taken it.
    void pressKey(const char* keysymName);
    void releaseKey(const char* keysymName);
    void tapKey(const char* keysymName);
    // A key by its X key code, whatever the layout puts on it.
    void pressKeycode(uint8_t keycode);
    void releaseKeycode(uint8_t keycode);
    void tapKeycode(uint8_t keycode);
    // The key tapped while Alt is held.
    void tapWithAlt(const char* keysymName);
    // Types the key with the server's own timing: the press is played the
    // given time after the server reads it, the release at once after; the
    // caller is not held up meanwhile (the program under test goes on).
    void typeKeyAfter(const char* keysymName, std::chrono::milliseconds delay);
    // The key held down for a while, the server repeating it as a person's
    // held key repeats, then released; the event loop runs meanwhile.
    void holdKey(const char* keysymName, std::chrono::milliseconds duration);

    // The keyboard's layout as setxkbmap sets it ("fr"; "us,fr" for two
    // groups); keys are looked up in its first group from then on.
    bool setLayout(const QStringList& setxkbmapArguments);
    // Locks the keyboard to a group of the layout, as a layout switcher does.
    void lockGroup(uint8_t group);
    // How soon and how often the server repeats a held key.
    void setAutoRepeat(std::chrono::milliseconds delay, std::chrono::milliseconds interval);
    void click(int x, int y, uint8_t button = 1);
    void movePointer(int x, int y);
    void pressButton(uint8_t button = 1);
    void releaseButton(uint8_t button = 1);

    // Whether this client may grab Alt with the key on the root window,
    // which holds only while nobody else grabs it; the grab is let go again.
    bool canGrabWithAlt(const char* keysymName);

    // The window _NET_ACTIVE_WINDOW names; XCB_WINDOW_NONE when none.
    xcb_window_t activeWindow();
    xcb_window_t inputFocus();
    // A round trip, then the events that came before it are dispatched: what
    // shares this connection (a workspace under test) has heard everything
    // the server sent before now. The test reads the server ahead of the
    // events still queued for them, which a program's own key press never
    // does.
    void catchUp();
    // The names of the window's _NET_WM_STATE atoms.
    QStringList windowStates(xcb_window_t window);
    // WM_STATE says iconic.
    bool isIconic(xcb_window_t window);
    bool isViewable(xcb_window_t window);
    QString windowTitle(xcb_window_t window);
    // The class part of WM_CLASS ("XTerm"); empty when unset.
    QString windowClass(xcb_window_t window);
    // The managed windows of that class, in the order managed.
    std::vector<xcb_window_t> windowsOfClass(const QString& windowClass);
    std::optional<pid_t> windowProcess(xcb_window_t window);
    // The windows the window manager manages (_NET_CLIENT_LIST).
    std::vector<xcb_window_t> managedWindows();
    // A managed window by its title or by its process; XCB_WINDOW_NONE when
    // there is none.
    xcb_window_t findWindow(const QString& title);
    xcb_window_t findWindowOfProcess(pid_t pid);
    // The process's managed window once it is shown, active and has the
    // keyboard focus; XCB_WINDOW_NONE when that does not come in time.
    xcb_window_t awaitActiveWindowOf(pid_t pid);

    // The window's area in root coordinates (its border excluded).
    QRect geometry(xcb_window_t window);
    // Whether the first window lies above the second in the stacking order:
    // compared by their ancestors among the root's children (a managed
    // window by its frame).
    bool isAbove(xcb_window_t upper, xcb_window_t lower);
    // EWMH requests to the window manager, each returning once the server
    // has passed it on: activate a window, switch the workspace.
    void requestActivation(xcb_window_t window);
    void requestDesktop(uint32_t desktop);
    // Asks the window manager to maximize a client window (both directions),
    // as its title bar's maximize button does, or to take that back.
    void requestMaximize(xcb_window_t window, bool maximized = true);
    // Asks the window manager to keep a client window above others, as a
    // window's "always on top" menu choice does.
    void requestAbove(xcb_window_t window);
    // Asks for a client window to be moved (its frame, if managed, follows).
    void requestMove(xcb_window_t window, int x, int y);
    uint32_t currentDesktop();
    uint32_t desktopCount();
    // The window's bounding shape contains the point (window coordinates);
    // an unshaped window contains its whole area.
    bool shapeContains(xcb_window_t window, QPoint point);
    // The window's bounding shape in window coordinates (its whole area when
    // it is not shaped).
    QRegion shape(xcb_window_t window);
    // What the server holds for an area of a window (GetImage): for the root
    // window, what the screen shows there; for another window, its own
    // contents, with their alpha for a 32-bit window (premultiplied). A null
    // image when the area cannot be read.
    QImage image(xcb_window_t window, const QRect& area);
    QImage screenImage(const QRect& area) { return image(connection_->rootWindow(), area); }

private:
    explicit X11Desktop(std::shared_ptr<platform::XConnection> connection);
    void fakeKey(uint8_t type, const char* keysymName);
    void sync();
    void loadKeymap();
    QByteArray property(xcb_window_t window, const char* name, xcb_atom_t type, uint32_t maximumLength = 1024);
    QString atomName(xcb_atom_t atom);
    xcb_window_t topLevelAncestor(xcb_window_t window);
    void sendRootMessage(xcb_window_t window, const char* type, std::initializer_list<uint32_t> data);

    std::shared_ptr<platform::XConnection> connection_;
    xkb_context* xkbContext_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
};

} // namespace vexlin::testing
