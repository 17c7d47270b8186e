#pragma once

#include "foundation/ObservationToken.h"
#include "hud/KeyboardHUDKeyView.h"
#include "hud/KeyboardHUDPalette.h"
#include "hud/KeyboardHUDShadow.h"
#include "hud/KeyboardHUDViewModel.h"

#include <QAbstractButton>
#include <QImage>
#include <QRegion>
#include <QVariantAnimation>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace vexlin {

// The gear at the card's top-right corner that opens Settings.
class KeyboardHUDGearButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit KeyboardHUDGearButton(QWidget* parent = nullptr);

    void setScale(double scale);
    void setScheme(ColorScheme scheme);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawGear(QPainter& painter);

    double scale_ = 1;
    ColorScheme scheme_ = ColorScheme::light;
    // The button as last drawn, with what it was drawn for: later paints
    // copy it.
    struct Drawn {
        QSize size;
        double scale = 0;
        ColorScheme scheme = ColorScheme::light;
        double pixelRatio = 1;
        friend bool operator==(const Drawn&, const Drawn&) = default;
    };
    Drawn drawnFor_;
    QImage drawn_;
};

// The keyboard the HUD panel shows: a translucent card with four rows of
// keys, a soft shadow and the gear button, drawn from the model and the
// layout's geometry. It redraws whenever the model tells of a change and
// fades the keys when the controller moves the content phase.
class KeyboardHUDView final : public QWidget {
    Q_OBJECT

public:
    explicit KeyboardHUDView(std::shared_ptr<KeyboardHUDViewModel> model, QWidget* parent = nullptr);
    ~KeyboardHUDView() override;

    const std::shared_ptr<KeyboardHUDViewModel>& model() const { return model_; }
    double scale() const;
    KeyboardHUDPalette palette() const;

    // Without a compositor nothing shows through the panel: the card is then
    // drawn on a solid backdrop and without the shadow the mask cuts off.
    void setOpaqueBackdrop(bool opaque);
    bool hasOpaqueBackdrop() const { return opaqueBackdrop_; }

    // The light or dark scheme the panel window forces, or nothing.
    void setAppearance(std::optional<ColorScheme> appearance);

    // Places the keys and the gear for the current size and scale at once,
    // also while the window is hidden (when Qt holds resize events back).
    void layoutContent();

    // Ends a running fade at its final opacity.
    void finishContentFade();

    const std::vector<KeyboardHUDKeyView*>& keyViews() const { return keyViews_; }
    KeyboardHUDKeyView* keyView(const HUDKey& key) const;
    KeyboardHUDGearButton* gearButton() const { return gearButton_; }

    // The drawn shape: the pixels the card's rounded rectangle and the
    // gear's circle cover at least half.
    QRegion shapeRegion() const;

    // How often the card's shadow, fill and border were drawn anew rather
    // than copied from the last drawing.
    int backdropDrawCount() const { return backdropDrawCount_; }

    // Called after every paint, once the frame is handed to the backing store.
    std::function<void()> onPainted;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void modelChanged(KeyboardHUDViewModel::Property property);
    void refreshKeys();
    void relayout();
    void applyPalette();
    void startContentFade(KeyboardHUDContentAnimationPhase phase);
    void setContentOpacity(double opacity);
    const KeyboardHUDShadow& shadow();
    void drawBackdrop(QPainter& painter, const KeyboardHUDPalette& colors);
    const QImage& backdrop();

    std::shared_ptr<KeyboardHUDViewModel> model_;
    MappingObservationTokenPtr observation_;
    std::vector<KeyboardHUDKeyView*> keyViews_;
    KeyboardHUDGearButton* gearButton_;
    std::optional<ColorScheme> appearance_;
    bool opaqueBackdrop_ = false;
    struct Shape {
        QSize size;
        QRectF card;
        QRectF gear;
        QRegion region;
    };
    mutable std::optional<Shape> shape_;
    double contentOpacity_ = 1;
    QVariantAnimation fade_;
    KeyboardHUDShadow shadow_;
    double shadowForScale_ = 0;
    // The card's shadow, fill and border as last drawn, with what they were
    // drawn for.
    struct Backdrop {
        struct Key {
            QSize size;
            double scale = 0;
            KeyboardHUDPalette palette;
            bool opaque = false;
            double pixelRatio = 1;
            friend bool operator==(const Key&, const Key&) = default;
        };
        Key key;
        QImage image;
    };
    std::optional<Backdrop> backdrop_;
    int backdropDrawCount_ = 0;
};

} // namespace vexlin
