#pragma once

#include "catalog/KeyboardMappings.h"
#include "hud/KeyboardHUDViewModel.h"
#include "input/HUDKey.h"

#include <QImage>
#include <QString>

#include <optional>

namespace vexlin {

enum class KeyboardHUDKeyVisualState {
    // Bound to an application that can be switched to, icon in memory.
    cachedIcon,
    // Bound and switchable, icon not loaded yet.
    placeholder,
    // Nothing bound (also Escape and other keys).
    unbound,
    // The binding cannot be used: the application is ambiguous, missing or
    // not an application bundle, or the Dock position has a problem.
    invalid,
};

// How one key is drawn and read out.
struct KeyboardHUDKeyPresentation {
    HUDKey key = HUDKey::other();
    QString label;
    std::optional<AppMapping> mapping;
    std::optional<QImage> icon;
    KeyboardHUDKeyVisualState visualState = KeyboardHUDKeyVisualState::unbound;
    bool isRunning = false;
    QString accessibilityLabel;

    static KeyboardHUDKeyPresentation make(const HUDKey& key, const KeyboardHUDMappingCache& cache);
};

// The label as the key face prints it: a single digit 0–9 or a single letter.
// Anything longer or of another kind prints nothing, so no text can spill
// over the key.
std::optional<QString> drawableKeyLabel(const QString& label);

} // namespace vexlin
