#pragma once

#include <cstdint>
#include <optional>

namespace vexlin::platform {

// The one table between Vexlin's virtual key codes (US-ANSI key positions)
// and X key codes, which on this desktop are the kernel's evdev codes + 8.
// Only the keys Vexlin acts on are listed.
std::optional<uint8_t> x11KeyCode(uint16_t virtualKeyCode);
std::optional<uint16_t> virtualKeyCode(uint8_t x11KeyCode);

} // namespace vexlin::platform
