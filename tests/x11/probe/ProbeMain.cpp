// A stand-in application for the X11 tests. Started from inside an .app
// bundle (Contents/MacOS/<executable>), it opens one window titled with the
// bundle's name and appends every key event it receives to the file named by
// VEXLIN_PROBE_LOG (or, when VEXLIN_PROBE_LOG_FOLDER is set instead, to
// "<folder>/<bundle name>.log", so that probes started by someone else keep
// their own logs), one line each:
//
//   press a mods=none
//   release Shift_L mods=Shift
//
// the keysym as xkbcommon names it and the modifiers held before the event,
// and every mouse button pressed or released in it:
//
//   button-press 1
//   button-release 1
//
// It ends when its window is closed or on SIGTERM.
#include "platform/linux/x11/XcbXkb.h"
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// ".../Name.app/Contents/MacOS/executable" gives "Name".
std::string bundleName()
{
    char path[PATH_MAX];
    // readlink does not add a terminating null; the string is built from the returned length, and
    // a failure falls back to "Probe".
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return "Probe";
    }
    std::string executable(path, static_cast<size_t>(length));
    const std::string marker = ".app/Contents/MacOS/";
    // The last marker is used, so a path with an earlier ".app/Contents/MacOS/" still names the
    // innermost bundle.
    const size_t end = executable.rfind(marker);
    if (end == std::string::npos) {
        return "Probe";
    }
    // For "/tmp/b/Name.app/Contents/MacOS/probe", end points at ".app" and start at the slash
    // before "Name", so the substring is "Name".
    const size_t start = executable.rfind('/', end);
    return executable.substr(start + 1, end - start - 1);
}

xcb_atom_t intern(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    // A missing reply gives XCB_ATOM_NONE. With only_if_exists at 0, the server creates the atom
    // when it is not yet known.
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

void setProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
    uint8_t format, uint32_t count, const void* data)
{
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, format, count, data);
}

// Bits 0 to 7 of a core event state are the eight core modifiers; for example, a state of 0x5
// gives "Shift+Control", and no bits give "none".
std::string modifierNames(uint16_t state)
{
    static const char* const names[] = {"Shift", "Lock", "Control", "Mod1", "Mod2", "Mod3", "Mod4", "Mod5"};
    std::string text;
    for (int bit = 0; bit < 8; ++bit) {
        if ((state & (1u << bit)) != 0) {
            // The "+" goes only between names, never in front of the first one.
            text += text.empty() ? "" : "+";
            text += names[bit];
        }
    }
    return text.empty() ? "none" : text;
}

// Holds the XKB keymap and state of the core keyboard. When state is null (no XKB, or the keymap
// failed to load), name falls back to "keycode-N".
struct Keyboard {
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;

    void load(xcb_connection_t* connection)
    {
        // The previous keymap and state are released before new ones replace them, since load runs
        // again on every mapping change.
        xkb_state_unref(state);
        xkb_keymap_unref(keymap);
        const int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
        keymap = xkb_x11_keymap_new_from_device(context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
        // The state is only made when a keymap exists, so a failed keymap leaves state null.
        state = keymap != nullptr ? xkb_x11_state_new_from_device(keymap, connection, device) : nullptr;
    }

    // The keysym of a key under the modifiers and group of a core event.
    std::string name(xcb_keycode_t key, uint16_t eventState)
    {
        if (state == nullptr) {
            return "keycode-" + std::to_string(key);
        }
        // The state is set from each event's own mask rather than tracked across events, so the
        // name reflects the modifiers held before that event. Bits 13 and 14 hold the group, so a
        // state of 0x2001 gives Shift in group 1.
        const xkb_mod_mask_t modifiers = eventState & 0xff;
        const xkb_layout_index_t group = (eventState >> 13) & 0x3;
        xkb_state_update_mask(state, modifiers, 0, 0, 0, 0, group);
        const xkb_keysym_t symbol = xkb_state_key_get_one_sym(state, key);
        char buffer[64];
        // Keys without a keysym, or whose name cannot be written, are logged as their keycode.
        if (symbol == XKB_KEY_NoSymbol || xkb_keysym_get_name(symbol, buffer, sizeof buffer) <= 0) {
            return "keycode-" + std::to_string(key);
        }
        return buffer;
    }
};

} // namespace

