/*
 * Reads and changes application windows over the shared XCB connection, on the main thread. Most
 * queries come in two forms: a request function sends property reads without flushing and returns
 * cookies, and a matching reader turns the replies into values, so that callers can batch many
 * windows into one round trip or apply replies later. describe() sends every request for every
 * window before reading any reply, then asks the client leaders of windows still without an owner
 * in a second batch. An owner comes from the X-Resource extension once serverNamesProcesses() has
 * checked, one time, that the server names this process rightly; otherwise it comes from
 * _NET_WM_PID, filtered by WM_CLIENT_MACHINE. bringForward() and iconify() send client messages to
 * the root as a pager would.
 */
#include "platform/linux/x11/X11ClientWindows.h"

#include "foundation/MainThread.h"

#include <xcb/res.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace vexlin::platform {

namespace {

// XCB replies are malloc'd, so a unique_ptr with this deleter releases them with free, and a null
// reply from a failed request is simply empty.
struct FreeClientReply {
    void operator()(void* pointer) const { std::free(pointer); }
};

using PropertyReply = std::unique_ptr<xcb_get_property_reply_t, FreeClientReply>;

// More managed windows than this is no desktop anyone uses.
constexpr uint32_t kMaximumListedWindows = 1 << 16;

// ICCCM IconicState: read as WM_STATE's first word, and asked for by iconify() through
// WM_CHANGE_STATE.
constexpr uint32_t kIconicState = 3;
// WM_HINTS flags: the input field is set.
constexpr uint32_t kInputHint = 1;
// Goes in data32[0] of _NET_ACTIVE_WINDOW and _NET_RESTACK_WINDOW messages, so the window manager
// takes the request as the user's own.
constexpr uint32_t kPagerSource = 2;

// Empty when there is no reply, the property is unset (type None) or its format differs. The byte
// length is divided by sizeof(T), dropping a partial element: format 32 with 12 bytes gives three
// values. memcpy is used because the reply's data carries no alignment promise for T.
template <typename T> std::vector<T> propertyValues(const xcb_get_property_reply_t* reply, uint8_t format)
{
    std::vector<T> values;
    if (reply == nullptr || reply->type == XCB_ATOM_NONE || reply->format != format) {
        return values;
    }
    const int length = xcb_get_property_value_length(reply);
    values.resize(static_cast<size_t>(length) / sizeof(T));
    if (!values.empty()) {
        std::memcpy(values.data(), xcb_get_property_value(reply), values.size() * sizeof(T));
    }
    return values;
}

template <typename T> std::vector<T> propertyValues(const PropertyReply& reply, uint8_t format)
{
    return propertyValues<T>(reply.get(), format);
}

// Only 8-bit properties count. A missing or differently formatted one gives a default-constructed
// (null) array, which describe() takes as "no machine named".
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
    // "box.example.org": indexOf gives 3, left(3) gives "box"; a name with no dot comes back
    // whole.
    const qsizetype dot = name.indexOf('.');
    return dot < 0 ? name : name.left(dot);
}

} // namespace

X11ClientWindows::X11ClientWindows(std::shared_ptr<XConnection> connection, bool askServer)
    : connection_(std::move(connection))
    , askServer_(askServer)
{
    // The buffer is zeroed and gethostname is given one byte less than its size, so a truncated
    // name still ends in a zero. On failure hostName_ stays empty.
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) == 0) {
        hostName_ = QByteArray(host);
    }
}

// Blocking form: sends the read and waits for its one reply.
xcb_window_t X11ClientWindows::activeWindow()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    xcb_connection_t* c = connection_->connection();
    const PropertyReply reply(xcb_get_property_reply(c, requestActiveWindow(), nullptr));
    return activeWindow(reply.get());
}

xcb_get_property_cookie_t X11ClientWindows::requestActiveWindow()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    xcb_connection_t* c = connection_->connection();
    const xcb_atom_t property = connection_->atom("_NET_ACTIVE_WINDOW");
    // One 32-bit item of type WINDOW from the root, not deleted (delete = 0).
    return xcb_get_property(c, 0, connection_->rootWindow(), property, XCB_ATOM_WINDOW, 0, 1);
}

