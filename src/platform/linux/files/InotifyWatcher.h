#pragma once

#include "foundation/MainQueue.h"
#include "platform/linux/files/EventLoopDescriptor.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vexlin::platform {

// The program's one inotify instance, shared by everything that follows
// files: the application folders, the preference domains' files (the
// Dock's) and the defaults store's file. Each user subscribes and watches
// paths through its subscription; the kernel's watches are shared where two
// subscriptions watch the same folder, and each subscription hears only the
// events it asked for.
//
// The instance is opened with the first subscription and closed after the
// last one ends; its descriptor is read from the Qt event loop.
class InotifyWatcher final : public std::enable_shared_from_this<InotifyWatcher> {
public:
    struct Event {
        // The watch descriptor; -1 for a lost queue (IN_Q_OVERFLOW), which
        // every subscription hears.
        int watch = -1;
        uint32_t mask = 0;
        QByteArray name;
    };
    // Called on the main thread with the subscription's events of one
    // reading, in the order the kernel reported them.
    using Handler = std::function<void(const std::vector<Event>& events)>;

    class Subscription;

    // Deferred deliveries (see Subscription::readPendingEvents) go through
    // the queue.
    static std::shared_ptr<InotifyWatcher> create(std::shared_ptr<MainQueue> queue);
    ~InotifyWatcher();

    InotifyWatcher(const InotifyWatcher&) = delete;
    InotifyWatcher& operator=(const InotifyWatcher&) = delete;

    // Opens the instance when no subscription holds it open. Without a Qt
    // application, or when the kernel refuses an instance, the subscription
    // is closed: it watches nothing and hears nothing.
    std::unique_ptr<Subscription> subscribe(Handler handler);

    // Reads what the kernel holds and hands every subscription its events at
    // once. The event loop calls this when events arrive.
    void readPendingEvents();

    bool isOpen() const { return descriptor_.isOpen(); }

    // Whether events wait to be handed out: in the kernel's queue still, or
    // read and not delivered yet. No event is read here.
    bool hasUndeliveredEvents() const;

    // Whether inotify hears every change made in the folder: not so on a
    // network or FUSE file system, where what another machine or the
    // userspace server changes is never told (a watch is accepted all the
    // same). The file system's name when it is one of those; nothing when
    // every change is heard or the folder cannot be examined.
    static std::optional<QByteArray> unheardFileSystem(const QByteArray& folder);

private:
    explicit InotifyWatcher(std::shared_ptr<MainQueue> queue);

    struct Subscriber {
        Handler handler;
        // The events asked for per watch descriptor.
        std::map<int, uint32_t> masks;
        std::vector<Event> pending;
    };

    bool open();
    void close();
    void unsubscribe(uint64_t id);
    int addWatch(uint64_t id, const QByteArray& path, uint32_t mask);
    void removeWatch(uint64_t id, int watch);
    void readEvents();
    // Hands out what is pending: to every subscription, or to one only,
    // leaving the others' for a delivery from the queue.
    void deliver(std::optional<uint64_t> only);

    std::shared_ptr<MainQueue> queue_;
    EventLoopDescriptor descriptor_;
    uint64_t nextId_ = 0;
    std::map<uint64_t, std::shared_ptr<Subscriber>> subscribers_;
    // Which subscriptions share each kernel watch.
    std::map<int, std::set<uint64_t>> watchers_;
    DelayedWorkHandle deferredDelivery_;
};

// One user's watches. Ending it (destroying it) removes every watch that no
// other subscription shares.
class InotifyWatcher::Subscription {
public:
    ~Subscription();

    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // Watches a path for the events in mask (which may carry IN_ONLYDIR and
    // IN_DONT_FOLLOW). Adding to a folder watched already adds the events to
    // its watch (IN_MASK_ADD): two paths may lead to one folder. Returns the
    // watch descriptor, or -1 with errno set when the kernel refused it.
    int addWatch(const QByteArray& path, uint32_t mask);
    // Ends this subscription's part in the watch; nothing for one it does
    // not hold (any more: the kernel drops a watch whose folder went away,
    // after telling IN_IGNORED).
    void removeWatch(int watch);

    // Reads what the kernel holds now: this subscription hears its events
    // before this returns, the others from the queue, never inside a
    // reading they did not ask for.
    void readPendingEvents();

    bool isOpen() const;

private:
    friend class InotifyWatcher;
    Subscription(std::shared_ptr<InotifyWatcher> watcher, uint64_t id);

    std::shared_ptr<InotifyWatcher> watcher_;
    uint64_t id_;
};

} // namespace vexlin::platform
