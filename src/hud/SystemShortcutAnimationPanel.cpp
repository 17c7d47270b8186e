#include "hud/SystemShortcutAnimationPanel.h"

#include "foundation/MainThread.h"
#include "ui/GlobalScreenCoordinates.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBackingStore>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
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
    tick_.setSingleShot(true);
    tick_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick_, &QTimer::timeout, panel_.get(), [this] { tick(); });
    // Its window exists from the start, not first at the first switch.
    panel_->winId();
    // Under a compositor its opacity changes at every frame of the fade.
    windowPresentation_->stopFollowingOwnProperties(panel_->windowHandle());
}

SystemShortcutAnimationPanel::~SystemShortcutAnimationPanel()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    tick_.stop();
    stopScheduledFade();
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

ShortcutAnimationFrame SystemShortcutAnimationPanel::shownFrame(
    const ShortcutAnimationGroup& group, double seconds, bool compositing)
{
    const ShortcutAnimationFrame frame = group.frameAt(seconds);
    const double start = group.startScale();
    if (compositing) {
        // The fade is the window's opacity, smooth; the growth takes
        // sixteenths of the way from the first size to the full one, each a
        // drawing made once (as fine as a display's frames at the start of
        // the ease-out, finer towards its end).
        constexpr int kSteps = 16;
        if (start == 1.0) {
            return frame;
        }
        const double step = (1.0 - start) / kSteps;
        return {std::min(1.0, start + std::round((frame.scale - start) / step) * step), frame.opacity};
    }
    // Without a compositor a translucent pixel shows darkened and the fade
    // would pass through black: the drawing is solid wherever the fade
    // would show it at least half, and absent otherwise. Each step of its
    // growth is a new shape for the window and a new frame, so it grows in
    // eighths of the way from its first size to its full one (the last half
    // of them show), each taken when the growth is nearest to it.
    if (frame.opacity < 0.5) {
        return {1, 0};
    }
    constexpr int kSteps = 8;
    if (start == 1.0) {
        return {frame.scale, 1};
    }
    const double step = (1.0 - start) / kSteps;
    return {std::min(1.0, start + std::round((frame.scale - start) / step) * step), 1};
}

void SystemShortcutAnimationPanel::applyFrame(double seconds)
{
    const bool compositing = windowPresentation_->isCompositing();
    const ShortcutAnimationFrame shown
        = seconds < group_.duration ? shownFrame(group_, seconds, compositing) : ShortcutAnimationFrame{1, 0};
    if (applied_ && applied_->compositing == compositing && applied_->frame.scale == shown.scale
        && (fadeScheduled_ || applied_->frame.opacity == shown.opacity)) {
        return;
    }
    const std::optional<Applied> before = std::exchange(applied_, Applied{shown, compositing});
    view_->setOpaqueBackdrop(!compositing);
    view_->setFadedByWindow(compositing);
    container_->setLayerFrame(shown);
    if (compositing) {
        if (!panel_->mask().isEmpty()) {
            panel_->clearMask();
        }
        // The window's size stays; only what the drawing's scale changes is
        // drawn and sent, a copy of a drawing made once. The fade is the
        // window's opacity, which the compositor applies: nothing is drawn
        // for it.
        bool copied = false;
        if (!before || !before->compositing || before->frame.scale != shown.scale) {
            const QRect old = before && before->compositing ? view_->paintedBounds() : view_->rect();
            view_->renderFrame();
            const QRect changed = (old | view_->paintedBounds()).translated(view_->mapTo(panel_.get(), QPoint(0, 0)));
            copied = showKeptDrawing(changed);
            if (!copied) {
                paintFrame(changed);
            }
        }
        // A scheduled fade leaves the window's opacity to the window system.
        if ((fadeScheduled_ || !setWindowOpacity(shown.opacity)) && copied) {
            windowPresentation_->flush(panel_->windowHandle());
        }
        return;
    }
    setWindowOpacity(1.0);
    view_->renderFrame();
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
    // Only its shape shows: what lies outside it is never seen, and is
    // left as it is.
    const QRegion shape = view_->drawnRegion();
    panel_->setMask(shape);
    paintFrame(shape.boundingRect().translated(view_->mapTo(panel_.get(), QPoint(0, 0))));
}

bool SystemShortcutAnimationPanel::setWindowOpacity(double opacity)
{
    // The window keeps it in whole 255ths.
    if (std::lround(panel_->windowOpacity() * 255) == std::lround(opacity * 255)) {
        return false;
    }
    panel_->setWindowOpacity(opacity);
    if (QWindow* window = panel_->windowHandle(); window != nullptr && panel_->isVisible()) {
        windowPresentation_->flush(window);
        return true;
    }
    return false;
}

