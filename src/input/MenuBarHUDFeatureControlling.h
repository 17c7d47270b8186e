#pragma once

#include "foundation/ObservationToken.h"
#include "input/EventTapPermissionProviding.h"
#include "input/HUDHealth.h"

#include <functional>

namespace vexlin {

// The keyboard HUD feature as the status menu reads and commands it.
class MenuBarHUDFeatureControlling {
public:
    virtual ~MenuBarHUDFeatureControlling() = default;

    virtual const HUDHealth& health() const = 0;
    // Whether the user switched the HUD on (the persisted switch).
    virtual bool isEnabled() const = 0;
    // The handler is called with every change of the health until the
    // token is released or cancelled.
    [[nodiscard]] virtual ObservationTokenPtr observeHealth(std::function<void(const HUDHealth&)> handler) = 0;

    // Persists the switch as on, asks once for missing permissions and
    // brings the health up to date.
    virtual void enable() = 0;
    // Persists the switch as off and stops the permission poll and the tap.
    virtual void disable() = 0;
    // Forgets a latched tap failure and tries again when switched on.
    virtual void retry() = 0;
};

} // namespace vexlin
