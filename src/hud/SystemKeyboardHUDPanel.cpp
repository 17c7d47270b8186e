#include "hud/SystemKeyboardHUDPanel.h"

#include "foundation/MainThread.h"
#include "hud/KeyboardHUDLayout.h"
#include "ui/GlobalScreenCoordinates.h"

#include <QBackingStore>
#include <QImage>
#include <QMouseEvent>
#include <QWindow>

#include <cmath>

namespace vexlin {

NonactivatingKeyboardHUDPanel::NonactivatingKeyboardHUDPanel(Qt::WindowFlags flags)
    : QWidget(nullptr, flags)
{
    setObjectName(QStringLiteral("keyboardHUDPanel"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::NoFocus);
}

void NonactivatingKeyboardHUDPanel::setContentView(KeyboardHUDView* view)
{
    if (contentView_) {
        contentView_->removeEventFilter(this);
    }
    contentView_ = view;
    if (contentView_) {
        contentView_->setGeometry(rect());
        contentView_->installEventFilter(this);
    }
}

void NonactivatingKeyboardHUDPanel::orderOut()
{
    pressedHUDKey_.reset();
    hide();
}

std::optional<HUDKey> NonactivatingKeyboardHUDPanel::hudKey(QPointF pointInContent) const
{
    if (contentView_ == nullptr) {
        return std::nullopt;
    }
    return KeyboardHUDLayout::key(pointInContent, QRectF(contentView_->rect()), true, contentView_->scale());
}

bool NonactivatingKeyboardHUDPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != contentView_ || !onHUDKeyClicked) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            return false;
        }
        // A quick second press arrives as a double click: it is a press too.
        pressedHUDKey_ = hudKey(mouse->position());
        return pressedHUDKey_.has_value();
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !pressedHUDKey_) {
            return false;
        }
        const HUDKey pressed = *pressedHUDKey_;
        pressedHUDKey_.reset();
        if (hudKey(mouse->position()) == std::optional(pressed)) {
            // A copy: the click may hide the panel and re-target everything.
            const auto clicked = onHUDKeyClicked;
            clicked(pressed);
        }
        return true;
    }
    case QEvent::MouseMove:
        return pressedHUDKey_.has_value();
    default:
        return false;
    }
}

void NonactivatingKeyboardHUDPanel::resizeEvent(QResizeEvent* event)
{
    if (contentView_) {
        contentView_->setGeometry(rect());
    }
    QWidget::resizeEvent(event);
}

SystemKeyboardHUDPanel::SystemKeyboardHUDPanel(std::shared_ptr<KeyboardHUDViewModel> model,
    const KeyboardHUDPanelConfiguration& configuration,
    std::shared_ptr<platform::WindowPresentation> windowPresentation)
    : panel_(std::make_unique<NonactivatingKeyboardHUDPanel>(configuration.windowFlags))
    , view_(new KeyboardHUDView(model, panel_.get()))
    , windowPresentation_(std::move(windowPresentation))
    , compositing_(windowPresentation_->isCompositing())
    , contentSize_(configuration.contentSize)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    panel_->setContentView(view_);
    panel_->onHUDKeyClicked = [weakModel = std::weak_ptr(model)](const HUDKey& key) {
        auto target = weakModel.lock();
        if (!target) {
            return;
        }
        if (key.isNumber()) {
            target->onNumberClicked(key.digit());
        } else if (key.isLetter()) {
            target->onLetterClicked(key.letterValue());
        }
    };
    view_->setAppearance(configuration.appearance);
    if (configuration.backgroundIsClear && !configuration.isOpaque) {
        panel_->setAttribute(Qt::WA_TranslucentBackground);
        panel_->setAutoFillBackground(false);
    }
    view_->setOpaqueBackdrop(!compositing_);
    panel_->setAttribute(Qt::WA_TransparentForMouseEvents, configuration.ignoresMouseEvents);
    panel_->setMouseTracking(false);
    view_->onPainted = [this] { painted(); };
    placeWindow();
    // The window exists from the start, as the panel does, so that the first
    // presentation only maps it. Made last: its visual follows the
    // translucency set above.
    panel_->winId();
    // Drawing ahead loads the fonts and styles and draws the card's shadow
    // and the keys, which the first presentation would otherwise wait for.
    // It is the longest part of Vexlin's start, so it waits for the event
    // loop to idle: the status item is up first.
    drawAheadTimer_ = std::make_unique<QTimer>();
    drawAheadTimer_->setSingleShot(true);
    drawAheadTimer_->setInterval(kDrawAheadDelayMilliseconds);
    QObject::connect(drawAheadTimer_.get(), &QTimer::timeout, panel_.get(), [this] {
        if (panel_->isVisible()) {
            prepareAhead_ = nullptr;
            return;
        }
        if (const std::function<void()> prepare = std::exchange(prepareAhead_, nullptr)) {
            prepare();
        }
        if (shapeStale_) {
            applyShape();
        }
        paintOffScreen();
        ++drawnAheadCount_;
    });
}

void SystemKeyboardHUDPanel::drawAhead(std::function<void()> prepare)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    prepareAhead_ = std::move(prepare);
    drawAheadTimer_->start();
}

