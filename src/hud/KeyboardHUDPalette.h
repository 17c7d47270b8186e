#pragma once

#include "preferences/AppPreferences.h"

#include <QColor>

#include <optional>

namespace vexlin {

// Light or dark, as the desktop or a forced theme asks for.
enum class ColorScheme { light, dark };

// The desktop's scheme as Qt's application palette shows it: dark when the
// window colour is dark.
ColorScheme systemColorScheme();

enum class KeyboardHUDPaletteColor { black, white };

QColor paletteColor(KeyboardHUDPaletteColor color, double opacity);

// The colours of the HUD's card and keys for a theme and the desktop's scheme.
struct KeyboardHUDPalette {
    KeyboardHUDPaletteColor panelBase = KeyboardHUDPaletteColor::white;
    double panelBaseOpacity = 0;
    KeyboardHUDPaletteColor panelBorder = KeyboardHUDPaletteColor::black;
    double panelBorderOpacity = 0;
    KeyboardHUDPaletteColor keyFill = KeyboardHUDPaletteColor::white;
    double keyFillOpacity = 0;
    double unboundKeyFillOpacity = 0;
    KeyboardHUDPaletteColor keyBorder = KeyboardHUDPaletteColor::black;
    double keyBorderOpacity = 0;
    // The scheme the view asks for; nothing lets the desktop decide.
    std::optional<ColorScheme> preferredColorScheme;
    // The scheme forced on the panel window; nothing for the system theme.
    std::optional<ColorScheme> appearance;
    // The scheme the palette was made for; text colours follow it.
    ColorScheme primaryTextScheme = ColorScheme::light;

    static KeyboardHUDPalette make(HUDThemePreference theme, ColorScheme colorScheme);

    // The forced scheme of a theme: light, dark, or nothing for system.
    static std::optional<ColorScheme> forcedScheme(HUDThemePreference theme);

    friend bool operator==(const KeyboardHUDPalette&, const KeyboardHUDPalette&) = default;
};

} // namespace vexlin
