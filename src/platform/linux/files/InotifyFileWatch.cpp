#include "platform/linux/files/InotifyFileWatch.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/inotify.h>

namespace vexlin::platform {

namespace {

// The folder itself moved, went or lost its file system: the watch is gone.
constexpr uint32_t kFolderEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

} // namespace

InotifyFileWatch::InotifyFileWatch(std::shared_ptr<InotifyWatcher> inotify, const QString& filePath,
    uint32_t fileEvents, std::function<void()> changed)
    : folder_(QFile::encodeName(QFileInfo(filePath).absolutePath()))
    , fileName_(QFile::encodeName(QFileInfo(filePath).fileName()))
    , fileEvents_(fileEvents)
    , changed_(std::move(changed))
    , subscription_(inotify->subscribe([this](const std::vector<InotifyWatcher::Event>& events) { handle(events); }))
{
    renew();
}

InotifyFileWatch::~InotifyFileWatch() = default;

void InotifyFileWatch::renew()
{
    if (watch_ >= 0) {
        return;
    }
    if (!subscription_->isOpen()) {
        watchError_ = EBADF;
        return;
    }
    watch_ = subscription_->addWatch(folder_, fileEvents_ | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    watchError_ = watch_ < 0 ? errno : 0;
}

void InotifyFileWatch::handle(const std::vector<InotifyWatcher::Event>& events)
{
    bool changed = false;
    for (const InotifyWatcher::Event& event : events) {
        if (event.mask & IN_Q_OVERFLOW) {
            // Events were dropped; one of them may have been the file's.
            changed = true;
        } else if (event.watch == watch_ && (event.mask & kFolderEvents)) {
            // The file went with its folder.
            subscription_->removeWatch(watch_);
            watch_ = -1;
            changed = true;
        } else if (event.watch == watch_ && (event.mask & fileEvents_) && event.name == fileName_) {
            changed = true;
        }
    }
    if (changed) {
        // A copy: the callback may end this watch.
        const std::function<void()> changedCallback = changed_;
        changedCallback();
    }
}

} // namespace vexlin::platform
