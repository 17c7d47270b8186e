#include "input/ModifierKeyStateReader.h"

#include "platform/KeyboardState.h"

namespace vexlin {

SystemModifierKeyStateReader::SystemModifierKeyStateReader(std::shared_ptr<platform::KeyboardState> state)
    : readKeyState_([state = std::move(state)](uint16_t keyCode) { return state->isKeyDown(keyCode); })
{
}

} // namespace vexlin