// Static, so a deferred reply handler can use it without the object. An unset or empty property
// gives XCB_WINDOW_NONE.
xcb_window_t X11ClientWindows::activeWindow(const void* reply)
{
    const auto windows = propertyValues<xcb_window_t>(static_cast<const xcb_get_property_reply_t*>(reply), 32);
    return windows.empty() ? xcb_window_t(XCB_WINDOW_NONE) : windows.front();
}

xcb_get_property_cookie_t X11ClientWindows::requestWindowList(xcb_atom_t property)
{
    xcb_connection_t* c = connection_->connection();
    // The length is counted in 4-byte units, so a list longer than kMaximumListedWindows is cut at
    // that many windows.
    return xcb_get_property(c, 0, connection_->rootWindow(), property, XCB_ATOM_WINDOW, 0, kMaximumListedWindows);
}

std::vector<xcb_window_t> X11ClientWindows::managedWindows()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    xcb_connection_t* c = connection_->connection();
    // Both reads are sent before either reply is awaited, so this costs one round trip.
    const ManagedWindowsRequest request = requestManagedWindows();
    const PropertyReply stacking(xcb_get_property_reply(c, request.stacking, nullptr));
    const PropertyReply clients(xcb_get_property_reply(c, request.clients, nullptr));
    return managedWindows(stacking.get(), clients.get());
}

X11ClientWindows::ManagedWindowsRequest X11ClientWindows::requestManagedWindows()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const auto atoms = connection_->atoms({"_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST"});
    return {requestWindowList(atoms[0]), requestWindowList(atoms[1])};
}

// The stacking list wins whenever it has any window. _NET_CLIENT_LIST is used only when the
// stacking list is absent or empty.
std::vector<xcb_window_t> X11ClientWindows::managedWindows(const void* stackingReply, const void* clientsReply)
{
    std::vector<xcb_window_t> windows
        = propertyValues<xcb_window_t>(static_cast<const xcb_get_property_reply_t*>(stackingReply), 32);
    if (windows.empty()) {
        windows = propertyValues<xcb_window_t>(static_cast<const xcb_get_property_reply_t*>(clientsReply), 32);
    }
    return windows;
}

namespace {

// Declared early because serverNamesProcesses() calls it before its definition.
std::optional<int64_t> serverProcess(xcb_connection_t* c, const xcb_res_query_client_ids_cookie_t& cookie);

} // namespace

bool X11ClientWindows::serverNamesProcesses()
{
    // Cached in an optional. Only the first call pays for the extension check and up to two round
    // trips; with askServer_ false, false is cached without asking.
    if (!serverNamesProcesses_) {
        bool speaks = false;
        if (askServer_ && connection_->extension(&xcb_res_id)) {
            xcb_connection_t* c = connection_->connection();
            // Client ids came with version 1.2.
            const XOwned<xcb_res_query_version_reply_t> version(
                xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr));
            // E.g. server 1.1 gives false; 1.2 or 2.0 gives true.
            speaks
                = version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
            if (speaks) {
                // Any identifier of our own client names it: the server's
                // process numbers are this machine's only when it gives
                // ours.
                xcb_res_client_id_spec_t self{
                    xcb_get_setup(c)->resource_id_base, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
                // Our own resource id base names our client. A server that cannot name it, or
                // names a different pid (remote or forwarded), disables the server step for every
                // later owner.
                speaks = serverProcess(c, xcb_res_query_client_ids(c, 1, &self)) == static_cast<int64_t>(::getpid());
            }
        }
        serverNamesProcesses_ = speaks;
    }
    return *serverNamesProcesses_;
}

