#pragma once

#include <QString>

#include <exception>
#include <string>

namespace vexlin {

// What the running keyboard event tap reports when it cannot go on.
enum class GlobalKeyboardEventTapFailure { timeoutRecoveryFailed, repeatedDisable, disabledByUserInput };

// The user-visible explanation of a tap failure.
QString localizedDescription(GlobalKeyboardEventTapFailure failure);

// Starting the keyboard event tap failed: the tap or its event source could
// not be created.
class GlobalKeyboardEventTapError : public std::exception {
public:
    enum class Kind { creationFailed };

    static GlobalKeyboardEventTapError creationFailed() { return GlobalKeyboardEventTapError(); }

    Kind kind() const { return Kind::creationFailed; }
    // The user-visible explanation.
    QString description() const;
    const char* what() const noexcept override { return "The global keyboard event tap could not be created."; }

    friend bool operator==(const GlobalKeyboardEventTapError&, const GlobalKeyboardEventTapError&) { return true; }

private:
    GlobalKeyboardEventTapError() = default;
};

} // namespace vexlin
