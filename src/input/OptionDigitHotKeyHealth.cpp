#include "input/OptionDigitHotKeyHealth.h"

namespace vexlin {

namespace {

QString noXServerText()
{
    //: Shown when Vexlin has lost its X server or never reached one.
    //% "The digit shortcuts cannot be set up: Vexlin has no working connection to the X server."
    return qtTrId("diagnostic.hotkeys.no-x-server");
}

} // namespace

OptionDigitHotKeyError::OptionDigitHotKeyError(Kind kind, ActivationModifierPreference modifier, int digit,
    std::optional<platform::HotKeyRefusal> refusal, QString text)
    : kind_(kind)
    , modifier_(modifier)
    , digit_(digit)
    , refusal_(std::move(refusal))
    , text_(std::move(text))
{
    what_ = description().toStdString();
}

OptionDigitHotKeyError OptionDigitHotKeyError::installHandler(platform::HotKeyRefusal refusal)
{
    return OptionDigitHotKeyError(Kind::installHandler, ActivationModifierPreference::option, 0, refusal, {});
}

OptionDigitHotKeyError OptionDigitHotKeyError::registerFailed(
    ActivationModifierPreference modifier, int digit, platform::HotKeyRefusal refusal)
{
    return OptionDigitHotKeyError(Kind::registerFailed, modifier, digit, refusal, {});
}

OptionDigitHotKeyError OptionDigitHotKeyError::unexpected(QString description)
{
    return OptionDigitHotKeyError(
        Kind::unexpected, ActivationModifierPreference::option, 0, std::nullopt, std::move(description));
}

QString OptionDigitHotKeyError::description() const
{
    using Refusal = platform::HotKeyRefusal::Kind;
    switch (kind_) {
    case Kind::installHandler:
        if (refusal_->kind() == Refusal::noSession) {
            return noXServerText();
        }
        //: %1 is the error code, without digit grouping.
        //% "Unable to install the digit shortcut handler (error %1)."
        return qtTrId("diagnostic.hotkeys.install-handler-failed").arg(QString::number(refusal_->code()));
    case Kind::registerFailed: {
        const QString shortcut = activationShortcutText(modifier_, QString::number(digit_));
        if (refusal_->kind() == Refusal::heldElsewhere) {
            //: %1 is the key combination, such as Alt+5 (not translated).
            //% "%1 is held by another program, and the X server gives a key combination to one program only."
            return qtTrId("diagnostic.hotkeys.register-held").arg(shortcut);
        }
        if (refusal_->kind() == Refusal::noSession) {
            return noXServerText();
        }
        //: %1 is the key combination, such as Alt+5 (not translated), %2 the X error code without digit grouping.
        //% "Unable to register %1: the X server refused the key grab (X error %2)."
        return qtTrId("diagnostic.hotkeys.register-failed").arg(shortcut, QString::number(refusal_->code()));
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
