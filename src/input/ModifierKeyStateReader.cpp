/*
 * Forwards each key-down query to the shared platform keyboard state, which the reader keeps
 * alive.
 */
#include "input/ModifierKeyStateReader.h"

#include "platform/KeyboardState.h"

namespace vexlin {

SystemModifierKeyStateReader::SystemModifierKeyStateReader(std::shared_ptr<platform::KeyboardState> state)
    : state_(std::move(state))
{
}

bool SystemModifierKeyStateReader::isKeyDown(platform::KeyPosition key)
{
    return state_->isKeyDown(key);
}

} // namespace vexlin
