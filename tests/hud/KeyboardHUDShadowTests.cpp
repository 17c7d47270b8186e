#include "hud/KeyboardHUDShadow.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace vexlin;

namespace {

// The shadow drawn on a clear image at a card origin, pieced or whole.
QImage drawn(const KeyboardHUDShadow& shadow, QPointF origin, QSizeF card, bool whole, double scale)
{
    const int padding = shadow.padding();
    QImage image(static_cast<int>(card.width()) + 2 * padding + 20, static_cast<int>(card.height()) + 2 * padding + 20,
        QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (whole) {
        const QImage full = KeyboardHUDShadow::blurred(card, 22 * scale, 14 * scale, 0.28);
        painter.drawImage(QPoint(qRound(origin.x()) - padding, qRound(origin.y()) - padding), full);
    } else {
        shadow.draw(painter, origin, card);
    }
    return image;
}

// The shadow in pieces looks as the shadow drawn whole does, at every size
// the card takes (the HUD's sizes, a fractional one from a scale, a card
// smaller than its corners), with no seam and nothing spilled past the blur.
TEST(KeyboardHUDShadowTest, PiecesLookAsTheWholeShadowDoes)
{
    struct Case {
        const char* name;
        QSizeF card;
        double scale;
        int tolerance;
    };
    const Case cases[] = {
        {"large", {1190, 545}, 1, 1},
        {"small", {520, 240}, 1, 1},
        {"doubled", {1040, 480}, 2, 1},
        {"fractional", {700.5, 330.25}, 1.25, 3},
        {"smaller than its corners", {60, 40}, 1, 0},
    };
    for (const Case& tried : cases) {
        SCOPED_TRACE(tried.name);
        const KeyboardHUDShadow shadow(22 * tried.scale, 14 * tried.scale, 0.28);
        const QPointF origin(shadow.padding() + 7, shadow.padding() + 3);
        const QImage pieced = drawn(shadow, origin, tried.card, false, tried.scale);
        const QImage whole = drawn(shadow, origin, tried.card, true, tried.scale);
        int worst = 0;
        QPoint at;
        for (int y = 0; y < whole.height(); ++y) {
            const auto* piecedRow = reinterpret_cast<const QRgb*>(pieced.constScanLine(y));
            const auto* wholeRow = reinterpret_cast<const QRgb*>(whole.constScanLine(y));
            for (int x = 0; x < whole.width(); ++x) {
                const int difference = std::abs(qAlpha(piecedRow[x]) - qAlpha(wholeRow[x]));
                if (difference > worst) {
                    worst = difference;
                    at = QPoint(x, y);
                }
            }
        }
        EXPECT_LE(worst, tried.tolerance) << "at " << at.x() << "," << at.y();
        // It is a shadow at all: dark under the middle of the card.
        const QPoint middle = (origin + QPointF(tried.card.width() / 2, tried.card.height() / 2)).toPoint();
        EXPECT_GT(qAlpha(pieced.pixel(middle)), 0);
    }
    // The pieces of the HUD's largest card are a few kilobytes, not the
    // megabytes of its shadow drawn whole.
    const KeyboardHUDShadow shadow(22, 14, 0.28);
    EXPECT_LT(shadow.pieces().sizeInBytes(), 128 * 1024);
    EXPECT_GT(KeyboardHUDShadow::blurred({1190, 545}, 22, 14, 0.28).sizeInBytes(), 2 * 1024 * 1024);
}

} // namespace
