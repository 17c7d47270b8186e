#pragma once

#include "catalog/ApplicationCatalogDistributedObserving.h"
#include "platform/ApplicationRegistry.h"

#include <memory>

namespace vexlin {

// Listens to the application registry for what other programs announce:
// applications registered or unregistered, the registry changed.
class SystemApplicationCatalogDistributedObserver final : public ApplicationCatalogDistributedObserving {
public:
    explicit SystemApplicationCatalogDistributedObserver(std::shared_ptr<platform::ApplicationRegistry> registry);

    MappingObservationTokenPtr observe(std::function<void()> handler) override;

private:
    std::shared_ptr<platform::ApplicationRegistry> registry_;
};

} // namespace vexlin
