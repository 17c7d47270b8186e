/*
 * Writes modifiers and a key as readable text: each modifier gets a fixed word, and the held ones
 * are joined with the key by "+".
 */
#include "platform/KeyCombination.h"

#include <QStringList>

namespace vexlin::platform {

QString modifierName(Modifier modifier)
{
    switch (modifier) {
    case Modifier::capsLock:
        return QStringLiteral("Caps Lock");
    case Modifier::shift:
        return QStringLiteral("Shift");
    case Modifier::control:
        return QStringLiteral("Ctrl");
    case Modifier::option:
        return QStringLiteral("Alt");
    case Modifier::command:
        return QStringLiteral("Super");
    }
    // Reached only by a value outside the enum, which gets an empty name.
    return {};
}

QString keyCombinationText(ModifierSet modifiers, const QString& key)
{
    QStringList parts;
    // Caps Lock is not in this list, so it never shows: {shift, control} with "E" gives
    // "Ctrl+Shift+E".
    for (const Modifier modifier : {Modifier::control, Modifier::option, Modifier::shift, Modifier::command}) {
        if (modifiers.contains(modifier)) {
            parts.push_back(modifierName(modifier));
        }
    }
    parts.push_back(key);
    return parts.join(QLatin1Char('+'));
}

} // namespace vexlin::platform
