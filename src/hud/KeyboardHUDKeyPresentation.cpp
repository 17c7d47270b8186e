#include "hud/KeyboardHUDKeyPresentation.h"

#include "switching/AppSwitching.h"

namespace vexlin {

namespace {

QString keyLabel(const HUDKey& key)
{
    switch (key.kind()) {
    case HUDKey::Kind::number:
        return QString::number(key.digit());
    case HUDKey::Kind::letter:
        return QString(key.letterValue());
    case HUDKey::Kind::escape:
        //: The Escape key's label on the keyboard HUD.
        //% "Esc"
        return qtTrId("hud.key.escape");
    case HUDKey::Kind::other:
        break;
    }
    //: The label of a key the keyboard HUD has no name for.
    //% "Key"
    return qtTrId("hud.key.generic");
}

bool runs(const AppMapping& mapping, const KeyboardHUDMappingCache& cache)
{
    return !mapping.bundleIdentifier.isEmpty() && cache.runningBundleIdentifiers.contains(mapping.bundleIdentifier);
}

KeyboardHUDKeyPresentation unbound(const HUDKey& key, QString label)
{
    KeyboardHUDKeyPresentation presentation;
    presentation.key = key;
    //: Read aloud for an empty key of the keyboard HUD. %1 is the key's label.
    //% "%1, unbound"
    presentation.accessibilityLabel = qtTrId("hud.a11y.unbound").arg(label);
    presentation.label = std::move(label);
    return presentation;
}

KeyboardHUDKeyPresentation invalid(
    const HUDKey& key, QString label, const AppMapping* mapping, const KeyboardHUDMappingCache& cache)
{
    KeyboardHUDKeyPresentation presentation;
    presentation.key = key;
    presentation.visualState = KeyboardHUDKeyVisualState::invalid;
    if (mapping == nullptr) {
        //: Read aloud for a Dock digit of the keyboard HUD that has a problem. %1 is the key's label.
        //% "%1, invalid mapping"
        presentation.accessibilityLabel = qtTrId("hud.a11y.invalid-unknown").arg(label);
    } else {
        presentation.mapping = *mapping;
        presentation.isRunning = runs(*mapping, cache);
        if (presentation.isRunning) {
            //: Read aloud for a key whose application cannot be used but runs. %1 is the key's label, %2 the
            //: application's name.
            //% "%1, %2, invalid mapping, running"
            presentation.accessibilityLabel = qtTrId("hud.a11y.invalid-running").arg(label, mapping->displayName);
        } else {
            //: Read aloud for a key whose application cannot be used. %1 is the key's label, %2 the application's
            //: name.
            //% "%1, %2, invalid mapping"
            presentation.accessibilityLabel = qtTrId("hud.a11y.invalid").arg(label, mapping->displayName);
        }
    }
    presentation.label = std::move(label);
    return presentation;
}

KeyboardHUDKeyPresentation bound(
    const HUDKey& key, QString label, const AppMapping& mapping, const KeyboardHUDMappingCache& cache)
{
    if (switchConfigurationFailure(mapping)) {
        return invalid(key, std::move(label), &mapping, cache);
    }
    KeyboardHUDKeyPresentation presentation;
    presentation.key = key;
    if (const auto icon = cache.icons.find(mapping); icon != cache.icons.end()) {
        presentation.icon = icon->second;
    }
    presentation.visualState
        = presentation.icon ? KeyboardHUDKeyVisualState::cachedIcon : KeyboardHUDKeyVisualState::placeholder;
    presentation.isRunning = runs(mapping, cache);
    if (presentation.isRunning) {
        //: Read aloud for a key bound to a running application. %1 is the key's label, %2 the application's name.
        //% "%1, bound to %2, running"
        presentation.accessibilityLabel = qtTrId("hud.a11y.bound-running").arg(label, mapping.displayName);
    } else {
        //: Read aloud for a key bound to an application. %1 is the key's label, %2 the application's name.
        //% "%1, bound to %2"
        presentation.accessibilityLabel = qtTrId("hud.a11y.bound").arg(label, mapping.displayName);
    }
    presentation.mapping = mapping;
    presentation.label = std::move(label);
    return presentation;
}

} // namespace

KeyboardHUDKeyPresentation KeyboardHUDKeyPresentation::make(const HUDKey& key, const KeyboardHUDMappingCache& cache)
{
    QString label = keyLabel(key);
    switch (key.kind()) {
    case HUDKey::Kind::number: {
        const auto entry = cache.snapshot.numberEntries.find(key.digit());
        if (entry == cache.snapshot.numberEntries.end()) {
            return unbound(key, std::move(label));
        }
        if (const AppMapping* mapping = entry->second.mapping()) {
            return bound(key, std::move(label), *mapping, cache);
        }
        if (entry->second.problem()->kind() == NumberMappingProblem::Kind::emptyDockPosition) {
            return unbound(key, std::move(label));
        }
        return invalid(key, std::move(label), nullptr, cache);
    }
    case HUDKey::Kind::letter: {
        const auto mapping = cache.snapshot.letterMappings.find(key.letterValue());
        if (mapping == cache.snapshot.letterMappings.end()) {
            return unbound(key, std::move(label));
        }
        return bound(key, std::move(label), mapping->second, cache);
    }
    case HUDKey::Kind::escape:
    case HUDKey::Kind::other:
        break;
    }
    return unbound(key, std::move(label));
}

std::optional<QString> drawableKeyLabel(const QString& label)
{
    if (label.size() != 1) {
        return std::nullopt;
    }
    const QChar character = label.front();
    const bool digit = character >= QLatin1Char('0') && character <= QLatin1Char('9');
    if (!digit && !character.isLetter()) {
        return std::nullopt;
    }
    return label;
}

} // namespace vexlin
