#pragma once

namespace vexlin {

// Tells the user what switching the keyboard HUD on needs, before it asks
// for the permissions.
class HUDEnableExplaining {
public:
    virtual ~HUDEnableExplaining() = default;
    // True when the user agrees.
    virtual bool confirmEnable() = 0;
};

} // namespace vexlin
