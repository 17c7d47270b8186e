/*
 * Owns a file descriptor and a QSocketNotifier on it, and calls the given handler from the event
 * loop whenever the descriptor is ready for the notifier's type. Moving hands over both the
 * descriptor and the notifier. Destruction or close() closes the descriptor and passes the
 * notifier to the event loop for deletion.
 */
#include "platform/linux/EventLoopDescriptor.h"

#include <utility>

#include <unistd.h>

namespace vexlin::platform {

EventLoopDescriptor::EventLoopDescriptor(int descriptor, QSocketNotifier::Type type, std::function<void()> ready)
    : descriptor_(descriptor)
    , notifier_(std::make_unique<QSocketNotifier>(descriptor, type))
{
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [ready = std::move(ready)] {
        // A copy: the call may close this descriptor.
        const std::function<void()> call = ready;
        call();
    });
}

EventLoopDescriptor::~EventLoopDescriptor()
{
    close();
}

EventLoopDescriptor::EventLoopDescriptor(EventLoopDescriptor&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1))
    , notifier_(std::move(other.notifier_))
{
}

EventLoopDescriptor& EventLoopDescriptor::operator=(EventLoopDescriptor&& other) noexcept
{
    if (this != &other) {
        close();
        // other is left at -1 and without a notifier, so its own close() or destructor later
        // touches nothing that now belongs here.
        descriptor_ = std::exchange(other.descriptor_, -1);
        notifier_ = std::move(other.notifier_);
    }
    return *this;
}

void EventLoopDescriptor::close()
{
    if (notifier_) {
        // This may run inside the notifier's own signal.
        notifier_->setEnabled(false);
        notifier_.release()->deleteLater();
    }
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

} // namespace vexlin::platform
