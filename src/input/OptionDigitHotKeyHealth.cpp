#include "input/OptionDigitHotKeyHealth.h"

namespace vexlin {

OptionDigitHotKeyError::OptionDigitHotKeyError(
    Kind kind, ActivationModifierPreference modifier, int digit, int32_t status, QString text)
    : kind_(kind)
    , modifier_(modifier)
    , digit_(digit)
    , status_(status)
    , text_(std::move(text))
{
    what_ = description().toStdString();
}

OptionDigitHotKeyError OptionDigitHotKeyError::installHandler(int32_t status)
{
    return OptionDigitHotKeyError(Kind::installHandler, ActivationModifierPreference::option, 0, status, {});
}

OptionDigitHotKeyError OptionDigitHotKeyError::registerFailed(
    ActivationModifierPreference modifier, int digit, int32_t status)
{
    return OptionDigitHotKeyError(Kind::registerFailed, modifier, digit, status, {});
}

OptionDigitHotKeyError OptionDigitHotKeyError::unexpected(QString description)
{
    return OptionDigitHotKeyError(Kind::unexpected, ActivationModifierPreference::option, 0, 0, std::move(description));
}

QString OptionDigitHotKeyError::description() const
{
    switch (kind_) {
    case Kind::installHandler:
        //: OSStatus is an Apple error-code type name; %1 is the raw code text, without digit grouping.
        //% "Unable to install the digit shortcut handler: OSStatus %1."
        return qtTrId("diagnostic.hotkeys.install-handler-failed").arg(QString::number(status_));
    case Kind::registerFailed: {
        //: %1 is a modifier name, %2 the digit, %3 the raw OSStatus code text without digit grouping. OSStatus is
        //: not translated.
        //% "Unable to register %1-%2: OSStatus %3."
        return qtTrId("diagnostic.hotkeys.register-failed")
            .arg(activationModifierName(modifier_), QString::number(digit_), QString::number(status_));
    }
    case Kind::unexpected:
        break;
    }
    return text_;
}

QString OptionDigitHotKeyHealth::description() const
{
    switch (kind_) {
    case Kind::registrationFailed:
        return QStringLiteral("registrationFailed(%1)").arg(error_->description());
    case Kind::notStarted:
        return QStringLiteral("notStarted");
    case Kind::ready:
        break;
    }
    return QStringLiteral("ready");
}

} // namespace vexlin
