#pragma once

#include "foundation/FileUrl.h"
#include "foundation/MainQueue.h"
#include "foundation/ObservationToken.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace vexlin::platform {

// One application bundle found by the catalog query, with the attributes the
// index knows of it. Any attribute may be missing; readers decide what they
// can use.
struct ApplicationCatalogQueryResult {
    std::optional<QString> bundleIdentifier;
    // The bundle's location as a URL (not necessarily a file URL).
    std::optional<FileUrl> url;
    // The bundle's location as a path, for results that carry no URL.
    std::optional<QString> path;

    friend bool operator==(const ApplicationCatalogQueryResult&, const ApplicationCatalogQueryResult&) = default;
};

// What a started query tells its observers.
enum class ApplicationCatalogQueryEvent {
    didStartGathering,
    // The first results are in.
    didFinishGathering,
    // The results changed.
    didUpdate,
};

// A live query for every application bundle on this computer.
//
// Once started it gathers its results and then keeps them current, telling
// its observers on the main thread.
class ApplicationCatalogQuery {
public:
    virtual ~ApplicationCatalogQuery() = default;

    // The handler runs for each event of the query until the token ends.
    virtual ObservationTokenPtr observe(std::function<void(ApplicationCatalogQueryEvent)> handler) = 0;

    // Updates are told at most once per interval.
    virtual void setNotificationBatchingInterval(Milliseconds interval) = 0;

    virtual void start() = 0;
    virtual void stop() = 0;

    // While disabled (calls nest), the results stay as they are; changes seen
    // meanwhile are applied after the last enableUpdates().
    virtual void disableUpdates() = 0;
    virtual void enableUpdates() = 0;

    virtual size_t resultCount() const = 0;
    virtual ApplicationCatalogQueryResult result(size_t index) const = 0;
    // The results whose bundle identifier is exactly this one, as result()
    // gives them, looked up without reading the others; nothing when the
    // query cannot look results up by identifier.
    virtual std::optional<std::vector<ApplicationCatalogQueryResult>> resultsWithBundleIdentifier(
        const QString& bundleIdentifier) const
    {
        (void)bundleIdentifier;
        return std::nullopt;
    }
};

} // namespace vexlin::platform
