/*
 * Fixed geometry of the HUD keyboard in unscaled units: four rows (digits 1–9 and three letter
 * rows), each shifted right by a leading offset in key widths, from which row widths, the content
 * size and each key's frame follow. Every frame function multiplies these units by a scale taken
 * from the size preference, which fittedScale may shrink to fit an area, and centres the content
 * in the given bounds. key() hit-tests a point by walking the same keyFrame results that are
 * drawn, so drawing and clicking agree. placedOrigin centres the panel on a screen and then pulls
 * it into the work area.
 */
#include "hud/KeyboardHUDLayout.h"

#include "ui/GlobalScreenCoordinates.h"

#include <algorithm>

namespace vexlin {

namespace {

std::vector<HUDKey> letterKeys(const char* letters)
{
    std::vector<HUDKey> keys;
    for (const char* letter = letters; *letter != '\0'; ++letter) {
        keys.push_back(HUDKey::letter(QChar::fromLatin1(*letter)));
    }
    return keys;
}

std::vector<KeyboardHUDRowDefinition> makeRows()
{
    std::vector<HUDKey> digits;
    for (int digit = 1; digit <= 9; ++digit) {
        digits.push_back(HUDKey::number(digit));
    }
    return {
        {0, std::move(digits)},
        {0.45, letterKeys("QWERTYUIOP")},
        {0.75, letterKeys("ASDFGHJKL")},
        {1.2, letterKeys("ZXCVBNM")},
    };
}

double rowWidth(const KeyboardHUDRowDefinition& row)
{
    // Offset plus n keys plus n−1 spacings; the max keeps an empty row from subtracting a spacing.
    // The QWERTY row is 0.45 key widths of offset, 10 keys and 9 spacings.
    const auto count = static_cast<double>(row.keys.size());
    return row.leadingOffsetUnits * KeyboardHUDLayout::keyWidth + count * KeyboardHUDLayout::keyWidth
        + std::max(count - 1, 0.0) * KeyboardHUDLayout::keySpacing;
}

} // namespace

const std::vector<KeyboardHUDRowDefinition>& KeyboardHUDLayout::rows()
{
    // Built once, on first use; function-local statics are initialised only once even with several
    // threads.
    static const std::vector<KeyboardHUDRowDefinition> definitions = makeRows();
    return definitions;
}

double KeyboardHUDLayout::widestRowWidth()
{
    // Cached as well, since the rows never change after they are built.
    static const double widest = [] {
        double width = 0;
        for (const auto& row : rows()) {
            width = std::max(width, rowWidth(row));
        }
        return width;
    }();
    return widest;
}

double KeyboardHUDLayout::rowsHeight()
{
    const auto count = static_cast<double>(rows().size());
    return count * keyHeight + std::max(count - 1, 0.0) * rowSpacing;
}

QSizeF KeyboardHUDLayout::contentSize()
{
    const double insets = 2 * (contentInset + outerInset);
    return {widestRowWidth() + insets, rowsHeight() + insets};
}

double KeyboardHUDLayout::scale(HUDSizePreference size)
{
    switch (size) {
    case HUDSizePreference::small:
        return 1.0;
    case HUDSizePreference::standard:
        return 1.25;
    case HUDSizePreference::large:
        return 1.5;
    }
    // Reached only for a value outside the three enumerators, which falls back to the standard
    // scale.
    return 1.25;
}

QSizeF KeyboardHUDLayout::panelContentSize(HUDSizePreference size)
{
    return panelContentSize(scale(size));
}

QSizeF KeyboardHUDLayout::panelContentSize(double scale)
{
    return {panelWidth * scale, panelHeight * scale};
}

double KeyboardHUDLayout::fittedScale(HUDSizePreference size, QSizeF area)
{
    const double chosen = scale(size);
    // A zero, negative or NaN side (the negated comparison also catches NaN) means no area is
    // known, so the preference stands.
    if (!(area.width() > 0) || !(area.height() > 0)) {
        return chosen;
    }
    // Only ever shrinks the chosen scale: standard 1.25 in an area 1.1 panel widths wide gives
    // 1.1.
    return std::min({chosen, area.width() / panelWidth, area.height() / panelHeight});
}

QPointF KeyboardHUDLayout::placedOrigin(const QRectF& screenFrame, const QRectF& workArea, QSizeF size)
{
    const QPointF centred = centeredOrigin(screenFrame, size);
    if (!(workArea.width() > 0) || !(workArea.height() > 0)) {
        return centred;
    }
    // Within [low, high - length]; from the low edge when it is too long.
    const auto inside = [](double origin, double length, double low, double high) {
        // When the length exceeds high − low, the min falls below low and the max returns low,
        // pinning the panel to the low edge.
        return std::max(low, std::min(origin, high - length));
    };
    return {inside(centred.x(), size.width(), workArea.left(), workArea.left() + workArea.width()),
        inside(centred.y(), size.height(), workArea.top(), workArea.top() + workArea.height())};
}

QRectF KeyboardHUDLayout::keyFrame(int row, int column, const QRectF& bounds, bool flipped, double scale)
{
    const QSizeF content = contentSize();
    // Centres the scaled content across the bounds, then steps past the outer and content insets
    // to the first key's left edge.
    const double left
        = bounds.x() + (bounds.width() - content.width() * scale) / 2 + outerInset * scale + contentInset * scale;
    const double top = (bounds.height() - content.height() * scale) / 2 + outerInset * scale + contentInset * scale;
    const double x = left + rows()[static_cast<size_t>(row)].leadingOffsetUnits * keyWidth * scale
        + column * (keyWidth * scale + keySpacing * scale);
    const double fromTop = top + row * (keyHeight * scale + rowSpacing * scale);
    // When flipped, y grows down from the bounds' top; otherwise row 0 is measured back from the
    // bottom edge, minus one key height, so it still ends up as the highest row on screen.
    const double y = flipped ? bounds.y() + fromTop : bounds.y() + bounds.height() - fromTop - keyHeight * scale;
    return {x, y, keyWidth * scale, keyHeight * scale};
}

QRectF KeyboardHUDLayout::contentFrame(const QRectF& bounds, double scale)
{
    const QSizeF content = contentSize() * scale;
    return {bounds.x() + (bounds.width() - content.width()) / 2, bounds.y() + (bounds.height() - content.height()) / 2,
        content.width(), content.height()};
}

QRectF KeyboardHUDLayout::cardFrame(const QRectF& bounds, double scale)
{
    const double inset = outerInset * scale;
    return contentFrame(bounds, scale).adjusted(inset, inset, -inset, -inset);
}

QRectF KeyboardHUDLayout::gearButtonFrame(const QRectF& bounds, double scale)
{
    const QRectF content = contentFrame(bounds, scale);
    const double side = outerInset * scale;
    // A square one outer inset wide at the content frame's corner of largest x and smallest y.
    return {content.x() + content.width() - side, content.y(), side, side};
}

std::optional<HUDKey> KeyboardHUDLayout::key(QPointF point, const QRectF& bounds, bool flipped, double scale)
{
    // A point outside the bounds hits nothing; otherwise each key's frame is tested row by row and
    // the first one containing the point wins.
    if (!containsHalfOpen(bounds, point)) {
        return std::nullopt;
    }
    const auto& definitions = rows();
    for (size_t row = 0; row < definitions.size(); ++row) {
        const auto& keys = definitions[row].keys;
        for (size_t column = 0; column < keys.size(); ++column) {
            const QRectF frame = keyFrame(static_cast<int>(row), static_cast<int>(column), bounds, flipped, scale);
            if (containsHalfOpen(frame, point)) {
                return keys[column];
            }
        }
    }
    return std::nullopt;
}

} // namespace vexlin
