#pragma once

#include "foundation/ObserverList.h"
#include "platform/Volumes.h"
#include "platform/linux/files/EventLoopDescriptor.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <set>

namespace vexlin::platform {

// Tells of volumes mounted and unmounted by following the process's mount
// table. The kernel flags /proc/self/mountinfo as exceptional (POLLPRI) after
// every change; mounts are told apart by their mount ids, so a volume mounted
// over another one counts too, and a remount counts as nothing. Renames are
// not seen. The table is followed while anyone observes it.
class MountTableWatcher final : public Volumes {
public:
    explicit MountTableWatcher(QString mountInfoPath = QStringLiteral("/proc/self/mountinfo"));
    ~MountTableWatcher() override;

    MountTableWatcher(const MountTableWatcher&) = delete;
    MountTableWatcher& operator=(const MountTableWatcher&) = delete;

    ObservationTokenPtr observeChanges(std::function<void(VolumeChange)> handler) override;
    // Told before the observers above, and only while they have the table
    // followed: the application folders take in what a mount hid or revealed
    // before the catalog refreshes on it.
    ObservationTokenPtr observeChangesFirst(std::function<void(VolumeChange)> handler);

    // Rereads the table and tells what changed since the last reading.
    void checkForChanges();

    bool isFollowing() const { return following_; }

    // The mount ids of a mountinfo text (its first field).
    static std::set<QByteArray> mountIds(const QByteArray& mountInfo);

private:
    void follow();
    void unfollow();
    std::set<QByteArray> readMountIds() const;

    QString mountInfoPath_;
    std::set<QByteArray> mountIds_;
    bool following_ = false;
    EventLoopDescriptor descriptor_;
    ObserverList<VolumeChange> firstObservers_{ObserverList<VolumeChange>::RemovedDuringNotification::skipped};
    ObserverList<VolumeChange> observers_{ObserverList<VolumeChange>::RemovedDuringNotification::skipped};
    // Shared with the observation tokens, which may outlive the watcher.
    std::shared_ptr<MountTableWatcher*> self_ = std::make_shared<MountTableWatcher*>(this);
};

} // namespace vexlin::platform
