#pragma once

#include "platform/KeyPosition.h"

namespace vexlin::platform {

// The keys the session's keyboard holds down right now, as the input system
// sees them (not as the events seen so far say).
class KeyboardState {
public:
    virtual ~KeyboardState() = default;

    virtual bool isKeyDown(KeyPosition key) = 0;
};

// No keyboard to ask: every key is up.
class InertKeyboardState final : public KeyboardState {
public:
    bool isKeyDown(KeyPosition) override { return false; }
};

} // namespace vexlin::platform
