#include "hud/SystemMappingEditorWindowPresenter.h"

#include "foundation/Callbacks.h"
#include "foundation/MainThread.h"
#include "ui/GlobalScreenCoordinates.h"
#include "ui/WindowCloseKeys.h"

#include <QCloseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace vexlin {

MappingEditorWindow::MappingEditorWindow()
    : QWidget(nullptr,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
            | Qt::WindowMaximizeButtonHint)
{
    setObjectName(QStringLiteral("mapping-editor.window"));
    // Closing only hides the window; it is shown again for the next key.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_QuitOnClose, false);
}

void MappingEditorWindow::closeEvent(QCloseEvent* event)
{
    invokeCopy(onClose);
    event->accept();
}

void MappingEditorWindow::keyPressEvent(QKeyEvent* event)
{
    // Reaches the window when the focused control had no use for the key.
    if (closesWindow(*event)) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

std::shared_ptr<SystemMappingEditorWindowPresenter> SystemMappingEditorWindowPresenter::create(
    std::shared_ptr<AppPreferencesProviding> preferences,
    std::shared_ptr<WindowPlacementSnapshotProviding> windowPlacementSnapshotProvider, std::shared_ptr<MainQueue> queue,
    std::shared_ptr<platform::WindowFocus> windowFocus)
{
    return std::make_shared<SystemMappingEditorWindowPresenter>(Private(), std::move(preferences),
        std::move(windowPlacementSnapshotProvider), std::move(queue), std::move(windowFocus));
}

SystemMappingEditorWindowPresenter::SystemMappingEditorWindowPresenter(Private,
    std::shared_ptr<AppPreferencesProviding> preferences,
    std::shared_ptr<WindowPlacementSnapshotProviding> windowPlacementSnapshotProvider, std::shared_ptr<MainQueue> queue,
    std::shared_ptr<platform::WindowFocus> windowFocus)
    : preferences_(std::move(preferences))
    , windowPlacementSnapshotProvider_(std::move(windowPlacementSnapshotProvider))
    , queue_(std::move(queue))
    , windowFocus_(std::move(windowFocus))
{
}

SystemMappingEditorWindowPresenter::~SystemMappingEditorWindowPresenter()
{
    closeHandler_ = nullptr;
    if (window_) {
        window_->onClose = nullptr;
        isNotifyingClose_ = true;
        window_->close();
    }
}

void SystemMappingEditorWindowPresenter::build(const std::shared_ptr<MappingEditorModel>& model)
{
    window_ = std::make_unique<MappingEditorWindow>();
    //% "Vexlin Mapping"
    window_->setWindowTitle(qtTrId("window.mapping.title"));
    window_->resize(kContentWidth, kContentHeight);
    window_->setMinimumSize(360, 220);

    auto* scroll = new QScrollArea(window_.get());
    scroll->setObjectName(QStringLiteral("mapping-editor.scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Taller content scrolls; the content follows the window's width.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    // The keyboard goes to the editor's buttons, not to the scrolling frame.
    scroll->setFocusPolicy(Qt::NoFocus);
    view_ = new MappingEditorView(model);
    view_->setAutoFillBackground(false);
    scroll->setWidget(view_);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    window_->onClose = [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->windowWillClose();
        }
    };
}

void SystemMappingEditorWindowPresenter::present(const std::shared_ptr<MappingEditorModel>& model)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!window_) {
        build(model);
    }
    const QRectF frame
        = windowPlacementSnapshotProvider_->snapshot().targetScreenFrame(preferences_->windowPlacement());
    centre(frame);
    window_->show();
    // The window manager may have framed the window meanwhile.
    centre(frame);
    window_->raise();
    window_->activateWindow();
    // Qt's own request carries the time of the last event Vexlin saw, which
    // focus-stealing prevention may find too old after a key went to another
    // application; the switcher's request is honoured.
    windowFocus_->activateWindow(window_->winId());
}

void SystemMappingEditorWindowPresenter::centre(const QRectF& frame)
{
    const QRectF target = GlobalScreenCoordinates::current().toQt(frame);
    const QSizeF size = window_->frameGeometry().size();
    const QPointF origin = centeredOrigin(target, size);
    window_->move(static_cast<int>(std::lround(origin.x())), static_cast<int>(std::lround(origin.y())));
}

void SystemMappingEditorWindowPresenter::close()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (isNotifyingClose_) {
        return;
    }
    isNotifyingClose_ = true;
    if (window_) {
        window_->close();
    }
    isNotifyingClose_ = false;
}

void SystemMappingEditorWindowPresenter::setCloseHandler(std::function<void()> handler)
{
    closeHandler_ = std::move(handler);
}

void SystemMappingEditorWindowPresenter::windowWillClose()
{
    if (isNotifyingClose_) {
        return;
    }
    // Told once the close has finished, never inside it; a window shown
    // again meanwhile was not closed after all.
    queue_->post([weak = weak_from_this(), window = QPointer<MappingEditorWindow>(window_.get())] {
        const auto self = weak.lock();
        if (self && window && !window->isVisible()) {
            invokeCopy(self->closeHandler_);
        }
    });
}

} // namespace vexlin
