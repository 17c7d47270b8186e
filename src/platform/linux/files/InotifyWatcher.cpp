/*
 * Shares one non-blocking inotify descriptor among subscribers on the main thread. Each subscriber
 * keeps its handler, the event mask it asked for on each watch, and a queue of events not yet
 * delivered; watchers_ maps each watch descriptor back to the subscribers using it. When the
 * descriptor is readable, readEvents sorts each record into the queues of the subscribers whose
 * mask takes it, and deliver then hands each queue to its handler. The first subscribe opens the
 * descriptor, and it is closed again when the last subscription ends, which drops every watch.
 */
#include "platform/linux/files/InotifyWatcher.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace vexlin::platform {

namespace {

// What the kernel reports whatever was asked for.
constexpr uint32_t kAlwaysReported = IN_IGNORED | IN_UNMOUNT | IN_Q_OVERFLOW;
// Flags of inotify_add_watch() that are no events.
constexpr uint32_t kAddFlags = IN_ONLYDIR | IN_DONT_FOLLOW | IN_MASK_ADD | IN_EXCL_UNLINK | IN_ONESHOT;

} // namespace

// Names the file system under a folder from the type statfs reports, for the types listed here
// only; any other type, or a failed statfs, gives nothing.
std::optional<QByteArray> InotifyWatcher::unheardFileSystem(const QByteArray& folder)
{
    struct statfs fileSystem { };
    if (::statfs(folder.constData(), &fileSystem) != 0) {
        return std::nullopt;
    }
    switch (static_cast<uint32_t>(fileSystem.f_type)) {
    case 0x6969:
        return QByteArrayLiteral("NFS");
    case 0x517B:
        return QByteArrayLiteral("SMB");
    case 0xFF534D42:
        return QByteArrayLiteral("CIFS");
    case 0xFE534D42:
        return QByteArrayLiteral("SMB2");
    case 0x65735546:
        return QByteArrayLiteral("FUSE");
    case 0x01021997:
        return QByteArrayLiteral("9P");
    case 0x00C36400:
        return QByteArrayLiteral("Ceph");
    case 0x5346414F:
        return QByteArrayLiteral("AFS");
    case 0x6B414653:
        return QByteArrayLiteral("kAFS");
    case 0x73757245:
        return QByteArrayLiteral("Coda");
    case 0x564C:
        return QByteArrayLiteral("NCP");
    case 0x7461636F:
        return QByteArrayLiteral("OCFS2");
    case 0x01161970:
        return QByteArrayLiteral("GFS2");
    case 0x0BD00BD0:
        return QByteArrayLiteral("Lustre");
    case 0x786F4256:
        return QByteArrayLiteral("VirtualBox shared folder");
    default:
        return std::nullopt;
    }
}

// Held by a shared_ptr from the start, as subscribe and deliver call shared_from_this and the
// posted delivery keeps a weak_ptr.
std::shared_ptr<InotifyWatcher> InotifyWatcher::create(std::shared_ptr<MainQueue> queue)
{
    return std::shared_ptr<InotifyWatcher>(new InotifyWatcher(std::move(queue)));
}

InotifyWatcher::InotifyWatcher(std::shared_ptr<MainQueue> queue)
    : queue_(std::move(queue))
{
}

InotifyWatcher::~InotifyWatcher()
{
    // The posted delivery would find nothing through its weak_ptr anyway; cancelling it drops the
    // queued work.
    if (deferredDelivery_) {
        deferredDelivery_->cancel();
    }
    close();
}

std::unique_ptr<InotifyWatcher::Subscription> InotifyWatcher::subscribe(Handler handler)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // If opening fails the subscription is still made: its isOpen is false and every addWatch
    // fails with EBADF.
    if (!descriptor_.isOpen()) {
        open();
    }
    const uint64_t id = nextId_++;
    // Each subscriber is held by a shared_ptr so that deliver can tell through a weak_ptr whether
    // a handler removed it.
    subscribers_.emplace(id, std::make_shared<Subscriber>(Subscriber{std::move(handler), {}, {}}));
    return std::unique_ptr<Subscription>(new Subscription(shared_from_this(), id));
}

