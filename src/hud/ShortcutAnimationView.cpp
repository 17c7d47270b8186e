/*
 * Draws the animation's content once per icon, label, timeline and pixel ratio into a small cache
 * of images, and builds each frame from the current image. When the window does the fading, a
 * cropped, pre-scaled copy is kept; otherwise the content is scaled about the centre into a
 * buffer. renderFrame() prepares a frame from the container's layer values, and paintFrame() then
 * composites it, clearing first in Source mode. Without a compositor it can also fill a solid
 * backdrop cut to the half-covered pixels. A model change only marks the cache stale, while
 * palette or font changes drop the whole cache.
 */
#include "hud/ShortcutAnimationView.h"

#include "hud/KeyboardHUDKeyView.h"
#include "hud/KeyboardHUDPalette.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace vexlin {

// A pixel with alpha of 128 or more counts as covered. For example, rows covering x 2 to 4, x 2 to
// 4 and x 0 give the rectangles (2,0,3,2) and (0,2,1,1).
QRegion halfCoveredRegion(const QImage& image)
{
    // Alpha reads the same in premultiplied and plain ARGB32, so both are scanned as they are;
    // other formats are converted so each scan line reads as QRgb.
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
        // An empty row adds no rectangles and resets band, so shapes after a gap always start a
        // new band.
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
    // Clicks pass through to whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

ShortcutAnimationView::ShortcutAnimationView(std::shared_ptr<ShortcutAnimationViewModel> model, QWidget* parent)
    : QWidget(parent)
    , model_(std::move(model))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Marks the cache stale only; the next drawing() paints anew.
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
    // This is 18 points at 72 dpi, converted to the widget's logical dpi, so the text stays 18
    // logical pixels tall; at 96 dpi it is 13.5 pt. The max() guards against a dpi of 0.
    font.setPointSizeF(18 * 72.0 / std::max(1, logicalDpiY()));
    font.setWeight(QFont::DemiBold);
    return font;
}

QRectF ShortcutAnimationView::badgeRect() const
{
    const double textWidth = QFontMetricsF(badgeFont()).horizontalAdvance(model_->shortcutLabel());
    // There are 10.5 units of padding on each side, so a label 60 wide makes a plate 81 by 40.5.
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
    // Outside a container the content shows at full size and fully opaque.
    if (const auto* container = qobject_cast<const ShortcutAnimationContainerView*>(parentWidget())) {
        return container->layerFrame();
    }
    return {1, 1};
}

