#pragma once

#include <QColor>
#include <QIcon>

namespace vexlin {

// The few symbols the Settings window draws itself, so it looks the same
// whatever icon theme the desktop has.
enum class SettingsSymbol {
    infoCircle, // "info.circle"
    exclamationCircleFill, // "exclamationmark.circle.fill"
    gearshape, // "gearshape"
    chartBar, // "chart.bar"
};

// selectedColor, when given, draws the symbol on a selected row.
QIcon settingsSymbolIcon(SettingsSymbol symbol, const QColor& color, const QColor& selectedColor = QColor());

// Text sizes relative to the body font, as the panes use them.
enum class SettingsTextStyle { largeTitle, title3, headline, body, callout, caption };
QFont settingsFont(const QFont& body, SettingsTextStyle style);

} // namespace vexlin
