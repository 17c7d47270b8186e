#include "input/GlobalKeyboardEventTapFailure.h"

namespace vexlin {

QString localizedDescription(GlobalKeyboardEventTapFailure failure)
{
    switch (failure) {
    case GlobalKeyboardEventTapFailure::timeoutRecoveryFailed:
        //: Shown in the status menu and the shortcut test when the keyboard HUD stopped working. The keyboard
        //: listener is Vexlin's reading of keys through the X server.
        //% "The keyboard listener stopped receiving keys from the X server and could not start again; the connection to the X server may be lost. Restart Vexlin."
        return qtTrId("diagnostic.event-tap.timeout-recovery-failed");
    case GlobalKeyboardEventTapFailure::repeatedDisable:
        //: Shown in the status menu and the shortcut test when the keyboard HUD stopped working. The keyboard
        //: listener is Vexlin's reading of keys through the X server.
        //% "The keyboard listener stopped again before it received a key."
        return qtTrId("diagnostic.event-tap.repeated-disable");
    case GlobalKeyboardEventTapFailure::disabledByUserInput:
        //: Shown in the status menu and the shortcut test when the keyboard HUD stopped working. The keyboard
        //: listener is Vexlin's reading of keys through the X server.
        //% "The keyboard listener was switched off by user input."
        return qtTrId("diagnostic.event-tap.disabled-by-user-input");
    }
    return {};
}

QString GlobalKeyboardEventTapError::description() const
{
    switch (refusal_) {
    case platform::KeyboardEventSourceRefusal::noSession:
        //: Shown in the status menu and the shortcut test when the keyboard HUD cannot start because Vexlin
        //: has no connection to the X server.
        //% "Vexlin could not start listening to the keyboard: it has no connection to the X server."
        return qtTrId("diagnostic.event-tap.creation-failed.no-session");
    case platform::KeyboardEventSourceRefusal::alreadyStarted:
        //: Shown in the status menu and the shortcut test when the keyboard HUD cannot start because its
        //: keyboard listener runs already.
        //% "Vexlin could not start listening to the keyboard: it is listening already."
        return qtTrId("diagnostic.event-tap.creation-failed.already-started");
    case platform::KeyboardEventSourceRefusal::noRawKeys:
        break;
    }
    //: Shown in the status menu and the shortcut test when the keyboard HUD cannot start. XInput is an
    //: extension of the X server and is not translated.
    //% "Vexlin could not start listening to the keyboard through XInput 2.1 on this X server."
    return qtTrId("diagnostic.event-tap.creation-failed");
}

} // namespace vexlin
