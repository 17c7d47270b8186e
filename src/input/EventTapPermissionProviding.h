#pragma once

namespace vexlin {

// Whether the process holds the two permissions the keyboard event tap
// needs. Both granted is the only state in which the tap may run.
struct EventTapPermissionStatus {
    bool accessibilityTrusted = false;
    bool inputMonitoringGranted = false;

    bool allGranted() const { return accessibilityTrusted && inputMonitoringGranted; }

    friend bool operator==(const EventTapPermissionStatus&, const EventTapPermissionStatus&) = default;
};

// Reads and requests the input permissions. Every call asks the system
// afresh. Main thread only.
class EventTapPermissionProviding {
public:
    virtual ~EventTapPermissionProviding() = default;

    // Accessibility first, then Input Monitoring; never prompts.
    virtual EventTapPermissionStatus currentStatus() = 0;
    // Prompts for each missing permission, Accessibility first; returns the
    // status read again afterwards (the prompts answer later).
    virtual EventTapPermissionStatus requestMissingPermissions() = 0;
};

} // namespace vexlin
