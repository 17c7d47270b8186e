#pragma once

#include "catalog/KeyboardMappings.h"
#include "input/HUDKey.h"
#include "preferences/AppPreferences.h"

namespace vexlin {

// The short icon-and-badge animation after a switch. The digit hot keys and
// the HUD present it just before they submit the switch.
class ShortcutAnimationPresenting {
public:
    virtual ~ShortcutAnimationPresenting() = default;

    // Creates and lays out the animation panel when it does not exist yet.
    virtual void prewarm() = 0;
    // Shows the animation for a switch to `mapping` reached with `modifier`
    // and the key `trigger`, or nothing when the animation preference is
    // off or the trigger has no label. Returns at once.
    virtual void present(const AppMapping& mapping, ActivationModifierPreference modifier, const HUDKey& trigger) = 0;
    // Ends a running animation at once.
    virtual void hide() = 0;
};

} // namespace vexlin