namespace {

// What one window's client says, or the server says of it, about the owner.
struct OwnerRequests {
    // Present only when the server is to be asked. The two property reads are always sent.
    std::optional<xcb_res_query_client_ids_cookie_t> server;
    xcb_get_property_cookie_t pid;
    xcb_get_property_cookie_t machine;
};

OwnerRequests requestOwner(xcb_connection_t* c, xcb_window_t window, xcb_atom_t pidAtom, bool askServer)
{
    OwnerRequests requests{};
    if (askServer) {
        // Any resource of a client names the client.
        xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        requests.server = xcb_res_query_client_ids(c, 1, &spec);
    }
    // One CARDINAL for the pid. The machine read takes up to 64 four-byte units of any type.
    requests.pid = xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
    requests.machine = xcb_get_property(c, 0, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_GET_PROPERTY_TYPE_ANY, 0, 64);
    return requests;
}

// Blocks for the reply and returns the first nonzero pid found under the local-client-pid mask. A
// failed reply, no such entry, or a pid of 0 all give nullopt.
std::optional<int64_t> serverProcess(xcb_connection_t* c, const xcb_res_query_client_ids_cookie_t& cookie)
{
    const XOwned<xcb_res_query_client_ids_reply_t> reply(xcb_res_query_client_ids_reply(c, cookie, nullptr));
    if (!reply) {
        return std::nullopt;
    }
    for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem > 0;
         xcb_res_client_id_value_next(&ids)) {
        if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0
            && xcb_res_client_id_value_value_length(ids.data) >= 1) {
            const uint32_t pid = *xcb_res_client_id_value_value(ids.data);
            if (pid != 0) {
                return static_cast<int64_t>(pid);
            }
        }
    }
    return std::nullopt;
}

} // namespace

X11ClientWindows::AppearanceRequest X11ClientWindows::requestAppearance(xcb_window_t window)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    xcb_connection_t* c = connection_->connection();
    const auto atoms = connection_->atoms({"WM_STATE", "_NET_WM_WINDOW_TYPE", "WM_PROTOCOLS"});
    // WM_STATE is read with its own atom as type, two words (state, icon). WM_HINTS is read for
    // its first two words (flags, input). The type and protocol lists take up to 32 atoms each.
    return {
        xcb_get_property(c, 0, window, atoms[0], atoms[0], 0, 2),
        xcb_get_property(c, 0, window, atoms[1], XCB_ATOM_ATOM, 0, 32),
        xcb_get_property(c, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 2),
        xcb_get_property(c, 0, window, atoms[2], XCB_ATOM_ATOM, 0, 32),
    };
}

