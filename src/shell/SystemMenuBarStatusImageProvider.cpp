/*
 * Builds the status item's icon as a tinted mask. The template image is scaled to fit a square,
 * may get an attention badge cut into it, and then has every pixel recoloured to one tint, keeping
 * only its alpha. The default template renders a bundled SVG at high resolution, and the default
 * tint picks a light or dark colour against the palette's window colour. Any failure gives a null
 * icon, which callers take as no picture.
 */
#include "shell/SystemMenuBarStatusImageProvider.h"

#include "foundation/MainThread.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>

namespace vexlin {

namespace {

// The badge, in points with the origin at the upper left (the drawing is
// specified from the lower left: y becomes 18 - y - height).
constexpr QRectF kBadgeClearance(8.75, -1.25, 10.5, 10.5);
constexpr QRectF kBadgeDisc(10.0, 0.0, 8.0, 8.0);
constexpr QRectF kExclamationBar(13.6, 2.0, 0.8, 2.7);
constexpr QRectF kExclamationDot(13.6, 5.5, 0.8, 0.8);

void drawAttentionBadge(QPainter& painter)
{
    painter.setPen(Qt::NoPen);
    // A transparent ring around the disc keeps it apart from the icon.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    // Under Clear the brush colour does not matter; the clearance disc wipes the icon beneath it
    // to transparent.
    painter.setBrush(Qt::black);
    painter.drawEllipse(kBadgeClearance);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The badge disc is then painted opaquely into the cleared space.
    painter.drawEllipse(kBadgeDisc);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    // The bar and dot are cut back out of the disc, leaving the mark transparent.
    painter.drawRect(kExclamationBar);
    painter.drawEllipse(kExclamationDot);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

} // namespace

SystemMenuBarStatusImageProvider::SystemMenuBarStatusImageProvider(
    TemplateIcon templateIcon, TemplateColor templateColor)
    : templateIcon_(std::move(templateIcon))
    , templateColor_(std::move(templateColor))
{
}

QIcon SystemMenuBarStatusImageProvider::image(MenuBarIconState state)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const std::optional<QImage> templateImage = templateIcon_ ? templateIcon_() : std::nullopt;
    // No template function, a nullopt, or a null image all mean no picture.
    if (!templateImage || templateImage->isNull()) {
        return {};
    }
    QIcon icon;
    for (const int scale : {1, 2}) {
        const std::optional<QImage> representation = drawRepresentation(*templateImage, state, scale);
        // One failed scale discards the whole icon rather than return a partial one.
        if (!representation) {
            return {};
        }
        icon.addPixmap(QPixmap::fromImage(*representation));
    }
    // One colour with alpha: a mask the desktop may tint as it likes.
    icon.setIsMask(true);
    return icon;
}

std::optional<QImage> SystemMenuBarStatusImageProvider::drawRepresentation(
    const QImage& templateImage, MenuBarIconState state, int scale) const
{
    QImage bitmap(kPointSize * scale, kPointSize * scale, QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull()) {
        return std::nullopt;
    }
    // With the pixel ratio set, the painter works in points, so the same coordinates serve both
    // scales.
    bitmap.setDevicePixelRatio(scale);
    bitmap.fill(Qt::transparent);

    QPainter painter(&bitmap);
    if (!painter.isActive()) {
        return std::nullopt;
    }
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);

    const QRectF target(1, 1, 16, 16);
    const QSizeF size = templateImage.deviceIndependentSize();
    if (size.width() > 0 && size.height() > 0) {
        // Aspect-preserving fit: a 20×10-point template gives factor min(0.8, 1.6) = 0.8, so it is
        // drawn 16×8 centred at (9,9), spanning y 5 to 13.
        const qreal factor = std::min(target.width() / size.width(), target.height() / size.height());
        QRectF drawn(QPointF(), size * factor);
        drawn.moveCenter(target.center());
        painter.drawImage(drawn, templateImage);
    } else {
        // A template without a usable size is stretched to the target.
        painter.drawImage(target, templateImage);
    }
    if (state == MenuBarIconState::attention) {
        drawAttentionBadge(painter);
    }

    // The template's colour does not matter, only its alpha: tint it all.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // Without a colour function the tint is black.
    painter.fillRect(QRectF(0, 0, kPointSize, kPointSize), templateColor_ ? templateColor_() : QColor(Qt::black));
    painter.end();
    return bitmap;
}

SystemMenuBarStatusImageProvider::TemplateIcon SystemMenuBarStatusImageProvider::defaultTemplateIcon()
{
    return []() -> std::optional<QImage> {
        QSvgRenderer renderer(QStringLiteral(":/icons/MenuBarIcon.svg"));
        if (!renderer.isValid()) {
            return std::nullopt;
        }
        // Rendered large and drawn down smoothly; 16 points at ratio 8.
        constexpr int kRatio = 8;
        // The SVG's own size in points; an empty size cannot be scaled.
        const QSize points = renderer.defaultSize();
        if (points.isEmpty()) {
            return std::nullopt;
        }
        QImage image(points * kRatio, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        image.setDevicePixelRatio(kRatio);
        return image;
    };
}

SystemMenuBarStatusImageProvider::TemplateColor SystemMenuBarStatusImageProvider::defaultTemplateColor()
{
    return [] {
        const QColor window = QGuiApplication::palette().color(QPalette::Window);
        // Lightness runs from 0 to 255, so a dark window gets a light tint and a light window a
        // dark one.
        return window.lightness() < 128 ? QColor(0xf2, 0xf2, 0xf2) : QColor(0x1e, 0x1e, 0x1e);
    };
}

} // namespace vexlin
