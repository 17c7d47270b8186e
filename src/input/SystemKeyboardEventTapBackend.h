#pragma once

// The keyboard event tap itself: created, connected to the main loop and
// enabled through the platform calls of its dependency record.

#include "platform/KeyboardEventSource.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexlin {

using KeyboardEventTapHandler
    = std::function<platform::KeyboardEventDisposition(platform::KeyboardEventType, const platform::KeyboardEvent&)>;

class KeyboardEventTapBackend {
public:
    virtual ~KeyboardEventTapBackend() = default;

    // A tap exists.
    virtual bool isInstalled() const = 0;
    // The installed tap is enabled; false without one.
    virtual bool isEnabled() const = 0;
    // Installs the tap with this handler; throws GlobalKeyboardEventTapError
    // with nothing left behind. Nothing when a tap is installed already.
    virtual void start(KeyboardEventTapHandler handler) = 0;
    virtual void stop() = 0;
    // Enables the installed tap again; nothing without one.
    virtual void enable() = 0;
    // The keys the installed tap may swallow; nothing without one.
    virtual void setInterceptedKeys(const std::vector<platform::InterceptedKey>& keys) = 0;
};

struct SystemKeyboardEventTapDependencies {
    using Tap = platform::KeyboardEventSource::Tap;
    using Source = platform::KeyboardEventSource::Source;

    std::function<Tap(uint64_t eventMask, platform::KeyboardEventSource::Callback callback)> createTap;
    std::function<Source(Tap tap)> createRunLoopSource;
    std::function<void(Source source)> addRunLoopSource;
    std::function<void(Source source)> removeRunLoopSource;
    std::function<void(Tap tap, bool enabled)> enableTap;
    std::function<bool(Tap tap)> isTapEnabled;
    std::function<void(Tap tap)> invalidateTap;
    std::function<void(Tap tap, const std::vector<platform::InterceptedKey>& keys)> setInterceptedKeys;

    // The calls of the platform's event source.
    static SystemKeyboardEventTapDependencies live(std::shared_ptr<platform::KeyboardEventSource> events);
};

class SystemKeyboardEventTapBackend final : public KeyboardEventTapBackend {
public:
    explicit SystemKeyboardEventTapBackend(SystemKeyboardEventTapDependencies dependencies);
    ~SystemKeyboardEventTapBackend() override;

    SystemKeyboardEventTapBackend(const SystemKeyboardEventTapBackend&) = delete;
    SystemKeyboardEventTapBackend& operator=(const SystemKeyboardEventTapBackend&) = delete;

    bool isInstalled() const override { return port_ != 0; }
    bool isEnabled() const override;
    void start(KeyboardEventTapHandler handler) override;
    void stop() override;
    void enable() override;
    void setInterceptedKeys(const std::vector<platform::InterceptedKey>& keys) override;

    // What the tap's callback does with an event: the handler's answer, or
    // forward when no handler is installed.
    platform::KeyboardEventDisposition deliver(platform::KeyboardEventType type, const platform::KeyboardEvent& event);

private:
    SystemKeyboardEventTapDependencies dependencies_;
    KeyboardEventTapHandler handler_;
    SystemKeyboardEventTapDependencies::Tap port_ = 0;
    SystemKeyboardEventTapDependencies::Source source_ = 0;
};

} // namespace vexlin
