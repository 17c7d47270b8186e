/*
 * Turns preferences into text: the activation modifier's printed name and its shortcut text go
 * through the platform key-combination helpers. A change's description pairs the preference's name
 * with its new raw value.
 */
#include "preferences/AppPreferences.h"

#include "platform/KeyCombination.h"

namespace vexlin {

namespace {

// Each name is the enumerator's own spelling, so a description reads like the code, e.g.
// "hudOpacity(80)". The switch lists every case, so the fall-through past it is reached only for a
// value outside the enumeration.
QString preferenceName(AppPreferenceChange::Preference preference)
{
    switch (preference) {
    case AppPreferenceChange::Preference::windowPlacement:
        return QStringLiteral("windowPlacement");
    case AppPreferenceChange::Preference::hudSize:
        return QStringLiteral("hudSize");
    case AppPreferenceChange::Preference::activationModifier:
        return QStringLiteral("activationModifier");
    case AppPreferenceChange::Preference::hudActivationGesture:
        return QStringLiteral("hudActivationGesture");
    case AppPreferenceChange::Preference::hudTheme:
        return QStringLiteral("hudTheme");
    case AppPreferenceChange::Preference::hudOpacity:
        return QStringLiteral("hudOpacity");
    case AppPreferenceChange::Preference::shortcutAnimationEnabled:
        return QStringLiteral("shortcutAnimationEnabled");
    case AppPreferenceChange::Preference::shortcutAnimationDisplay:
        return QStringLiteral("shortcutAnimationDisplay");
    case AppPreferenceChange::Preference::shortcutHidesFrontmostApplication:
        return QStringLiteral("shortcutHidesFrontmostApplication");
    }
    Q_UNREACHABLE();
}

} // namespace

namespace {

// Every value other than control maps to option; the enumeration has just those two cases.
platform::Modifier modifierOf(ActivationModifierPreference modifier)
{
    return modifier == ActivationModifierPreference::control ? platform::Modifier::control : platform::Modifier::option;
}

} // namespace

QString activationModifierName(ActivationModifierPreference modifier)
{
    return platform::modifierName(modifierOf(modifier));
}

QString activationShortcutText(ActivationModifierPreference modifier, const QString& key)
{
    return platform::keyCombinationText(modifierOf(modifier), key);
}

// Booleans print as true or false, the opacity as its percent number and every named preference as
// its table name, all through rawValue. For example, hudOpacity(HUDOpacityPreference::eighty)
// gives "80" for the value and so "hudOpacity(80)".
QString AppPreferenceChange::description() const
{
    const QString value = std::visit(
        [](auto raw) -> QString {
            if constexpr (std::is_same_v<decltype(raw), bool>) {
                return raw ? QStringLiteral("true") : QStringLiteral("false");
            } else if constexpr (std::is_same_v<decltype(raw), HUDOpacityPreference>) {
                return QString::number(rawValue(raw));
            } else {
                return rawValue(raw);
            }
        },
        value_);
    return QStringLiteral("%1(%2)").arg(preferenceName(preference_), value);
}

} // namespace vexlin
