/*
 * Printers that GoogleTest finds by argument-dependent lookup in the vexlin namespace. When a
 * comparison fails, the output shows HUD keys, actions and decisions by their descriptions instead
 * of raw bytes.
 */
#include "InputTestSupport.h"

#include "input/HUDKey.h"
#include "input/HUDKeyRouting.h"
#include "input/HUDKeyboardAction.h"

namespace vexlin {

void PrintTo(const HUDKey& key, std::ostream* out)
{
    *out << key.description().toStdString();
}

void PrintTo(const HUDKeyboardAction& action, std::ostream* out)
{
    *out << action.description().toStdString();
}

// A decision prints as its disposition, consume or forward, followed by its action's description.
void PrintTo(const HUDKeyboardEventDecision& decision, std::ostream* out)
{
    *out << (decision.disposition == HUDKeyboardEventDisposition::consume ? "consume " : "forward ")
         << decision.action.description().toStdString();
}

} // namespace vexlin