bool InotifyWatcher::open()
{
    // The read notification needs a Qt event loop; without an application instance nothing is
    // opened.
    if (QCoreApplication::instance() == nullptr) {
        return false;
    }
    // IN_NONBLOCK lets readEvents drain the queue until read fails with EAGAIN rather than wait.
    const int descriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor < 0) {
        qCWarning(lcPreferences, "Files are not followed for changes: inotify_init1 failed: %s", std::strerror(errno));
        return false;
    }
    descriptor_ = EventLoopDescriptor(descriptor, QSocketNotifier::Read, [this] { readPendingEvents(); });
    return true;
}

void InotifyWatcher::close()
{
    descriptor_.close();
    watchers_.clear();
}

void InotifyWatcher::unsubscribe(uint64_t id)
{
    const auto found = subscribers_.find(id);
    if (found == subscribers_.end()) {
        return;
    }
    // The watch ids are copied first, as removeWatch erases from the masks being walked.
    std::vector<int> watches;
    for (const auto& [watch, mask] : found->second->masks) {
        watches.push_back(watch);
    }
    for (const int watch : watches) {
        removeWatch(id, watch);
    }
    subscribers_.erase(found);
    // With no subscriber left the descriptor is closed; the next subscribe opens a new one.
    if (subscribers_.empty()) {
        close();
    }
}

int InotifyWatcher::addWatch(uint64_t id, const QByteArray& path, uint32_t mask)
{
    const auto subscriber = subscribers_.find(id);
    if (!descriptor_.isOpen() || subscriber == subscribers_.end()) {
        errno = EBADF;
        return -1;
    }
    // IN_MASK_ADD: the folder's watch may serve another subscription, or
    // this one for another reason.
    const int watch = ::inotify_add_watch(descriptor_.get(), path.constData(), mask | IN_MASK_ADD);
    if (watch < 0) {
        return -1;
    }
    // The kernel gives the same watch for the same folder to every subscriber, and IN_MASK_ADD
    // makes its mask the union of all asks; each subscriber's own mask, without the add flags,
    // filters what it is given. If one asks IN_CREATE and another IN_MOVED_TO on one folder, each
    // hears only its own.
    subscriber->second->masks[watch] |= mask & ~kAddFlags;
    watchers_[watch].insert(id);
    return watch;
}

void InotifyWatcher::removeWatch(uint64_t id, int watch)
{
    const auto subscriber = subscribers_.find(id);
    if (subscriber != subscribers_.end()) {
        subscriber->second->masks.erase(watch);
    }
    const auto found = watchers_.find(watch);
    if (found == watchers_.end() || found->second.erase(id) == 0) {
        return;
    }
    // The kernel watch is removed only when no subscriber uses it; until then its mask stays the
    // union, and the masks per subscriber do the filtering.
    if (found->second.empty()) {
        watchers_.erase(found);
        ::inotify_rm_watch(descriptor_.get(), watch);
    }
}

bool InotifyWatcher::hasUndeliveredEvents() const
{
    // Events already read but not yet delivered count, as do bytes still waiting in the descriptor
    // (FIONREAD).
    for (const auto& [id, subscriber] : subscribers_) {
        if (!subscriber->pending.empty()) {
            return true;
        }
    }
    int queued = 0;
    return descriptor_.isOpen() && ::ioctl(descriptor_.get(), FIONREAD, &queued) == 0 && queued > 0;
}

void InotifyWatcher::readPendingEvents()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    readEvents();
    deliver(std::nullopt);
}

