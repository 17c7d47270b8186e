#include "settings/SettingsWindowController.h"

#include "foundation/MainThread.h"
#include "ui/WindowCloseKeys.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace vexlin {

namespace {

// Ctrl+comma, the desktop's Settings shortcut, in any of Vexlin's windows.
class SettingsShortcutFilter final : public QObject {
public:
    explicit SettingsShortcutFilter(std::weak_ptr<SettingsPresenting> presenter)
        : presenter_(std::move(presenter))
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Comma || (key->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier) {
            return false;
        }
        if (const auto presenter = presenter_.lock()) {
            presenter->show(false);
            return true;
        }
        return false;
    }

private:
    std::weak_ptr<SettingsPresenting> presenter_;
};

SettingsScreenCandidate candidate(const QScreen* screen)
{
    return {QRectF(screen->geometry()), QRectF(screen->availableGeometry())};
}

} // namespace

std::shared_ptr<ApplicationActivationObservation> GuiApplicationActivationObserver::observe(
    std::function<void()> handler)
{
    auto* application = qGuiApp;
    if (!application) {
        return std::make_shared<ApplicationActivationObservation>(nullptr);
    }
    const QMetaObject::Connection connection = QObject::connect(application, &QGuiApplication::applicationStateChanged,
        application, [handler = std::move(handler)](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) {
                handler();
            }
        });
    return std::make_shared<ApplicationActivationObservation>([connection] { QObject::disconnect(connection); });
}

std::vector<SettingsScreenCandidate> LiveSettingsScreenProvider::screenCandidates()
{
    std::vector<SettingsScreenCandidate> candidates;
    for (const QScreen* screen : QGuiApplication::screens()) {
        candidates.push_back(candidate(screen));
    }
    return candidates;
}

std::optional<SettingsScreenCandidate> LiveSettingsScreenProvider::mainScreenCandidate()
{
    if (const QWindow* focused = QGuiApplication::focusWindow(); focused && focused->screen()) {
        return candidate(focused->screen());
    }
    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        return candidate(primary);
    }
    return std::nullopt;
}

// --------------------------------------------------------------------------
// The window

SettingsWindow::SettingsWindow()
    : QWidget(nullptr,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint)
{
    restoreBound_.setSingleShot(true);
    restoreBound_.setInterval(kRestoreBound);
    connect(&restoreBound_, &QTimer::timeout, this, &SettingsWindow::zoomOnceRestored);
    staleMaximizeBound_.setSingleShot(true);
    staleMaximizeBound_.setInterval(kRestoreBound);
}

void SettingsWindow::closeEvent(QCloseEvent* event)
{
    // Hidden, never destroyed: the next show brings it back.
    event->accept();
    if (onClose) {
        onClose();
    }
}

void SettingsWindow::keyPressEvent(QKeyEvent* event)
{
    // Reaches the window when the focused control had no use for the key.
    if (closesWindow(*event)) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool SettingsWindow::isFollowingTheWindowManager()
{
    // A maximized window, or one the window manager has not yet given back,
    // is not being moved or resized by its user.
    if ((windowState() & Qt::WindowMaximized) || awaitingRestore_) {
        if (awaitingRestore_ && size() != contentBeforeMaximize_.size()) {
            maximizedSize_ = size();
        }
        return true;
    }
    // Shortly after the zoom the window manager may still report the size
    // of its maximize, although it holds the zoomed frame: the zoomed
    // geometry is asked for again, and that report is not the user's.
    if (maximizedSize_ && size() == *maximizedSize_ && staleMaximizeBound_.isActive()) {
        const QRect zoomed = zoomedGeometry_;
        QTimer::singleShot(0, this, [this, zoomed] { setGeometry(zoomed); });
        return true;
    }
    return false;
}

void SettingsWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    zoomIfRestored();
    if (onMoveOrResize && !isFollowingTheWindowManager()) {
        onMoveOrResize();
    }
}

void SettingsWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    zoomIfRestored();
    if (onMoveOrResize && !isFollowingTheWindowManager()) {
        onMoveOrResize();
    }
}

void SettingsWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) {
        return;
    }
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    if (!(windowState() & Qt::WindowMaximized) || (change->oldState() & Qt::WindowMaximized) || awaitingRestore_) {
        return;
    }
    // The maximize button zooms to the screen's height instead, from the
    // frame the window had. The window manager's maximize is taken back
    // first, and the zoom waits until it reports the window restored: its
    // decorations and frames until then are those of a maximized window.
    const QRect content = normalGeometry();
    const QRect frame = frameGeometry();
    const QRect current = geometry();
    frameBeforeMaximize_ = content.adjusted(frame.left() - current.left(), frame.top() - current.top(),
        frame.right() - current.right(), frame.bottom() - current.bottom());
    contentBeforeMaximize_ = content;
    maximizedSize_.reset();
    restoreReported_ = false;
    awaitingRestore_ = true;
    restoreBound_.stop();
    setWindowState(windowState() & ~Qt::WindowMaximized);
}

bool SettingsWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The window manager's own report of the window's state reaches the
    // native window; the widget's state already changed when it was asked.
    if (awaitingRestore_ && watched == windowHandle() && event->type() == QEvent::WindowStateChange
        && event->spontaneous() && !(windowHandle()->windowStates() & Qt::WindowMaximized)) {
        restoreReported_ = true;
        restoreBound_.start();
        // Whatever else it sent with that report is handled first.
        QTimer::singleShot(0, this, &SettingsWindow::zoomIfRestored);
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsWindow::zoomIfRestored()
{
    // Restored is when the window manager says so and has given the window
    // its frame back; a frame of its own that came after the zoom would
    // otherwise look like the user's.
    if (awaitingRestore_ && restoreReported_ && geometry() == contentBeforeMaximize_) {
        zoomOnceRestored();
    }
}

void SettingsWindow::zoomOnceRestored()
{
    if (!awaitingRestore_) {
        return;
    }
    awaitingRestore_ = false;
    restoreBound_.stop();
    // Closed meanwhile: nothing to zoom.
    if (onZoom && isVisible()) {
        onZoom();
        zoomedGeometry_ = geometry();
        staleMaximizeBound_.start();
    }
}

void SettingsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!watchingWindow_ && windowHandle()) {
        watchingWindow_ = true;
        windowHandle()->installEventFilter(this);
        connect(windowHandle(), &QWindow::screenChanged, this, [this] {
            if (onScreenChange) {
                onScreenChange();
            }
        });
    }
}

void SettingsWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Closed before the window manager gave the window back: nothing is
    // zoomed, and the next maximize starts afresh.
    awaitingRestore_ = false;
    restoreReported_ = false;
    restoreBound_.stop();
}

// --------------------------------------------------------------------------
// The controller

std::shared_ptr<SettingsWindowController> SettingsWindowController::create(
    std::shared_ptr<AppPreferencesProviding> preferences, std::shared_ptr<ShortcutDiagnostics> shortcutDiagnostics,
    std::shared_ptr<LaunchAtLoginController> launchAtLoginController, std::shared_ptr<UsageAnalyticsProviding> usage,
    Options options)
{
    std::shared_ptr<SettingsWindowController> controller(new SettingsWindowController(std::move(preferences),
        std::move(shortcutDiagnostics), std::move(launchAtLoginController), usage, std::move(options)));
    std::weak_ptr<SettingsWindowController> weak = controller;
    // Only a shown pane takes in new counts: each switch publishes them, and
    // remaking the chart's 90 days is most of what counting a switch costs.
    // Showing the window refreshes the pane.
    usage->setOnChange([weak](const UsageAnalyticsSnapshot& snapshot) {
        if (const auto self = weak.lock(); self && self->isWindowVisible()) {
            self->usageModel_->handleSnapshotChange(snapshot);
        }
    });
    controller->navigationModel_->setGeneralShortcutFocusRequestValidator([weak](const ShortcutFocusRequest& request) {
        const auto self = weak.lock();
        return self && request.generation == self->presentationGeneration_ && self->isWindowVisible();
    });
    if (controller->options_.installsSettingsShortcut) {
        controller->installSettingsShortcut();
    }
    return controller;
}

