#pragma once

// The state of the digit hot keys, shown by the status menu.

#include "platform/HotKeyCenter.h"
#include "preferences/AppPreferences.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace vexlin {

// Why the digit hot keys could not be registered. ("register" is a C++
// keyword, so the refused-hot-key case is called registerFailed.)
class OptionDigitHotKeyError : public std::exception {
public:
    enum class Kind { installHandler, registerFailed, unexpected };

    // Installing the hot-key handler was refused. Idle on X11: the handler is
    // Vexlin's own, so installing it cannot fail.
    static OptionDigitHotKeyError installHandler(platform::HotKeyRefusal refusal);
    // The desktop refused the hot key of one digit.
    static OptionDigitHotKeyError registerFailed(
        ActivationModifierPreference modifier, int digit, platform::HotKeyRefusal refusal);
    // Any other error, carrying its description.
    static OptionDigitHotKeyError unexpected(QString description);

    Kind kind() const { return kind_; }
    // Why the desktop refused; none for unexpected.
    const platform::HotKeyRefusal* refusal() const { return refusal_ ? &*refusal_ : nullptr; }
    // Meaningful for registerFailed only.
    ActivationModifierPreference modifier() const { return modifier_; }
    int digit() const { return digit_; }
    const QString& unexpectedDescription() const { return text_; }

    // The user-visible explanation.
    QString description() const;
    const char* what() const noexcept override { return what_.c_str(); }

    friend bool operator==(const OptionDigitHotKeyError& a, const OptionDigitHotKeyError& b)
    {
        return a.kind_ == b.kind_ && a.refusal_ == b.refusal_ && a.modifier_ == b.modifier_ && a.digit_ == b.digit_
            && a.text_ == b.text_;
    }

private:
    OptionDigitHotKeyError(Kind kind, ActivationModifierPreference modifier, int digit,
        std::optional<platform::HotKeyRefusal> refusal, QString text);

    Kind kind_;
    ActivationModifierPreference modifier_;
    int digit_;
    std::optional<platform::HotKeyRefusal> refusal_;
    QString text_;
    std::string what_;
};

class OptionDigitHotKeyHealth {
public:
    enum class Kind { registrationFailed, notStarted, ready };

    static OptionDigitHotKeyHealth registrationFailed(OptionDigitHotKeyError error)
    {
        return OptionDigitHotKeyHealth(Kind::registrationFailed, std::move(error));
    }
    // The initial value, and the value after stop.
    static OptionDigitHotKeyHealth notStarted() { return OptionDigitHotKeyHealth(Kind::notStarted, std::nullopt); }
    // All nine hot keys are registered.
    static OptionDigitHotKeyHealth ready() { return OptionDigitHotKeyHealth(Kind::ready, std::nullopt); }

    Kind kind() const { return kind_; }
    // Set for registrationFailed only.
    const OptionDigitHotKeyError* error() const { return error_ ? &*error_ : nullptr; }

    // For logs and test output.
    QString description() const;

    friend bool operator==(const OptionDigitHotKeyHealth&, const OptionDigitHotKeyHealth&) = default;

private:
    OptionDigitHotKeyHealth(Kind kind, std::optional<OptionDigitHotKeyError> error)
        : kind_(kind)
        , error_(std::move(error))
    {
    }

    Kind kind_;
    std::optional<OptionDigitHotKeyError> error_;
};

} // namespace vexlin
