#include "input/SystemKeyboardEventTapBackend.h"

#include "foundation/MainThread.h"
#include "input/GlobalKeyboardEventTapFailure.h"

namespace vexlin {

SystemKeyboardEventTapBackend::SystemKeyboardEventTapBackend(std::shared_ptr<platform::KeyboardEventSource> events)
    : events_(std::move(events))
{
}

SystemKeyboardEventTapBackend::~SystemKeyboardEventTapBackend()
{
    stop();
}

void SystemKeyboardEventTapBackend::start(KeyboardEventTapHandler handler)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (installed_) {
        return;
    }
    handler_ = std::move(handler);
    lost_ = false;
    // The source holds the backend unretained: the backend stops it before
    // it goes away.
    const std::optional<platform::KeyboardEventSourceRefusal> refused
        = events_->start([this](const platform::KeyboardEvent& event) { return deliver(event); }, [this] { lose(); });
    if (refused) {
        handler_ = {};
        throw GlobalKeyboardEventTapError::creationFailed(*refused);
    }
    installed_ = true;
}

void SystemKeyboardEventTapBackend::stop()
{
    if (!installed_ && !handler_.event && !handler_.disabled) {
        return;
    }
    if (std::exchange(installed_, false)) {
        events_->stop();
    }
    handler_ = {};
    lost_ = false;
}

void SystemKeyboardEventTapBackend::setInterceptedKeys(const std::vector<platform::InterceptedKey>& keys)
{
    if (installed_) {
        events_->setInterceptedKeys(keys);
    }
}

platform::KeyboardEventDisposition SystemKeyboardEventTapBackend::deliver(const platform::KeyboardEvent& event)
{
    if (!handler_.event) {
        return platform::KeyboardEventDisposition::forward;
    }
    // The handler may stop the tap, which clears handler_: run a copy.
    const auto handler = handler_.event;
    return handler(event);
}

void SystemKeyboardEventTapBackend::lose()
{
    lost_ = true;
    // Told as a timeout: its recovery finds the tap off for good, removes it
    // and reports that it could not recover.
    if (const auto disabled = handler_.disabled) {
        disabled(KeyboardEventTapDisabling::byTimeout);
    }
}

} // namespace vexlin
