#include "platform/linux/x11/X11ClientWindowTracker.h"

#include "foundation/MainThread.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vexlin::platform {

namespace {

constexpr uint8_t kBadWindow = 3;

bool contains(const std::vector<xcb_window_t>& windows, xcb_window_t window)
{
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

} // namespace

std::shared_ptr<X11ClientWindowTracker> X11ClientWindowTracker::create(
    std::shared_ptr<XConnection> connection, std::shared_ptr<X11ClientWindows> windows)
{
    auto tracker = std::make_shared<X11ClientWindowTracker>(Private(), std::move(connection), std::move(windows));
    tracker->start();
    return tracker;
}

X11ClientWindowTracker::X11ClientWindowTracker(
    Private, std::shared_ptr<XConnection> connection, std::shared_ptr<X11ClientWindows> windows)
    : connection_(std::move(connection))
    , windows_(std::move(windows))
{
}

X11ClientWindowTracker::~X11ClientWindowTracker()
{
    // Nobody hears of what the end forgets.
    ++listReads_;
    endObservation(connectionLoss_);
    endObservation(errors_);
    endObservation(rootEvents_);
    endObservation(rootSelection_);
    endObservation(rootSubstructure_);
    forgetAll();
}

void X11ClientWindowTracker::start()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (connection_->isLost()) {
        return;
    }
    // Every atom a switch or a description names, in one round trip now
    // rather than one each on a key press later.
    const auto atoms = connection_->atoms({"_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST", "_NET_ACTIVE_WINDOW",
        "_NET_WM_PID", "WM_STATE", "WM_HINTS", "WM_PROTOCOLS", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
        "_NET_WM_WINDOW_TYPE_DIALOG", "WM_TAKE_FOCUS", "WM_CLIENT_LEADER", "WM_CHANGE_STATE", "_NET_RESTACK_WINDOW"});
    stackingAtom_ = atoms[0];
    clientListAtom_ = atoms[1];
    activeAtom_ = atoms[2];
    pidAtom_ = atoms[3];
    // What describes a window apart from its owner. _NET_WM_STATE does not:
    // the window manager changes it on a switch (a window that asked for
    // attention has it), and nothing described is read from it.
    describingAtoms_ = {atoms[4], XCB_ATOM_WM_HINTS, atoms[6], atoms[7]};
    owningAtoms_ = {pidAtom_, XCB_ATOM_WM_CLASS};

    const std::weak_ptr<X11ClientWindowTracker> weak = weak_from_this();
    errors_ = connection_->observeEvents(0, [weak](const xcb_generic_event_t& event) {
        if (const auto self = weak.lock()) {
            self->errorEvent(event);
        }
    });
    connectionLoss_ = connection_->observeConnectionLoss([weak] {
        if (const auto self = weak.lock()) {
            self->forgetAll();
        }
    });
    rootEvents_ = connection_->observeWindowEvents(connection_->rootWindow(), [weak](const xcb_generic_event_t& event) {
        if (const auto self = weak.lock()) {
            self->rootEvent(event);
        }
    });
    // Followed before read: a change after the read arrives as an event.
    rootSelection_ = connection_->selectEvents(connection_->rootWindow(), XCB_EVENT_MASK_PROPERTY_CHANGE);
    reloadList();
    reloadActive();
}

void X11ClientWindowTracker::rootEvent(const xcb_generic_event_t& event)
{
    switch (event.response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        const xcb_atom_t atom = reinterpret_cast<const xcb_property_notify_event_t&>(event).atom;
        if (atom == stackingAtom_ || atom == clientListAtom_) {
            // Window managers update the two lists one after the other.
            readLater(true, false);
        } else if (atom == activeAtom_) {
            activeWindowChanged(event);
            readLater(false, true);
        }
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto& map = reinterpret_cast<const xcb_map_notify_event_t&>(event);
        // Without a window manager a mapped window is all there is to hear.
        // Menus, tooltips and splash screens that bypass the window manager
        // are not what the user asked for.
        if (!map.override_redirect) {
            changed(map.window);
        }
        break;
    }
    default:
        break;
    }
}

