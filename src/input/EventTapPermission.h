#pragma once

#include "input/EventTapPermissionProviding.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace vexlin {

namespace platform {
class InputPermissions;
}

// The input permissions as the platform reports them, through the record of
// calls it is given. Main thread only.
class SystemEventTapPermission final : public EventTapPermissionProviding {
public:
    struct Environment {
        std::function<bool()> accessibilityTrusted;
        std::function<bool()> inputMonitoringGranted;
        std::function<void()> requestAccessibility;
        std::function<void()> requestInputMonitoring;
        std::function<void(const QUrl&)> openSettingsURL;

        // The calls of the platform's permissions.
        static Environment live(std::shared_ptr<platform::InputPermissions> permissions);
    };

    static inline const QString kSettingsURLBase
        = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?");

    explicit SystemEventTapPermission(Environment environment);

    EventTapPermissionStatus currentStatus() override;
    EventTapPermissionStatus requestMissingPermissions() override;
    void openSettings(EventTapPermissionKind kind) override;

    // The settings pane of a permission.
    static QUrl settingsURL(EventTapPermissionKind kind);

private:
    Environment environment_;
};

} // namespace vexlin
