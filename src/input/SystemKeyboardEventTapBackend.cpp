#include "input/SystemKeyboardEventTapBackend.h"

#include "foundation/MainThread.h"
#include "input/GlobalKeyboardEventTapFailure.h"

namespace vexlin {

SystemKeyboardEventTapDependencies SystemKeyboardEventTapDependencies::live(
    std::shared_ptr<platform::KeyboardEventSource> events)
{
    return SystemKeyboardEventTapDependencies{
        [events](uint64_t mask, platform::KeyboardEventSource::Callback callback) {
            return events->createTap(mask, std::move(callback));
        },
        [events](Tap tap) { return events->createEventSource(tap); },
        [events](Source source) { events->addSource(source); },
        [events](Source source) { events->removeSource(source); },
        [events](Tap tap, bool enabled) { events->enableTap(tap, enabled); },
        [events](Tap tap) { return events->isTapEnabled(tap); },
        [events](Tap tap) { events->invalidateTap(tap); },
        [events](Tap tap, const std::vector<platform::InterceptedKey>& keys) { events->setInterceptedKeys(tap, keys); },
    };
}

SystemKeyboardEventTapBackend::SystemKeyboardEventTapBackend(SystemKeyboardEventTapDependencies dependencies)
    : dependencies_(std::move(dependencies))
{
}

SystemKeyboardEventTapBackend::~SystemKeyboardEventTapBackend()
{
    stop();
}

bool SystemKeyboardEventTapBackend::isEnabled() const
{
    return port_ != 0 && dependencies_.isTapEnabled(port_);
}

void SystemKeyboardEventTapBackend::start(KeyboardEventTapHandler handler)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (port_ != 0) {
        return;
    }
    handler_ = std::move(handler);
    // The tap holds the backend unretained: the backend removes the tap
    // before it goes away.
    const auto port = dependencies_.createTap(
        platform::kKeyboardEventMask, [this](platform::KeyboardEventType type, const platform::KeyboardEvent& event) {
            return deliver(type, event);
        });
    if (port == 0) {
        handler_ = nullptr;
        throw GlobalKeyboardEventTapError::creationFailed();
    }
    const auto source = dependencies_.createRunLoopSource(port);
    if (source == 0) {
        dependencies_.invalidateTap(port);
        handler_ = nullptr;
        throw GlobalKeyboardEventTapError::creationFailed();
    }
    dependencies_.addRunLoopSource(source);
    port_ = port;
    source_ = source;
    dependencies_.enableTap(port_, true);
}

void SystemKeyboardEventTapBackend::stop()
{
    if (port_ == 0 && source_ == 0 && !handler_) {
        return;
    }
    if (source_ != 0) {
        dependencies_.removeRunLoopSource(std::exchange(source_, 0));
    }
    if (port_ != 0) {
        dependencies_.invalidateTap(std::exchange(port_, 0));
    }
    handler_ = nullptr;
}

void SystemKeyboardEventTapBackend::enable()
{
    if (port_ != 0) {
        dependencies_.enableTap(port_, true);
    }
}

void SystemKeyboardEventTapBackend::setInterceptedKeys(const std::vector<platform::InterceptedKey>& keys)
{
    if (port_ != 0) {
        dependencies_.setInterceptedKeys(port_, keys);
    }
}

platform::KeyboardEventDisposition SystemKeyboardEventTapBackend::deliver(
    platform::KeyboardEventType type, const platform::KeyboardEvent& event)
{
    if (!handler_) {
        return platform::KeyboardEventDisposition::forward;
    }
    // The handler may stop the tap, which clears handler_: run a copy.
    const KeyboardEventTapHandler handler = handler_;
    return handler(type, event);
}

} // namespace vexlin