void X11ClientWindowTracker::windowEvent(xcb_window_t window, const xcb_generic_event_t& event)
{
    const auto found = entries_.find(window);
    if (found == entries_.end()) {
        return;
    }
    switch (event.response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        const xcb_atom_t atom = reinterpret_cast<const xcb_property_notify_event_t&>(event).atom;
        ClientWindow& description = found->second.description;
        if (std::find(describingAtoms_.begin(), describingAtoms_.end(), atom) != describingAtoms_.end()) {
            // A window asked forward from the iconic state changes WM_STATE
            // while the switch is still under way: read later, like the
            // root's lists.
            if (!contains(appearanceStale_, window)) {
                appearanceStale_.push_back(window);
            }
            readLater(false, false);
        } else if (std::find(owningAtoms_.begin(), owningAtoms_.end(), atom) != owningAtoms_.end()) {
            // A client that names its process, or its class, only after
            // showing its window.
            const ClientWindow described = windows_->describe({window}).front();
            const bool owned = described.processIdentifier != description.processIdentifier
                || described.instanceName != description.instanceName || described.className != description.className;
            description = described;
            if (owned && contains(stacking_, window)) {
                ownersChanged();
            }
        }
        break;
    }
    case XCB_DESTROY_NOTIFY:
        if (reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window == window) {
            destroyed(window);
            tellVanished();
        }
        break;
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT:
        focusMoved(window, event);
        break;
    default:
        break;
    }
}

void X11ClientWindowTracker::focusMoved(xcb_window_t window, const xcb_generic_event_t& event)
{
    const auto& focus = reinterpret_cast<const xcb_focus_in_event_t&>(event);
    // A grab's start and end move no focus (a hot key's grab among them),
    // nor does a move between the window and its own subwindows.
    if ((focus.mode != XCB_NOTIFY_MODE_NORMAL && focus.mode != XCB_NOTIFY_MODE_WHILE_GRABBED)
        || focus.detail == XCB_NOTIFY_DETAIL_INFERIOR) {
        return;
    }
    if ((event.response_type & 0x7f) == XCB_FOCUS_OUT) {
        if (focused_ == window) {
            focused_ = XCB_WINDOW_NONE;
        }
        // Named while it had the focus, and no read can say so any more.
        if (std::erase(focusedAtChange_, window) != 0) {
            activeObservers_.notify(named(window));
        }
        return;
    }
    // Wherever the pointer is, or nowhere: no window of anyone's.
    if (focus.detail != XCB_NOTIFY_DETAIL_POINTER && focus.detail != XCB_NOTIFY_DETAIL_POINTER_ROOT
        && focus.detail != XCB_NOTIFY_DETAIL_NONE) {
        focused_ = window;
    }
}

void X11ClientWindowTracker::activeWindowChanged(const xcb_generic_event_t& event)
{
    // The window manager names the window it gave the focus. The read this
    // change sets off says so, unless the focus has moved on by then: the
    // window that had it now is told then, as it leaves.
    if (focused_ != XCB_WINDOW_NONE && isAfterRequest(event.full_sequence) && !contains(focusedAtChange_, focused_)) {
        focusedAtChange_.push_back(focused_);
    }
}

bool X11ClientWindowTracker::isAfterRequest(uint32_t sequence) const
{
    // Sequence numbers wrap around.
    return lastRequest_ && static_cast<int32_t>(sequence - *lastRequest_) >= 0;
}

ActiveWindow X11ClientWindowTracker::named(xcb_window_t window) const
{
    ActiveWindow active{window, std::nullopt, true};
    if (const auto found = entries_.find(window); found != entries_.end()) {
        active.processIdentifier = found->second.description.processIdentifier;
        active.isApplicationWindow = found->second.description.isApplicationWindow;
    }
    return active;
}