void InotifyWatcher::readEvents()
{
    if (!descriptor_.isOpen()) {
        return;
    }
    // Aligned so that each record's header can be read in place from the buffer.
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = ::read(descriptor_.get(), buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        // End of file or any error, EAGAIN once drained included, ends the loop.
        if (length <= 0) {
            break;
        }
        for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
            const auto* raw = reinterpret_cast<const inotify_event*>(buffer + offset);
            // A record is the header plus len bytes of NUL-padded name; QByteArray(raw->name)
            // stops at the first NUL.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + raw->len);
            const Event event{raw->wd, raw->mask, raw->len > 0 ? QByteArray(raw->name) : QByteArray()};
            // An overflow belongs to no watch, so every subscriber gets a copy with watch -1.
            if (event.mask & IN_Q_OVERFLOW) {
                // Any subscription's events may be among those dropped.
                for (auto& [id, subscriber] : subscribers_) {
                    subscriber->pending.push_back(Event{-1, event.mask, {}});
                }
                continue;
            }
            const auto found = watchers_.find(event.watch);
            if (found == watchers_.end()) {
                continue;
            }
            for (const uint64_t id : found->second) {
                const auto subscriber = subscribers_.find(id);
                if (subscriber == subscribers_.end()) {
                    continue;
                }
                const auto mask = subscriber->second->masks.find(event.watch);
                // kAlwaysReported lets IN_IGNORED and IN_UNMOUNT reach each subscriber on the
                // watch even when its mask did not ask for them.
                if (mask != subscriber->second->masks.end() && (event.mask & (mask->second | kAlwaysReported))) {
                    subscriber->second->pending.push_back(event);
                }
            }
            // The event is queued before the watch is forgotten, so its subscribers still hear
            // that it went.
            if (event.mask & IN_IGNORED) {
                // The kernel dropped the watch (its folder went away).
                for (const uint64_t id : found->second) {
                    if (const auto subscriber = subscribers_.find(id); subscriber != subscribers_.end()) {
                        subscriber->second->masks.erase(event.watch);
                    }
                }
                watchers_.erase(found);
            }
        }
    }
}

// With only set, that subscriber is served now and the others with events by one posted call;
// deferredDelivery_ keeps repeated calls from posting more than once.
void InotifyWatcher::deliver(std::optional<uint64_t> only)
{
    // A handler may end subscriptions, its own included, or subscribe anew.
    std::vector<std::pair<uint64_t, std::weak_ptr<Subscriber>>> receivers;
    bool deferred = false;
    // Receivers are gathered before any handler runs, as a handler may change subscribers_.
    for (const auto& [id, subscriber] : subscribers_) {
        if (subscriber->pending.empty()) {
            continue;
        }
        if (only && *only != id) {
            deferred = true;
            continue;
        }
        receivers.emplace_back(id, subscriber);
    }
    if (deferred && !deferredDelivery_) {
        deferredDelivery_ = queue_->post([weakSelf = weak_from_this()] {
            if (const auto self = weakSelf.lock()) {
                self->deferredDelivery_.reset();
                self->deliver(std::nullopt);
            }
        });
    }
    // Keeps this watcher alive while handlers run, should one drop the last other owner.
    const auto self = shared_from_this();
    for (const auto& [id, weakSubscriber] : receivers) {
        const std::shared_ptr<Subscriber> subscriber = weakSubscriber.lock();
        // Skips a subscriber that an earlier handler in this round ended.
        if (!subscriber || subscribers_.count(id) == 0) {
            continue;
        }
        // The queue is emptied before the call, so events read during the handler wait for the
        // next delivery; the handler is copied since the subscriber may be destroyed while it
        // runs.
        const std::vector<Event> events = std::exchange(subscriber->pending, {});
        const Handler handler = subscriber->handler;
        handler(events);
    }
}

InotifyWatcher::Subscription::Subscription(std::shared_ptr<InotifyWatcher> watcher, uint64_t id)
    : watcher_(std::move(watcher))
    , id_(id)
{
}

// Ending a subscription removes its watches and may close the descriptor; the watcher_ pointer
// keeps the watcher alive until then.
InotifyWatcher::Subscription::~Subscription()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    watcher_->unsubscribe(id_);
}

int InotifyWatcher::Subscription::addWatch(const QByteArray& path, uint32_t mask)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    return watcher_->addWatch(id_, path, mask);
}

void InotifyWatcher::Subscription::removeWatch(int watch)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    watcher_->removeWatch(id_, watch);
}

// Lets a subscriber catch up at once: everything waiting is read, but only this subscriber's
// events are delivered now, the others' through the queue.
void InotifyWatcher::Subscription::readPendingEvents()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    watcher_->readEvents();
    watcher_->deliver(id_);
}

bool InotifyWatcher::Subscription::isOpen() const
{
    return watcher_->isOpen();
}

} // namespace vexlin::platform