SettingsWindowController::SettingsWindowController(std::shared_ptr<AppPreferencesProviding> preferences,
    std::shared_ptr<ShortcutDiagnostics> shortcutDiagnostics,
    std::shared_ptr<LaunchAtLoginController> launchAtLoginController, std::shared_ptr<UsageAnalyticsProviding> usage,
    Options options)
    : options_(std::move(options))
{
    if (!options_.windowFrameSetter) {
        options_.windowFrameSetter = &SettingsWindowController::setWindowFrame;
    }
    if (!options_.makeWindow) {
        options_.makeWindow = &SettingsWindowController::makeDefaultWindow;
    }

    generalModel_ = GeneralSettingsModel::create(
        std::move(preferences), std::move(shortcutDiagnostics), std::move(launchAtLoginController));
    usageModel_ = std::make_shared<UsageSettingsModel>(usage, options_.installationChecker, options_.resetConfirmer,
        options_.calendar, options_.now, options_.locale.value_or(QLocale()));
    navigationModel_ = std::make_shared<SettingsNavigationModel>();
    // The panes' widgets are built with the window, on its first show: most
    // runs never open Settings, and building them is most of Vexlin's start.
}

SettingsWindowController::~SettingsWindowController()
{
    stopObservingActivation();
    if (window_) {
        window_->onClose = nullptr;
        window_->onMoveOrResize = nullptr;
        window_->onZoom = nullptr;
        window_->onScreenChange = nullptr;
        window_->hide();
    }
    // The content goes before the window: it holds the models' observations.
    if (ownedRootView_) {
        ownedRootView_.reset();
    } else {
        delete rootView_;
    }
    rootView_ = nullptr;
    window_.reset();
}

void SettingsWindowController::installSettingsShortcut()
{
    if (!QCoreApplication::instance()) {
        return;
    }
    settingsShortcut_ = std::make_unique<SettingsShortcutFilter>(weak_from_this());
    QCoreApplication::instance()->installEventFilter(settingsShortcut_.get());
}

std::unique_ptr<SettingsWindow> SettingsWindowController::makeDefaultWindow(QWidget* content)
{
    auto window = std::make_unique<SettingsWindow>();
    window->setObjectName(QStringLiteral("settings.window"));
    //% "Vexlin Settings"
    window->setWindowTitle(qtTrId("window.settings.title"));
    window->setMinimumSize(760, 560);
    content->setParent(window.get());
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    window->resize(kDefaultContentSize.toSize());
    return window;
}

void SettingsWindowController::setWindowFrame(SettingsWindow& window, const QRectF& frame, bool, bool)
{
    // Qt has no animated frame change for top-level windows: the window
    // takes its new frame at once, in one request for position and size, so
    // that the window manager passes through no frame of its own between.
    const QtWindowMetrics metrics(&window);
    window.setGeometry(metrics.contentRect(frame).toRect());
}

