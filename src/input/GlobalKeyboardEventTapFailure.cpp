#include "input/GlobalKeyboardEventTapFailure.h"

namespace vexlin {

QString localizedDescription(GlobalKeyboardEventTapFailure failure)
{
    switch (failure) {
    case GlobalKeyboardEventTapFailure::timeoutRecoveryFailed:
        //: Shown in the status menu and the shortcut test when the keyboard HUD stopped working.
        //% "The global keyboard event tap could not recover from a timeout."
        return qtTrId("diagnostic.event-tap.timeout-recovery-failed");
    case GlobalKeyboardEventTapFailure::repeatedDisable:
        //: Shown in the status menu and the shortcut test when the keyboard HUD stopped working.
        //% "The global keyboard event tap was disabled again before receiving a normal event."
        return qtTrId("diagnostic.event-tap.repeated-disable");
    case GlobalKeyboardEventTapFailure::disabledByUserInput:
        //: Shown in the status menu and the shortcut test when the keyboard HUD stopped working.
        //% "The global keyboard event tap was disabled by user input."
        return qtTrId("diagnostic.event-tap.disabled-by-user-input");
    }
    return {};
}

QString GlobalKeyboardEventTapError::description() const
{
    //: Shown in the status menu and the shortcut test when the keyboard HUD cannot start.
    //% "The global keyboard event tap could not be created."
    return qtTrId("diagnostic.event-tap.creation-failed");
}

} // namespace vexlin
