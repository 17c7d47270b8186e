/*
 * Owns a file descriptor and the QSocketNotifier that watches it, closing both on destruction or
 * close(). The notifier's slot copies the callback and a shared flag before running, and sets the
 * flag while the callback runs. A close() from inside the callback therefore hands the notifier to
 * the event loop for deletion instead of destroying it mid-signal. A move hands over descriptor,
 * notifier and flag, and gives the source a fresh flag.
 */
#include "platform/linux/files/EventLoopDescriptor.h"

#include <utility>

#include <unistd.h>

namespace vexlin::platform {

EventLoopDescriptor::EventLoopDescriptor(int descriptor, QSocketNotifier::Type type, std::function<void()> ready)
    : descriptor_(descriptor)
    , notifier_(std::make_unique<QSocketNotifier>(descriptor, type))
{
    // notifying_ is captured by value, so the slot shares the same flag object even after a move
    // hands that flag to another instance.
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
        [ready = std::move(ready), notifying = notifying_] {
            // Copies: the call may close this descriptor.
            const std::function<void()> call = ready;
            const std::shared_ptr<bool> flag = notifying;
            *flag = true;
            call();
            *flag = false;
        });
}

EventLoopDescriptor::~EventLoopDescriptor()
{
    close();
}

EventLoopDescriptor::EventLoopDescriptor(EventLoopDescriptor&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1))
    , notifier_(std::move(other.notifier_))
    , notifying_(std::exchange(other.notifying_, std::make_shared<bool>(false)))
{
}

EventLoopDescriptor& EventLoopDescriptor::operator=(EventLoopDescriptor&& other) noexcept
{
    if (this != &other) {
        close();
        descriptor_ = std::exchange(other.descriptor_, -1);
        notifier_ = std::move(other.notifier_);
        notifying_ = std::exchange(other.notifying_, std::make_shared<bool>(false));
    }
    return *this;
}

void EventLoopDescriptor::close()
{
    if (notifier_ && *notifying_) {
        notifier_->setEnabled(false);
        // release() gives up ownership first, so the reset() below does not delete a notifier
        // whose signal is still running.
        notifier_.release()->deleteLater();
    }
    notifier_.reset();
    // A second close() does nothing, because descriptor_ is then -1 and notifier_ is empty.
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

} // namespace vexlin::platform
