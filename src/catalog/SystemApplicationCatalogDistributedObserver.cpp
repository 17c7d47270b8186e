#include "catalog/SystemApplicationCatalogDistributedObserver.h"

#include <vector>

namespace vexlin {

SystemApplicationCatalogDistributedObserver::SystemApplicationCatalogDistributedObserver(
    std::shared_ptr<platform::NotificationCenter> center)
    : center_(std::move(center))
{
}

MappingObservationTokenPtr SystemApplicationCatalogDistributedObserver::observe(std::function<void()> handler)
{
    std::vector<ObservationTokenPtr> tokens;
    for (const QString& name : {platform::notifications::kApplicationRegistered,
             platform::notifications::kApplicationUnregistered, platform::notifications::kApplicationDatabaseChanged}) {
        tokens.push_back(center_->observe(name, handler));
    }
    return ObservationToken::make([tokens]() mutable {
        for (ObservationTokenPtr& token : tokens) {
            endObservation(token);
        }
    });
}

} // namespace vexlin