void SystemKeyboardHUDPanel::paintOffScreen()
{
    // The next presentation's frame drawn ahead into the window's own
    // backing store, which this makes (shared memory with the X server
    // included), with the fonts, styles, the card's shadow and the keys'
    // faces it needs; nothing is sent to the window. And the pointer's
    // shape the window takes when it shows, loaded from the cursor theme.
    view_->ensurePolished();
    if (QWindow* window = panel_->windowHandle()) {
        window->setCursor(panel_->cursor());
    }
    if (!drawIntoBackingStore()) {
        QImage scratch(view_->size(), QImage::Format_ARGB32_Premultiplied);
        scratch.fill(Qt::transparent);
        view_->render(&scratch, QPoint(), QRegion(), QWidget::DrawChildren);
    }
}

bool SystemKeyboardHUDPanel::drawIntoBackingStore()
{
    QBackingStore* store = panel_->backingStore();
    if (store == nullptr || panel_->windowHandle() == nullptr) {
        return false;
    }
    const QRect area(QPoint(0, 0), panel_->size());
    if (store->size() != area.size()) {
        store->resize(area.size());
    }
    store->beginPaint(area);
    QPaintDevice* device = store->paintDevice();
    if (device != nullptr) {
        view_->render(device, view_->mapTo(panel_.get(), QPoint(0, 0)), QRegion(), QWidget::DrawChildren);
    }
    store->endPaint();
    return device != nullptr;
}

SystemKeyboardHUDPanel::~SystemKeyboardHUDPanel()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    *alive_ = false;
    view_->onPainted = nullptr;
}

bool SystemKeyboardHUDPanel::isVisible() const
{
    return panel_->isVisible();
}

QRectF SystemKeyboardHUDPanel::frame() const
{
    return QRectF(origin_, contentSize_);
}

double SystemKeyboardHUDPanel::alphaValue() const
{
    return panel_->windowOpacity();
}

void SystemKeyboardHUDPanel::setAlphaValue(double alpha)
{
    panel_->setWindowOpacity(alpha);
}

void SystemKeyboardHUDPanel::setFrameOrigin(QPointF origin)
{
    origin_ = origin;
    placeWindow();
}

void SystemKeyboardHUDPanel::setContentSize(QSizeF size)
{
    contentSize_ = size;
    placeWindow();
}

void SystemKeyboardHUDPanel::setAppearance(std::optional<ColorScheme> appearance)
{
    view_->setAppearance(appearance);
}

void SystemKeyboardHUDPanel::placeWindow()
{
    // Windows sit on whole pixels: the covering rectangle of the exact frame.
    const QRectF exact = GlobalScreenCoordinates::current().toQt(frame());
    const QRect covering(QPoint(static_cast<int>(std::lround(exact.x())), static_cast<int>(std::lround(exact.y()))),
        QSize(static_cast<int>(std::ceil(exact.width())), static_cast<int>(std::ceil(exact.height()))));
    if (panel_->size() != covering.size()) {
        panel_->setFixedSize(covering.size());
        // Laid out now, shown or not.
        view_->setGeometry(QRect(QPoint(0, 0), covering.size()));
        view_->layoutContent();
    }
    panel_->move(covering.topLeft());
    // Made when it shows, or drawn ahead: the shape takes milliseconds,
    // which the start would otherwise spend before the status item is up.
    if (panel_->isVisible()) {
        applyShape();
    } else {
        shapeStale_ = true;
    }
}

void SystemKeyboardHUDPanel::applyShape()
{
    shapeStale_ = false;
    // With a compositor the clear corners show what lies below; without one
    // they would be black, so the window takes the card's shape instead.
    if (compositing_) {
        panel_->clearMask();
    } else {
        panel_->setMask(view_->shapeRegion());
    }
}

void SystemKeyboardHUDPanel::present(std::function<void()> completion)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    pendingFirstFrame_ = std::move(completion);
    // A compositor may have started or ended since the last presentation.
    if (const bool compositing = windowPresentation_->isCompositing(); compositing != compositing_) {
        compositing_ = compositing;
        view_->setOpaqueBackdrop(!compositing_);
        shapeStale_ = true;
    }
    if (shapeStale_) {
        applyShape();
    }
    view_->finishContentFade();
    panel_->show();
    panel_->raise();
    // Draws now when the window is already exposed; otherwise the first paint
    // follows the window system's expose event.
    panel_->repaint();
}

void SystemKeyboardHUDPanel::painted()
{
    if (!pendingFirstFrame_ || !panel_->isVisible()) {
        return;
    }
    auto completion = std::move(pendingFirstFrame_);
    pendingFirstFrame_ = nullptr;
    windowPresentation_->whenFrameCommitted(
        panel_->windowHandle(), [alive = std::weak_ptr(alive_), panel = QPointer(panel_.get()), completion] {
            // Only while the panel still exists and is on screen.
            if (alive.lock() && panel && panel->isVisible()) {
                completion();
            }
        });
}

void SystemKeyboardHUDPanel::orderOut()
{
    pendingFirstFrame_ = nullptr;
    panel_->orderOut();
}

SystemKeyboardHUDPanelFactory::SystemKeyboardHUDPanelFactory(
    std::shared_ptr<platform::WindowPresentation> windowPresentation)
    : windowPresentation_(std::move(windowPresentation))
{
}

std::unique_ptr<KeyboardHUDPaneling> SystemKeyboardHUDPanelFactory::makePanel(
    std::shared_ptr<KeyboardHUDViewModel> model, const KeyboardHUDPanelConfiguration& configuration)
{
    auto panel = std::make_unique<SystemKeyboardHUDPanel>(std::move(model), configuration, windowPresentation_);
    createdPanel_ = panel->panel();
    return panel;
}

} // namespace vexlin
