#include "shell/SystemMenuBarStatusBar.h"

#include "shell/ShellLog.h"
#include "shell/SystemMenuBarStatusImageProvider.h"
#include "shell/WaitingQuestion.h"

#include <QCursor>
#include <QFont>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace vexlin {

namespace {

class SystemMenuBarStatusItem final : public MenuBarStatusItem {
public:
    explicit SystemMenuBarStatusItem(const QString& autosaveName)
    {
        tray_.setObjectName(autosaveName);
        // A click opens the menu as the context click does: the menu is all
        // there is to the item. A second click soon after one whose menu was
        // closed comes as a double click, and opens it as well.
        QObject::connect(&tray_, &QSystemTrayIcon::activated, &tray_, [this](QSystemTrayIcon::ActivationReason reason) {
            bringWaitingQuestionToFront();
            const bool click = reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick;
            if (click && menu_ && !menu_->isVisible()) {
                menu_->popup(QCursor::pos());
            }
        });
    }

    ~SystemMenuBarStatusItem() override
    {
        tray_.hide();
        tray_.setContextMenu(nullptr);
    }

    void setImage(const QIcon& image) override
    {
        image_ = image;
        update();
    }
    void setTitle(const QString& title) override
    {
        title_ = title;
        update();
    }
    void setAccessibilityLabel(const QString& label) override
    {
        // The tooltip is what the tray tells about its icons.
        tray_.setToolTip(label);
    }
    void setMenu(std::unique_ptr<QMenu> menu) override
    {
        tray_.setContextMenu(menu.get());
        // The old menu may be on screen or sending its signal: it goes
        // later.
        if (menu_) {
            menu_.release()->deleteLater();
        }
        menu_ = std::move(menu);
    }
    QMenu* menu() const override { return menu_.get(); }

private:
    // A question of Vexlin's waiting for its answer (the HUD's enable alert)
    // may have gone behind other windows: using the icon raises it, and the
    // menu opens all the same. (Activating it would close the menu.)
    static void bringWaitingQuestionToFront()
    {
        if (QWidget* waiting = waitingQuestion()) {
            waiting->raise();
        }
    }

    void update()
    {
        const QIcon icon = image_.isNull() ? SystemMenuBarStatusBar::titleIcon(title_) : image_;
        tray_.setIcon(icon);
        if (!icon.isNull() && !tray_.isVisible()) {
            tray_.show();
        }
    }

    QSystemTrayIcon tray_;
    std::unique_ptr<QMenu> menu_;
    QIcon image_;
    QString title_;
};

} // namespace

std::unique_ptr<MenuBarStatusItem> SystemMenuBarStatusBar::makeStatusItem(const QString& autosaveName)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qCInfo(lcApplication) << "No system tray is available; the Vexlin icon appears when one starts.";
    }
    return std::make_unique<SystemMenuBarStatusItem>(autosaveName);
}

QIcon SystemMenuBarStatusBar::titleIcon(const QString& title)
{
    if (title.isEmpty()) {
        return {};
    }
    const SystemMenuBarStatusImageProvider::TemplateColor color
        = SystemMenuBarStatusImageProvider::defaultTemplateColor();
    QIcon icon;
    for (const int scale : {1, 2}) {
        const int side = SystemMenuBarStatusImageProvider::kPointSize * scale;
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        QFont font = painter.font();
        font.setBold(true);
        // Two thirds of the side, smaller where the title would not fit across.
        for (int pixels = side * 2 / 3; pixels >= 1; --pixels) {
            font.setPixelSize(pixels);
            if (QFontMetrics(font).horizontalAdvance(title) <= side) {
                break;
            }
        }
        painter.setFont(font);
        painter.setPen(color());
        painter.drawText(pixmap.rect(), Qt::AlignCenter, title);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace vexlin
