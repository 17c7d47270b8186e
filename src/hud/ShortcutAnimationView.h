#pragma once

#include "hud/ShortcutAnimationTimeline.h"
#include "hud/ShortcutAnimationViewModel.h"

#include <QRegion>
#include <QWidget>

#include <memory>
#include <optional>

namespace vexlin {

// The animated layer: holds the scale and opacity of the moment; the content
// below it draws with them. Its own opacity is 0, so the content shows only
// while an animation runs.
class ShortcutAnimationContainerView final : public QWidget {
    Q_OBJECT

public:
    explicit ShortcutAnimationContainerView(QWidget* parent = nullptr);

    const ShortcutAnimationFrame& layerFrame() const { return layerFrame_; }
    void setLayerFrame(const ShortcutAnimationFrame& frame);

private:
    ShortcutAnimationFrame layerFrame_{1, 0};
};

// The target application's icon with the shortcut badge past its corner.
class ShortcutAnimationView final : public QWidget {
    Q_OBJECT

public:
    explicit ShortcutAnimationView(std::shared_ptr<ShortcutAnimationViewModel> model, QWidget* parent = nullptr);

    static constexpr double kSide = 168;
    static constexpr double kIconSide = 108;

    // In the view's own coordinates, before the layer's and the timeline's scale.
    static QRectF iconArea();
    QRectF badgeRect() const;
    QFont badgeFont() const;
    // The whole drawing's scale about the centre: the timeline's visible
    // scale over the designed one, times the layer's scale of the moment.
    double contentScale() const;
    // The pixels the drawing covers at least half at the current scale,
    // fully visible, in the view's coordinates: the icon's own outline, not
    // its square, and the badge's rounded plate.
    QRegion drawnRegion() const;

    // Where nothing blends the window with what lies below it (no
    // compositor), every pixel of the drawn region is filled solid first, so
    // that no pixel of the drawing is translucent.
    void setOpaqueBackdrop(bool opaque);
    bool hasOpaqueBackdrop() const { return opaqueBackdrop_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShortcutAnimationFrame layer() const;
    void paintContent(QPainter& painter, double opacity) const;

    std::shared_ptr<ShortcutAnimationViewModel> model_;
    bool opaqueBackdrop_ = false;
    // The last shape: frames that keep the scale (the fades) reuse it.
    struct DrawnShape {
        double scale = 0;
        qint64 iconKey = 0;
        QRectF badge;
        QRegion region;
    };
    mutable std::optional<DrawnShape> drawnShape_;
};

} // namespace vexlin