const QImage& ShortcutAnimationView::drawing()
{
    const double ratio = devicePixelRatioF();
    // This is the fast path: the newest drawing is reused while it is not stale and matches the
    // current ratio.
    if (!drawingStale_ && !drawings_.empty() && drawings_.back().key.ratio == ratio) {
        return drawings_.back().image;
    }
    drawingStale_ = false;
    // A missing icon keys as 0.
    const DrawingKey key{
        model_->icon() ? model_->icon()->cacheKey() : 0, model_->shortcutLabel(), model_->timeline(), ratio};
    if (const auto kept
        = std::find_if(drawings_.begin(), drawings_.end(), [&](const Drawing& drawing) { return drawing.key == key; });
        kept != drawings_.end()) {
        // Moving the hit to the back keeps drawings_ ordered from least to most recently used, so
        // back() is always the current drawing.
        std::rotate(kept, kept + 1, drawings_.end());
        dropOlderScaledDrawings();
        return drawings_.back().image;
    }
    constexpr size_t kKept = 4;
    // With four drawings kept, the least recently used one is evicted.
    if (drawings_.size() == kKept) {
        drawings_.erase(drawings_.begin());
    }
    // The size is rounded to whole device pixels; for example, a side of 101 at ratio 1.5 gives
    // lround(151.5) = 152.
    const int pixels = static_cast<int>(std::lround(kSide * ratio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // The badge's text at the size it has on screen.
    image.setDotsPerMeterX(qRound(logicalDpiX() / 0.0254 * ratio));
    image.setDotsPerMeterY(qRound(logicalDpiY() / 0.0254 * ratio));
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paintContent(painter);
    }
    drawings_.push_back(Drawing{key, std::move(image), std::nullopt, {}});
    dropOlderScaledDrawings();
    return drawings_.back().image;
}

// Reallocates only when the current drawing's size or ratio differs; otherwise the caller's image
// is returned with its old pixels, which the caller must clear.
QImage& ShortcutAnimationView::buffer(QImage& image) const
{
    const QImage& model = drawings_.back().image;
    if (image.size() != model.size() || image.devicePixelRatio() != model.devicePixelRatio()) {
        image = QImage(model.size(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(model.devicePixelRatio());
    }
    return image;
}

void ShortcutAnimationView::setFadedByWindow(bool faded)
{
    fadedByWindow_ = faded;
}

// Empty before anything is drawn. With window fading, these are the bounds of the cropped copy,
// rounded outward to whole pixels.
QRect ShortcutAnimationView::paintedBounds() const
{
    if (!drawn_) {
        return {};
    }
    if (!fadedByWindow_) {
        return rect();
    }
    const double ratio = windowFrame_.devicePixelRatio();
    return QRectF(windowFrameOffset_, QSizeF(windowFrame_.size()) / ratio).toAlignedRect();
}

// Scaled copies are kept only for the two most recent drawings; older ones release their memory.
void ShortcutAnimationView::dropOlderScaledDrawings()
{
    constexpr size_t kKeptScaled = 2;
    for (size_t index = 0; index + kKeptScaled < drawings_.size(); ++index) {
        drawings_[index].scaled.clear();
        drawings_[index].scaled.shrink_to_fit();
    }
}

// Scaled copies are cached on the current drawing, keyed by exact scale.
const ShortcutAnimationView::Scaled& ShortcutAnimationView::scaledDrawing(double scale)
{
    Drawing& current = drawings_.back();
    if (const auto kept = std::find_if(
            current.scaled.begin(), current.scaled.end(), [&](const Scaled& scaled) { return scaled.scale == scale; });
        kept != current.scaled.end()) {
        return *kept;
    }
    const QImage& full = current.image;
    const double ratio = full.devicePixelRatio();
    // covered is the tight box of pixels that are not fully transparent, in logical units. It is
    // an empty rectangle when the drawing is fully transparent.
    if (!current.covered) {
        // The pixels the drawing touches at all, once.
        const QImage pixels = full.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        int left = pixels.width();
        int top = pixels.height();
        int right = -1;
        int bottom = -1;
        for (int y = 0; y < pixels.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
            for (int x = 0; x < pixels.width(); ++x) {
                if (qAlpha(line[x]) != 0) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        current.covered = right < 0
            ? QRectF()
            : QRectF(left / ratio, top / ratio, (right - left + 1) / ratio, (bottom - top + 1) / ratio);
    }
    // The covered part scaled about the view's centre, on whole pixels.
    const QPointF centre(kSide / 2, kSide / 2);
    // For example, a covered box at (20,20) of size 60, with centre (50,50) and scale 0.5, maps to
    // (35,35) with size 30.
    const QRectF exact(centre + (current.covered->topLeft() - centre) * scale, current.covered->size() * scale);
    // One extra pixel on each side leaves room for the smoothing's bleed. The result is clipped to
    // the image, and at least 1×1, so an empty crop still yields an image.
    const QRect pixels(QPoint(static_cast<int>(std::floor(exact.left() * ratio)) - 1,
                           static_cast<int>(std::floor(exact.top() * ratio)) - 1),
        QPoint(static_cast<int>(std::ceil(exact.right() * ratio)) + 1,
            static_cast<int>(std::ceil(exact.bottom() * ratio)) + 1));
    const QRect within = pixels & QRect(0, 0, full.width(), full.height());
    Scaled made{scale, QImage(within.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied),
        QPointF(within.topLeft()) / ratio};
    made.image.setDevicePixelRatio(ratio);
    made.image.fill(Qt::transparent);
    {
        QPainter painter(&made.image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // In bands of rows, for the reason renderFrame() gives.
        const QSizeF size = QSizeF(made.image.size()) / ratio;
        const double band = kBandRows / ratio;
        for (double top = 0; top < size.height(); top += band) {
            painter.resetTransform();
            painter.setClipRect(QRectF(0, top, size.width(), band));
            // The transforms map the full drawing, scaled about the centre, into the crop's own
            // coordinates.
            painter.translate(-made.offset);
            painter.translate(centre);
            painter.scale(scale, scale);
            painter.translate(-centre);
            painter.drawImage(QPointF(0, 0), full);
        }
    }
    ++scaledDrawingCount_;
    current.scaled.push_back(std::move(made));
    return current.scaled.back();
}

// Must run before paintFrame(). It sets drawn_, opacity_ and the buffer or window copy that
// paintFrame() reads, and forgets the previous frame's region.
void ShortcutAnimationView::renderFrame()
{
    const ShortcutAnimationFrame moment = layer();
    const QImage& full = drawing();
    drawnRegion_.reset();
    if (fadedByWindow_) {
        // Whole, at the moment's scale: the window's opacity fades it.
        drawn_ = true;
        opacity_ = 1;
        scaledInBuffer_ = false;
        // At scale 1 the full drawing is shared; any other scale uses the cached, cropped scaled
        // copy.
        if (moment.scale == 1.0) {
            windowFrame_ = full;
            windowFrameOffset_ = QPointF(0, 0);
        } else {
            const Scaled& scaled = scaledDrawing(moment.scale);
            windowFrame_ = scaled.image;
            windowFrameOffset_ = scaled.offset;
        }
        return;
    }
    // Opacity is clamped to 0..1. At 0 nothing is drawn and the buffers keep their old contents.
    opacity_ = std::clamp(moment.opacity, 0.0, 1.0);
    drawn_ = opacity_ > 0;
    if (!drawn_) {
        return;
    }
    scaledInBuffer_ = moment.scale != 1.0;
    if (!scaledInBuffer_) {
        // Shared, not copied.
        fullScale_ = full;
    } else {
        // The layer scales what was drawn, about the centre, as a layer's
        // transform scales its picture.
        QImage& scaled = buffer(scaledBuffer_);
        scaled.fill(Qt::transparent);
        QPainter painter(&scaled);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // In bands of rows: Qt blends a band this low on this thread, where
        // one draw over the whole height goes to its thread pool, and the
        // hand-offs would cost more than the drawing.
        const double band = kBandRows / full.devicePixelRatio();
        for (double top = 0; top < kSide; top += band) {
            painter.resetTransform();
            painter.setClipRect(QRectF(0, top, kSide, band));
            painter.translate(kSide / 2, kSide / 2);
            painter.scale(moment.scale, moment.scale);
            painter.translate(-kSide / 2, -kSide / 2);
            painter.drawImage(QPointF(0, 0), full);
        }
    }
    if (opaqueBackdrop_) {
        // Its shape, which the frame fills.
        drawnRegion();
    }
}

// Source mode clears the kSide square first, so no pixels of the previous frame stay under a
// translucent one.
void ShortcutAnimationView::paintFrame(QPainter& painter, QPointF at) const
{
    painter.save();
    const QRectF area(at, QSizeF(kSide, kSide));
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (!drawn_) {
        painter.fillRect(area, Qt::transparent);
    } else if (fadedByWindow_) {
        // A copy of the kept drawing, clear around it.
        painter.fillRect(area, Qt::transparent);
        painter.drawImage(at + windowFrameOffset_, windowFrame_);
    } else if (opaqueBackdrop_) {
        // Without a compositor: the drawing, solid, on the window's colour
        // where it covers a pixel at least half. The icon's soft edge and the
        // badge's plate blend with that colour, not with nothing. In bands
        // of rows, as the scaling.
        painter.fillRect(area, Qt::transparent);
        painter.translate(at);
        const QRegion region = drawnRegion();
        const double band = kBandRows / scaled().devicePixelRatio();
        for (double top = 0; top < kSide; top += band) {
            const QRegion part = region & QRectF(0, top, kSide, band).toAlignedRect();
            if (!part.isEmpty()) {
                painter.setClipRegion(part);
                painter.fillRect(QRectF(0, top, kSide, band), palette().color(QPalette::Window));
            }
        }
        painter.setClipping(false);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(QPointF(0, 0), scaled());
    } else if (opacity_ >= 1.0) {
        painter.drawImage(at, scaled());
    } else {
        painter.fillRect(area, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setOpacity(opacity_);
        painter.drawImage(at, scaled());
    }
    painter.restore();
}

QImage ShortcutAnimationView::frameImage() const
{
    // Uses the current drawing's ratio, or 1 before any drawing exists.
    const double ratio = drawings_.empty() ? 1.0 : drawings_.back().image.devicePixelRatio();
    const int pixels = static_cast<int>(std::lround(kSide * ratio));
    QImage frame(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    paintFrame(painter, QPointF(0, 0));
    return frame;
}

QRegion ShortcutAnimationView::drawnRegion() const
{
    // Cached until renderFrame() resets it. At a ratio other than 1, the image is first reduced to
    // kSide logical pixels, so the region is in widget coordinates.
    if (!drawnRegion_) {
        if (!drawn_) {
            return {};
        }
        const double ratio = scaled().devicePixelRatio();
        drawnRegion_ = ratio == 1.0 ? halfCoveredRegion(scaled())
                                    : halfCoveredRegion(scaled().scaled(static_cast<int>(kSide),
                                        static_cast<int>(kSide), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    return *drawnRegion_;
}

void ShortcutAnimationView::setOpaqueBackdrop(bool opaque)
{
    opaqueBackdrop_ = opaque;
}

void ShortcutAnimationView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintFrame(painter, QPointF(0, 0));
}

void ShortcutAnimationView::changeEvent(QEvent* event)
{
    // The desktop's colours or fonts changed: the next frame draws anew.
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
    case QEvent::FontChange:
    case QEvent::ApplicationFontChange:
        // Every cached drawing is dropped, because its key would still match while its colours or
        // fonts are out of date.
        drawings_.clear();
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
    // The content is designed at scale 1.5. Reduced motion, with visibleScale 1, draws it at 1 /
    // 1.5 ≈ 0.667 of the designed size.
    const double scale = model_->timeline().visibleScale / 1.5;
    painter.translate(kSide / 2, kSide / 2);
    painter.scale(scale, scale);
    painter.translate(-kSide / 2, -kSide / 2);

    const ColorScheme scheme = systemColorScheme();
    const QRectF icon = iconArea();
    if (const auto& image = model_->icon()) {
        QSizeF fitted = QSizeF(image->size());
        fitted.scale(icon.size(), Qt::KeepAspectRatio);
        // Brought to its size on screen first, which Qt does on this thread
        // and averaging every pixel, then drawn as it is.
        const double pixels = painter.device()->devicePixelRatioF() * scale;
        // For example, a 256×256 icon in a 64-wide icon box at ratio 2 and scale 1 is reduced to
        // 128×128 pixels.
        const QImage sized = image->scaled((fitted * pixels).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(QRectF(icon.center().x() - fitted.width() / 2, icon.center().y() - fitted.height() / 2,
                              fitted.width(), fitted.height()),
            sized);
    } else {
        drawApplicationPlaceholder(painter, icon, secondaryTextColor(scheme));
    }

    // The badge: the label verbatim on a rounded plate with a faint outline.
    const QRectF badge = badgeRect();
    QColor plate = palette().color(QPalette::Window);
    // The plate is the window colour at 92% opacity, under a white outline at alpha 56.
    plate.setAlphaF(0.92f);
    painter.setPen(QPen(QColor(255, 255, 255, 56), 1.5));
    painter.setBrush(plate);
    painter.drawRoundedRect(badge, 12, 12);
    painter.setFont(badgeFont());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(badge, Qt::AlignCenter | Qt::TextSingleLine, model_->shortcutLabel());
}

} // namespace vexlin