void X11ClientWindowTracker::errorEvent(const xcb_generic_event_t& event)
{
    const auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
    if (error.error_code != kBadWindow) {
        return;
    }
    // Whatever the request was, the window no longer exists.
    destroyed(error.resource_id);
    tellVanished();
}

void X11ClientWindowTracker::reloadList()
{
    listRead(windows_->managedWindows());
}

void X11ClientWindowTracker::reloadActive()
{
    activeRead(windows_->activeWindow(), false);
}

void X11ClientWindowTracker::readLater(bool list, bool active)
{
    listStale_ = listStale_ || list;
    activeStale_ = activeStale_ || active;
    if (readsDue_) {
        return;
    }
    readsDue_ = true;
    connection_->whenDispatched([weak = weak_from_this()] {
        if (const auto self = weak.lock(); self && self->readsDue_) {
            self->sendReads();
        }
    });
}

void X11ClientWindowTracker::sendReads()
{
    readsDue_ = false;
    if (connection_->isLost() || (!listStale_ && !activeStale_ && appearanceStale_.empty())) {
        return;
    }
    const std::weak_ptr<X11ClientWindowTracker> weak = weak_from_this();
    // The reply of a read's last request: the read is over.
    const auto ended = [weak](unsigned int sequence) {
        if (const auto self = weak.lock(); self && self->lastRead_ == sequence) {
            self->lastRead_.reset();
        }
    };
    for (const xcb_window_t window : std::exchange(appearanceStale_, {})) {
        if (entries_.count(window) == 0) {
            continue;
        }
        const X11ClientWindows::AppearanceRequest request = windows_->requestAppearance(window);
        // The replies come in the order sent; the last one reads them all.
        auto replies = std::make_shared<std::array<XOwned<void>, 3>>();
        const unsigned int earlier[] = {request.state.sequence, request.type.sequence, request.hints.sequence};
        for (size_t index = 0; index < replies->size(); ++index) {
            connection_->whenReplied(
                earlier[index], [replies, index](XOwned<void> reply) { (*replies)[index] = std::move(reply); });
        }
        connection_->whenReplied(request.protocols.sequence,
            [weak, replies, ended, window, sequence = request.protocols.sequence](XOwned<void> protocols) {
                ended(sequence);
                const auto self = weak.lock();
                if (!self) {
                    return;
                }
                if (const auto found = self->entries_.find(window); found != self->entries_.end()) {
                    self->windows_->readAppearance(found->second.description, (*replies)[0].get(), (*replies)[1].get(),
                        (*replies)[2].get(), protocols.get());
                }
            });
        lastRead_ = request.protocols.sequence;
    }
    if (listStale_) {
        listStale_ = false;
        const X11ClientWindows::ManagedWindowsRequest request = windows_->requestManagedWindows();
        auto stacking = std::make_shared<XOwned<void>>();
        connection_->whenReplied(
            request.stacking.sequence, [stacking](XOwned<void> reply) { *stacking = std::move(reply); });
        connection_->whenReplied(
            request.clients.sequence, [weak, stacking, ended, sequence = request.clients.sequence](XOwned<void> reply) {
                ended(sequence);
                if (const auto self = weak.lock()) {
                    self->listRead(X11ClientWindows::managedWindows(stacking->get(), reply.get()));
                }
            });
        lastRead_ = request.clients.sequence;
    }
    if (activeStale_) {
        activeStale_ = false;
        const xcb_get_property_cookie_t request = windows_->requestActiveWindow();
        connection_->whenReplied(request.sequence, [weak, ended, sequence = request.sequence](XOwned<void> reply) {
            ended(sequence);
            if (const auto self = weak.lock()) {
                self->activeRead(X11ClientWindows::activeWindow(reply.get()), self->isAfterRequest(sequence));
            }
        });
        lastRead_ = request.sequence;
    }
    connection_->flush();
}

