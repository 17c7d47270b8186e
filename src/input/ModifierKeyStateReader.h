#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace vexlin {

namespace platform {
class KeyboardState;
}

// Whether a key is physically down right now.
class ModifierKeyStateReading {
public:
    virtual ~ModifierKeyStateReading() = default;
    virtual bool isKeyDown(uint16_t keyCode) = 0;
};

// Reads the key state through the one function it is given.
class SystemModifierKeyStateReader final : public ModifierKeyStateReading {
public:
    using ReadKeyState = std::function<bool(uint16_t keyCode)>;

    explicit SystemModifierKeyStateReader(ReadKeyState readKeyState)
        : readKeyState_(std::move(readKeyState))
    {
    }
    // Reads the platform's key state.
    explicit SystemModifierKeyStateReader(std::shared_ptr<platform::KeyboardState> state);

    bool isKeyDown(uint16_t keyCode) override { return readKeyState_(keyCode); }

private:
    ReadKeyState readKeyState_;
};

} // namespace vexlin