SettingsWindow* SettingsWindowController::ensureWindow()
{
    if (window_) {
        return window_.get();
    }
    if (!rootView_) {
        ownedRootView_ = std::make_unique<SettingsRootView>(navigationModel_, generalModel_, usageModel_,
            options_.layoutReporting, SettingsRootLayout{180, 1, 0, 1}, options_.iconLoader, options_.queue);
        rootView_ = ownedRootView_.get();
    }
    if (!ownedRootView_) {
        return nullptr;
    }
    std::unique_ptr<SettingsWindow> window = options_.makeWindow(ownedRootView_.get());
    if (!window) {
        return nullptr;
    }
    if (ownedRootView_->parent()) {
        // Adopted by the window.
        static_cast<void>(ownedRootView_.release());
    }
    std::weak_ptr<SettingsWindowController> weak = weak_from_this();
    window->onClose = [weak] {
        if (const auto self = weak.lock()) {
            self->windowWillClose();
        }
    };
    window->onMoveOrResize = [weak] {
        if (const auto self = weak.lock()) {
            self->windowDidMoveOrResize();
        }
    };
    window->onZoom = [weak] {
        if (const auto self = weak.lock()) {
            self->windowShouldZoom();
        }
    };
    window->onScreenChange = [weak] {
        if (const auto self = weak.lock()) {
            self->windowDidChangeScreen();
        }
    };
    window_ = std::move(window);
    geometry_ = std::make_unique<SettingsWindowGeometry>(std::make_shared<QtWindowMetrics>(window_.get()));
    return window_.get();
}

bool SettingsWindowController::isWindowVisible() const
{
    return window_ && window_->isVisible();
}

QRectF SettingsWindowController::preferredVisibleFrame() const
{
    const std::vector<SettingsScreenCandidate> candidates = options_.screenProvider->screenCandidates();
    for (const SettingsScreenCandidate& screen : candidates) {
        if (screen.frame.x() == 0 && screen.frame.y() == 0) {
            return screen.visibleFrame;
        }
    }
    if (const std::optional<SettingsScreenCandidate> main = options_.screenProvider->mainScreenCandidate()) {
        return main->visibleFrame;
    }
    if (!candidates.empty()) {
        return candidates.front().visibleFrame;
    }
    return kFallbackVisibleFrame;
}

void SettingsWindowController::show(bool focusingShortcut)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const uint64_t generation = ++presentationGeneration_;
    navigationModel_->setGeneralShortcutFocusRequest(std::nullopt);
    if (focusingShortcut) {
        navigationModel_->setSelection(SettingsDestination::general);
    }
    generalModel_->reloadFromPreferences();
    usageModel_->refresh();

    const QRectF visibleFrame = preferredVisibleFrame();
    SettingsWindow* window = ensureWindow();
    const auto presentation = [this, window, &visibleFrame](bool sizesOnly) {
        std::vector<SettingsWindowGeometry::Intent> sizes;
        std::vector<SettingsWindowGeometry::Intent> frames;
        for (const auto& intent : geometry_->presentationIntents(visibleFrame, QRectF(window->frameGeometry()))) {
            (intent.kind == SettingsWindowGeometry::Intent::Kind::setFrame ? frames : sizes).push_back(intent);
        }
        applyIntents(sizes);
        if (!sizesOnly) {
            applyIntents(frames);
        }
    };
    if (window && geometry_) {
        presentation(true);
    }
    options_.activator->activate();
    if (window && !window->isVisible()) {
        window->show();
    }
    if (window && geometry_) {
        // Decided again: a window that was just shown knows its decorations now.
        presentation(false);
        window->raise();
        window->activateWindow();
    }
    startObservingActivation();
    if (focusingShortcut) {
        scheduleShortcutFocusRequest(generation);
    }
}

void SettingsWindowController::close()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    ++presentationGeneration_;
    navigationModel_->setGeneralShortcutFocusRequest(std::nullopt);
    stopObservingActivation();
    if (window_) {
        window_->close();
    }
}

void SettingsWindowController::windowWillClose()
{
    ++presentationGeneration_;
    navigationModel_->setGeneralShortcutFocusRequest(std::nullopt);
    stopObservingActivation();
}

