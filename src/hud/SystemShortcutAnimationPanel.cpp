#include "hud/SystemShortcutAnimationPanel.h"

#include "foundation/MainThread.h"
#include "ui/GlobalScreenCoordinates.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBackingStore>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <cmath>

namespace vexlin {

namespace {

// Assistive technologies never see the animation: its window and layer
// report themselves invisible and without children.
class HiddenAccessibleWidget final : public QAccessibleWidget {
public:
    explicit HiddenAccessibleWidget(QWidget* widget)
        : QAccessibleWidget(widget)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State hidden = QAccessibleWidget::state();
        hidden.invisible = true;
        return hidden;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
};

QAccessibleInterface* hiddenAnimationAccessibility(const QString& className, QObject* object)
{
    if (className == QLatin1String("vexlin::NonactivatingShortcutAnimationPanel")
        || className == QLatin1String("vexlin::ShortcutAnimationContainerView")) {
        return new HiddenAccessibleWidget(static_cast<QWidget*>(object));
    }
    return nullptr;
}

} // namespace

NonactivatingShortcutAnimationPanel::NonactivatingShortcutAnimationPanel()
    : QWidget(nullptr,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
            | Qt::X11BypassWindowManagerHint | Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint)
{
    setObjectName(QStringLiteral("shortcutAnimationPanel"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::NoFocus);
}

void NonactivatingShortcutAnimationPanel::setClickHandler(std::function<void()> handler)
{
    onClicked_ = std::move(handler);
    isPressed_ = false;
    setAttribute(Qt::WA_TransparentForMouseEvents, !onClicked_);
}

void NonactivatingShortcutAnimationPanel::mousePressEvent(QMouseEvent* event)
{
    if (onClicked_ && event->button() == Qt::LeftButton) {
        isPressed_ = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void NonactivatingShortcutAnimationPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (onClicked_ && isPressed_) {
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void NonactivatingShortcutAnimationPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (onClicked_ && isPressed_ && event->button() == Qt::LeftButton) {
        isPressed_ = false;
        event->accept();
        const auto handler = onClicked_;
        handler();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

SystemShortcutAnimationPanel::SystemShortcutAnimationPanel(
    std::shared_ptr<ShortcutAnimationViewModel> model, std::shared_ptr<platform::WindowPresentation> windowPresentation)
    : panel_(std::make_unique<NonactivatingShortcutAnimationPanel>())
    , container_(new ShortcutAnimationContainerView(panel_.get()))
    , view_(new ShortcutAnimationView(std::move(model), container_))
    , windowPresentation_(std::move(windowPresentation))
{
    VEXLIN_ASSERT_MAIN_THREAD();
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(hiddenAnimationAccessibility);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    panel_->setFixedSize(kSide, kSide);
    container_->setGeometry(0, 0, kSide, kSide);
    view_->setGeometry(0, 0, kSide, kSide);
    // Driven over the group's whole length; each tick shows that moment.
    driver_.setStartValue(0.0);
    driver_.setEndValue(1.0);
    QObject::connect(&driver_, &QVariantAnimation::valueChanged, panel_.get(),
        [this](const QVariant& value) { applyFrame(group_.frameAt(value.toDouble() * group_.duration)); });
    QObject::connect(&driver_, &QVariantAnimation::finished, panel_.get(), [this] { applyFrame({1, 0}); });
    // Its window exists from the start, not first at the first switch.
    panel_->winId();
}

SystemShortcutAnimationPanel::~SystemShortcutAnimationPanel()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    driver_.stop();
}

void SystemShortcutAnimationPanel::clearClickHandler()
{
    panel_->setClickHandler(nullptr);
}

void SystemShortcutAnimationPanel::setFrameOrigin(QPointF origin)
{
    const QRectF exact = GlobalScreenCoordinates::current().toQt(QRectF(origin, QSizeF(kSide, kSide)));
    panel_->move(static_cast<int>(std::lround(exact.x())), static_cast<int>(std::lround(exact.y())));
}

ShortcutAnimationFrame SystemShortcutAnimationPanel::shownFrame(const ShortcutAnimationFrame& frame, bool compositing)
{
    if (compositing) {
        return frame;
    }
    // Without a compositor a translucent pixel shows darkened and the fade
    // would pass through black: the drawing is solid, at the scale of the
    // moment, wherever the fade would show it at least half, and absent
    // otherwise.
    return {frame.scale, frame.opacity >= 0.5 ? 1.0 : 0.0};
}

void SystemShortcutAnimationPanel::applyFrame(const ShortcutAnimationFrame& frame)
{
    const bool compositing = windowPresentation_->isCompositing();
    const ShortcutAnimationFrame shown = shownFrame(frame, compositing);
    if (applied_ && applied_->compositing == compositing && applied_->frame.scale == shown.scale
        && applied_->frame.opacity == shown.opacity) {
        return;
    }
    applied_ = Applied{shown, compositing};
    view_->setOpaqueBackdrop(!compositing);
    container_->setLayerFrame(shown);
    view_->renderFrame();
    if (compositing) {
        if (!panel_->mask().isEmpty()) {
            panel_->clearMask();
        }
        paintFrame();
        return;
    }
    // The window keeps to what is drawn; with nothing drawn, to a pixel
    // outside itself, which shapes it to nothing at all.
    if (shown.opacity <= 0) {
        panel_->setMask(QRegion(-1, -1, 1, 1));
        if (QWindow* window = panel_->windowHandle()) {
            windowPresentation_->flush(window);
        }
        return;
    }
    // The shape and the frame that fills it go out together: where the shape
    // grows, the server never shows what an earlier frame left there, or
    // nothing.
    panel_->setMask(view_->drawnRegion());
    paintFrame();
}

void SystemShortcutAnimationPanel::paintFrame()
{
    QWindow* window = panel_->windowHandle();
    QBackingStore* store = panel_->backingStore();
    if (!panel_->isVisible() || window == nullptr || store == nullptr) {
        // Drawn by the window's own paint once it shows.
        view_->update();
        return;
    }
    const QRect area(QPoint(0, 0), panel_->size());
    if (store->size() != area.size()) {
        store->resize(area.size());
    }
    store->beginPaint(area);
    if (QPaintDevice* device = store->paintDevice()) {
        QPainter painter(device);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPointF(view_->mapTo(panel_.get(), QPoint(0, 0))), view_->frameImage());
    }
    store->endPaint();
    store->flush(area, window);
}

void SystemShortcutAnimationPanel::showFrameAt(double seconds)
{
    applyFrame(group_.frameAt(seconds));
}

void SystemShortcutAnimationPanel::show(const ShortcutAnimationTimeline& timeline)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Restarts from invisible: the old group is dropped before the new one.
    driver_.stop();
    group_ = makeShortcutAnimationGroup(timeline);
    applied_.reset();
    applyFrame(group_.frameAt(0));
    panel_->show();
    panel_->raise();
    driver_.setDuration(std::max(1, static_cast<int>(std::lround(group_.duration * 1000))));
    driver_.start();
}

void SystemShortcutAnimationPanel::hide()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    driver_.stop();
    applyFrame({1, 0});
    panel_->hide();
}

void SystemShortcutAnimationPanel::prepareLayout()
{
    // The drawing made once off screen (fonts and styles loaded) so the first
    // show has nothing left to prepare.
    view_->ensurePolished();
    view_->drawing();
}

SystemShortcutAnimationPanelFactory::SystemShortcutAnimationPanelFactory(
    std::shared_ptr<platform::WindowPresentation> windowPresentation)
    : windowPresentation_(std::move(windowPresentation))
{
}

std::unique_ptr<ShortcutAnimationPaneling> SystemShortcutAnimationPanelFactory::makePanel(
    std::shared_ptr<ShortcutAnimationViewModel> model)
{
    return std::make_unique<SystemShortcutAnimationPanel>(std::move(model), windowPresentation_);
}

} // namespace vexlin