void X11ClientWindows::readAppearance(
    ClientWindow& window, const void* state, const void* type, const void* hints, const void* protocols)
{
    const auto atoms
        = connection_->atoms({"_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "WM_TAKE_FOCUS"});
    const auto property = [](const void* reply) { return static_cast<const xcb_get_property_reply_t*>(reply); };
    const auto states = propertyValues<uint32_t>(property(state), 32);
    // Iconic only when WM_STATE's first word is 3; a window without WM_STATE is not iconic.
    window.isIconic = !states.empty() && states.front() == kIconicState;
    // The first type the client lists that anyone knows wins; only the
    // application's own windows count.
    const auto types = propertyValues<xcb_atom_t>(property(type), 32);
    // An application window is one with no type, or whose first type is NORMAL or DIALOG. A window
    // listing UTILITY first is not one, even if NORMAL follows.
    window.isApplicationWindow = types.empty() || types.front() == atoms[0] || types.front() == atoms[1];
    // Without the input hint a window takes the focus (ICCCM 4.1.7).
    const auto hint = propertyValues<uint32_t>(property(hints), 32);
    // Example: hints {1, 0} refuse input. Such a window then takes focus only if its WM_PROTOCOLS
    // lists WM_TAKE_FOCUS. Hints {0, 0} have no input flag, so they refuse nothing.
    const bool refusesInput = hint.size() >= 2 && (hint[0] & kInputHint) != 0 && hint[1] == 0;
    const auto offered = propertyValues<xcb_atom_t>(property(protocols), 32);
    window.takesFocus = !refusesInput || std::find(offered.begin(), offered.end(), atoms[2]) != offered.end();
}

std::vector<xcb_window_t> X11ClientWindows::existing(const std::vector<xcb_window_t>& windows)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    xcb_connection_t* c = connection_->connection();
    // Every attributes request is sent before any reply is read: one round trip for the whole
    // list.
    std::vector<xcb_get_window_attributes_cookie_t> requests;
    requests.reserve(windows.size());
    for (const xcb_window_t window : windows) {
        requests.push_back(xcb_get_window_attributes(c, window));
    }
    std::vector<xcb_window_t> found;
    for (size_t index = 0; index < windows.size(); ++index) {
        // A window that is gone answers with an error, which is ours to free.
        xcb_generic_error_t* error = nullptr;
        const XOwned<xcb_get_window_attributes_reply_t> reply(
            xcb_get_window_attributes_reply(c, requests[index], &error));
        // Passing &error hands the error to us instead of the event queue, so it is freed here;
        // free(nullptr) is harmless when there was none.
        std::free(error);
        if (reply) {
            found.push_back(windows[index]);
        }
    }
    return found;
}

std::vector<X11ClientWindows::Client> X11ClientWindows::describe(
    const std::vector<xcb_window_t>& windows, Aspects aspects)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    xcb_connection_t* c = connection_->connection();
    const auto atoms = connection_->atoms({"_NET_WM_PID", "WM_CLIENT_LEADER"});
    const xcb_atom_t pidAtom = atoms[0];
    // withoutOwner skips the owner, leader and WM_CLASS requests; appearance is always read.
    const bool withOwner = aspects == Aspects::all;
    // The server is consulted only when owners are wanted, so the first describe() with
    // Aspects::all also pays for serverNamesProcesses()' check.
    const bool askServer = withOwner && serverNamesProcesses();

    struct Requests {
        std::optional<OwnerRequests> owner;
        AppearanceRequest appearance;
        std::optional<xcb_get_property_cookie_t> leader;
        std::optional<xcb_get_property_cookie_t> windowClass;
    };
    // Every request first, then every reply: one round trip for the lot.
    std::vector<Requests> requests;
    requests.reserve(windows.size());
    for (const xcb_window_t window : windows) {
        requests.push_back({
            withOwner ? std::optional(requestOwner(c, window, pidAtom, askServer)) : std::nullopt,
            requestAppearance(window),
            withOwner ? std::optional(xcb_get_property(c, 0, window, atoms[1], XCB_ATOM_WINDOW, 0, 1)) : std::nullopt,
            withOwner ? std::optional(xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64))
                      : std::nullopt,
        });
    }

    // The owner by the server's word, else by the client's own.
    const auto owner = [&](OwnerRequests& asked) -> std::optional<int64_t> {
        // All three replies are collected even when the server already named the process, so none
        // of the cookies' replies stays queued in the connection.
        std::optional<int64_t> process = asked.server ? serverProcess(c, *asked.server) : std::nullopt;
        // A window that is gone by now answers with an error: it has no
        // properties, like a window that never set them.
        const PropertyReply pid(xcb_get_property_reply(c, asked.pid, nullptr));
        const PropertyReply machine(xcb_get_property_reply(c, asked.machine, nullptr));
        if (process) {
            return process;
        }
        const auto pids = propertyValues<uint32_t>(pid, 32);
        const QByteArray machineName = propertyText(machine);
        // Example: pid 4242 with WM_CLIENT_MACHINE "box.example.org" on host "box" is accepted. A
        // pid of 0, or another host's name, gives no owner.
        if (!pids.empty() && pids.front() != 0 && (machineName.isNull() || isThisMachine(machineName))) {
            return static_cast<int64_t>(pids.front());
        }
        return std::nullopt;
    };

    std::vector<Client> clients;
    clients.reserve(windows.size());
    std::vector<std::pair<size_t, xcb_window_t>> leadersToAsk;
    for (size_t index = 0; index < windows.size(); ++index) {
        Client client;
        client.window = windows[index];
        if (requests[index].owner) {
            client.processIdentifier = owner(*requests[index].owner);
        }
        const AppearanceRequest& appearance = requests[index].appearance;
        // The replies are read in the order their requests were sent, window by window.
        const PropertyReply state(xcb_get_property_reply(c, appearance.state, nullptr));
        const PropertyReply type(xcb_get_property_reply(c, appearance.type, nullptr));
        const PropertyReply hints(xcb_get_property_reply(c, appearance.hints, nullptr));
        const PropertyReply protocols(xcb_get_property_reply(c, appearance.protocols, nullptr));
        readAppearance(client, state.get(), type.get(), hints.get(), protocols.get());
        if (requests[index].windowClass) {
            // "instance\0class\0", as ICCCM has it.
            const PropertyReply windowClass(xcb_get_property_reply(c, *requests[index].windowClass, nullptr));
            const QByteArray text = propertyText(windowClass);
            // "xterm\0XTerm\0" splits into "xterm", "XTerm" and "". value() gives an empty array
            // for a missing part, so a WM_CLASS without a class leaves className empty.
            const QList<QByteArray> names = text.split('\0');
            client.instanceName = names.value(0);
            client.className = names.value(1);
        }
        if (requests[index].leader) {
            const PropertyReply leader(xcb_get_property_reply(c, *requests[index].leader, nullptr));
            const auto leaders = propertyValues<xcb_window_t>(leader, 32);
            // A leader is asked only when no owner was found, a leader is named, and it is not the
            // window itself, which would only repeat the same answer.
            if (!client.processIdentifier && !leaders.empty() && leaders.front() != XCB_WINDOW_NONE
                && leaders.front() != client.window) {
                leadersToAsk.emplace_back(index, leaders.front());
            }
        }
        clients.push_back(client);
    }

    // The second batch: all leader requests are sent before any reply. Each leader runs the same
    // server-then-property chain, and its result is written back to the window at the recorded
    // index.
    if (!leadersToAsk.empty()) {
        std::vector<OwnerRequests> asked;
        asked.reserve(leadersToAsk.size());
        for (const auto& [index, leader] : leadersToAsk) {
            asked.push_back(requestOwner(c, leader, pidAtom, askServer));
        }
        for (size_t position = 0; position < leadersToAsk.size(); ++position) {
            clients[leadersToAsk[position].first].processIdentifier = owner(asked[position]);
        }
    }
    return clients;
}

