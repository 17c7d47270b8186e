#pragma once

#include "platform/InputPermissions.h"

#include <memory>

namespace vexlin::platform {

class XConnection;

// An X11 session asks no permission of a client that reads the keyboard:
// both count as granted while the connection offers what the keyboard
// backends need (XInput 2.1 or later for Input Monitoring, XKB for
// Accessibility) and is not lost. There are no permission prompts or
// settings panes.
class X11InputPermissions final : public InputPermissions {
public:
    explicit X11InputPermissions(std::shared_ptr<XConnection> connection);

    bool accessibilityTrusted() override;
    bool inputMonitoringGranted() override;
    void requestAccessibility() override { }
    void requestInputMonitoring() override { }

private:
    std::shared_ptr<XConnection> connection_;
};

} // namespace vexlin::platform
