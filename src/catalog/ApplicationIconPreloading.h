#pragma once

#include "catalog/KeyboardMappings.h"

namespace vexlin {

// Learns from every snapshot which applications' icons are worth preparing.
class ApplicationIconPreloading {
public:
    virtual ~ApplicationIconPreloading() = default;
    virtual void preloadIcons(const KeyboardMappingSnapshot& snapshot) = 0;
};

} // namespace vexlin
