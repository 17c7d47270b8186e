#pragma once

#include "platform/DefaultsFileStorage.h"
#include "platform/linux/files/InotifyWatcher.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace vexlin::platform {

// Follows one file through the inotify watch of its folder: the folder
// rather than the file, since most writers (ours too) replace the file by a
// rename. Tells of the file's events in fileEvents, of a lost event queue,
// and of the folder going away, which ends the watch until renew().
class InotifyFileWatch final : public FileWatch {
public:
    InotifyFileWatch(std::shared_ptr<InotifyWatcher> inotify, const QString& filePath, uint32_t fileEvents,
        std::function<void()> changed);
    ~InotifyFileWatch() override;

    InotifyFileWatch(const InotifyFileWatch&) = delete;
    InotifyFileWatch& operator=(const InotifyFileWatch&) = delete;

    bool isWatching() const override { return watch_ >= 0; }
    void renew() override;

    // False when inotify is unavailable: nothing is ever followed.
    bool canWatch() const { return subscription_->isOpen(); }
    // Why the last renew() left the folder unwatched (errno); 0 when it is
    // watched.
    int watchError() const { return watchError_; }

private:
    void handle(const std::vector<InotifyWatcher::Event>& events);

    QByteArray folder_;
    QByteArray fileName_;
    uint32_t fileEvents_;
    std::function<void()> changed_;
    std::unique_ptr<InotifyWatcher::Subscription> subscription_;
    int watch_ = -1;
    int watchError_ = 0;
};

} // namespace vexlin::platform
