#pragma once

#include <cstdint>

namespace vexlin::platform {

// The keys the session's keyboard holds down right now, as the input system
// sees them (not as the events seen so far say). Key codes are Vexlin's
// virtual key codes.
class KeyboardState {
public:
    virtual ~KeyboardState() = default;

    virtual bool isKeyDown(uint16_t virtualKeyCode) = 0;
};

// No keyboard to ask: every key is up.
class InertKeyboardState final : public KeyboardState {
public:
    bool isKeyDown(uint16_t) override { return false; }
};

} // namespace vexlin::platform
