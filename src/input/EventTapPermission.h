#pragma once

#include "input/EventTapPermissionProviding.h"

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

        // The calls of the platform's permissions.
        static Environment live(std::shared_ptr<platform::InputPermissions> permissions);
    };

    explicit SystemEventTapPermission(Environment environment);

    EventTapPermissionStatus currentStatus() override;
    EventTapPermissionStatus requestMissingPermissions() override;

private:
    Environment environment_;
};

} // namespace vexlin