bool X11ClientWindows::isThisMachine(const QByteArray& machine) const
{
    // The property may carry a trailing NUL.
    const QByteArray name = machine.endsWith('\0') ? machine.chopped(1) : machine;
    // Compares the full names, then the parts before the first dot on both sides, so "box" matches
    // "box.example.org".
    return name == hostName_ || shortHostName(name) == shortHostName(hostName_);
}

xcb_void_cookie_t X11ClientWindows::sendToRoot(
    xcb_window_t window, xcb_atom_t type, uint32_t data0, uint32_t data1, uint32_t data2)
{
    // An EWMH client message of 32-bit format, addressed by its window field and type. propagate
    // is 0, and the substructure masks make it reach a window manager selecting redirection on the
    // root.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    message.data.data32[0] = data0;
    message.data.data32[1] = data1;
    message.data.data32[2] = data2;
    return xcb_send_event(connection_->connection(), 0, connection_->rootWindow(),
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
}

// The map, restack and raise requests are sent before the activation message, so the sequence
// number returned is the last one. Anything the server reports after it follows the whole request.
unsigned int X11ClientWindows::bringForward(const ClientWindow& client)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (client.isIconic) {
        // Mapping an iconic window asks for it to return to the normal state.
        xcb_map_window(connection_->connection(), client.window);
    }
    if (!client.takesFocus) {
        // Never made active, it would stay where it is: raised, it shows.
        sendToRoot(client.window, connection_->atom("_NET_RESTACK_WINDOW"), kPagerSource, XCB_WINDOW_NONE,
            XCB_STACK_MODE_ABOVE);
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        // Raised directly as well. Under a window manager this configure request is redirected to
        // it.
        xcb_configure_window(connection_->connection(), client.window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
    // XCB_CURRENT_TIME is the timestamp, and XCB_WINDOW_NONE the requester's currently active
    // window.
    return sendToRoot(
        client.window, connection_->atom("_NET_ACTIVE_WINDOW"), kPagerSource, XCB_CURRENT_TIME, XCB_WINDOW_NONE)
        .sequence;
}

void X11ClientWindows::iconify(xcb_window_t window)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // The two trailing data words are unused and sent as 0.
    sendToRoot(window, connection_->atom("WM_CHANGE_STATE"), kIconicState, 0, 0);
}

} // namespace vexlin::platform
