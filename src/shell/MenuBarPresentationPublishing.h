#pragma once

#include "shell/MenuBarPresentation.h"

#include <functional>

namespace vexlin {

using MenuBarCommandHandler = std::function<void(const MenuBarCommand&)>;

// Where the status menu controller puts what the status item draws, and
// whence the chosen commands come back.
class MenuBarPresentationPublishing {
public:
    virtual ~MenuBarPresentationPublishing() = default;

    virtual void publish(const MenuBarPresentation& presentation) = 0;
    virtual void setCommandHandler(MenuBarCommandHandler handler) = 0;
    // Drops the command handler and goes back to the initial presentation.
    virtual void reset() = 0;
};

} // namespace vexlin
