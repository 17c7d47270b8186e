/*
 * Follows a mountinfo file and posts a mount or unmount notification whenever the set of mount ids
 * in it grows or shrinks. The constructor takes a first reading, then opens the file non-blocking
 * and hangs a Qt notifier on it, and each activation runs checkForChanges. Without a Qt
 * application, or when the open fails, nothing is watched, but checkForChanges still compares and
 * posts when called.
 */
#include "platform/linux/MountTableWatcher.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace vexlin::platform {

MountTableWatcher::MountTableWatcher(std::shared_ptr<NotificationCenter> workspaceCenter, QString mountInfoPath)
    : workspaceCenter_(std::move(workspaceCenter))
    , mountInfoPath_(std::move(mountInfoPath))
{
    // The starting set, so that the first change is measured against the table as it was at
    // construction.
    mountIds_ = readMountIds();
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    descriptor_ = ::open(QFile::encodeName(mountInfoPath_).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor_ < 0) {
        return;
    }
    // Exception is the notifier type for POLLPRI, which the header says the kernel raises on
    // mountinfo after each change.
    notifier_ = std::make_unique<QSocketNotifier>(descriptor_, QSocketNotifier::Exception);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { checkForChanges(); });
}

MountTableWatcher::~MountTableWatcher()
{
    // The notifier goes before the descriptor is closed, so it never watches a closed number.
    notifier_.reset();
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

void MountTableWatcher::checkForChanges()
{
    std::set<QByteArray> current = readMountIds();
    bool mounted = false;
    bool unmounted = false;
    for (const QByteArray& id : current) {
        // Before {21,22} and now {21,23}: 23 is new and 22 is gone, so both notifications are
        // posted.
        mounted = mounted || mountIds_.count(id) == 0;
    }
    for (const QByteArray& id : mountIds_) {
        unmounted = unmounted || current.count(id) == 0;
    }
    mountIds_ = std::move(current);
    if (mounted) {
        workspaceCenter_->post(notifications::kDidMount, this);
    }
    if (unmounted) {
        workspaceCenter_->post(notifications::kDidUnmount, this);
    }
}

std::set<QByteArray> MountTableWatcher::mountIds(const QByteArray& mountInfo)
{
    std::set<QByteArray> ids;
    for (const QByteArray& line : mountInfo.split('\n')) {
        // A line without a space gives indexOf -1, and left(-1) returns the whole line, which the
        // space check then rejects; the trailing empty line gives an empty id.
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
        // An unreadable file yields the last set, so a failed read reports no change.
        return mountIds_;
    }
    return mountIds(file.readAll());
}

} // namespace vexlin::platform
