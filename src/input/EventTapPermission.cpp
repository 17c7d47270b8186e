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

} // namespace vexlin
