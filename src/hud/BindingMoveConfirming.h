#pragma once

#include "preferences/AppPreferences.h"

#include <QChar>
#include <QString>

#include <functional>

namespace vexlin {

// Asks whether an application may move from one letter to another. Main
// thread only.
class BindingMoveConfirming {
public:
    virtual ~BindingMoveConfirming() = default;

    // Asks without waiting for the answer: the completion runs once, on the
    // main thread and never inside this call, with true when the user agrees
    // that the application, now on `from`, moves to `to`.
    virtual void confirmMove(const QString& applicationName, QChar from, QChar to,
        ActivationModifierPreference modifier, std::function<void(bool confirmed)> completion)
        = 0;
    // Takes a question still open off the screen; it is answered with false.
    virtual void dismiss() = 0;
};

} // namespace vexlin
