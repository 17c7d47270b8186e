#pragma once

#include "platform/NotificationCenter.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QSocketNotifier;

namespace vexlin::platform {

// Stands in for the Dock's own announcements: whenever the Dock's preferences
// file changes (written in place, replaced by rename, or removed), the Dock's
// three change notifications are posted on the distributed center.
//
// The folder is watched rather than the file, since the file is usually
// replaced by a rename. The watch is an inotify descriptor on the event loop:
// nothing runs while nothing changes.
class DockPreferencesWatcher {
public:
    // Creates the folder when it is missing, so there is something to watch.
    DockPreferencesWatcher(QString folder, std::shared_ptr<NotificationCenter> distributedCenter);
    ~DockPreferencesWatcher();

    DockPreferencesWatcher(const DockPreferencesWatcher&) = delete;
    DockPreferencesWatcher& operator=(const DockPreferencesWatcher&) = delete;

    // False when the watch could not be set up or was lost with its folder.
    bool isWatching() const { return watch_ >= 0; }

    // Reads the changes that are waiting and posts once for the lot. The event
    // loop calls this when changes arrive.
    void readPendingEvents();

private:
    void close();

    QString folder_;
    QByteArray fileName_;
    std::shared_ptr<NotificationCenter> center_;
    int fd_ = -1;
    int watch_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace vexlin::platform
