#pragma once

#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace vexlin::platform {

// A descriptor of ours that the Qt event loop watches. Closing it is safe
// from inside its own notification: the notifier is then deleted by the event
// loop, after the signal returns (elsewhere at once).
class EventLoopDescriptor {
public:
    EventLoopDescriptor() = default;
    // Takes the descriptor over; `ready` runs on the main thread whenever the
    // event loop finds it ready for `type`.
    EventLoopDescriptor(int descriptor, QSocketNotifier::Type type, std::function<void()> ready);
    ~EventLoopDescriptor();

    EventLoopDescriptor(const EventLoopDescriptor&) = delete;
    EventLoopDescriptor& operator=(const EventLoopDescriptor&) = delete;
    EventLoopDescriptor(EventLoopDescriptor&& other) noexcept;
    EventLoopDescriptor& operator=(EventLoopDescriptor&& other) noexcept;

    void close();

    int get() const { return descriptor_; }
    bool isOpen() const { return descriptor_ >= 0; }

private:
    int descriptor_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    // True while the notifier's signal runs.
    std::shared_ptr<bool> notifying_ = std::make_shared<bool>(false);
};

} // namespace vexlin::platform
