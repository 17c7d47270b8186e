/*
 * Joins the non-empty modifier names and the key name with "+", the single-modifier form going
 * through the list form.
 */
#include "foundation/KeyCombination.h"

namespace vexlin {

QString keyCombination(const QStringList& modifierNames, const QString& keyName)
{
    QStringList parts;
    for (const QString& name : modifierNames) {
        // Empty names are dropped, so {"", "Ctrl"} with "Q" gives "Ctrl+Q".
        if (!name.isEmpty()) {
            parts.append(name);
        }
    }
    parts.append(keyName);
    return parts.join(QLatin1Char('+'));
}

QString keyCombination(const QString& modifierName, const QString& keyName)
{
    return keyCombination(QStringList{modifierName}, keyName);
}

} // namespace vexlin
