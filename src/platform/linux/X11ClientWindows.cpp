/*
 * Reads and changes the top-level windows of applications over the shared X connection. Each
 * property reply is a malloc'd buffer held by PropertyReply and turned into typed values by
 * propertyValues or propertyText, which give an empty result for a missing, mistyped or failed
 * reply. The host name read at construction decides whether a window's process number belongs to
 * this machine. describe sends every property request before reading any reply. activate and
 * iconify post client messages on the root window for the window manager and flush at once.
 */
#include "platform/linux/X11ClientWindows.h"

#include "foundation/MainThread.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace vexlin::platform {

namespace {

// xcb hands out replies allocated with malloc, so they are released with free, not delete.
struct FreeClientReply {
    void operator()(void* pointer) const { std::free(pointer); }
};

using PropertyReply = std::unique_ptr<xcb_get_property_reply_t, FreeClientReply>;

// More managed windows than this is no desktop anyone uses.
constexpr uint32_t kMaximumListedWindows = 1 << 16;

// ICCCM's IconicState: the first WM_STATE value of an iconified window, and the WM_CHANGE_STATE
// argument that asks for iconifying.
constexpr uint32_t kIconicState = 3;
constexpr uint32_t kPagerSource = 2;

// Copies values only when the reply exists and has the expected format; otherwise the vector stays
// empty.
template <typename T> std::vector<T> propertyValues(const PropertyReply& reply, uint8_t format)
{
    std::vector<T> values;
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != format) {
        return values;
    }
    const int length = xcb_get_property_value_length(reply.get());
    // The value length is in bytes: 12 bytes of format 32 give three windows, and a trailing
    // partial element is dropped.
    values.resize(static_cast<size_t>(length) / sizeof(T));
    if (!values.empty()) {
        std::memcpy(values.data(), xcb_get_property_value(reply.get()), values.size() * sizeof(T));
    }
    return values;
}

// An absent or non-8-bit property gives a null QByteArray, which describe reads as "no machine
// named", unlike an empty name.
QByteArray propertyText(const PropertyReply& reply)
{
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) {
        return {};
    }
    return QByteArray(
        static_cast<const char*>(xcb_get_property_value(reply.get())), xcb_get_property_value_length(reply.get()));
}

// The host part before the first dot: "box" and "box.example.org" are one.
QByteArray shortHostName(const QByteArray& name)
{
    // "box.example.org" gives "box"; a name without a dot comes back whole.
    const qsizetype dot = name.indexOf('.');
    return dot < 0 ? name : name.left(dot);
}

} // namespace

X11ClientWindows::X11ClientWindows(std::shared_ptr<XConnection> connection)
    : connection_(std::move(connection))
{
    // The buffer is zeroed and gethostname is given one byte less, so the name stays
    // NUL-terminated even when truncated. On failure hostName_ stays null.
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) == 0) {
        hostName_ = QByteArray(host);
    }
}

xcb_window_t X11ClientWindows::activeWindow()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    xcb_connection_t* c = connection_->connection();
    const xcb_atom_t property = connection_->atom("_NET_ACTIVE_WINDOW");
    // One 32-bit value is asked for; a failed request gives a null reply and so XCB_WINDOW_NONE.
    const PropertyReply reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, connection_->rootWindow(), property, XCB_ATOM_WINDOW, 0, 1), nullptr));
    const auto windows = propertyValues<xcb_window_t>(reply, 32);
    return windows.empty() ? xcb_window_t(XCB_WINDOW_NONE) : windows.front();
}

std::vector<xcb_window_t> X11ClientWindows::windowList(xcb_atom_t property)
{
    xcb_connection_t* c = connection_->connection();
    // The long length counts 32-bit units, so at most kMaximumListedWindows windows are read and a
    // longer list is cut there.
    const PropertyReply reply(xcb_get_property_reply(c,
        xcb_get_property(c, 0, connection_->rootWindow(), property, XCB_ATOM_WINDOW, 0, kMaximumListedWindows),
        nullptr));
    return propertyValues<xcb_window_t>(reply, 32);
}

std::vector<xcb_window_t> X11ClientWindows::managedWindows()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // An empty stacking list, whether absent or failed, falls back to _NET_CLIENT_LIST.
    const auto atoms = connection_->atoms({"_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST"});
    std::vector<xcb_window_t> windows = windowList(atoms[0]);
    if (windows.empty()) {
        windows = windowList(atoms[1]);
    }
    return windows;
}