void SettingsWindowController::applyIntents(const std::vector<SettingsWindowGeometry::Intent>& intents)
{
    SettingsWindow* window = window_.get();
    if (!window) {
        return;
    }
    for (const SettingsWindowGeometry::Intent& intent : intents) {
        switch (intent.kind) {
        case SettingsWindowGeometry::Intent::Kind::setMinContentSize:
            window->setMinimumSize(intent.size.toSize());
            break;
        case SettingsWindowGeometry::Intent::Kind::setContentSize: {
            ++controllerFrameMutationDepth_;
            window->resize(intent.size.toSize());
            --controllerFrameMutationDepth_;
            const QSize actual = window->size();
            const QSize requested = intent.size.toSize();
            if (actual != requested) {
                // The window kept another size (a minimum, the window
                // manager): one frame change that keeps the origin corrects it.
                const QRectF frame(window->frameGeometry());
                setFrame(QRectF(frame.topLeft(),
                             QSizeF(frame.width() + requested.width() - actual.width(),
                                 frame.height() + requested.height() - actual.height())),
                    false);
            }
            break;
        }
        case SettingsWindowGeometry::Intent::Kind::setFrame:
            setFrame(intent.frame, intent.animate);
            break;
        }
    }
}

void SettingsWindowController::setFrame(const QRectF& frame, bool animate)
{
    ++controllerFrameMutationDepth_;
    options_.windowFrameSetter(*window_, frame, true, animate);
    lastProgrammaticFrame_ = window_->frameGeometry();
    --controllerFrameMutationDepth_;
}

void SettingsWindowController::windowShouldZoom()
{
    SettingsWindow* window = window_.get();
    if (!window || !geometry_) {
        return;
    }
    const QRectF current(window->takeFrameBeforeMaximize().value_or(window->frameGeometry()));
    QRectF visibleFrame = current;
    if (const QScreen* screen = window->screen()) {
        visibleFrame = QRectF(screen->availableGeometry());
    } else if (geometry_->lastVisibleFrame()) {
        visibleFrame = *geometry_->lastVisibleFrame();
    }
    applyIntents(geometry_->isVerticallyZoomed() ? geometry_->restoreIntents(visibleFrame, current)
                                                 : geometry_->verticalZoomIntents(visibleFrame, current));
}

void SettingsWindowController::windowDidMoveOrResize()
{
    SettingsWindow* window = window_.get();
    if (!window || !geometry_ || controllerFrameMutationDepth_ > 0) {
        return;
    }
    const QRect frame = window->frameGeometry();
    // The window manager confirms the controller's own changes later; those
    // are not the user's.
    if (lastProgrammaticFrame_ && frame == *lastProgrammaticFrame_) {
        return;
    }
    geometry_->recordUserFrame(QRectF(frame));
}

void SettingsWindowController::windowDidChangeScreen()
{
    SettingsWindow* window = window_.get();
    if (!window || !geometry_) {
        return;
    }
    const QScreen* screen = window->screen();
    const QRectF visibleFrame = screen ? QRectF(screen->availableGeometry()) : preferredVisibleFrame();
    applyIntents(geometry_->screenChangeIntents(visibleFrame, QRectF(window->frameGeometry())));
}

void SettingsWindowController::startObservingActivation()
{
    if (activationObservation_) {
        return;
    }
    std::weak_ptr<SettingsWindowController> weak = weak_from_this();
    activationObservation_ = options_.activationObserver->observe([weak] {
        const auto self = weak.lock();
        if (!self || !self->isWindowVisible()) {
            return;
        }
        self->generalModel_->reloadFromPreferences();
        self->usageModel_->refresh();
    });
}

void SettingsWindowController::stopObservingActivation()
{
    if (activationObservation_) {
        activationObservation_->cancel();
        activationObservation_.reset();
    }
}

void SettingsWindowController::scheduleShortcutFocusRequest(uint64_t generation)
{
    std::weak_ptr<SettingsWindowController> weak = weak_from_this();
    options_.presentationScheduler->schedule([weak, generation] {
        const auto self = weak.lock();
        if (!self || self->presentationGeneration_ != generation || !self->isWindowVisible()
            || self->navigationModel_->selection() != SettingsDestination::general) {
            return;
        }
        self->navigationModel_->setGeneralShortcutFocusRequest(
            ShortcutFocusRequest{self->options_.focusRequestIDProvider(), generation});
    });
}

} // namespace vexlin
