#include "platform/linux/DockPreferencesWatcher.h"

#include "foundation/Log.h"
#include "platform/PreferencesDomains.h"
#include "platform/linux/FilePreferencesDomains.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace vexlin::platform {

namespace {

// The events that change what a reader of the file sees. Creation alone is
// left out: a new file is still empty until it is closed after writing.
constexpr uint32_t kFileEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;
constexpr uint32_t kFolderEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

} // namespace

DockPreferencesWatcher::DockPreferencesWatcher(QString folder, std::shared_ptr<NotificationCenter> distributedCenter)
    : folder_(std::move(folder))
    , fileName_(
          QFile::encodeName(QFileInfo(FilePreferencesDomains::domainFilePath(folder_, domains::kDock)).fileName()))
    , center_(std::move(distributedCenter))
{
    if (!QDir().mkpath(folder_)) {
        qCWarning(lcPreferences).noquote() << "Dock preferences folder could not be created:" << folder_;
        return;
    }
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        qCWarning(lcPreferences).noquote() << "Dock preferences cannot be watched:" << std::strerror(errno);
        return;
    }
    watch_ = ::inotify_add_watch(
        fd_, QFile::encodeName(folder_).constData(), kFileEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    if (watch_ < 0) {
        qCWarning(lcPreferences).noquote()
            << "Dock preferences folder cannot be watched:" << folder_ << std::strerror(errno);
        close();
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readPendingEvents(); });
}

DockPreferencesWatcher::~DockPreferencesWatcher()
{
    close();
}

void DockPreferencesWatcher::close()
{
    if (notifier_) {
        // This may run inside the notifier's own signal: let the event loop
        // delete it.
        notifier_->setEnabled(false);
        notifier_.release()->deleteLater();
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    watch_ = -1;
}

void DockPreferencesWatcher::readPendingEvents()
{
    if (fd_ < 0) {
        return;
    }
    bool changed = false;
    bool lost = false;
    alignas(struct inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t length = ::read(fd_, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length <= 0) {
            break;
        }
        for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(struct inotify_event)) <= length;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were dropped; one of them may have been ours.
                changed = true;
            } else if (event->mask & kFolderEvents) {
                lost = true;
            } else if (event->len > 0 && (event->mask & kFileEvents) && fileName_ == event->name) {
                changed = true;
            }
        }
    }
    if (lost) {
        // The folder went away with its watch; the Dock poll still notices changes.
        qCWarning(lcPreferences).noquote() << "Dock preferences folder is no longer watched:" << folder_;
        close();
        changed = true;
    }
    if (!changed) {
        return;
    }
    // Keep the center alive while observers run.
    const std::shared_ptr<NotificationCenter> center = center_;
    center->post(notifications::kDockPreferencesChanged);
    center->post(notifications::kDockSettingsChanged);
    center->post(notifications::kDockRestarted);
}

} // namespace vexlin::platform
