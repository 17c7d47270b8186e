#pragma once

#include "shell/MenuBarStatusBar.h"

namespace vexlin {

// The system tray through QSystemTrayIcon. Without a tray the item waits
// unseen and appears when one starts (Qt follows the tray's selection on
// X11); that is logged once.
class SystemMenuBarStatusBar final : public MenuBarStatusBar {
public:
    std::unique_ptr<MenuBarStatusItem> makeStatusItem(const QString& autosaveName) override;

    // The title drawn as the item's picture, for a tray that shows only
    // pictures.
    static QIcon titleIcon(const QString& title);
};

} // namespace vexlin
