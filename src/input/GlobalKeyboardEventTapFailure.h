#pragma once

#include "platform/KeyboardEventSource.h"

#include <QString>

#include <exception>
#include <string>

namespace vexlin {

// What the running keyboard event tap reports when it cannot go on.
enum class GlobalKeyboardEventTapFailure { timeoutRecoveryFailed, repeatedDisable, disabledByUserInput };

// The user-visible explanation of a tap failure.
QString localizedDescription(GlobalKeyboardEventTapFailure failure);

// Starting the keyboard event tap failed: its event source did not start,
// for the reason it gave.
class GlobalKeyboardEventTapError : public std::exception {
public:
    enum class Kind { creationFailed };

    static GlobalKeyboardEventTapError creationFailed(platform::KeyboardEventSourceRefusal why)
    {
        return GlobalKeyboardEventTapError(why);
    }

    Kind kind() const { return Kind::creationFailed; }
    platform::KeyboardEventSourceRefusal refusal() const { return refusal_; }
    // The user-visible explanation.
    QString description() const;
    const char* what() const noexcept override { return "The global keyboard event tap could not be created."; }

    friend bool operator==(const GlobalKeyboardEventTapError& a, const GlobalKeyboardEventTapError& b)
    {
        return a.refusal_ == b.refusal_;
    }

private:
    explicit GlobalKeyboardEventTapError(platform::KeyboardEventSourceRefusal why)
        : refusal_(why)
    {
    }

    platform::KeyboardEventSourceRefusal refusal_;
};

} // namespace vexlin
