#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace vexlin {

// The HUD and the shortcut animation place their windows in global screen
// coordinates: the origin at the bottom-left corner of the primary display, y
// growing upwards, a rectangle's origin at its bottom-left corner. Qt measures
// from the top-left of the virtual desktop with y growing downwards; this is
// the one place where the two meet.
class GlobalScreenCoordinates {
public:
    // The primary screen's geometry in Qt's coordinates.
    explicit GlobalScreenCoordinates(QRectF primaryGeometry)
        : primary_(primaryGeometry)
    {
    }

    // From the primary screen Qt reports now; without any screen, from the
    // 1280 × 800 frame that placement falls back to.
    static GlobalScreenCoordinates current();

    QPointF fromQt(QPointF point) const
    {
        return {point.x() - primary_.x(), primary_.y() + primary_.height() - point.y()};
    }
    // A pixel Qt names by its top-left corner (the pointer's position), as
    // the point at its centre. Flipped as it is, the top edge of a display's
    // top row would be the maximum edge of that display, which belongs to the
    // display above.
    QPointF fromQtPixel(QPointF pixel) const { return fromQt(pixel + QPointF(0.5, 0.5)); }
    QRectF fromQt(const QRectF& rect) const
    {
        return {rect.x() - primary_.x(), primary_.y() + primary_.height() - (rect.y() + rect.height()), rect.width(),
            rect.height()};
    }
    QPointF toQt(QPointF point) const
    {
        return {point.x() + primary_.x(), primary_.y() + primary_.height() - point.y()};
    }
    QRectF toQt(const QRectF& rect) const
    {
        return {rect.x() + primary_.x(), primary_.y() + primary_.height() - (rect.y() + rect.height()), rect.width(),
            rect.height()};
    }

private:
    QRectF primary_;
};

// Containment that counts the minimum edges and not the maximum ones, so a
// point on the line where two displays (or two keys) meet belongs to exactly
// one of them. Qt's own contains() counts both edges.
inline bool containsHalfOpen(const QRectF& rect, QPointF point)
{
    return rect.x() <= point.x() && point.x() < rect.x() + rect.width() && rect.y() <= point.y()
        && point.y() < rect.y() + rect.height();
}

// Exact equality of every coordinate; Qt's operator== compares fuzzily.
inline bool exactlyEqual(const QRectF& a, const QRectF& b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

// The origin that centres a window of the given size on the target frame,
// neither snapped to whole points nor clamped to the screen.
inline QPointF centeredOrigin(const QRectF& target, QSizeF size)
{
    return {target.x() + target.width() * 0.5 - size.width() * 0.5,
        target.y() + target.height() * 0.5 - size.height() * 0.5};
}

} // namespace vexlin
