#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>

#include <functional>

namespace vexlin {

// The application's Settings command: its title, its key (Ctrl+comma) and
// what it does.
struct AppSettingsCommandBridge {
    QString title;
    QKeySequence keyEquivalent;
    std::function<void()> showSettingsHandler;

    // "Settings…" on Ctrl+comma, running the handler.
    static AppSettingsCommandBridge make(std::function<void()> showSettingsHandler);
};

// Carries the Settings command into every window of the application: Ctrl+
// comma pressed in any of them runs it (the desktop gives a tray program no
// application menu to hold it). Installed on the application while it lives.
class VexlinSettingsScene final : public QObject {
public:
    explicit VexlinSettingsScene(AppSettingsCommandBridge settingsCommandBridge, QObject* parent = nullptr);
    ~VexlinSettingsScene() override;

    const AppSettingsCommandBridge& settingsCommandBridge() const { return bridge_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppSettingsCommandBridge bridge_;
};

} // namespace vexlin
