#pragma once

#include <QImage>
#include <QPointF>
#include <QSizeF>

class QPainter;

namespace vexlin {

// The card's soft shadow: its rounded shape in black at an opacity, blurred.
// Away from the corners a blurred straight edge is the same all along it,
// and the middle is one flat shade, so the shadow is kept as nine pieces of
// a small card with the same corners and blur: the corners as they are, the
// edges and the middle stretched from one line of pixels. A card of any size
// costs the same few kilobytes.
class KeyboardHUDShadow {
public:
    KeyboardHUDShadow() = default;
    KeyboardHUDShadow(double cornerRadius, double blurRadius, double opacity);

    bool isNull() const { return pieces_.isNull(); }
    // Draws the shadow of a card of this size whose top left corner is at
    // `cardOrigin`: the blur spreads beyond it by padding() on every side.
    void draw(QPainter& painter, QPointF cardOrigin, QSizeF card) const;
    int padding() const { return padding_; }
    // The small card's shadow the pieces are cut from.
    const QImage& pieces() const { return pieces_; }

    // The shadow of one card drawn whole, as the pieces are made.
    static QImage blurred(QSizeF card, double cornerRadius, double blurRadius, double opacity);

private:
    QImage pieces_;
    int padding_ = 0;
    // The size of each corner piece; the edges and the middle are one pixel
    // across in the pieces.
    int corner_ = 0;
    double cornerRadius_ = 0;
    double blurRadius_ = 0;
    double opacity_ = 0;
};

} // namespace vexlin
