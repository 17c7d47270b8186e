#pragma once

#include <QIcon>
#include <QString>

#include <memory>

class QMenu;

namespace vexlin {

// One item in the desktop's status area (the system tray). Destroying it
// takes it off the screen.
class MenuBarStatusItem {
public:
    virtual ~MenuBarStatusItem() = default;

    // A null icon clears the picture.
    virtual void setImage(const QIcon& image) = 0;
    // Shown where there is no picture.
    virtual void setTitle(const QString& title) = 0;
    virtual void setAccessibilityLabel(const QString& label) = 0;
    // The item owns its menu; a new one replaces the old.
    virtual void setMenu(std::unique_ptr<QMenu> menu) = 0;
    virtual QMenu* menu() const = 0;
};

// The desktop's status area.
class MenuBarStatusBar {
public:
    virtual ~MenuBarStatusBar() = default;
    // A square item; the autosave name identifies it to the desktop.
    virtual std::unique_ptr<MenuBarStatusItem> makeStatusItem(const QString& autosaveName) = 0;
};

} // namespace vexlin
