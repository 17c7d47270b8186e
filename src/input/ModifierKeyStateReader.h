#pragma once

#include "platform/KeyPosition.h"

#include <memory>

namespace vexlin {

namespace platform {
class KeyboardState;
}

// Whether a key is physically down right now.
class ModifierKeyStateReading {
public:
    virtual ~ModifierKeyStateReading() = default;
    virtual bool isKeyDown(platform::KeyPosition key) = 0;
};

// Reads the session's key state as the input system sees it, not as the
// events seen so far say.
class SystemModifierKeyStateReader final : public ModifierKeyStateReading {
public:
    explicit SystemModifierKeyStateReader(std::shared_ptr<platform::KeyboardState> state);

    bool isKeyDown(platform::KeyPosition key) override;

private:
    std::shared_ptr<platform::KeyboardState> state_;
};

} // namespace vexlin
