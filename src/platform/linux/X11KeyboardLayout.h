#pragma once

#include "platform/KeyboardLayout.h"

#include "foundation/ObservationToken.h"

#include <memory>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace vexlin::platform {

class XConnection;

// The core keyboard's layout through XKB (xkbcommon-x11) over the shared
// connection: the text a key types in the current layout and group, without
// modifiers. The keymap is reloaded when the server's keymap changes and the
// group followed as it changes. Without XKB every key types nothing, and
// the callers fall back to their fixed tables.
class X11KeyboardLayout final : public KeyboardLayout {
public:
    explicit X11KeyboardLayout(std::shared_ptr<XConnection> connection);
    ~X11KeyboardLayout() override;

    X11KeyboardLayout(const X11KeyboardLayout&) = delete;
    X11KeyboardLayout& operator=(const X11KeyboardLayout&) = delete;

    std::optional<QString> text(uint16_t virtualKeyCode) override;

private:
    void reloadKeymap();
    void handleXkbEvent(const uint8_t* event);

    std::shared_ptr<XConnection> connection_;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    int32_t deviceId_ = -1;
    ObservationTokenPtr observation_;
};

} // namespace vexlin::platform
