#pragma once

#include "catalog/KeyboardMappings.h"

#include <functional>

namespace vexlin {

// Tells of changes to the desktop's application registry, announced by other
// processes.
class ApplicationCatalogDistributedObserving {
public:
    virtual ~ApplicationCatalogDistributedObserving() = default;

    // The handler runs on the main thread for every announcement until the
    // token is cancelled or released.
    virtual MappingObservationTokenPtr observe(std::function<void()> handler) = 0;
};

} // namespace vexlin
