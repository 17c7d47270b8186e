#pragma once

#include "shell/MenuBarPresentation.h"

#include <QIcon>

namespace vexlin {

// The status item's picture for an icon state.
class MenuBarStatusImageProviding {
public:
    virtual ~MenuBarStatusImageProviding() = default;
    // A null icon when there is no picture: the item then shows text.
    virtual QIcon image(MenuBarIconState state) = 0;
};

} // namespace vexlin
