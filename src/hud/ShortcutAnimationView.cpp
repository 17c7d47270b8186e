#include "hud/ShortcutAnimationView.h"

#include "hud/KeyboardHUDKeyView.h"
#include "hud/KeyboardHUDPalette.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>

#include <cmath>
#include <utility>
#include <vector>

namespace vexlin {

QRegion halfCoveredRegion(const QImage& image)
{
    const QImage pixels
        = image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_ARGB32
        ? image
        : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Each row's runs of covered pixels; a row with the same runs as the row
    // above lengthens that row's rectangles. The result is the one banded form
    // a region takes, so it compares equal to the same pixels got otherwise.
    std::vector<QRect> rects;
    std::vector<std::pair<int, int>> above;
    std::vector<std::pair<int, int>> runs;
    size_t band = 0;
    const int width = pixels.width();
    for (int y = 0; y < pixels.height(); ++y) {
        runs.clear();
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        int x = 0;
        while (x < width) {
            while (x < width && qAlpha(line[x]) < 128) {
                ++x;
            }
            if (x == width) {
                break;
            }
            const int start = x;
            while (x < width && qAlpha(line[x]) >= 128) {
                ++x;
            }
            runs.emplace_back(start, x - start);
        }
        if (!runs.empty() && runs == above) {
            for (size_t index = band; index < rects.size(); ++index) {
                rects[index].setHeight(rects[index].height() + 1);
            }
        } else {
            band = rects.size();
            for (const auto& [start, length] : runs) {
                rects.emplace_back(start, y, length, 1);
            }
        }
        std::swap(above, runs);
    }
    QRegion region;
    region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

ShortcutAnimationContainerView::ShortcutAnimationContainerView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

ShortcutAnimationView::ShortcutAnimationView(std::shared_ptr<ShortcutAnimationViewModel> model, QWidget* parent)
    : QWidget(parent)
    , model_(std::move(model))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    model_->onChange = [this] { drawingStale_ = true; };
}

QRectF ShortcutAnimationView::iconArea()
{
    const double inset = (kSide - kIconSide) / 2;
    return {inset, inset, kIconSide, kIconSide};
}

QFont ShortcutAnimationView::badgeFont() const
{
    QFont font = QWidget::font();
    font.setPointSizeF(18 * 72.0 / std::max(1, logicalDpiY()));
    font.setWeight(QFont::DemiBold);
    return font;
}

QRectF ShortcutAnimationView::badgeRect() const
{
    const double textWidth = QFontMetricsF(badgeFont()).horizontalAdvance(model_->shortcutLabel());
    const double width = textWidth + 2 * 10.5;
    const double height = 40.5;
    // Aligned to the icon's bottom-trailing corner, then pushed out past it.
    const QRectF icon = iconArea();
    const double right = icon.right() + 19.5;
    const double bottom = icon.bottom() + 15;
    return {right - width, bottom - height, width, height};
}

ShortcutAnimationFrame ShortcutAnimationView::layer() const
{
    if (const auto* container = qobject_cast<const ShortcutAnimationContainerView*>(parentWidget())) {
        return container->layerFrame();
    }
    return {1, 1};
}

double ShortcutAnimationView::contentScale() const
{
    return model_->timeline().visibleScale / 1.5 * layer().scale;
}

const QImage& ShortcutAnimationView::drawing()
{
    const double ratio = devicePixelRatioF();
    const int pixels = static_cast<int>(std::lround(kSide * ratio));
    if (drawingStale_ || drawing_.width() != pixels) {
        drawing_ = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        drawing_.setDevicePixelRatio(ratio);
        // The badge's text at the size it has on screen.
        drawing_.setDotsPerMeterX(qRound(logicalDpiX() / 0.0254 * ratio));
        drawing_.setDotsPerMeterY(qRound(logicalDpiY() / 0.0254 * ratio));
        drawing_.fill(Qt::transparent);
        QPainter painter(&drawing_);
        paintContent(painter);
        drawingStale_ = false;
    }
    return drawing_;
}

void ShortcutAnimationView::renderFrame()
{
    const ShortcutAnimationFrame moment = layer();
    const QImage& full = drawing();
    drawnRegion_.reset();
    if (moment.scale == 1.0) {
        scaled_ = full;
    } else {
        // The layer scales what was drawn, about the centre, as a layer's
        // transform scales its picture.
        scaled_ = QImage(full.size(), QImage::Format_ARGB32_Premultiplied);
        scaled_.setDevicePixelRatio(full.devicePixelRatio());
        scaled_.fill(Qt::transparent);
        QPainter painter(&scaled_);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(kSide / 2, kSide / 2);
        painter.scale(moment.scale, moment.scale);
        painter.translate(-kSide / 2, -kSide / 2);
        painter.drawImage(QPointF(0, 0), full);
    }
    if (moment.opacity <= 0) {
        frame_ = QImage(full.size(), QImage::Format_ARGB32_Premultiplied);
        frame_.setDevicePixelRatio(full.devicePixelRatio());
        frame_.fill(Qt::transparent);
        return;
    }
    if (!opaqueBackdrop_ && moment.opacity >= 1.0) {
        frame_ = scaled_;
        return;
    }
    frame_ = QImage(full.size(), QImage::Format_ARGB32_Premultiplied);
    frame_.setDevicePixelRatio(full.devicePixelRatio());
    frame_.fill(Qt::transparent);
    QPainter painter(&frame_);
    if (opaqueBackdrop_) {
        // The icon's soft edge and the badge's plate blend with the window's
        // colour, not with nothing.
        painter.setClipRegion(drawnRegion());
        painter.fillRect(QRectF(0, 0, kSide, kSide), palette().color(QPalette::Window));
        painter.setClipping(false);
    }
    painter.setOpacity(moment.opacity);
    painter.drawImage(QPointF(0, 0), scaled_);
}

QRegion ShortcutAnimationView::drawnRegion() const
{
    if (!drawnRegion_) {
        if (scaled_.isNull()) {
            return {};
        }
        const double ratio = scaled_.devicePixelRatio();
        drawnRegion_ = ratio == 1.0 ? halfCoveredRegion(scaled_)
                                    : halfCoveredRegion(scaled_.scaled(static_cast<int>(kSide), static_cast<int>(kSide),
                                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    return *drawnRegion_;
}

void ShortcutAnimationView::setOpaqueBackdrop(bool opaque)
{
    opaqueBackdrop_ = opaque;
}

void ShortcutAnimationView::paintEvent(QPaintEvent*)
{
    if (frame_.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(0, 0), frame_);
}

void ShortcutAnimationView::changeEvent(QEvent* event)
{
    // The desktop's colours or fonts changed: the next frame draws anew.
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
    case QEvent::FontChange:
    case QEvent::ApplicationFontChange:
        drawingStale_ = true;
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

void ShortcutAnimationView::paintContent(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double scale = model_->timeline().visibleScale / 1.5;
    painter.translate(kSide / 2, kSide / 2);
    painter.scale(scale, scale);
    painter.translate(-kSide / 2, -kSide / 2);

    const ColorScheme scheme = systemColorScheme();
    const QRectF icon = iconArea();
    if (const auto& image = model_->icon()) {
        QSizeF fitted = QSizeF(image->size());
        fitted.scale(icon.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(icon.center().x() - fitted.width() / 2, icon.center().y() - fitted.height() / 2,
                              fitted.width(), fitted.height()),
            *image);
    } else {
        drawApplicationPlaceholder(painter, icon, secondaryTextColor(scheme));
    }

    // The badge: the label verbatim on a rounded plate with a faint outline.
    const QRectF badge = badgeRect();
    QColor plate = palette().color(QPalette::Window);
    plate.setAlphaF(0.92f);
    painter.setPen(QPen(QColor(255, 255, 255, 56), 1.5));
    painter.setBrush(plate);
    painter.drawRoundedRect(badge, 12, 12);
    painter.setFont(badgeFont());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(badge, Qt::AlignCenter | Qt::TextSingleLine, model_->shortcutLabel());
}

} // namespace vexlin
