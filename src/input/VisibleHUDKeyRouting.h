#pragma once

#include "input/HUDKey.h"

namespace vexlin {

// The visible keyboard HUD's key routing, for presses that reach Vexlin by
// another way than the event tap (the digit hot keys): while the HUD shows,
// every key it routes goes through it.
class VisibleHUDKeyRouting {
public:
    virtual ~VisibleHUDKeyRouting() = default;
    // While the HUD is visible, routes the key as the HUD routes it and says
    // true; otherwise does nothing and says false.
    virtual bool routeThroughVisibleHUD(const HUDKey& key) = 0;
};

} // namespace vexlin
