/*
 * Passes each observe call straight to the shared application registry, moving the handler into
 * its registration and returning the registry's token unchanged.
 */
#include "catalog/SystemApplicationCatalogDistributedObserver.h"

namespace vexlin {

SystemApplicationCatalogDistributedObserver::SystemApplicationCatalogDistributedObserver(
    std::shared_ptr<platform::ApplicationRegistry> registry)
    : registry_(std::move(registry))
{
}

MappingObservationTokenPtr SystemApplicationCatalogDistributedObserver::observe(std::function<void()> handler)
{
    return registry_->observeRegistrations(std::move(handler));
}

} // namespace vexlin
