#pragma once

#include "platform/KeyPosition.h"

#include <cstdint>
#include <optional>

namespace vexlin::platform {

// The one table between Vexlin's key positions and X key codes, which on
// this desktop are the kernel's evdev codes + 8, for the keys Vexlin knows
// by their position: letters, digits and the keys around them. Modifiers
// are known by their keysym (X11Keyboard).
std::optional<uint8_t> positionalKeyCode(KeyPosition key);
std::optional<KeyPosition> positionalKeyPosition(uint8_t x11KeyCode);

} // namespace vexlin::platform
