/*
 * Draws the HUD as a widget that owns one button per key in the layout's row order, a gear button,
 * a cached backdrop image and a cached window shape. The view model drives it through an
 * observation. A change of the current state refreshes the key presentations, a size change relays
 * them out, a theme change recolours them, and a new animation phase fades the keys' content. Each
 * paint only copies the backdrop of shadow, card and border, which is rebuilt when its size,
 * scale, palette, backdrop mode or pixel ratio changes.
 */
#include "hud/KeyboardHUDView.h"

#include "hud/KeyboardHUDLayout.h"

#include <QBitmap>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vexlin {

namespace {

QColor materialColor(ColorScheme scheme, bool opaque)
{
    // Stands for the desktop's translucent material: a light or dark haze,
    // solid where no compositor shows what lies behind the panel.
    const int alpha = opaque ? 255 : 90;
    return scheme == ColorScheme::light ? QColor(238, 238, 240, alpha) : QColor(36, 36, 38, alpha);
}

// One colour for a translucent colour drawn over another, so the card is
// filled once rather than layer by layer.
QColor over(const QColor& top, const QColor& bottom)
{
    const double topAlpha = top.alphaF();
    // This is the standard over operation, where the bottom shows only through what the top
    // leaves. A white tint at 0.62 over the light haze at 90/255 gives alpha 0.62 + 0.353 × 0.38 ≈
    // 0.75.
    const double bottomAlpha = bottom.alphaF() * (1 - topAlpha);
    const double alpha = topAlpha + bottomAlpha;
    // Two fully transparent colours give transparent instead of dividing by zero.
    if (alpha <= 0) {
        return Qt::transparent;
    }
    const auto channel = [&](double topChannel, double bottomChannel) {
        return (topChannel * topAlpha + bottomChannel * bottomAlpha) / alpha;
    };
    return QColor::fromRgbF(static_cast<float>(channel(top.redF(), bottom.redF())),
        static_cast<float>(channel(top.greenF(), bottom.greenF())),
        static_cast<float>(channel(top.blueF(), bottom.blueF())), static_cast<float>(alpha));
}

} // namespace

KeyboardHUDGearButton::KeyboardHUDGearButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

void KeyboardHUDGearButton::setScale(double scale)
{
    scale_ = scale;
    update();
}

void KeyboardHUDGearButton::setScheme(ColorScheme scheme)
{
    scheme_ = scheme;
    update();
}

