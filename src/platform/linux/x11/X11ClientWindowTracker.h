#pragma once

#include "foundation/ObservationToken.h"
#include "foundation/ObserverList.h"
#include "platform/ActiveWindowChanges.h"
#include "platform/linux/x11/ClientWindows.h"
#include "platform/linux/x11/X11ClientWindows.h"
#include "platform/linux/x11/XConnection.h"

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vexlin::platform {

// The desktop's application windows as the X server last told of them, so
// that a switch reads memory and sends its one request instead of asking the
// server first.
//
// Kept current from events on the shared connection: the window manager's
// stacking list (_NET_CLIENT_LIST_STACKING, or _NET_CLIENT_LIST without it)
// and active window (_NET_ACTIVE_WINDOW) from the root's property changes;
// each listed window is described once when it appears (its owner through
// X11ClientWindows, and its WM_CLASS), again, all but its owner, when its
// WM_STATE, WM_HINTS, WM_PROTOCOLS or _NET_WM_WINDOW_TYPE change, and again
// in full when its client names its process or changes its WM_CLASS late. A
// window leaves when it is destroyed or leaves the lists (unless it is the
// active one); a lost connection leaves nothing. Who owns the listed windows
// (ClientWindowOwners) is told when a window comes or goes and when an owner
// or a class changes, never when the stack moves.
//
// The root's lists and active window, and a window's description, are read
// again when their properties change, but never inside the event that tells
// of it: the reads are sent
// once the events that came together are handled, and their replies applied
// when they come, so that Vexlin never waits for the
// server while the window manager is still finishing a switch. What a read of
// this directory returns is no older than the events handled before it (a
// key press among them): a read still on its way is waited for then.
// What happens after it is caught where it matters: a window asked forward
// that had been destroyed meanwhile answers with an error, and the caller
// hears of it before any answer to a read sent after the request is taken
// in (a read that waits for its reply included); one destroyed or withdrawn
// later is told as it goes. Whoever follows the active window (a switch
// waiting for its window to become the active one) is told each window
// _NET_ACTIVE_WINDOW named after the last request to bring one forward: the
// value of each read sent after it, and a window that had the keyboard focus
// when the property changed (the window manager gives a window the focus,
// then names it), once the focus leaves it or it goes. A read gives only the
// window active when the server answered it: a window that was the active one
// for a moment is known by its focus even when the events of a busy moment
// come together. Main thread.
class X11ClientWindowTracker final : public ClientWindowDirectory,
                                     public ActiveWindowChanges,
                                     public ClientWindowOwners,
                                     public std::enable_shared_from_this<X11ClientWindowTracker> {
public:
    // Follows the desktop from now on (a few round trips to read it first).
    static std::shared_ptr<X11ClientWindowTracker> create(
        std::shared_ptr<XConnection> connection, std::shared_ptr<X11ClientWindows> windows);
    ~X11ClientWindowTracker() override;

    X11ClientWindowTracker(const X11ClientWindowTracker&) = delete;
    X11ClientWindowTracker& operator=(const X11ClientWindowTracker&) = delete;

    // From memory; only `alsoDescribe`, a window outside the lists that is
    // not known yet, is asked of the server.
    std::vector<ClientWindow> clientWindows(xcb_window_t alsoDescribe) override;
    // Sends the requests and a check of the window's existence in one flush.
    ObservationTokenPtr bringForward(const ClientWindow& window, VanishedHandler vanished) override;
    ObservationTokenPtr observeChanges(ChangeHandler handler) override;

    std::vector<ClientWindow> ownedWindows() override;
    void catchUp() override { finishReads(); }
    ObservationTokenPtr observeOwners(std::function<void()> handler) override;

    // The window _NET_ACTIVE_WINDOW names, described; nothing when none.
    std::optional<ClientWindow> activeWindow();
    // The same, as a switch follows it: told after each read of
    // _NET_ACTIVE_WINDOW, which a change of it sets off.
    std::optional<ActiveWindow> lastActiveWindow() override;
    ObservationTokenPtr observeActiveWindow(NamedHandler handler) override;
    void readActiveWindowAgain() override;
    // Asks the window manager to iconify the window.
    void iconify(xcb_window_t window);

    // The windows described: the listed ones and the active one.
    size_t describedCount() const { return entries_.size(); }

private:
    struct Private {
        explicit Private() = default;
    };

public:
    X11ClientWindowTracker(Private, std::shared_ptr<XConnection> connection, std::shared_ptr<X11ClientWindows> windows);

private:
    struct Entry {
        ClientWindow description;
        ObservationTokenPtr selection;
        ObservationTokenPtr events;
    };

    void start();
    void rootEvent(const xcb_generic_event_t& event);
    void windowEvent(xcb_window_t window, const xcb_generic_event_t& event);
    void errorEvent(const xcb_generic_event_t& event);
    // Read at once, waiting for the replies (at the start).
    void reloadList();
    void reloadActive();
    // Read later: sent once the events that came together are handled,
    // applied when the replies come.
    void readLater(bool list, bool active);
    void sendReads();
    // Waits for the reads still on their way, sending those not sent yet.
    void finishReads();
    void listRead(std::vector<xcb_window_t> listed);
    // The active window read; told to the observers when the read was sent
    // after the last request to bring a window forward.
    void activeRead(xcb_window_t active, bool afterRequest);
    // The keyboard focus entered or left a described window.
    void focusMoved(xcb_window_t window, const xcb_generic_event_t& event);
    // The root says _NET_ACTIVE_WINDOW changed.
    void activeWindowChanged(const xcb_generic_event_t& event);
    // The window, described as the active one.
    ActiveWindow named(xcb_window_t window) const;
    // Whether the server sent that after the last request to bring a window
    // forward, by the sequence number of the last request it had read.
    bool isAfterRequest(uint32_t sequence) const;
    // Selects the windows' events, then describes them: a change after the
    // selection arrives as an event.
    void track(const std::vector<xcb_window_t>& windows);
    void forget(xcb_window_t window);
    // A window the server destroyed: forgotten, and, when it was listed,
    // kept out of what the window manager still lists until it stops listing
    // it (a list read after the destruction may come before the window
    // manager heard of it), or a new window has its number.
    void destroyed(xcb_window_t window);
    // Of the destroyed windows still named, those that exist again are let
    // go: the server gave the number to a new window (the next client to
    // connect takes the numbers of the last one gone, and a program started
    // again makes its windows in the same order).
    void releaseReusedNumbers(const std::vector<xcb_window_t>& named);
    void forgetAll();
    // Tells those waiting for the windows forgotten meanwhile that they went.
    void tellVanished();
    void changed(xcb_window_t mappedWindow);
    // Tells the owners' observers, once the change under way is complete.
    void ownersChanged();

    std::shared_ptr<XConnection> connection_;
    std::shared_ptr<X11ClientWindows> windows_;
    xcb_atom_t stackingAtom_ = XCB_ATOM_NONE;
    xcb_atom_t clientListAtom_ = XCB_ATOM_NONE;
    xcb_atom_t activeAtom_ = XCB_ATOM_NONE;
    xcb_atom_t pidAtom_ = XCB_ATOM_NONE;
    // What names a window's owner or application: read again in full.
    std::vector<xcb_atom_t> owningAtoms_;
    std::vector<xcb_atom_t> describingAtoms_;

    std::vector<xcb_window_t> stacking_;
    std::unordered_map<xcb_window_t, Entry> entries_;
    std::vector<xcb_window_t> destroyed_;
    xcb_window_t active_ = XCB_WINDOW_NONE;
    // Reads to send once the events are handled, and the last request of
    // those sent whose reply has not come.
    bool listStale_ = false;
    bool activeStale_ = false;
    std::vector<xcb_window_t> appearanceStale_;
    bool readsDue_ = false;
    std::optional<unsigned int> lastRead_;

    ObserverList<xcb_window_t> changeObservers_;
    ObserverList<const ActiveWindow&> activeObservers_;
    // The request of the last window brought forward; what the server says
    // after it answers it.
    std::optional<uint32_t> lastRequest_;
    // The described window that has the keyboard focus, as its events tell.
    xcb_window_t focused_ = XCB_WINDOW_NONE;
    // The windows that had the focus when _NET_ACTIVE_WINDOW changed after
    // the last request, until it leaves them; and those of them forgotten,
    // to be told before whoever waits hears that they went.
    std::vector<xcb_window_t> focusedAtChange_;
    std::vector<ActiveWindow> namedThenGone_;
    // Those waiting to hear that a window asked forward went, by window.
    std::unordered_map<xcb_window_t, std::map<uint64_t, VanishedHandler>> vanishWatches_;
    uint64_t nextVanishWatch_ = 0;
    // Watched windows forgotten, whose watchers are still to be told.
    std::vector<xcb_window_t> vanished_;
    ObserverList<> ownerObservers_;
    // The owners changed while a list was being taken in: told at its end.
    bool ownersChangedMeanwhile_ = false;
    int listReads_ = 0;
    size_t changeObserverCount_ = 0;
    // The root's children mapped, heard only while someone follows changes:
    // every move of a frame would wake us otherwise.
    ObservationTokenPtr rootSubstructure_;
    ObservationTokenPtr rootSelection_;
    ObservationTokenPtr rootEvents_;
    ObservationTokenPtr errors_;
    ObservationTokenPtr connectionLoss_;
};

} // namespace vexlin::platform
