#pragma once

#include "foundation/FileUrl.h"
#include "foundation/MainQueue.h"

#include <QString>

#include <cstddef>
#include <optional>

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

// A live query for every application bundle on this computer.
//
// Once started it gathers its results and then keeps them current. It posts
// its notifications (names below) on the center it was given, with
// notificationSender() as the sender, on the main thread.
class ApplicationCatalogQuery {
public:
    virtual ~ApplicationCatalogQuery() = default;

    // Update notifications are posted at most once per interval.
    virtual void setNotificationBatchingInterval(Milliseconds interval) = 0;

    virtual void start() = 0;
    virtual void stop() = 0;

    // While disabled (calls nest), the results stay as they are; changes seen
    // meanwhile are applied after the last enableUpdates().
    virtual void disableUpdates() = 0;
    virtual void enableUpdates() = 0;

    virtual size_t resultCount() const = 0;
    virtual ApplicationCatalogQueryResult result(size_t index) const = 0;

    // The sender of this query's notifications. Not `this` of an implementing
    // class, whose address may differ when it has several bases.
    const void* notificationSender() const { return this; }
};

namespace notifications {
// Posted by an application catalog query, on the center given to it.
inline const QString kQueryDidStartGathering = QStringLiteral("catalogQuery.didStartGathering");
inline const QString kQueryDidFinishGathering = QStringLiteral("catalogQuery.didFinishGathering");
inline const QString kQueryDidUpdate = QStringLiteral("catalogQuery.didUpdate");
} // namespace notifications

} // namespace vexlin::platform
