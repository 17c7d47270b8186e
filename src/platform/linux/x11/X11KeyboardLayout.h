#pragma once

#include "platform/KeyboardLayout.h"

#include <memory>

namespace vexlin::platform {

class X11Keyboard;

// The core keyboard's layout as the shared X11 keyboard reads it: the text
// a key types in the current layout and group, without modifiers. Without
// XKB every key types nothing, and the callers fall back to their fixed
// tables.
class X11KeyboardLayout final : public KeyboardLayout {
public:
    explicit X11KeyboardLayout(std::shared_ptr<X11Keyboard> keyboard);

    std::optional<QString> text(KeyPosition key) override;
    ObservationTokenPtr observeChanges(std::function<void()> changed) override;

private:
    std::shared_ptr<X11Keyboard> keyboard_;
};

} // namespace vexlin::platform
