/*
 * Turns a HUD theme and the desktop's scheme into the colours of the card and keys. make takes a
 * forced scheme from the theme through forcedScheme, falls back to the scheme it is given, and
 * fills the black-or-white choices and opacities for light or dark. paletteColor turns each choice
 * and opacity into a QColor, and systemColorScheme reads the desktop's scheme from Qt's
 * application palette.
 */
#include "hud/KeyboardHUDPalette.h"

#include <QGuiApplication>
#include <QPalette>

namespace vexlin {

ColorScheme systemColorScheme()
{
    // Lightness runs from 0 to 255, so a window colour of lightness 127 counts as dark and one of
    // 128 counts as light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? ColorScheme::dark
                                                                                : ColorScheme::light;
}

QColor paletteColor(KeyboardHUDPaletteColor color, double opacity)
{
    QColor result = color == KeyboardHUDPaletteColor::black ? QColor(0, 0, 0) : QColor(255, 255, 255);
    result.setAlphaF(static_cast<float>(opacity));
    return result;
}

std::optional<ColorScheme> KeyboardHUDPalette::forcedScheme(HUDThemePreference theme)
{
    switch (theme) {
    case HUDThemePreference::light:
        return ColorScheme::light;
    case HUDThemePreference::dark:
        return ColorScheme::dark;
    case HUDThemePreference::system:
        break;
    }
    // The system theme forces nothing, so the scheme passed to make decides.
    return std::nullopt;
}

KeyboardHUDPalette KeyboardHUDPalette::make(HUDThemePreference theme, ColorScheme colorScheme)
{
    using Color = KeyboardHUDPaletteColor;
    KeyboardHUDPalette palette;
    palette.appearance = forcedScheme(theme);
    // Both fields carry the same forced scheme, and with the system theme both stay empty.
    palette.preferredColorScheme = palette.appearance;
    const ColorScheme effective = palette.appearance.value_or(colorScheme);
    palette.primaryTextScheme = effective;
    if (effective == ColorScheme::light) {
        palette.panelBase = Color::white;
        palette.panelBaseOpacity = 0.62;
        palette.panelBorder = Color::black;
        palette.panelBorderOpacity = 0.12;
        palette.keyFill = Color::white;
        palette.keyFillOpacity = 0.82;
        palette.unboundKeyFillOpacity = 0.48;
        palette.keyBorder = Color::black;
        palette.keyBorderOpacity = 0.10;
    } else {
        palette.panelBase = Color::black;
        palette.panelBaseOpacity = 0.72;
        palette.panelBorder = Color::white;
        palette.panelBorderOpacity = 0.18;
        palette.keyFill = Color::white;
        palette.keyFillOpacity = 0.15;
        palette.unboundKeyFillOpacity = 0.07;
        palette.keyBorder = Color::white;
        palette.keyBorderOpacity = 0.13;
    }
    return palette;
}

} // namespace vexlin
