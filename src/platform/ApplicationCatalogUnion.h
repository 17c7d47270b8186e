#pragma once

#include "platform/ApplicationCatalogQuery.h"
#include "platform/ApplicationRegistry.h"

#include <memory>
#include <vector>

namespace vexlin::platform {

// Several sources of installed applications (the application folders'
// bundles, the desktop entries) seen as one catalog query and one registry:
// the results of each in turn, every location each knows for an identifier,
// and every event of each, as it comes. Main thread.
class ApplicationCatalogUnion final : public ApplicationCatalogQuery, public ApplicationRegistry {
public:
    struct Part {
        std::shared_ptr<ApplicationCatalogQuery> query;
        std::shared_ptr<ApplicationRegistry> registry;
    };

    explicit ApplicationCatalogUnion(std::vector<Part> parts);

    ObservationTokenPtr observe(std::function<void(ApplicationCatalogQueryEvent)> handler) override;
    void setNotificationBatchingInterval(Milliseconds interval) override;
    void start() override;
    void stop() override;
    void disableUpdates() override;
    void enableUpdates() override;
    size_t resultCount() const override;
    ApplicationCatalogQueryResult result(size_t index) const override;
    // Each part's, in turn; nothing when one of them cannot tell.
    std::optional<std::vector<ApplicationCatalogQueryResult>> resultsWithBundleIdentifier(
        const QString& bundleIdentifier) const override;

    std::vector<FileUrl> applicationURLs(const QString& bundleIdentifier) override;
    // The sum of the parts' generations: it moves whenever one of them does.
    // Nothing when a part cannot tell.
    std::optional<uint64_t> generation() const override;
    ObservationTokenPtr observeRegistrations(std::function<void()> handler) override;

private:
    std::vector<Part> parts_;
};

} // namespace vexlin::platform
