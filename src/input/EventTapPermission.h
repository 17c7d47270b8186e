#pragma once

#include "input/EventTapPermissionProviding.h"

#include <memory>

namespace vexlin {

namespace platform {
class InputPermissions;
}

// The input permissions as the platform reports them. Main thread only.
class SystemEventTapPermission final : public EventTapPermissionProviding {
public:
    explicit SystemEventTapPermission(std::shared_ptr<platform::InputPermissions> permissions);

    EventTapPermissionStatus currentStatus() override;
    EventTapPermissionStatus requestMissingPermissions() override;

private:
    std::shared_ptr<platform::InputPermissions> permissions_;
};

} // namespace vexlin
