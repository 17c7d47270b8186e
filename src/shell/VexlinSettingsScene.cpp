#include "shell/VexlinSettingsScene.h"

#include "foundation/EventLoopBoundary.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace vexlin {

AppSettingsCommandBridge AppSettingsCommandBridge::make(std::function<void()> showSettingsHandler)
{
    //: Tray menu item that opens the Settings window.
    //% "Settings…"
    return {qtTrId("menu.settings"), QKeySequence(Qt::CTRL | Qt::Key_Comma), std::move(showSettingsHandler)};
}

VexlinSettingsScene::VexlinSettingsScene(AppSettingsCommandBridge settingsCommandBridge, QObject* parent)
    : QObject(parent)
    , bridge_(std::move(settingsCommandBridge))
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }
}

VexlinSettingsScene::~VexlinSettingsScene()
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
    }
}

bool VexlinSettingsScene::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
        return false;
    }
    // A key press passes its window, then its widget (and the widget's
    // parents while unhandled): it is taken once, at the first widget.
    if (qobject_cast<QWidget*>(watched) == nullptr || bridge_.keyEquivalent.isEmpty()) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(key->keyCombination());
    if (pressed.matches(bridge_.keyEquivalent) != QKeySequence::ExactMatch) {
        return false;
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // Ours, not a shortcut's of the focused widget.
        event->accept();
        return false;
    }
    if (bridge_.showSettingsHandler) {
        runAtEventLoopBoundary("Settings command", bridge_.showSettingsHandler);
    }
    return true;
}

} // namespace vexlin
