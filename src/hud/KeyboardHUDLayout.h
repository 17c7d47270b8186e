#pragma once

#include "input/HUDKey.h"
#include "preferences/AppPreferences.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace vexlin {

// One row of the drawn keyboard: how far it is shifted right, in key widths,
// and its keys from left to right.
struct KeyboardHUDRowDefinition {
    double leadingOffsetUnits = 0;
    std::vector<HUDKey> keys;

    friend bool operator==(const KeyboardHUDRowDefinition&, const KeyboardHUDRowDefinition&) = default;
};

// The geometry of the HUD's keyboard. The view draws from it and the panel
// hit-tests clicks with it, so both agree point for point. Lengths are in
// points at scale 1 and grow with the HUD size.
class KeyboardHUDLayout {
public:
    KeyboardHUDLayout() = delete;

    struct Metrics {
        double scale = 1;
        friend bool operator==(const Metrics&, const Metrics&) = default;
    };

    static constexpr double keyWidth = 60;
    static constexpr double keyHeight = 64;
    static constexpr double keySpacing = 8;
    static constexpr double rowSpacing = 10;
    // Between the keys and the edge of the card.
    static constexpr double contentInset = 22;
    // Between the card and the edge of the drawn content: room for the
    // shadow and the gear button.
    static constexpr double outerInset = 28;
    // The panel's content area at scale 1; the drawn content is centred in it.
    static constexpr double panelWidth = 820;
    static constexpr double panelHeight = 390;

    // The digit row 1–9 and the three letter rows.
    static const std::vector<KeyboardHUDRowDefinition>& rows();

    static double widestRowWidth();
    static double rowsHeight();
    // The drawn content at scale 1: (799, 386).
    static QSizeF contentSize();

    // 1.0 small, 1.25 standard, 1.5 large.
    static double scale(HUDSizePreference size);
    // The panel's content area for a size.
    static QSizeF panelContentSize(HUDSizePreference size);
    // The panel's content area at a scale.
    static QSizeF panelContentSize(double scale);
    // The size's scale where the panel fits in the area (a screen's work
    // area), else the largest at which it does.
    static double fittedScale(HUDSizePreference size, QSizeF area);
    // Where a panel of the size goes on a screen (global coordinates, the
    // origin at the bottom left): centred on the screen's frame, then moved
    // into its work area as far as it takes, so that no part of it lies
    // under the desktop's panels or off the screen.
    static QPointF placedOrigin(const QRectF& screenFrame, const QRectF& workArea, QSizeF size);

    // In an area `bounds` whose y axis points down when `flipped`.
    static QRectF keyFrame(int row, int column, const QRectF& bounds, bool flipped, double scale);
    // The drawn content, the card inside it, and the gear button at the
    // content's top-right corner, in a flipped area.
    static QRectF contentFrame(const QRectF& bounds, double scale);
    static QRectF cardFrame(const QRectF& bounds, double scale);
    static QRectF gearButtonFrame(const QRectF& bounds, double scale);

    // The key whose drawn frame holds the point; nothing in the gaps, the
    // insets, the gear button or outside the bounds.
    static std::optional<HUDKey> key(QPointF point, const QRectF& bounds, bool flipped, double scale);
};

} // namespace vexlin