void X11ClientWindowTracker::finishReads()
{
    if (readsDue_) {
        sendReads();
    }
    if (lastRead_ && !connection_->isLost()) {
        connection_->awaitReply(*lastRead_);
    }
}

void X11ClientWindowTracker::listRead(std::vector<xcb_window_t> listed)
{
    ++listReads_;
    // A list read before the window manager heard of a destruction still
    // names the window; once a list leaves it out, the number is free again.
    std::erase_if(destroyed_, [&](xcb_window_t window) { return !contains(listed, window); });
    releaseReusedNumbers(listed);
    std::erase_if(listed, [&](xcb_window_t window) { return contains(destroyed_, window); });
    std::vector<xcb_window_t> fresh;
    for (const xcb_window_t window : listed) {
        if (entries_.count(window) == 0) {
            fresh.push_back(window);
        }
    }
    const std::vector<xcb_window_t> before = std::exchange(stacking_, std::move(listed));
    for (const xcb_window_t window : before) {
        if (window != active_ && !contains(stacking_, window)) {
            forget(window);
        }
    }
    // Which windows are listed, not in which order: a window known as the
    // active one before it was listed, or still active when it left the
    // list, changes who owns the listed windows too.
    std::vector<xcb_window_t> wasListed = before;
    std::vector<xcb_window_t> isListed = stacking_;
    std::sort(wasListed.begin(), wasListed.end());
    std::sort(isListed.begin(), isListed.end());
    if (wasListed != isListed) {
        ownersChanged();
    }
    track(fresh);
    if (--listReads_ == 0 && std::exchange(ownersChangedMeanwhile_, false)) {
        ownerObservers_.notify();
    }
    tellVanished();
    changed(XCB_WINDOW_NONE);
}

void X11ClientWindowTracker::activeRead(xcb_window_t active, bool afterRequest)
{
    releaseReusedNumbers({active});
    if (contains(destroyed_, active)) {
        active = XCB_WINDOW_NONE;
    }
    const xcb_window_t before = std::exchange(active_, active);
    if (before != active_ && before != XCB_WINDOW_NONE && !contains(stacking_, before)) {
        forget(before);
    }
    if (active_ != XCB_WINDOW_NONE && entries_.count(active_) == 0) {
        track({active_});
    }
    // A window asked forward that went is told first.
    tellVanished();
    if (afterRequest && active_ != XCB_WINDOW_NONE) {
        activeObservers_.notify(named(active_));
    }
}

void X11ClientWindowTracker::track(const std::vector<xcb_window_t>& windows)
{
    if (windows.empty()) {
        return;
    }
    const std::weak_ptr<X11ClientWindowTracker> weak = weak_from_this();
    for (const xcb_window_t window : windows) {
        Entry& entry = entries_[window];
        entry.description.window = window;
        entry.events = connection_->observeWindowEvents(window, [weak, window](const xcb_generic_event_t& event) {
            if (const auto self = weak.lock()) {
                self->windowEvent(window, event);
            }
        });
        // The focus entering it may name it the active one for a moment only.
        entry.selection = connection_->selectEvents(
            window, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE);
    }
    const std::vector<ClientWindow> described = windows_->describe(windows);
    for (const ClientWindow& description : described) {
        // A window may have been forgotten while it was described.
        if (const auto found = entries_.find(description.window); found != entries_.end()) {
            found->second.description = description;
        }
    }
}

void X11ClientWindowTracker::ownersChanged()
{
    if (listReads_ > 0) {
        ownersChangedMeanwhile_ = true;
        return;
    }
    ownerObservers_.notify();
}

std::vector<ClientWindow> X11ClientWindowTracker::ownedWindows()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    std::vector<ClientWindow> windows;
    windows.reserve(stacking_.size());
    for (const xcb_window_t window : stacking_) {
        if (const auto found = entries_.find(window); found != entries_.end()) {
            windows.push_back(found->second.description);
        }
    }
    return windows;
}

