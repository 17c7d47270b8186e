#pragma once

#include "catalog/ApplicationCatalogDistributedObserving.h"
#include "platform/NotificationCenter.h"

#include <memory>

namespace vexlin {

// Listens on the distributed center for applications registered or
// unregistered and for the registry's database changing.
class SystemApplicationCatalogDistributedObserver final : public ApplicationCatalogDistributedObserving {
public:
    explicit SystemApplicationCatalogDistributedObserver(std::shared_ptr<platform::NotificationCenter> center);

    MappingObservationTokenPtr observe(std::function<void()> handler) override;

private:
    std::shared_ptr<platform::NotificationCenter> center_;
};

} // namespace vexlin
