#include "hud/ShortcutAnimationView.h"

#include "hud/KeyboardHUDKeyView.h"
#include "hud/KeyboardHUDPalette.h"

#include <QBitmap>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <cmath>

namespace vexlin {

ShortcutAnimationContainerView::ShortcutAnimationContainerView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ShortcutAnimationContainerView::setLayerFrame(const ShortcutAnimationFrame& frame)
{
    layerFrame_ = frame;
    update();
}

ShortcutAnimationView::ShortcutAnimationView(std::shared_ptr<ShortcutAnimationViewModel> model, QWidget* parent)
    : QWidget(parent)
    , model_(std::move(model))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    model_->onChange = [this] { update(); };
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

QRegion ShortcutAnimationView::drawnRegion() const
{
    const double scale = contentScale();
    const qint64 iconKey = model_->icon() ? model_->icon()->cacheKey() : 0;
    const QRectF badge = badgeRect();
    if (drawnShape_ && drawnShape_->scale == scale && drawnShape_->iconKey == iconKey && drawnShape_->badge == badge) {
        return drawnShape_->region;
    }
    // Drawn once off screen at full opacity; the pixels at least half
    // covered make the shape, so the icon's clear corners and margins and
    // the badge's rounded corners stay out of it.
    QImage drawing(static_cast<int>(kSide), static_cast<int>(kSide), QImage::Format_ARGB32_Premultiplied);
    // The badge's text at the size it has on screen.
    drawing.setDotsPerMeterX(qRound(logicalDpiX() / 0.0254));
    drawing.setDotsPerMeterY(qRound(logicalDpiY() / 0.0254));
    drawing.fill(Qt::transparent);
    {
        QPainter painter(&drawing);
        paintContent(painter, 1);
    }
    drawnShape_ = DrawnShape{scale, iconKey, badge,
        QRegion(QBitmap::fromImage(drawing.createAlphaMask(Qt::ThresholdAlphaDither | Qt::MonoOnly)))};
    return drawnShape_->region;
}

void ShortcutAnimationView::setOpaqueBackdrop(bool opaque)
{
    if (opaqueBackdrop_ != opaque) {
        opaqueBackdrop_ = opaque;
        update();
    }
}

void ShortcutAnimationView::paintEvent(QPaintEvent*)
{
    const ShortcutAnimationFrame frame = layer();
    if (frame.opacity <= 0) {
        return;
    }
    QPainter painter(this);
    if (opaqueBackdrop_) {
        // The icon's soft edge and the badge's plate blend with the window's
        // colour, not with nothing.
        painter.setClipRegion(drawnRegion());
        painter.fillRect(rect(), palette().color(QPalette::Window));
        painter.setClipping(false);
    }
    paintContent(painter, frame.opacity);
}

void ShortcutAnimationView::paintContent(QPainter& painter, double opacity) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(opacity);
    const double scale = contentScale();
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
