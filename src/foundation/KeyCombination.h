#pragma once

#include <QString>
#include <QStringList>

namespace vexlin {

// A key combination written the way a Linux desktop writes it for people:
// the modifiers' names, then the key, joined by "+" ("Alt+1", "Ctrl+Q",
// "Ctrl+Alt+Escape"). The names come in as they are printed on the keys;
// nothing here is translated.
QString keyCombination(const QStringList& modifierNames, const QString& keyName);
QString keyCombination(const QString& modifierName, const QString& keyName);

} // namespace vexlin
