#pragma once

#include "input/HUDKeyboardAction.h"

namespace vexlin {

// The keyboard HUD as the event tap drives it; the tap holds it weakly.
class KeyboardHUDRouting {
public:
    virtual ~KeyboardHUDRouting() = default;

    // Whether the HUD panel is on screen right now; read on every key-down
    // and gesture.
    virtual bool isVisible() const = 0;
    // Presents the HUD; nothing when it is already visible.
    virtual void show() = 0;
    // Closes the HUD; nothing visible when it is already hidden.
    virtual void dismiss() = 0;
    // Carries out a routed key's action, synchronously from the key handling.
    virtual void perform(const HUDKeyboardAction& action) = 0;
};

} // namespace vexlin
