/*
 * Draws the Settings symbols with QPainter and packs them into icons at 16, 32 and 48 pixels, each
 * in normal and selected modes. It also derives the panes' text styles from a body font. Every
 * shape scales with the pixel size. The stroke is size/14, but at least 1, and the shapes are
 * inset by one stroke so that lines at the edge are not clipped.
 */
#include "settings/SettingsSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <numbers>

namespace vexlin {

namespace {

void drawSymbol(QPainter& painter, SettingsSymbol symbol, const QColor& color, double size)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // A 16-pixel icon gets a stroke of about 1.14 and a 48-pixel icon about 3.43; sizes of 14 or
    // less get 1.
    const double stroke = std::max(1.0, size / 14.0);
    const QRectF box(stroke, stroke, size - 2 * stroke, size - 2 * stroke);
    QPen pen(color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    switch (symbol) {
    case SettingsSymbol::infoCircle: {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        const double dot = size * 0.12;
        // The dot sits at 30% of the height, and the stem below it runs from 43% to 76%.
        painter.drawEllipse(QPointF(size / 2, size * 0.3), dot / 2 + stroke / 4, dot / 2 + stroke / 4);
        painter.drawRoundedRect(QRectF(size / 2 - stroke * 0.8, size * 0.43, stroke * 1.6, size * 0.33), 1, 1);
        break;
    }
    case SettingsSymbol::exclamationCircleFill: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(box);
        // The exclamation mark is white whatever the ink, including in selected mode.
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(size / 2 - stroke * 0.9, size * 0.22, stroke * 1.8, size * 0.38), 1, 1);
        painter.drawEllipse(QPointF(size / 2, size * 0.73), stroke, stroke);
        break;
    }
    case SettingsSymbol::gearshape: {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QPointF centre(size / 2, size / 2);
        const double outer = size / 2 - stroke;
        const double inner = outer * 0.74;
        QPainterPath teeth;
        const int count = 8;
        // This walks 16 vertices, pi/8 apart, alternating the outer and inner radii (inner is 74%
        // of outer) to form eight teeth; vertex 0 is the outer point to the right of the centre.
        for (int index = 0; index < count * 2; ++index) {
            const double angle = index * std::numbers::pi / count;
            const double radius = index % 2 == 0 ? outer : inner;
            const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
            index == 0 ? teeth.moveTo(point) : teeth.lineTo(point);
        }
        teeth.closeSubpath();
        painter.drawPath(teeth);
        // The hub's radius is 32% of the outer radius.
        painter.drawEllipse(centre, outer * 0.32, outer * 0.32);
        break;
    }
    case SettingsSymbol::chartBar: {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const double barWidth = size * 0.2;
        const double bottom = size - stroke;
        const double heights[] = {0.35, 0.6, 0.85};
        for (int index = 0; index < 3; ++index) {
            // The bars are spread evenly between the insets; at size 16 (stroke about 1.14, bar
            // 3.2) they start at about 1.14, 6.40 and 11.66, and the last ends at 16 minus the
            // stroke.
            const double x = stroke + index * (size - 2 * stroke - barWidth) / 2;
            // Bar heights are 35%, 60% and 85% of the inset height, all rising from the same
            // bottom edge.
            const double height = (size - 2 * stroke) * heights[index];
            painter.drawRoundedRect(QRectF(x, bottom - height, barWidth, height), 1, 1);
        }
        break;
    }
    }
}

} // namespace

QIcon settingsSymbolIcon(SettingsSymbol symbol, const QColor& color, const QColor& selectedColor)
{
    QIcon icon;
    for (const int size : {16, 32, 48}) {
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Selected}) {
            // An invalid selected colour, such as a default QColor, falls back to the normal ink.
            const QColor& ink = mode == QIcon::Selected && selectedColor.isValid() ? selectedColor : color;
            QPixmap pixmap(size, size);
            // The transparent fill leaves only the drawn shape visible on any background.
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            drawSymbol(painter, symbol, ink, size);
            // Painting must end before the pixmap is handed to the icon.
            painter.end();
            icon.addPixmap(pixmap, mode);
        }
    }
    return icon;
}

QFont settingsFont(const QFont& body, SettingsTextStyle style)
{
    QFont font = body;
    // pointSizeF is -1 for a font sized in pixels, so a base of 10 points is used instead.
    const double base = body.pointSizeF() > 0 ? body.pointSizeF() : 10.0;
    switch (style) {
    case SettingsTextStyle::largeTitle:
        // With a 10-point body, largeTitle is 20 points, title3 11.5, callout 9.2 and caption 8;
        // headline keeps the body size and only turns bold.
        font.setPointSizeF(base * 2.0);
        font.setWeight(QFont::Bold);
        break;
    case SettingsTextStyle::title3:
        font.setPointSizeF(base * 1.15);
        font.setWeight(QFont::DemiBold);
        break;
    case SettingsTextStyle::headline:
        font.setWeight(QFont::Bold);
        break;
    case SettingsTextStyle::body:
        break;
    case SettingsTextStyle::callout:
        font.setPointSizeF(base * 0.92);
        break;
    case SettingsTextStyle::caption:
        font.setPointSizeF(base * 0.8);
        break;
    }
    return font;
}

} // namespace vexlin
