#pragma once

#include "hud/ShortcutAnimationTimeline.h"
#include "hud/ShortcutAnimationViewModel.h"

#include <QImage>
#include <QRegion>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace vexlin {

// The animated layer: holds the scale and opacity of the moment; the content
// below it draws with them. Its own opacity is 0, so the content shows only
// while an animation runs.
class ShortcutAnimationContainerView final : public QWidget {
    Q_OBJECT

public:
    explicit ShortcutAnimationContainerView(QWidget* parent = nullptr);

    const ShortcutAnimationFrame& layerFrame() const { return layerFrame_; }
    // Only records the moment: the panel draws it (renderFrame of the view).
    void setLayerFrame(const ShortcutAnimationFrame& frame) { layerFrame_ = frame; }

private:
    ShortcutAnimationFrame layerFrame_{1, 0};
};

// The target application's icon with the shortcut badge past its corner.
//
// The icon and badge are drawn once, at the timeline's size, whenever the
// model or the desktop's colours change; each moment of the animation is then
// that drawing scaled and faded as the layer says, made once by renderFrame()
// and shown as it is by every paint until the next moment.
class ShortcutAnimationView final : public QWidget {
    Q_OBJECT

public:
    explicit ShortcutAnimationView(std::shared_ptr<ShortcutAnimationViewModel> model, QWidget* parent = nullptr);

    static constexpr double kSide = 168;
    static constexpr double kIconSide = 108;
    // Rows of pixels scaled in one go.
    static constexpr int kBandRows = 48;

    // In the view's own coordinates, before the layer's and the timeline's scale.
    static QRectF iconArea();
    QRectF badgeRect() const;
    QFont badgeFont() const;

    // Makes the frame of the layer's moment (the container's layer frame).
    void renderFrame();
    // Where a compositor blends the window, the fade is the window's own
    // opacity: every frame is drawn whole, at its scale, and only the scale
    // decides what is drawn. The scaled drawings are made once per drawing
    // and kept (for the two most recent drawings), so that such a frame is a
    // copy.
    void setFadedByWindow(bool faded);
    // The part of the view the current frame draws on, in its coordinates;
    // what lies outside it is clear.
    QRect paintedBounds() const;
    // How many scaled drawings were made so far.
    int scaledDrawingCount() const { return scaledDrawingCount_; }
    // Where the window fades it: the kept drawing the current frame shows
    // and where its top left lies in the view; clear around it.
    const QImage& windowFrame() const { return windowFrame_; }
    QPointF windowFrameOffset() const { return windowFrameOffset_; }
    // Draws the frame renderFrame() made, as the window shows it, every
    // pixel of the view's area replaced (within the painter's clip), with
    // the view's top left at `at`.
    void paintFrame(QPainter& painter, QPointF at) const;
    // The same frame as an image.
    QImage frameImage() const;
    // The pixels the current frame's drawing covers at least half at full
    // opacity, in the view's coordinates: the icon's own outline, not its
    // square, and the badge's rounded plate.
    QRegion drawnRegion() const;

    // Where nothing blends the window with what lies below it (no
    // compositor), every pixel of the drawn region is filled solid first, so
    // that no pixel of the drawing is translucent.
    void setOpaqueBackdrop(bool opaque);
    bool hasOpaqueBackdrop() const { return opaqueBackdrop_; }

    // The icon and badge at the timeline's size and full opacity. The last
    // few are kept: switching back and forth between applications draws
    // nothing again.
    const QImage& drawing();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ShortcutAnimationFrame layer() const;
    void paintContent(QPainter& painter) const;
    // What the drawing depends on, besides the desktop's colours and fonts.
    struct DrawingKey {
        qint64 icon = 0;
        QString label;
        ShortcutAnimationTimeline timeline;
        double ratio = 1;

        friend bool operator==(const DrawingKey&, const DrawingKey&) = default;
    };
    // The drawing at one scale, cut to what it covers.
    struct Scaled {
        double scale = 1;
        QImage image;
        QPointF offset;
    };
    struct Drawing {
        DrawingKey key;
        QImage image;
        // What the drawing covers, in the view's coordinates; made with the
        // first scaled drawing.
        std::optional<QRectF> covered;
        std::vector<Scaled> scaled;
    };
    // The current drawing at the scale, made on first use and kept.
    const Scaled& scaledDrawing(double scale);
    // Only the two most recent drawings keep their scaled ones.
    void dropOlderScaledDrawings();
    // An image of the drawing's size, made once and drawn over from then on.
    QImage& buffer(QImage& image) const;

    std::shared_ptr<ShortcutAnimationViewModel> model_;
    bool opaqueBackdrop_ = false;
    // The drawings kept, the most recent last, and whether the model or the
    // desktop changed since the current one was picked.
    std::vector<Drawing> drawings_;
    bool drawingStale_ = true;
    // The current moment: its opacity and the drawing at its scale (at full
    // opacity).
    const QImage& scaled() const { return scaledInBuffer_ ? scaledBuffer_ : fullScale_; }
    double opacity_ = 0;
    bool drawn_ = false;
    bool scaledInBuffer_ = false;
    bool fadedByWindow_ = false;
    // Under a compositor: the kept drawing at the moment's scale, placed at
    // its offset in the view.
    QImage windowFrame_;
    QPointF windowFrameOffset_;
    int scaledDrawingCount_ = 0;
    QImage fullScale_;
    QImage scaledBuffer_;
    mutable std::optional<QRegion> drawnRegion_;
};

// The pixels of an image whose alpha is at least half, as a region.
QRegion halfCoveredRegion(const QImage& image);

} // namespace vexlin
