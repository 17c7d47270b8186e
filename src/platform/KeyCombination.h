#pragma once

#include "platform/ModifierSet.h"

#include <QString>

namespace vexlin::platform {

// How Vexlin writes keys for people to read, in the status menu, its panels
// and its log alike: the modifiers as a PC keyboard prints them, in the
// order Ctrl, Alt, Shift, Super, then the key, joined by "+" ("Alt+E",
// "Ctrl+comma", "Super+E", "Alt+Escape"). Fixed words, never translated.

// "Ctrl", "Alt", "Shift", "Super" or "Caps Lock".
QString modifierName(Modifier modifier);

// The key with the modifiers held ("Alt+1"); Caps Lock never counts.
QString keyCombinationText(ModifierSet modifiers, const QString& key);

} // namespace vexlin::platform