void KeyboardHUDGearButton::paintEvent(QPaintEvent*)
{
    // The gear is drawn once into an image and drawn again only when the button's size, scale,
    // scheme or device pixel ratio differs from the last drawing.
    if (Drawn current{size(), scale_, scheme_, devicePixelRatioF()}; drawn_.isNull() || !(drawnFor_ == current)) {
        // The image holds device pixels, so a 20 × 20 button at pixel ratio 2 gets a 40 × 40
        // image.
        drawn_ = QImage((QSizeF(current.size) * current.pixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
        drawn_.setDevicePixelRatio(current.pixelRatio);
        drawn_.fill(Qt::transparent);
        QPainter painter(&drawn_);
        drawGear(painter);
        drawnFor_ = current;
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), drawn_);
}

void KeyboardHUDGearButton::drawGear(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(materialColor(scheme_, true));
    painter.drawEllipse(bounds);

    // A gear of eight teeth around a hole, the glyph at 12 × scale (at least 10).
    const double glyph = std::max(12 * scale_, 10.0);
    const QPointF centre = bounds.center();
    const double outer = glyph / 2;
    const double inner = outer * 0.72;
    QPainterPath gear;
    gear.setFillRule(Qt::OddEvenFill);
    constexpr int teeth = 8;
    // Sixteen straight segments, each spanning π/8 of the circle, alternate between the outer and
    // inner radius. The eight even ones are teeth and the odd ones are gaps, joined by radial
    // lines.
    for (int tooth = 0; tooth < teeth * 2; ++tooth) {
        const double radius = (tooth % 2 == 0) ? outer : inner;
        const double from = (tooth - 0.5) * M_PI / teeth;
        const double to = (tooth + 0.5) * M_PI / teeth;
        const QPointF a(centre.x() + radius * std::cos(from), centre.y() + radius * std::sin(from));
        const QPointF b(centre.x() + radius * std::cos(to), centre.y() + radius * std::sin(to));
        if (tooth == 0) {
            gear.moveTo(a);
        } else {
            gear.lineTo(a);
        }
        gear.lineTo(b);
    }
    gear.closeSubpath();
    // Under the odd-even rule, this inner circle of 0.3 of the outer radius is cut out as the
    // hole.
    gear.addEllipse(centre, outer * 0.3, outer * 0.3);
    QColor color = primaryTextColor(scheme_);
    color.setAlphaF(0.82f * color.alphaF());
    painter.setBrush(color);
    painter.drawPath(gear);
}

KeyboardHUDView::KeyboardHUDView(std::shared_ptr<KeyboardHUDViewModel> model, QWidget* parent)
    : QWidget(parent)
    , model_(std::move(model))
    , gearButton_(new KeyboardHUDGearButton(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The key views are created in the layout's row order, and refreshKeys and relayout index them
    // by the same walk, so that order must stay the same.
    for (const auto& row : KeyboardHUDLayout::rows()) {
        for (const HUDKey& key : row.keys) {
            auto* view = new KeyboardHUDKeyView(this);
            connect(view, &QAbstractButton::clicked, this, [this, key] {
                // The accessibility press of a key routes like a click on it.
                if (key.isNumber()) {
                    model_->onNumberClicked(key.digit());
                } else if (key.isLetter()) {
                    model_->onLetterClicked(key.letterValue());
                }
            });
            keyViews_.push_back(view);
        }
    }
    gearButton_->setAccessibleName(model_->settingsAccessibilityLabel());
    connect(gearButton_, &QAbstractButton::clicked, this, [this] { model_->onSettingsClicked(); });

    fade_.setEasingCurve(QEasingCurve::InOutCubic);
    connect(&fade_, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { setContentOpacity(value.toDouble()); });

    // The destructor ends this observation, so the model does not call back into a destroyed view.
    observation_ = model_->observe([this](KeyboardHUDViewModel::Property property) { modelChanged(property); });
    relayout();
    applyPalette();
    refreshKeys();
    // A view made while the content is fading out starts hidden, without animating.
    setContentOpacity(model_->contentAnimationPhase() == KeyboardHUDContentAnimationPhase::fadingOut ? 0 : 1);
}

KeyboardHUDView::~KeyboardHUDView()
{
    endObservation(observation_);
}

double KeyboardHUDView::scale() const
{
    return model_->scale();
}

KeyboardHUDPalette KeyboardHUDView::palette() const
{
    // A forced appearance wins; otherwise the desktop's scheme.
    return KeyboardHUDPalette::make(model_->hudTheme(), appearance_.value_or(systemColorScheme()));
}

void KeyboardHUDView::setOpaqueBackdrop(bool opaque)
{
    if (opaqueBackdrop_ != opaque) {
        opaqueBackdrop_ = opaque;
        update();
    }
}

void KeyboardHUDView::setAppearance(std::optional<ColorScheme> appearance)
{
    // Only a real change recolours, because recolouring repaints every key.
    if (appearance_ != appearance) {
        appearance_ = appearance;
        applyPalette();
    }
}

KeyboardHUDKeyView* KeyboardHUDView::keyView(const HUDKey& key) const
{
    for (KeyboardHUDKeyView* view : keyViews_) {
        // Searches the key views one by one and returns nullptr when none shows this key.
        if (view->presentation().key == key) {
            return view;
        }
    }
    return nullptr;
}

void KeyboardHUDView::modelChanged(KeyboardHUDViewModel::Property property)
{
    switch (property) {
    case KeyboardHUDViewModel::Property::current:
        refreshKeys();
        break;
    case KeyboardHUDViewModel::Property::hudSize:
        relayout();
        break;
    case KeyboardHUDViewModel::Property::hudTheme:
        applyPalette();
        break;
    case KeyboardHUDViewModel::Property::contentAnimationPhase:
        startContentFade(model_->contentAnimationPhase());
        break;
    }
}

void KeyboardHUDView::refreshKeys()
{
    size_t index = 0;
    for (const auto& row : KeyboardHUDLayout::rows()) {
        for (const HUDKey& key : row.keys) {
            // Each key's presentation is rebuilt from the model's current state, in the same order
            // the key views were created.
            keyViews_[index++]->setPresentation(KeyboardHUDKeyPresentation::make(key, model_->current()));
        }
    }
}

void KeyboardHUDView::relayout()
{
    const double s = scale();
    const QRectF bounds(rect());
    size_t index = 0;
    const auto& rows = KeyboardHUDLayout::rows();
    for (size_t row = 0; row < rows.size(); ++row) {
        for (size_t column = 0; column < rows[row].keys.size(); ++column) {
            KeyboardHUDKeyView* view = keyViews_[index++];
            view->setLayoutMetrics({s});
            // Frames are requested for a flipped area, which matches the widget's downward y axis.
            view->setKeyFrame(
                KeyboardHUDLayout::keyFrame(static_cast<int>(row), static_cast<int>(column), bounds, true, s));
        }
    }
    // toAlignedRect rounds outward to whole pixels, so the button covers the whole of the drawn
    // circle.
    gearButton_->setGeometry(KeyboardHUDLayout::gearButtonFrame(bounds, s).toAlignedRect());
    gearButton_->setScale(s);
    update();
}

void KeyboardHUDView::layoutContent()
{
    relayout();
}

void KeyboardHUDView::applyPalette()
{
    const KeyboardHUDPalette current = palette();
    for (KeyboardHUDKeyView* view : keyViews_) {
        view->setPalette(current);
    }
    gearButton_->setScheme(current.primaryTextScheme);
    update();
}

void KeyboardHUDView::startContentFade(KeyboardHUDContentAnimationPhase phase)
{
    // Stopping first lets a new phase start from whatever opacity the previous fade reached.
    fade_.stop();
    const double target = phase == KeyboardHUDContentAnimationPhase::fadingOut ? 0 : 1;
    // Fading out takes 120 ms, fading in takes 180 ms, and any other phase jumps to its target at
    // once.
    const int duration = phase == KeyboardHUDContentAnimationPhase::fadingOut ? 120
        : phase == KeyboardHUDContentAnimationPhase::fadingIn                 ? 180
                                                                              : 0;
    // Nothing animates when there is nothing to animate, for example a fade in while the content
    // is already fully opaque.
    if (duration == 0 || contentOpacity_ == target) {
        setContentOpacity(target);
        return;
    }
    fade_.setDuration(duration);
    fade_.setStartValue(contentOpacity_);
    fade_.setEndValue(target);
    fade_.start();
}

void KeyboardHUDView::finishContentFade()
{
    // Jumps a running fade to its end value; when no fade is running, the opacity stays as it is.
    if (fade_.state() == QAbstractAnimation::Running) {
        const double target = fade_.endValue().toDouble();
        fade_.stop();
        setContentOpacity(target);
    }
}

void KeyboardHUDView::setContentOpacity(double opacity)
{
    contentOpacity_ = opacity;
    for (KeyboardHUDKeyView* view : keyViews_) {
        view->setContentOpacity(opacity);
    }
}

QRegion KeyboardHUDView::shapeRegion() const
{
    const double s = scale();
    const QRectF card = KeyboardHUDLayout::cardFrame(QRectF(rect()), s);
    // The gear draws its circle in the whole of its button.
    const QRectF gear(gearButton_->geometry());
    // The cached region is reused while the size, the card and the gear's frame stay the same.
    if (shape_ && shape_->size == size() && shape_->card == card && shape_->gear == gear) {
        return shape_->region;
    }
    // The pixels the card and the gear cover at least half, as they are
    // drawn: the window's edge follows the drawing's to the pixel, its
    // corners as round as a mask allows.
    QImage coverage(size(), QImage::Format_ARGB32_Premultiplied);
    coverage.fill(Qt::transparent);
    {
        QPainter painter(&coverage);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        const double radius = 22 * s;
        painter.drawRoundedRect(card, radius, radius);
        painter.drawEllipse(gear);
    }
    shape_ = Shape{size(), card, gear,
        QRegion(QBitmap::fromImage(coverage.createAlphaMask(Qt::ThresholdAlphaDither | Qt::MonoOnly)))};
    return shape_->region;
}

const KeyboardHUDShadow& KeyboardHUDView::shadow()
{
    // The same pieces serve every size of the card.
    const double s = scale();
    // The pieces depend only on the scale: at 1.25 the corner is 27.5, the blur 17.5 and the
    // opacity 0.28.
    if (shadow_.isNull() || shadowForScale_ != s) {
        shadow_ = KeyboardHUDShadow(22 * s, 14 * s, 0.28);
        shadowForScale_ = s;
    }
    return shadow_;
}

void KeyboardHUDView::drawBackdrop(QPainter& painter, const KeyboardHUDPalette& colors)
{
    const double s = scale();
    const QRectF card = KeyboardHUDLayout::cardFrame(QRectF(rect()), s);
    const double radius = 22 * s;
    const bool opaqueMaterial = opaqueBackdrop_;

    painter.setRenderHint(QPainter::Antialiasing);
    if (!opaqueMaterial) {
        // Only a translucent backdrop gets the shadow, drawn 6 × scale below the card.
        shadow().draw(painter, card.topLeft() + QPointF(0, 6 * s), card.size());
    } else {
        // Without a compositor nothing blends a translucent pixel with what
        // lies below: it would show darkened. Every pixel of the window's
        // shape is filled solid first, so the card's and the gear's
        // anti-aliased edges and the border blend with it instead.
        painter.setClipRegion(shapeRegion());
        painter.fillRect(rect(), materialColor(colors.primaryTextScheme, true));
        painter.setClipping(false);
    }
    // The tint over the material, in one fill.
    painter.setPen(Qt::NoPen);
    painter.setBrush(over(paletteColor(colors.panelBase, colors.panelBaseOpacity),
        materialColor(colors.primaryTextScheme, opaqueMaterial)));
    painter.drawRoundedRect(card, radius, radius);
    const double line = 1 * s;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(paletteColor(colors.panelBorder, colors.panelBorderOpacity), line));
    // A stroke is centred on its path, so insetting the rectangle by half the line width keeps the
    // whole 1 × scale border inside the card.
    painter.drawRoundedRect(card.adjusted(line / 2, line / 2, -line / 2, -line / 2), radius, radius);
}

const QImage& KeyboardHUDView::backdrop()
{
    // The shadow, the card and its border take more than a millisecond to
    // draw at the large size; they change only with the size, the scale,
    // the colours and the backdrop, so every other paint copies them.
    Backdrop::Key key{size(), scale(), palette(), opaqueBackdrop_, devicePixelRatioF()};
    // The image is rebuilt only when some part of the key differs, as after a resize, a scale or
    // theme change, a switch of backdrop mode, or a move to a screen with another pixel ratio.
    if (!backdrop_ || !(backdrop_->key == key)) {
        QImage image((QSizeF(key.size) * key.pixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(key.pixelRatio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        drawBackdrop(painter, key.palette);
        // The painter has to end before the image is moved into the cache.
        painter.end();
        backdrop_ = Backdrop{std::move(key), std::move(image)};
        // Counts the rebuilds of the backdrop image.
        ++backdropDrawCount_;
    }
    return backdrop_->image;
}

void KeyboardHUDView::paintEvent(QPaintEvent*)
{
    const QImage& drawn = backdrop();
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), drawn);
    painter.end();

    // onPainted runs after every paint, once the backdrop has been copied.
    if (onPainted) {
        onPainted();
    }
}

void KeyboardHUDView::resizeEvent(QResizeEvent*)
{
    // Key frames and the gear are placed from the widget's rect, so every resize lays them out
    // again.
    relayout();
}

void KeyboardHUDView::changeEvent(QEvent* event)
{
    // The desktop switched between light and dark.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
        // palette() reads the desktop's scheme afresh, so recolouring picks up the switch unless
        // an appearance is forced.
        applyPalette();
    }
    QWidget::changeEvent(event);
}

} // namespace vexlin
