/*
 * Draws the status item from the shared store. Install creates the item, subscribes to the store
 * and draws the current presentation; each later publish is queued and drawn on a later turn,
 * while a palette change redraws at once. Each draw sets the picture or fallback title and the
 * tooltip label, and builds a fresh menu whose actions reach the store's perform through a weak
 * reference. Pending draws are tracked so that remove, and the destructor through it, can cancel
 * them before the item is dropped.
 */
#include "shell/MenuBarStatusItemPresenter.h"

#include "foundation/BoundedText.h"
#include "foundation/MainThread.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>

namespace vexlin {

namespace {

// Calls back on every change of the application's palette.
class PaletteWatcher final : public QObject {
public:
    explicit PaletteWatcher(std::function<void()> changed)
        : changed_(std::move(changed))
    {
        // Filtering the application object catches its palette-change event; the filter ends with
        // this watcher's destruction.
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
            changed_();
        }
        // Returning false lets the event go on to its usual handling.
        return false;
    }

private:
    std::function<void()> changed_;
};

} // namespace

std::shared_ptr<MenuBarStatusItemPresenter> MenuBarStatusItemPresenter::create(
    std::shared_ptr<MenuBarStatusBar> statusBar, std::shared_ptr<MenuBarExtraStore> store,
    std::shared_ptr<MenuBarStatusImageProviding> imageProvider, std::shared_ptr<MainQueue> queue)
{
    // The constructor is private, so new is used rather than make_shared; a shared owner is needed
    // for weak_from_this in install and commandTarget.
    return std::shared_ptr<MenuBarStatusItemPresenter>(new MenuBarStatusItemPresenter(
        std::move(statusBar), std::move(store), std::move(imageProvider), std::move(queue)));
}

MenuBarStatusItemPresenter::MenuBarStatusItemPresenter(std::shared_ptr<MenuBarStatusBar> statusBar,
    std::shared_ptr<MenuBarExtraStore> store, std::shared_ptr<MenuBarStatusImageProviding> imageProvider,
    std::shared_ptr<MainQueue> queue)
    : statusBar_(std::move(statusBar))
    , store_(std::move(store))
    , imageProvider_(std::move(imageProvider))
    , queue_(std::move(queue))
{
}

MenuBarStatusItemPresenter::~MenuBarStatusItemPresenter()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    remove();
}

void MenuBarStatusItemPresenter::install()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Already installed: a second subscription would draw every presentation twice.
    if (statusItem_) {
        return;
    }
    statusItem_ = statusBar_->makeStatusItem(kAutosaveName);
    // When the bar yields no item, nothing is subscribed, so isInstalled stays false and a later
    // install tries again.
    if (!statusItem_) {
        return;
    }
    const std::weak_ptr<MenuBarStatusItemPresenter> weakSelf = weak_from_this();
    subscription_ = store_->observePresentation([weakSelf](const MenuBarPresentation& presentation) {
        const auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        // Each presentation is drawn whole, in publishing order.
        self->pendingRenders_.push_back(self->queue_->post([weakSelf, presentation] {
            if (const auto presenter = weakSelf.lock()) {
                // Drops the oldest handle as this render's own, in keeping with the publishing
                // order.
                if (!presenter->pendingRenders_.empty()) {
                    presenter->pendingRenders_.erase(presenter->pendingRenders_.begin());
                }
                presenter->render(presentation);
            }
        }));
    });
    if (QCoreApplication::instance() != nullptr) {
        paletteWatcher_ = std::make_unique<PaletteWatcher>([weakSelf] {
            if (const auto self = weakSelf.lock()) {
                // Redraws at once from the store's current presentation, without the queue.
                self->render(self->store_->presentation());
            }
        });
    }
    // Observers are not called at registration, so the presentation already held is drawn here.
    render(store_->presentation());
}

void MenuBarStatusItemPresenter::remove()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    endObservation(subscription_);
    // Cancelled so no queued draw lands after the item is gone or after a new one is installed.
    for (const DelayedWorkHandle& pending : pendingRenders_) {
        pending->cancel();
    }
    pendingRenders_.clear();
    paletteWatcher_.reset();
    statusItem_.reset();
}

void MenuBarStatusItemPresenter::render(const MenuBarPresentation& presentation)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!statusItem_) {
        return;
    }
    // No provider, or a null icon from it, falls back to a text title.
    const QIcon image = imageProvider_ ? imageProvider_->image(presentation.iconState) : QIcon();
    if (!image.isNull()) {
        statusItem_->setTitle(QString());
        statusItem_->setImage(image);
    } else {
        statusItem_->setImage(QIcon());
        // Without the template icon, the default modifier's name stands in.
        statusItem_->setTitle(
            presentation.iconState == MenuBarIconState::attention ? QStringLiteral("Alt!") : QStringLiteral("Alt"));
    }
    statusItem_->setAccessibilityLabel(presentation.accessibilityDescription);
    // A whole new menu is built on every draw and replaces the item's previous one.
    statusItem_->setMenu(makeMenu(presentation.items, commandTarget()));
}

std::function<void(const MenuBarCommand&)> MenuBarStatusItemPresenter::commandTarget()
{
    const std::weak_ptr<MenuBarStatusItemPresenter> weakSelf = weak_from_this();
    return [weakSelf](const MenuBarCommand& command) {
        // Once the presenter is gone, a menu that outlives it sends nothing.
        if (const auto self = weakSelf.lock()) {
            self->store_->perform(command);
        }
    };
}

std::unique_ptr<QMenu> MenuBarStatusItemPresenter::makeMenu(
    const std::vector<MenuBarItemPresentation>& items, const std::function<void(const MenuBarCommand&)>& handler)
{
    auto menu = std::make_unique<QMenu>();
    for (const MenuBarItemPresentation& item : items) {
        if (item.isSeparator) {
            menu->addSeparator();
            continue;
        }
        // A line may tell of a Dock file's label or a path of any length.
        QAction* action = menu->addAction(boundedText(item.title));
        if (!item.command) {
            // Information lines are shown but cannot be chosen.
            action->setEnabled(false);
            continue;
        }
        const MenuBarCommand command = *item.command;
        if (command.kind() == MenuBarCommand::Kind::showSettings) {
            action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
        } else if (command.kind() == MenuBarCommand::Kind::quit) {
            action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        }
        // The action is the connection's context, so the lambda, with its copies of handler and
        // command, ends with the action.
        QObject::connect(action, &QAction::triggered, action, [handler, command] {
            if (handler) {
                handler(command);
            }
        });
    }
    return menu;
}

} // namespace vexlin
