/*
 * Renders the card's blurred shadow and reuses it. blurred paints the rounded card in black into
 * an alpha image padded on every side, runs three horizontal and vertical box-blur passes over its
 * bytes, and returns a premultiplied ARGB image. The constructor makes that image once for a small
 * square card, and draw cuts it into nine pieces, stretching the one-pixel edge and middle lines
 * to fit a larger card.
 */
#include "hud/KeyboardHUDShadow.h"

#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vexlin {

namespace {

int paddingFor(double blurRadius)
{
    // The blur spreads about one and a half radii past the card's edge, so a radius of 14 gives
    // ceil(21) = 21 pixels of padding on each side.
    return static_cast<int>(std::ceil(blurRadius * 1.5));
}

int boxRadiusFor(double blurRadius)
{
    // This is half the blur radius, rounded and never 0, so every pass still blurs: a radius of 14
    // gives 7 and 17.5 gives 9.
    return std::max(1, static_cast<int>(std::lround(blurRadius / 2)));
}

// One pass of a box blur over the alpha bytes, along rows or columns.
void boxBlurPass(std::vector<uint8_t>& alpha, int width, int height, int radius, bool horizontal)
{
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int step = horizontal ? 1 : width;
    // Each line is copied out first so the running sum reads unblurred values while the line is
    // overwritten in place.
    std::vector<uint8_t> line(static_cast<size_t>(length));
    const int window = 2 * radius + 1;
    for (int index = 0; index < lines; ++index) {
        uint8_t* start = alpha.data() + (horizontal ? index * width : index);
        for (int position = 0; position < length; ++position) {
            line[static_cast<size_t>(position)] = start[position * step];
        }
        // The window starts centred on position 0 and sums only the indices that fall inside the
        // line; the ones outside count as zero.
        int sum = 0;
        for (int position = -radius; position <= radius; ++position) {
            if (position >= 0 && position < length) {
                sum += line[static_cast<size_t>(position)];
            }
        }
        for (int position = 0; position < length; ++position) {
            start[position * step] = static_cast<uint8_t>(sum / window);
            const int leaving = position - radius;
            const int entering = position + radius + 1;
            if (leaving >= 0) {
                sum -= line[static_cast<size_t>(leaving)];
            }
            if (entering < length) {
                sum += line[static_cast<size_t>(entering)];
            }
        }
    }
}

} // namespace

QImage KeyboardHUDShadow::blurred(QSizeF card, double cornerRadius, double blurRadius, double opacity)
{
    const int padding = paddingFor(blurRadius);
    const int width = static_cast<int>(std::ceil(card.width())) + 2 * padding;
    const int height = static_cast<int>(std::ceil(card.height())) + 2 * padding;
    QImage shape(width, height, QImage::Format_Alpha8);
    shape.fill(0);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, static_cast<int>(std::lround(opacity * 255))));
        painter.drawRoundedRect(QRectF(padding, padding, card.width(), card.height()), cornerRadius, cornerRadius);
    }
    std::vector<uint8_t> alpha(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        // Alpha8 scanlines can be padded to a 4-byte boundary, so rows are copied one by one into
        // a tight width × height buffer.
        std::copy_n(shape.constScanLine(y), width, alpha.begin() + static_cast<ptrdiff_t>(y) * width);
    }
    // Three box passes come close to a Gaussian whose sigma is half the radius.
    const int boxRadius = boxRadiusFor(blurRadius);
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(alpha, width, height, boxRadius, true);
        boxBlurPass(alpha, width, height, boxRadius, false);
    }
    QImage shadow(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < width; ++x) {
            row[x] = qRgba(0, 0, 0, alpha[static_cast<size_t>(y) * width + x]);
        }
    }
    // The negative offset records that the image starts padding pixels above and to the left of
    // the card.
    shadow.setOffset(QPoint(-padding, -padding));
    return shadow;
}

KeyboardHUDShadow::KeyboardHUDShadow(double cornerRadius, double blurRadius, double opacity)
    : padding_(paddingFor(blurRadius))
    , cornerRadius_(cornerRadius)
    , blurRadius_(blurRadius)
    , opacity_(opacity)
{
    // Three box passes reach three box radii: past the corner's arc and that
    // far again, a line of the blurred edge no longer sees the corner.
    const int reach = static_cast<int>(std::ceil(cornerRadius)) + 3 * boxRadiusFor(blurRadius) + 1;
    // At scale 1 (corner 22, blur 14) the reach is 22 + 3 × 7 + 1 = 44, so the small card is 89
    // pixels square.
    const double card = 2.0 * reach + 1;
    pieces_ = blurred(QSizeF(card, card), cornerRadius, blurRadius, opacity);
    // A corner piece runs from the image's edge to its middle line: 21 + 44 = 65 pixels, with one
    // middle pixel in the 131-pixel image.
    corner_ = padding_ + reach;
}

void KeyboardHUDShadow::draw(QPainter& painter, QPointF cardOrigin, QSizeF card) const
{
    if (isNull()) {
        return;
    }
    // On whole pixels, as the shadow drawn whole was: no piece is smoothed
    // and no seam shows between them.
    const QPoint origin(static_cast<int>(std::lround(cardOrigin.x())) - padding_,
        static_cast<int>(std::lround(cardOrigin.y())) - padding_);
    const int width = static_cast<int>(std::ceil(card.width())) + 2 * padding_;
    const int height = static_cast<int>(std::ceil(card.height())) + 2 * padding_;
    // A card smaller than two corners shows its own shadow whole.
    if (width < 2 * corner_ + 1 || height < 2 * corner_ + 1) {
        painter.drawImage(origin, blurred(card, cornerRadius_, blurRadius_, opacity_));
        return;
    }
    const int c = corner_;
    const int middleWidth = width - 2 * c;
    const int middleHeight = height - 2 * c;
    const int columns[3][2] = {{0, c}, {c, middleWidth}, {width - c, c}};
    const int rows[3][2] = {{0, c}, {c, middleHeight}, {height - c, c}};
    // The source spans serve for both rows and columns because the small card is square: a corner,
    // the one middle line, then the far corner.
    const int sourceColumns[3][2] = {{0, c}, {c, 1}, {c + 1, c}};
    painter.save();
    // Stretching the one-pixel middle with smoothing would blend in its neighbours; without
    // smoothing, every target pixel repeats that line.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QRect target(
                origin.x() + columns[column][0], origin.y() + rows[row][0], columns[column][1], rows[row][1]);
            const QRect source(
                sourceColumns[column][0], sourceColumns[row][0], sourceColumns[column][1], sourceColumns[row][1]);
            painter.drawImage(target, pieces_, source);
        }
    }
    painter.restore();
}

} // namespace vexlin