ObservationTokenPtr X11ClientWindowTracker::observeOwners(std::function<void()> handler)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    return ownerObservers_.add(std::move(handler));
}

void X11ClientWindowTracker::forget(xcb_window_t window)
{
    const auto found = entries_.find(window);
    if (found == entries_.end()) {
        return;
    }
    Entry entry = std::move(found->second);
    entries_.erase(found);
    const bool listed = contains(stacking_, window);
    std::erase(stacking_, window);
    if (active_ == window) {
        active_ = XCB_WINDOW_NONE;
    }
    if (focused_ == window) {
        focused_ = XCB_WINDOW_NONE;
    }
    if (std::erase(focusedAtChange_, window) != 0) {
        namedThenGone_.push_back(
            ActiveWindow{window, entry.description.processIdentifier, entry.description.isApplicationWindow});
    }
    endObservation(entry.events);
    endObservation(entry.selection);
    if (vanishWatches_.count(window) != 0 && !contains(vanished_, window)) {
        vanished_.push_back(window);
    }
    if (listed) {
        ownersChanged();
    }
}

void X11ClientWindowTracker::tellVanished()
{
    // A window named before it went was reached first.
    for (const ActiveWindow& window : std::exchange(namedThenGone_, {})) {
        activeObservers_.notify(window);
    }
    while (!vanished_.empty()) {
        const xcb_window_t window = vanished_.front();
        vanished_.erase(vanished_.begin());
        const auto found = vanishWatches_.find(window);
        if (found == vanishWatches_.end()) {
            continue;
        }
        // Taken out first: a watcher may ask the window forward again, or
        // read what makes others go.
        const std::map<uint64_t, VanishedHandler> watchers = std::move(found->second);
        vanishWatches_.erase(found);
        for (const auto& [id, handler] : watchers) {
            if (handler) {
                handler();
            }
        }
    }
}

void X11ClientWindowTracker::destroyed(xcb_window_t window)
{
    // Listed now, it may be listed a while longer, until the window manager
    // hears of it.
    if (contains(stacking_, window) && !contains(destroyed_, window)) {
        destroyed_.push_back(window);
    }
    forget(window);
}

void X11ClientWindowTracker::releaseReusedNumbers(const std::vector<xcb_window_t>& named)
{
    std::vector<xcb_window_t> held;
    for (const xcb_window_t window : named) {
        if (window != XCB_WINDOW_NONE && contains(destroyed_, window)) {
            held.push_back(window);
        }
    }
    // Rare: a destroyed window is still named only until the window manager
    // hears of it.
    if (held.empty() || connection_->isLost()) {
        return;
    }
    for (const xcb_window_t window : windows_->existing(held)) {
        std::erase(destroyed_, window);
    }
}

void X11ClientWindowTracker::forgetAll()
{
    // Told once, after: every window is gone.
    ++listReads_;
    while (!entries_.empty()) {
        forget(entries_.begin()->first);
    }
    --listReads_;
    // Nobody hears of windows gone with the whole desktop: whoever waits
    // follows the connection's loss itself.
    vanishWatches_.clear();
    vanished_.clear();
    lastRequest_.reset();
    focused_ = XCB_WINDOW_NONE;
    focusedAtChange_.clear();
    namedThenGone_.clear();
    stacking_.clear();
    active_ = XCB_WINDOW_NONE;
    listStale_ = false;
    activeStale_ = false;
    appearanceStale_.clear();
    lastRead_.reset();
    destroyed_.clear();
    if (listReads_ == 0 && std::exchange(ownersChangedMeanwhile_, false)) {
        ownerObservers_.notify();
    }
}

void X11ClientWindowTracker::changed(xcb_window_t mappedWindow)
{
    changeObservers_.notify(mappedWindow);
}