void SystemShortcutAnimationPanel::paintFrame(const QRect& changed)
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
    const QRect painted = changed & area;
    store->beginPaint(painted);
    if (QPaintDevice* device = store->paintDevice()) {
        QPainter painter(device);
        painter.setClipRect(painted);
        view_->paintFrame(painter, QPointF(view_->mapTo(panel_.get(), QPoint(0, 0))));
    }
    store->endPaint();
    store->flush(painted, window);
}

std::shared_ptr<platform::KeptWindowDrawing> SystemShortcutAnimationPanel::keptDrawing()
{
    QWindow* window = panel_->windowHandle();
    const QImage& frame = view_->windowFrame();
    // Before the first map Qt paints the window whole; so does a frame
    // with nothing drawn.
    if (!panel_->isVisible() || window == nullptr || frame.isNull() || view_->paintedBounds().isEmpty()) {
        return nullptr;
    }
    auto kept = std::find_if(
        kept_.begin(), kept_.end(), [key = frame.cacheKey()](const auto& entry) { return entry.first == key; });
    if (kept != kept_.end()) {
        std::rotate(kept, kept + 1, kept_.end());
        return kept_.back().second;
    }
    auto made = windowPresentation_->keepDrawing(window, frame);
    if (!made) {
        return nullptr;
    }
    // As many as the view keeps scaled drawings for: two icons, each at
    // every size of its growth.
    constexpr size_t kKept = 2 * 18;
    if (kept_.size() == kKept) {
        kept_.erase(kept_.begin());
    }
    kept_.emplace_back(frame.cacheKey(), made);
    return made;
}

QPoint SystemShortcutAnimationPanel::keptDrawingOrigin() const
{
    const double ratio = view_->windowFrame().devicePixelRatio();
    const QPointF offset = (view_->windowFrameOffset() + QPointF(view_->mapTo(panel_.get(), QPoint(0, 0)))) * ratio;
    return {static_cast<int>(std::lround(offset.x())), static_cast<int>(std::lround(offset.y()))};
}

QRect SystemShortcutAnimationPanel::devicePixels(const QRect& area) const
{
    const double ratio = view_->windowFrame().devicePixelRatio();
    return QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio).toAlignedRect()
        & QRect(QPoint(0, 0), (QSizeF(panel_->size()) * ratio).toSize());
}

bool SystemShortcutAnimationPanel::showKeptDrawing(const QRect& changed)
{
    const auto kept = keptDrawing();
    if (!kept) {
        return false;
    }
    windowPresentation_->showDrawing(panel_->windowHandle(), *kept, keptDrawingOrigin(), devicePixels(changed));
    return true;
}

void SystemShortcutAnimationPanel::showFrameAt(double seconds)
{
    if (fadeScheduled_) {
        // From now on each moment is set as it is shown.
        stopScheduledFade();
        applied_.reset();
    }
    applyFrame(seconds);
}

void SystemShortcutAnimationPanel::scheduleFade()
{
    QWindow* window = panel_->windowHandle();
    if (window == nullptr || !panel_->isVisible() || !windowPresentation_->isCompositing() || !applied_) {
        return;
    }
    // Every display frame's opacity, as the animation's own clock would set
    // it, and transparent at the end; with each step of the growth after
    // the first moment (drawn already), its kept drawing and the rectangle
    // it changes.
    const QPoint inPanel = view_->mapTo(panel_.get(), QPoint(0, 0));
    const ShortcutAnimationFrame first = applied_->frame;
    double scale = first.scale;
    QRect bounds = view_->paintedBounds();
    bool growthKept = true;
    std::vector<platform::TimedWindowFrame> frames;
    for (double moment = 0; moment < group_.duration; moment = nextChange(group_, true, moment)) {
        const ShortcutAnimationFrame shown = shownFrame(group_, moment, true);
        platform::TimedWindowFrame frame{moment, shown.opacity, nullptr, {}, {}};
        if (shown.scale != scale && growthKept) {
            container_->setLayerFrame(shown);
            view_->renderFrame();
            frame.drawing = keptDrawing();
            growthKept = frame.drawing != nullptr;
            frame.at = keptDrawingOrigin();
            frame.area = devicePixels((bounds | view_->paintedBounds()).translated(inPanel));
            bounds = view_->paintedBounds();
            scale = shown.scale;
        }
        if (frames.empty() || frame.drawing
            || std::lround(frames.back().opacity * 255) != std::lround(shown.opacity * 255)) {
            frames.push_back(std::move(frame));
        }
    }
    frames.push_back({group_.duration, 0, nullptr, {}, {}});
    if (!growthKept) {
        // The panel's own clock draws the growth.
        for (platform::TimedWindowFrame& frame : frames) {
            frame.drawing.reset();
        }
    }
    // The view back at the first moment, as the window shows it.
    container_->setLayerFrame(first);
    view_->renderFrame();
    // The window's opacity as Qt knows it matches the server's between
    // schedules: 0.
    setWindowOpacity(0);
    fadeScheduled_ = windowPresentation_->scheduleFrames(window, frames);
    growthScheduled_ = fadeScheduled_ && growthKept;
}

