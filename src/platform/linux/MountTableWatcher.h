#pragma once

#include "platform/NotificationCenter.h"

#include <QString>

#include <memory>
#include <set>

class QSocketNotifier;

namespace vexlin::platform {

// Posts notifications::kDidMount and kDidUnmount on the workspace center when
// the process's mount table gains or loses mounts. The kernel flags
// /proc/self/mountinfo as exceptional (POLLPRI) after every change; mounts
// are told apart by their mount ids, so a volume mounted over another one
// counts too, and a remount counts as nothing.
class MountTableWatcher final {
public:
    explicit MountTableWatcher(std::shared_ptr<NotificationCenter> workspaceCenter,
        QString mountInfoPath = QStringLiteral("/proc/self/mountinfo"));
    ~MountTableWatcher();

    MountTableWatcher(const MountTableWatcher&) = delete;
    MountTableWatcher& operator=(const MountTableWatcher&) = delete;

    // Rereads the table and posts what changed since the last reading.
    void checkForChanges();

    // The mount ids of a mountinfo text (its first field).
    static std::set<QByteArray> mountIds(const QByteArray& mountInfo);

private:
    std::set<QByteArray> readMountIds() const;

    std::shared_ptr<NotificationCenter> workspaceCenter_;
    QString mountInfoPath_;
    std::set<QByteArray> mountIds_;
    int descriptor_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace vexlin::platform
