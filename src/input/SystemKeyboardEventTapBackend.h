#pragma once

// The keyboard event tap itself: started, stopped and fed the keys it may
// swallow through the platform's keyboard event source.

#include "platform/KeyboardEventSource.h"

#include <functional>
#include <memory>
#include <vector>

namespace vexlin {

// Why a running tap stopped hearing keys. Nothing on X11 switches the tap
// off by user input: byUserInput and the tap's answer to it are idle here.
enum class KeyboardEventTapDisabling { byTimeout, byUserInput };

// What the installed tap calls: every key event, whose answer decides
// whether it goes on, and the news that the tap was switched off.
struct KeyboardEventTapHandler {
    std::function<platform::KeyboardEventDisposition(const platform::KeyboardEvent& event)> event;
    std::function<void(KeyboardEventTapDisabling why)> disabled;
};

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
    // Another program holds the whole keyboard (a screen locker, a password
    // prompt); false without a tap. Asks the desktop: for gestures only.
    virtual bool isKeyboardHeldElsewhere() = 0;
};

// The tap over the platform's keyboard event source. The desktop switches a
// running tap off only by going away: the source reports the loss, which
// this backend tells as a timeout that no enable() can recover from.
class SystemKeyboardEventTapBackend final : public KeyboardEventTapBackend {
public:
    explicit SystemKeyboardEventTapBackend(std::shared_ptr<platform::KeyboardEventSource> events);
    ~SystemKeyboardEventTapBackend() override;

    SystemKeyboardEventTapBackend(const SystemKeyboardEventTapBackend&) = delete;
    SystemKeyboardEventTapBackend& operator=(const SystemKeyboardEventTapBackend&) = delete;

    bool isInstalled() const override { return installed_; }
    bool isEnabled() const override { return installed_ && !lost_; }
    void start(KeyboardEventTapHandler handler) override;
    void stop() override;
    // A lost tap stays off: there is nothing to switch on again.
    void enable() override { }
    void setInterceptedKeys(const std::vector<platform::InterceptedKey>& keys) override;
    bool isKeyboardHeldElsewhere() override { return installed_ && !lost_ && events_->keyboardHeldElsewhere(); }

private:
    platform::KeyboardEventDisposition deliver(const platform::KeyboardEvent& event);
    void lose();

    std::shared_ptr<platform::KeyboardEventSource> events_;
    KeyboardEventTapHandler handler_;
    bool installed_ = false;
    bool lost_ = false;
};

} // namespace vexlin
