/*
 * Draws one HUD key as a widget. The setters store the presentation, frame, metrics, palette and
 * content opacity, and ask for a repaint only when something changed. paintEvent compares a Face
 * snapshot of everything the drawing depends on against the last one drawn; only on a difference
 * does drawFace render the background, icon slot, running dot and label into an offscreen pixmap,
 * and every paint then copies that pixmap at the current content opacity. The slot helpers give
 * each part's rectangle in key coordinates, multiplied by the metrics' scale, and scaledIcon keeps
 * one downscaled pixmap per icon and pixel size.
 */
#include "hud/KeyboardHUDKeyView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vexlin {

QColor primaryTextColor(ColorScheme scheme)
{
    return scheme == ColorScheme::light ? QColor(0, 0, 0, 217) : QColor(255, 255, 255, 230);
}

QColor secondaryTextColor(ColorScheme scheme)
{
    return scheme == ColorScheme::light ? QColor(0, 0, 0, 128) : QColor(255, 255, 255, 140);
}

void drawApplicationPlaceholder(QPainter& painter, const QRectF& square, const QColor& color)
{
    // A rounded application tile with a dot grid, outlined.
    const double side = std::min(square.width(), square.height());
    // Centres a square of the shorter side in the given rectangle, so a non-square area still gets
    // a square tile.
    const QRectF tile(square.center().x() - side / 2, square.center().y() - side / 2, side, side);
    // The stroke is a fourteenth of the side but at least one unit: a side of 26 gives about 1.86,
    // a side of 10 gives 1.
    const double line = std::max(1.0, side / 14);
    painter.save();
    painter.setPen(QPen(color, line));
    painter.setBrush(Qt::NoBrush);
    // Inset by half the stroke because the pen is centred on the path; this keeps the whole
    // outline inside the tile.
    const QRectF outline = tile.adjusted(line / 2, line / 2, -line / 2, -line / 2);
    painter.drawRoundedRect(outline, side * 0.22, side * 0.22);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const double dot = side / 9;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // Dot centres sit at 30%, 50% and 70% of the side on each axis, a 3×3 grid centred in
            // the tile.
            const QPointF centre(tile.x() + side * (0.3 + 0.2 * column), tile.y() + side * (0.3 + 0.2 * row));
            painter.drawEllipse(centre, dot / 2, dot / 2);
        }
    }
    painter.restore();
}

void drawProblemMark(QPainter& painter, const QRectF& square)
{
    // A filled warning triangle with the exclamation mark cut out.
    const double side = std::min(square.width(), square.height());
    const QPointF centre = square.center();
    // The triangle is 88% as tall as it is wide and centred vertically in the square.
    const double height = side * 0.88;
    const double top = centre.y() - height / 2;
    QPainterPath triangle;
    triangle.moveTo(centre.x(), top);
    triangle.lineTo(centre.x() + side / 2, top + height);
    triangle.lineTo(centre.x() - side / 2, top + height);
    triangle.closeSubpath();
    QPainterPath mark;
    const double barWidth = side * 0.1;
    mark.addRoundedRect(
        QRectF(centre.x() - barWidth / 2, top + height * 0.32, barWidth, height * 0.38), barWidth / 2, barWidth / 2);
    mark.addEllipse(QPointF(centre.x(), top + height * 0.82), barWidth * 0.6, barWidth * 0.6);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(KeyboardHUDKeyView::problemMarkColor());
    // Subtracting the bar and dot paths leaves them as holes, so the key's background shows
    // through the exclamation mark.
    painter.drawPath(triangle.subtracted(mark));
    painter.restore();
}