int main()
{
    const char* logPath = std::getenv("VEXLIN_PROBE_LOG");
    std::string folderLogPath;
    // VEXLIN_PROBE_LOG takes precedence; folderLogPath keeps the built string alive, because
    // logPath points into it.
    if (const char* folder = std::getenv("VEXLIN_PROBE_LOG_FOLDER"); logPath == nullptr && folder != nullptr) {
        folderLogPath = std::string(folder) + "/" + bundleName() + ".log";
        logPath = folderLogPath.c_str();
    }
    // Append mode lets several openers share one log. With no path, log is -1, and events are
    // still read but not written.
    const int log = logPath != nullptr ? ::open(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;

    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        std::fprintf(stderr, "probe: cannot connect to the X display\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // xcb_connect reports the display's screen number; the iterator is advanced to that screen.
    for (int index = 0; index < screenNumber; ++index) {
        xcb_screen_next(&screens);
    }
    const xcb_screen_t* screen = screens.data;

    Keyboard keyboard;
    keyboard.context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    uint8_t xkbEvent = 0;
    // A zero result means XKB is unavailable; keyboard then has no state and names stay keycodes.
    if (xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &xkbEvent, nullptr)
        != 0) {
        keyboard.load(connection);
        // A client of XKB hears of a new layout through it, not through
        // core MappingNotify events.
        constexpr uint16_t kEvents = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        constexpr uint16_t kMapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS
            | XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS;
        // Selects new-keyboard and map notifications for the core keyboard, restricted to the map
        // parts that change keysyms and modifiers.
        xcb_xkb_select_events(connection, XCB_XKB_ID_USE_CORE_KBD, kEvents, 0, kEvents, kMapParts, kMapParts, nullptr);
    }

    const xcb_atom_t protocols = intern(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = intern(connection, "WM_DELETE_WINDOW");
    // A window titled by the bundle's name; the second one, when asked for
    // (VEXLIN_PROBE_WINDOWS=2), carries " 2" after it.
    const auto makeWindow = [&](const std::string& title) {
        const xcb_window_t window = xcb_generate_id(connection);
        // X takes these values in the order of their mask bits: back pixel first, then event mask.
        const uint32_t values[] = {screen->white_pixel,
            XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS
                | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 100, 100, 320, 200, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);

        const uint32_t length = static_cast<uint32_t>(title.size());
        setProperty(connection, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, length, title.data());
        setProperty(connection, window, intern(connection, "_NET_WM_NAME"), intern(connection, "UTF8_STRING"), 8,
            length, title.data());
        // WM_CLASS holds the instance and the class, each ending in a null, and the count includes
        // both nulls.
        const std::string windowClass = bundleName() + '\0' + bundleName() + '\0';
        setProperty(connection, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
            static_cast<uint32_t>(windowClass.size()), windowClass.data());
        const uint32_t pid = static_cast<uint32_t>(::getpid());
        setProperty(connection, window, intern(connection, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        // The buffer starts zeroed and at most size - 1 bytes are written, so the name always ends
        // in a null.
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        setProperty(connection, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
            static_cast<uint32_t>(std::strlen(host)), host);
        // WM_HINTS: input = true, state = normal.
        const uint32_t hints[9] = {1u | 2u, 1, 1, 0, 0, 0, 0, 0, 0};
        setProperty(connection, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
        // With WM_DELETE_WINDOW listed, a close request arrives as the client message the loop
        // handles, rather than ending the connection.
        setProperty(connection, window, protocols, XCB_ATOM_ATOM, 32, 1, &deleteWindow);
        xcb_map_window(connection, window);
    };
    makeWindow(bundleName());
    if (const char* windows = std::getenv("VEXLIN_PROBE_WINDOWS"); windows != nullptr && std::string(windows) == "2") {
        makeWindow(bundleName() + " 2");
    }
    xcb_flush(connection);

    // xcb_wait_for_event returns null once the connection fails, which also ends the loop.
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        // The 0x80 bit marks events sent by SendEvent; clearing it handles those like real ones.
        const uint8_t type = event->response_type & 0x7f;
        std::string line;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
            line = std::string(type == XCB_KEY_PRESS ? "press " : "release ") + keyboard.name(key->detail, key->state)
                + " mods=" + modifierNames(key->state) + "\n";
        } else if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) {
            const auto* button = reinterpret_cast<const xcb_button_press_event_t*>(event);
            line = std::string(type == XCB_BUTTON_PRESS ? "button-press " : "button-release ")
                + std::to_string(button->detail) + "\n";
        } else if (type == XCB_MAPPING_NOTIFY || (xkbEvent != 0 && type == xkbEvent)) {
            // Any mapping change reloads the keymap and state, so later key names follow the new
            // layout.
            keyboard.load(connection);
        } else if (type == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            // The event is freed here because break skips the free at the end of the loop.
            if (message->type == protocols && message->data.data32[0] == deleteWindow) {
                std::free(event);
                break;
            }
        }
        if (!line.empty() && log >= 0) {
            // One write per line: readers never see half of one.
            [[maybe_unused]] const ssize_t written = ::write(log, line.data(), line.size());
        }
        std::free(event);
    }
    xcb_disconnect(connection);
    return 0;
}