void SystemShortcutAnimationPanel::stopScheduledFade()
{
    growthScheduled_ = false;
    if (!fadeScheduled_) {
        return;
    }
    fadeScheduled_ = false;
    if (QWindow* window = panel_->windowHandle()) {
        windowPresentation_->stopScheduledFrames(window);
    }
}

void SystemShortcutAnimationPanel::show(const ShortcutAnimationTimeline& timeline)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Restarts from invisible: the old group is dropped before the new one.
    tick_.stop();
    stopScheduledFade();
    group_ = makeShortcutAnimationGroup(timeline);
    applied_.reset();
    onScreen_ = true;
    applyFrame(0);
    scheduleFade();
    // Mapped at the first show only; from then on raised above what came
    // since.
    if (!panel_->isVisible()) {
        panel_->show();
    }
    panel_->raise();
    clock_.start();
    scheduleAfter(0);
}

void SystemShortcutAnimationPanel::tick()
{
    const double now = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
    if (now >= group_.duration) {
        // Over: the layer's own values, invisible. A scheduled fade ends
        // with the window transparent on its own: nothing to stop.
        fadeScheduled_ = false;
        takeOffScreen();
        return;
    }
    if (!growthScheduled_) {
        applyFrame(now);
    }
    scheduleAfter(now);
}

void SystemShortcutAnimationPanel::scheduleAfter(double seconds)
{
    // With the growth scheduled too, nothing is left to do before the end.
    const double next = growthScheduled_
        ? group_.duration
        : nextChange(group_, windowPresentation_->isCompositing(), seconds, fadeScheduled_);
    const double wait = next - static_cast<double>(clock_.nsecsElapsed()) / 1e9;
    tick_.start(std::max(0, static_cast<int>(std::ceil(wait * 1000))));
}

double SystemShortcutAnimationPanel::nextChange(
    const ShortcutAnimationGroup& group, bool compositing, double seconds, bool scaleOnly)
{
    // A display's frame, the finest step worth drawing.
    constexpr double kFrame = 1.0 / 60;
    // How finely a still stretch is searched for its end, then narrowed.
    constexpr double kStep = 0.004;
    const auto shownAt = [&](double moment) { return shownFrame(group, moment, compositing); };
    const auto same = [scaleOnly](const ShortcutAnimationFrame& a, const ShortcutAnimationFrame& b) {
        return a.scale == b.scale && (scaleOnly || a.opacity == b.opacity);
    };
    const ShortcutAnimationFrame current = shownAt(seconds);
    double moment = seconds + kFrame;
    if (moment >= group.duration || !same(shownAt(moment), current)) {
        return std::min(moment, group.duration);
    }
    // Nothing changes on screen for a while (without a compositor, while
    // the fade shows the drawing solid, or not at all): the next tick is
    // when it does.
    while (moment < group.duration && same(shownAt(moment), current)) {
        moment += kStep;
    }
    if (moment >= group.duration) {
        return group.duration;
    }
    double still = moment - kStep;
    for (int narrowing = 0; narrowing < 6; ++narrowing) {
        const double middle = (still + moment) / 2;
        (same(shownAt(middle), current) ? still : moment) = middle;
    }
    return moment;
}

void SystemShortcutAnimationPanel::hide()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    tick_.stop();
    takeOffScreen();
}

void SystemShortcutAnimationPanel::takeOffScreen()
{
    onScreen_ = false;
    stopScheduledFade();
    container_->setLayerFrame({1, 0});
    if (!windowPresentation_->isCompositing()) {
        // Shaped to nothing, as any moment the fade hides.
        applyFrame(group_.duration);
        return;
    }
    // Transparent and shaped to nothing; what it drew stays in the window
    // unseen, and the next show draws its first moment whole.
    applied_.reset();
    setWindowOpacity(0);
    panel_->setMask(QRegion(-1, -1, 1, 1));
    if (QWindow* window = panel_->windowHandle()) {
        windowPresentation_->flush(window);
    }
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