std::vector<X11ClientWindows::Client> X11ClientWindows::describe(const std::vector<xcb_window_t>& windows)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    xcb_connection_t* c = connection_->connection();
    // The order matters: entries 3 and 4 are the normal and dialog types compared below.
    const auto atoms = connection_->atoms(
        {"_NET_WM_PID", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG"});
    const xcb_atom_t pidAtom = atoms[0];
    const xcb_atom_t stateAtom = atoms[1];
    const xcb_atom_t typeAtom = atoms[2];

    struct Requests {
        xcb_get_property_cookie_t pid;
        xcb_get_property_cookie_t machine;
        xcb_get_property_cookie_t state;
        xcb_get_property_cookie_t type;
    };
    // Every request first, then every reply: one round trip for the lot.
    std::vector<Requests> requests;
    requests.reserve(windows.size());
    for (const xcb_window_t window : windows) {
        // Lengths count 32-bit units: one pid, up to 256 bytes of machine name, the two WM_STATE
        // values, up to 32 window types. WM_STATE is asked for with its own atom as type, as ICCCM
        // gives it.
        requests.push_back({
            xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
            xcb_get_property(c, 0, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
            xcb_get_property(c, 0, window, stateAtom, stateAtom, 0, 2),
            xcb_get_property(c, 0, window, typeAtom, XCB_ATOM_ATOM, 0, 32),
        });
    }

    std::vector<Client> clients;
    clients.reserve(windows.size());
    for (size_t index = 0; index < windows.size(); ++index) {
        Client client;
        client.window = windows[index];
        // A window that is gone by now answers with an error: it has no
        // properties, like a window that never set them.
        const PropertyReply pid(xcb_get_property_reply(c, requests[index].pid, nullptr));
        const PropertyReply machine(xcb_get_property_reply(c, requests[index].machine, nullptr));
        const PropertyReply state(xcb_get_property_reply(c, requests[index].state, nullptr));
        const PropertyReply type(xcb_get_property_reply(c, requests[index].type, nullptr));

        const auto pids = propertyValues<uint32_t>(pid, 32);
        const QByteArray machineName = propertyText(machine);
        // A pid of 0 is ignored. A window naming "box.example.org" on host "box" keeps its pid;
        // one naming another host does not.
        if (!pids.empty() && pids.front() != 0 && (machineName.isNull() || isThisMachine(machineName))) {
            client.processIdentifier = static_cast<int64_t>(pids.front());
        }
        const auto states = propertyValues<uint32_t>(state, 32);
        // Only the first WM_STATE value, the state itself, is looked at.
        client.isIconic = !states.empty() && states.front() == kIconicState;
        // The first type the client lists that anyone knows wins; only the
        // application's own windows count.
        const auto types = propertyValues<xcb_atom_t>(type, 32);
        // Only the first listed type decides; a window with no type property counts as the
        // application's.
        client.isApplicationWindow = types.empty() || types.front() == atoms[3] || types.front() == atoms[4];
        clients.push_back(client);
    }
    return clients;
}

bool X11ClientWindows::isThisMachine(const QByteArray& machine) const
{
    // The property may carry a trailing NUL.
    const QByteArray name = machine.endsWith('\0') ? machine.chopped(1) : machine;
    // Whole names first, then the parts before the first dot, so "box" and "box.example.org" match
    // either way round.
    return name == hostName_ || shortHostName(name) == shortHostName(hostName_);
}

void X11ClientWindows::sendToRoot(xcb_window_t window, xcb_atom_t type, uint32_t data0, uint32_t data1, uint32_t data2)
{
    // Zeroed so that the unused data words and fields go out as 0.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    message.data.data32[0] = data0;
    message.data.data32[1] = data1;
    message.data.data32[2] = data2;
    // A client message on the root with the substructure redirect and notify masks is how it
    // reaches the window manager.
    xcb_send_event(connection_->connection(), 0, connection_->rootWindow(),
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
}

void X11ClientWindows::activate(xcb_window_t window, bool deiconify)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (deiconify) {
        xcb_map_window(connection_->connection(), window);
    }
    // The data are the pager source, the current time, and no window of ours currently active.
    sendToRoot(window, connection_->atom("_NET_ACTIVE_WINDOW"), kPagerSource, XCB_CURRENT_TIME, XCB_WINDOW_NONE);
    // Flushed so the request leaves now instead of waiting in the output buffer.
    connection_->flush();
}

void X11ClientWindows::iconify(xcb_window_t window)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // The last two data words are unused and stay 0.
    sendToRoot(window, connection_->atom("WM_CHANGE_STATE"), kIconicState, 0, 0);
    connection_->flush();
}

} // namespace vexlin::platform