KeyboardHUDKeyView::KeyboardHUDKeyView(QWidget* parent)
    : QAbstractButton(parent)
{
    // Mouse clicks are the panel's to hit-test; see the panel.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void KeyboardHUDKeyView::setPresentation(KeyboardHUDKeyPresentation presentation)
{
    presentation_ = std::move(presentation);
    setAccessibleName(presentation_.accessibilityLabel);
    update();
}

void KeyboardHUDKeyView::setKeyFrame(const QRectF& frame)
{
    keyFrame_ = frame;
    // toAlignedRect gives the smallest integer rectangle covering the fractional frame, and the
    // remaining fraction becomes paintOffset_: a frame at x 10.4 puts the widget at x 10 with an
    // offset of 0.4.
    const QRect covering = frame.toAlignedRect();
    paintOffset_ = frame.topLeft() - QPointF(covering.topLeft());
    setGeometry(covering);
    update();
}

void KeyboardHUDKeyView::setLayoutMetrics(KeyboardHUDLayout::Metrics metrics)
{
    // An unchanged value skips update(), so no repaint is requested at all.
    if (metrics_ != metrics) {
        metrics_ = metrics;
        update();
    }
}

void KeyboardHUDKeyView::setPalette(const KeyboardHUDPalette& palette)
{
    if (!(palette_ == palette)) {
        palette_ = palette;
        update();
    }
}

void KeyboardHUDKeyView::setContentOpacity(double opacity)
{
    if (contentOpacity_ != opacity) {
        contentOpacity_ = opacity;
        update();
    }
}

QRectF KeyboardHUDKeyView::iconSlot() const
{
    const double s = metrics_.scale;
    // A 40-unit icon square, centred across the key's width and flush with its top, everything
    // multiplied by the scale.
    return {(KeyboardHUDLayout::keyWidth - 40) / 2 * s, 0, 40 * s, 40 * s};
}

QRectF KeyboardHUDKeyView::runningDotRect() const
{
    const double s = metrics_.scale;
    const double slotHeight = std::max(6 * s, 6.0);
    // The dot slot is 6·scale high but never under 6. The dot is 5 across up to scale 1, 5.5 up to
    // 1.25 and 6 above, capped by the slot height: at scale 1.25 the slot is 7.5 and the dot 5.5.
    const double diameter = std::min(s <= 1.0 ? 5.0 : s <= 1.25 ? 5.5 : 6.0, slotHeight);
    // The dot slot starts 3·scale below the 40·scale icon.
    const double slotTop = 43 * s;
    return {KeyboardHUDLayout::keyWidth * s / 2 - diameter / 2, slotTop + slotHeight / 2 - diameter / 2, diameter,
        diameter};
}

QRectF KeyboardHUDKeyView::labelSlot() const
{
    const double s = metrics_.scale;
    // The label starts below the icon (40), a gap (3), the dot slot (6) and another gap (3), that
    // is at 52·scale, spans the key's width and is 12·scale high.
    return {0, (40 + 3 + 6 + 3) * s, KeyboardHUDLayout::keyWidth * s, 12 * s};
}

QFont KeyboardHUDKeyView::labelFont() const
{
    QFont font = QAbstractButton::font();
    // Sizes are in device-independent pixels, whatever the screen's dpi.
    font.setPointSizeF(9 * metrics_.scale * 72.0 / std::max(1, logicalDpiY()));
    font.setWeight(QFont::DemiBold);
    return font;
}

const QPixmap& KeyboardHUDKeyView::scaledIcon()
{
    // Reached only from drawFace's cachedIcon case; KeyboardHUDKeyPresentation::make sets that
    // state only when the cache held an icon.
    const QImage& icon = *presentation_.icon;
    const QSizeF slot = iconSlot().size();
    const double ratio = devicePixelRatioF();
    // The slot in device pixels, rounded up: a 40×40 slot at scale 1 and pixel ratio 2 gives
    // 80×80.
    const QSize pixels(
        static_cast<int>(std::ceil(slot.width() * ratio)), static_cast<int>(std::ceil(slot.height() * ratio)));
    // Rescales when the image changed (another cacheKey) or when the aspect-kept target size
    // differs from the cached pixmap, e.g. after a scale or pixel-ratio change.
    if (scaledIconKey_ != icon.cacheKey() || scaledIcon_.size() != icon.size().scaled(pixels, Qt::KeepAspectRatio)) {
        // Scaled once per icon and size, not on every paint.
        scaledIcon_ = QPixmap::fromImage(icon.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        // With the ratio set, deviceIndependentSize reports slot units, which drawFace centres the
        // icon by.
        scaledIcon_.setDevicePixelRatio(ratio);
        scaledIconKey_ = icon.cacheKey();
    }
    return scaledIcon_;
}

KeyboardHUDKeyView::Face KeyboardHUDKeyView::currentFace() const
{
    // The icon takes part only through its cacheKey, 0 when absent; size, offset and pixel ratio
    // are included so a resize, a subpixel move or a screen with another ratio also redraws the
    // face.
    return Face{presentation_.label, presentation_.visualState, presentation_.isRunning,
        presentation_.icon ? presentation_.icon->cacheKey() : 0, metrics_, palette_, size(), paintOffset_,
        devicePixelRatioF()};
}

void KeyboardHUDKeyView::paintEvent(QPaintEvent*)
{
    if (Face face = currentFace(); drawnFace_ != face) {
        // The pixmap is sized in device pixels and starts transparent, so the area outside the
        // rounded key stays clear.
        face_ = QPixmap(size() * face.pixelRatio);
        face_.setDevicePixelRatio(face.pixelRatio);
        face_.fill(Qt::transparent);
        QPainter facePainter(&face_);
        drawFace(facePainter);
        drawnFace_ = std::move(face);
        ++faceDrawCount_;
    }
    QPainter painter(this);
    // Opacity applies only when copying, so the content fade changes no Face and never redraws it.
    painter.setOpacity(contentOpacity_);
    painter.drawPixmap(0, 0, face_);
}

void KeyboardHUDKeyView::drawFace(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Shifts by the fraction left over in setKeyFrame, so the key lands at its exact frame inside
    // the integer widget.
    painter.translate(paintOffset_);
    const double s = metrics_.scale;
    const bool isUnbound = presentation_.visualState == KeyboardHUDKeyVisualState::unbound;

    // Background and outline.
    const double line = 1 * s;
    const QRectF key(0, 0, KeyboardHUDLayout::keyWidth * s, KeyboardHUDLayout::keyHeight * s);
    const QRectF outline = key.adjusted(line / 2, line / 2, -line / 2, -line / 2);
    const double radius = 10 * s;
    painter.setPen(QPen(paletteColor(palette_.keyBorder, palette_.keyBorderOpacity), line));
    // Unbound keys use the palette's separate, unbound fill opacity.
    painter.setBrush(
        paletteColor(palette_.keyFill, isUnbound ? palette_.unboundKeyFillOpacity : palette_.keyFillOpacity));
    painter.drawRoundedRect(outline, radius, radius);

    // Icon slot.
    const QRectF slot = iconSlot();
    // Placeholder and problem mark are drawn 7·scale inside the 40·scale slot, in a 26·scale
    // square; an icon uses the whole slot.
    const QRectF inset = slot.adjusted(7 * s, 7 * s, -7 * s, -7 * s);
    switch (presentation_.visualState) {
    case KeyboardHUDKeyVisualState::cachedIcon: {
        const QPixmap& icon = scaledIcon();
        const QSizeF size = icon.deviceIndependentSize();
        // Centred at its device-independent size, so an icon that is not square keeps its aspect
        // with space on two sides.
        painter.drawPixmap(QRectF(slot.center().x() - size.width() / 2, slot.center().y() - size.height() / 2,
                               size.width(), size.height()),
            icon, QRectF(icon.rect()));
        break;
    }
    case KeyboardHUDKeyVisualState::placeholder:
        drawApplicationPlaceholder(painter, inset, secondaryTextColor(palette_.primaryTextScheme));
        break;
    case KeyboardHUDKeyVisualState::invalid:
        drawProblemMark(painter, inset);
        break;
    case KeyboardHUDKeyVisualState::unbound:
        break;
    }

    // Running dot; the slot keeps its height without one.
    if (presentation_.isRunning) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(runningDotColor());
        painter.drawEllipse(runningDotRect());
    }

    // Label: one digit or letter, never anything that could spill over.
    if (const auto label = drawableKeyLabel(presentation_.label)) {
        // Sized for this widget's dpi; the face's pixmap may count another.
        QFont font = labelFont();
        // For example, with the widget at 96 dpi and the pixmap at 72 dpi, 6.75 pt becomes 9 pt,
        // which the pixmap renders at the same 9 pixels.
        font.setPointSizeF(font.pointSizeF() * logicalDpiY() / std::max(1, painter.device()->logicalDpiY()));
        painter.setFont(font);
        painter.setPen(
            isUnbound ? secondaryTextColor(palette_.primaryTextScheme) : primaryTextColor(palette_.primaryTextScheme));
        painter.drawText(labelSlot(), Qt::AlignCenter | Qt::TextSingleLine, *label);
    }
}

} // namespace vexlin