std::vector<ClientWindow> X11ClientWindowTracker::clientWindows(xcb_window_t alsoDescribe)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    finishReads();
    std::vector<ClientWindow> windows;
    windows.reserve(stacking_.size() + 1);
    for (const xcb_window_t window : stacking_) {
        if (const auto found = entries_.find(window); found != entries_.end()) {
            windows.push_back(found->second.description);
        }
    }
    if (alsoDescribe != XCB_WINDOW_NONE && !contains(stacking_, alsoDescribe) && !connection_->isLost()) {
        const auto known = entries_.find(alsoDescribe);
        windows.push_back(
            known != entries_.end() ? known->second.description : windows_->describe({alsoDescribe}).front());
    }
    return windows;
}

ObservationTokenPtr X11ClientWindowTracker::bringForward(const ClientWindow& window, VanishedHandler vanished)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (connection_->isLost()) {
        return nullptr;
    }
    lastRequest_ = windows_->bringForward(window);
    // What was named before is no answer to this request.
    focusedAtChange_.clear();
    namedThenGone_.clear();
    const uint64_t id = nextVanishWatch_++;
    vanishWatches_[window.window].emplace(id, std::move(vanished));
    // Right behind the requests, in the same flush: no wait here, and an
    // error later if the window was gone when they arrived. Its outcome
    // comes among the replies, before those of the reads sent after it: a
    // read that names the window active is only taken in once the window is
    // known to be gone, if it is.
    const xcb_void_cookie_t check = connection_->reselectEvents(window.window);
    connection_->whenChecked(check, [weak = weak_from_this(), window = window.window](std::optional<XError> error) {
        const auto self = weak.lock();
        if (!self || !error || error->errorCode != kBadWindow) {
            return;
        }
        self->destroyed(window);
        // Told also when the directory never listed it.
        if (self->vanishWatches_.count(window) != 0 && !contains(self->vanished_, window)) {
            self->vanished_.push_back(window);
        }
        self->tellVanished();
    });
    connection_->flush();
    return ObservationToken::make([weak = weak_from_this(), window = window.window, id] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        if (const auto found = self->vanishWatches_.find(window); found != self->vanishWatches_.end()) {
            found->second.erase(id);
            if (found->second.empty()) {
                self->vanishWatches_.erase(found);
            }
        }
    });
}

ObservationTokenPtr X11ClientWindowTracker::observeChanges(ChangeHandler handler)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (changeObserverCount_++ == 0 && !connection_->isLost()) {
        rootSubstructure_ = connection_->selectEvents(connection_->rootWindow(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    }
    ObservationTokenPtr observation = changeObservers_.add(std::move(handler));
    return ObservationToken::make([weak = weak_from_this(), observation = std::move(observation)]() mutable {
        endObservation(observation);
        if (const auto self = weak.lock(); self && --self->changeObserverCount_ == 0) {
            endObservation(self->rootSubstructure_);
        }
    });
}

std::optional<ClientWindow> X11ClientWindowTracker::activeWindow()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    finishReads();
    const auto found = entries_.find(active_);
    if (active_ == XCB_WINDOW_NONE || found == entries_.end()) {
        return std::nullopt;
    }
    return found->second.description;
}

std::optional<ActiveWindow> X11ClientWindowTracker::lastActiveWindow()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    finishReads();
    if (active_ == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    return named(active_);
}

ObservationTokenPtr X11ClientWindowTracker::observeActiveWindow(NamedHandler handler)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    return activeObservers_.add(std::move(handler));
}

void X11ClientWindowTracker::readActiveWindowAgain()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!connection_->isLost()) {
        readLater(false, true);
    }
}

void X11ClientWindowTracker::iconify(xcb_window_t window)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (connection_->isLost()) {
        return;
    }
    windows_->iconify(window);
    connection_->flush();
}

} // namespace vexlin::platform
