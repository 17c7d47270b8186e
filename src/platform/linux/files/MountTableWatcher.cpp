/*
 * Follows a mount table file and reports mounts and unmounts to two observer lists. The first
 * regular observer starts following: the current mount ids are read as a baseline and, when an
 * application object exists, the file's exceptional condition is routed to checkForChanges(). Each
 * check rereads the ids, compares them with the baseline and tells the first observers, then the
 * regular ones, once per kind of change. The shared self_ pointer, cleared in the destructor, lets
 * tokens and a running notification see that the watcher is gone.
 */
#include "platform/linux/files/MountTableWatcher.h"

#include <QCoreApplication>
#include <QFile>

#include <fcntl.h>

namespace vexlin::platform {

MountTableWatcher::MountTableWatcher(QString mountInfoPath)
    : mountInfoPath_(std::move(mountInfoPath))
{
}

MountTableWatcher::~MountTableWatcher()
{
    *self_ = nullptr;
    unfollow();
}

ObservationTokenPtr MountTableWatcher::observeChanges(std::function<void(VolumeChange)> handler)
{
    ObservationTokenPtr observation = observers_.add(std::move(handler));
    // Only the first regular observer starts following; later ones share the same descriptor and
    // baseline.
    if (!following_) {
        follow();
    }
    return ObservationToken::make(
        [observation = std::move(observation), weakSelf = std::weak_ptr<MountTableWatcher*>(self_)]() mutable {
            endObservation(observation);
            const auto self = weakSelf.lock();
            // Following stops only once no regular observer is left; first observers alone never
            // keep the table followed.
            if (self && *self != nullptr && (*self)->observers_.empty()) {
                (*self)->unfollow();
            }
        });
}

ObservationTokenPtr MountTableWatcher::observeChangesFirst(std::function<void(VolumeChange)> handler)
{
    // Does not start following: these handlers are told only while a regular observer keeps the
    // table followed.
    return firstObservers_.add(std::move(handler));
}

void MountTableWatcher::follow()
{
    following_ = true;
    // The baseline is read even without an event loop, so a direct checkForChanges() call still
    // has something to compare with.
    mountIds_ = readMountIds();
    // Without a QCoreApplication there is no loop for a notifier: following_ stays true but
    // changes are seen only through direct checkForChanges() calls.
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    const int descriptor = ::open(QFile::encodeName(mountInfoPath_).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return;
    }
    // The kernel signals a mount table change as an exceptional condition, not as readable data,
    // hence the Exception notifier.
    descriptor_ = EventLoopDescriptor(descriptor, QSocketNotifier::Exception, [this] { checkForChanges(); });
}

void MountTableWatcher::unfollow()
{
    following_ = false;
    descriptor_.close();
}

void MountTableWatcher::checkForChanges()
{
    // Example: baseline {21, 22} and current {21, 23}: 23 is new, so mounted is set; 22 is gone,
    // so unmounted is set; both kinds are then told, mounted first.
    std::set<QByteArray> current = readMountIds();
    bool mounted = false;
    bool unmounted = false;
    for (const QByteArray& id : current) {
        mounted = mounted || mountIds_.count(id) == 0;
    }
    for (const QByteArray& id : mountIds_) {
        unmounted = unmounted || current.count(id) == 0;
    }
    // Replaced before any handler runs, so a check started from inside a handler compares with the
    // new set.
    mountIds_ = std::move(current);
    // Kept alive while observers run: one of them may drop this watcher.
    const std::shared_ptr<MountTableWatcher*> self = self_;
    for (const VolumeChange change : {VolumeChange::mounted, VolumeChange::unmounted}) {
        if (change == VolumeChange::mounted ? !mounted : !unmounted) {
            continue;
        }
        // Checked again before each list because a handler may destroy the watcher, which sets
        // *self to null.
        if (*self != nullptr) {
            firstObservers_.notify(change);
        }
        if (*self != nullptr) {
            observers_.notify(change);
        }
    }
}

std::set<QByteArray> MountTableWatcher::mountIds(const QByteArray& mountInfo)
{
    std::set<QByteArray> ids;
    for (const QByteArray& line : mountInfo.split('\n')) {
        // Example: "36 25 0:32 / /home rw" gives "36"; a line without a space, such as the empty
        // one after the final newline, is dropped by the contains() test.
        const QByteArray id = line.left(line.indexOf(' '));
        if (!id.isEmpty() && line.contains(' ')) {
            ids.insert(id);
        }
    }
    return ids;
}

std::set<QByteArray> MountTableWatcher::readMountIds() const
{
    // A fresh reading each time; the polled descriptor only signals.
    QFile file(mountInfoPath_);
    if (!file.open(QIODevice::ReadOnly)) {
        // A failed read keeps the previous set, so it reports no change rather than every mount as
        // gone.
        return mountIds_;
    }
    return mountIds(file.readAll());
}

} // namespace vexlin::platform
