#pragma once

#include "foundation/MainQueue.h"
#include "foundation/ObservationToken.h"
#include "shell/MenuBarExtraStore.h"
#include "shell/MenuBarStatusBar.h"
#include "shell/MenuBarStatusImageProviding.h"

#include <memory>
#include <vector>

class QMenu;
class QObject;

namespace vexlin {

// Owns the status item: draws it from the store's presentation, builds its
// menu, and hands the commands chosen there back through the store.
// Main thread only.
class MenuBarStatusItemPresenter final : public std::enable_shared_from_this<MenuBarStatusItemPresenter> {
public:
    static inline const QString kAutosaveName = QStringLiteral("com.plumfern.Vexlin.statusItem");

    // The queue delivers the store's presentations: each is drawn on a later
    // turn of the event loop, never inside the publish.
    static std::shared_ptr<MenuBarStatusItemPresenter> create(std::shared_ptr<MenuBarStatusBar> statusBar,
        std::shared_ptr<MenuBarExtraStore> store, std::shared_ptr<MenuBarStatusImageProviding> imageProvider,
        std::shared_ptr<MainQueue> queue);
    ~MenuBarStatusItemPresenter();

    MenuBarStatusItemPresenter(const MenuBarStatusItemPresenter&) = delete;
    MenuBarStatusItemPresenter& operator=(const MenuBarStatusItemPresenter&) = delete;

    // Creates the item, follows the store and draws what it holds now.
    // Nothing when installed already.
    void install();
    // Stops following the store and takes the item away. Harmless twice.
    void remove();
    void render(const MenuBarPresentation& presentation);

    bool isInstalled() const { return statusItem_ != nullptr; }
    MenuBarStatusItem* statusItem() const { return statusItem_.get(); }

    // The menu for a presentation's rows: separators, disabled information
    // lines, and enabled commands that go to the handler. Only Settings
    // (Ctrl+comma) and Quit (Ctrl+Q) carry shortcuts.
    static std::unique_ptr<QMenu> makeMenu(
        const std::vector<MenuBarItemPresentation>& items, const std::function<void(const MenuBarCommand&)>& handler);

private:
    MenuBarStatusItemPresenter(std::shared_ptr<MenuBarStatusBar> statusBar, std::shared_ptr<MenuBarExtraStore> store,
        std::shared_ptr<MenuBarStatusImageProviding> imageProvider, std::shared_ptr<MainQueue> queue);

    // The menu's commands: to the store's handler while this presenter lives.
    std::function<void(const MenuBarCommand&)> commandTarget();

    std::shared_ptr<MenuBarStatusBar> statusBar_;
    std::shared_ptr<MenuBarExtraStore> store_;
    std::shared_ptr<MenuBarStatusImageProviding> imageProvider_;
    std::shared_ptr<MainQueue> queue_;
    std::unique_ptr<MenuBarStatusItem> statusItem_;
    ObservationTokenPtr subscription_;
    std::vector<DelayedWorkHandle> pendingRenders_;
    // Redraws the icon when the desktop's colours change.
    std::unique_ptr<QObject> paletteWatcher_;
};

} // namespace vexlin
