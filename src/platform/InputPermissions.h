#pragma once

namespace vexlin::platform {

// The privacy permissions a global keyboard event tap needs: being trusted
// to control the computer (Accessibility) and to listen to the keyboard
// (Input Monitoring). Every call asks afresh.
class InputPermissions {
public:
    virtual ~InputPermissions() = default;

    virtual bool accessibilityTrusted() = 0;
    virtual bool inputMonitoringGranted() = 0;
    // Ask the desktop to prompt the user; the answer comes later, if at all.
    virtual void requestAccessibility() = 0;
    virtual void requestInputMonitoring() = 0;
};

// No desktop session to grant anything: both permissions are missing, and
// nothing can be requested.
class InertInputPermissions final : public InputPermissions {
public:
    bool accessibilityTrusted() override { return false; }
    bool inputMonitoringGranted() override { return false; }
    void requestAccessibility() override { }
    void requestInputMonitoring() override { }
};

} // namespace vexlin::platform
