/*
 * Reads the Accessibility and Input Monitoring permissions from the platform. On request, it
 * prompts only for the ones missing and then reads both again.
 */
#include "input/EventTapPermission.h"

#include "platform/InputPermissions.h"

namespace vexlin {

SystemEventTapPermission::SystemEventTapPermission(std::shared_ptr<platform::InputPermissions> permissions)
    : permissions_(std::move(permissions))
{
}

EventTapPermissionStatus SystemEventTapPermission::currentStatus()
{
    EventTapPermissionStatus status;
    status.accessibilityTrusted = permissions_->accessibilityTrusted();
    status.inputMonitoringGranted = permissions_->inputMonitoringGranted();
    return status;
}

EventTapPermissionStatus SystemEventTapPermission::requestMissingPermissions()
{
    // The status is read first, so a permission already granted is not prompted for.
    const EventTapPermissionStatus status = currentStatus();
    if (!status.accessibilityTrusted) {
        permissions_->requestAccessibility();
    }
    if (!status.inputMonitoringGranted) {
        permissions_->requestInputMonitoring();
    }
    // Read afresh because the prompts answer later. The result may still show a permission as
    // missing right after its prompt.
    return currentStatus();
}

} // namespace vexlin
