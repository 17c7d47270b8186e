#pragma once

#include "hud/KeyboardHUDKeyPresentation.h"
#include "hud/KeyboardHUDLayout.h"
#include "hud/KeyboardHUDPalette.h"

#include <QAbstractButton>
#include <QPixmap>

#include <functional>
#include <optional>

namespace vexlin {

// One key of the HUD: its application's icon (or a placeholder, a problem
// mark or nothing), a running dot and its label. The panel hit-tests mouse
// clicks itself, so the key lets them through to the view; the button serves
// the accessibility press action.
class KeyboardHUDKeyView final : public QAbstractButton {
    Q_OBJECT

public:
    explicit KeyboardHUDKeyView(QWidget* parent = nullptr);

    const KeyboardHUDKeyPresentation& presentation() const { return presentation_; }
    void setPresentation(KeyboardHUDKeyPresentation presentation);
    // Where the key is drawn in its parent; the widget covers the whole
    // points around it and paints at the exact, possibly fractional, spot.
    void setKeyFrame(const QRectF& frame);
    const QRectF& keyFrame() const { return keyFrame_; }
    void setLayoutMetrics(KeyboardHUDLayout::Metrics metrics);
    void setPalette(const KeyboardHUDPalette& palette);
    // The opacity of the keys during the content fade.
    void setContentOpacity(double opacity);

    // Where the parts of the key are drawn, in the key's own coordinates.
    QRectF iconSlot() const;
    QRectF runningDotRect() const;
    QRectF labelSlot() const;
    QFont labelFont() const;

    // How often the face was drawn anew.
    int faceDrawCount() const { return faceDrawCount_; }

    // Colours of the marks, for the views that draw them and their tests.
    static QColor runningDotColor() { return QColor(52, 199, 89); }
    static QColor problemMarkColor() { return QColor(255, 149, 0); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the key's face is drawn from. The face is drawn once into a
    // pixmap and shown from there until one of these changes: showing the
    // HUD again repaints every key, and then only copies them.
    struct Face {
        QString label;
        KeyboardHUDKeyVisualState visualState = KeyboardHUDKeyVisualState::unbound;
        bool isRunning = false;
        qint64 iconKey = 0;
        KeyboardHUDLayout::Metrics metrics;
        KeyboardHUDPalette palette;
        QSize size;
        QPointF paintOffset;
        double pixelRatio = 1;
        friend bool operator==(const Face&, const Face&) = default;
    };

    Face currentFace() const;
    void drawFace(QPainter& painter);
    const QPixmap& scaledIcon();

    KeyboardHUDKeyPresentation presentation_;
    QRectF keyFrame_;
    QPointF paintOffset_;
    KeyboardHUDLayout::Metrics metrics_;
    KeyboardHUDPalette palette_;
    double contentOpacity_ = 1;
    QPixmap scaledIcon_;
    qint64 scaledIconKey_ = 0;
    QPixmap face_;
    std::optional<Face> drawnFace_;
    int faceDrawCount_ = 0;
};

// The placeholder of an application whose icon is not loaded yet, and the
// problem mark of a key that cannot be used, drawn inside a square.
void drawApplicationPlaceholder(QPainter& painter, const QRectF& square, const QColor& color);
void drawProblemMark(QPainter& painter, const QRectF& square);

// The colour of text on the palette's scheme; secondary text is fainter.
QColor primaryTextColor(ColorScheme scheme);
QColor secondaryTextColor(ColorScheme scheme);

} // namespace vexlin
