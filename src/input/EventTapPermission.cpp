#include "input/EventTapPermission.h"

#include "platform/InputPermissions.h"

namespace vexlin {

SystemEventTapPermission::Environment SystemEventTapPermission::Environment::live(
    std::shared_ptr<platform::InputPermissions> permissions)
{
    return Environment{
        [permissions] { return permissions->accessibilityTrusted(); },
        [permissions] { return permissions->inputMonitoringGranted(); },
        [permissions] { permissions->requestAccessibility(); },
        [permissions] { permissions->requestInputMonitoring(); },
        [permissions](const QUrl& url) { permissions->openSettingsURL(url); },
    };
}

SystemEventTapPermission::SystemEventTapPermission(Environment environment)
    : environment_(std::move(environment))
{
}

EventTapPermissionStatus SystemEventTapPermission::currentStatus()
{
    EventTapPermissionStatus status;
    status.accessibilityTrusted = environment_.accessibilityTrusted();
    status.inputMonitoringGranted = environment_.inputMonitoringGranted();
    return status;
}

EventTapPermissionStatus SystemEventTapPermission::requestMissingPermissions()
{
    const EventTapPermissionStatus status = currentStatus();
    if (!status.accessibilityTrusted) {
        environment_.requestAccessibility();
    }
    if (!status.inputMonitoringGranted) {
        environment_.requestInputMonitoring();
    }
    return currentStatus();
}

QUrl SystemEventTapPermission::settingsURL(EventTapPermissionKind kind)
{
    const QString pane = kind == EventTapPermissionKind::accessibility ? QStringLiteral("Privacy_Accessibility")
                                                                       : QStringLiteral("Privacy_ListenEvent");
    return QUrl(kSettingsURLBase + pane, QUrl::StrictMode);
}

void SystemEventTapPermission::openSettings(EventTapPermissionKind kind)
{
    const EventTapPermissionStatus status = currentStatus();
    const bool missing
        = kind == EventTapPermissionKind::accessibility ? !status.accessibilityTrusted : !status.inputMonitoringGranted;
    if (!missing) {
        return;
    }
    const QUrl url = settingsURL(kind);
    if (url.isValid()) {
        environment_.openSettingsURL(url);
    }
}

} // namespace vexlin
