/*
 * Joins several parts, each with an optional catalog query and an optional registry, into one
 * query and one registry. Control calls such as start, stop and the batching interval go to every
 * part that has a query. Results read as the parts' results laid end to end in the order the parts
 * were given. Registry answers are gathered or summed over the parts that have a registry.
 * Observations of the parts are bundled into one token whose end ends them all. Parts with a null
 * query or registry are skipped by every method.
 */
#include "platform/ApplicationCatalogUnion.h"

namespace vexlin::platform {

ApplicationCatalogUnion::ApplicationCatalogUnion(std::vector<Part> parts)
    : parts_(std::move(parts))
{
}

ObservationTokenPtr ApplicationCatalogUnion::observe(std::function<void(ApplicationCatalogQueryEvent)> handler)
{
    // The caller's handler is held once behind a shared pointer, so that every part's callback
    // calls the same function; each callback keeps it alive until that part's token ends.
    auto shared = std::make_shared<std::function<void(ApplicationCatalogQueryEvent)>>(std::move(handler));
    std::vector<ObservationTokenPtr> tokens;
    for (const Part& part : parts_) {
        if (part.query) {
            tokens.push_back(part.query->observe([shared](ApplicationCatalogQueryEvent event) { (*shared)(event); }));
        }
    }
    // The part tokens are moved into the closure and stay alive with it; ending the returned token
    // ends each of them in turn.
    return ObservationToken::make([tokens = std::move(tokens)]() mutable {
        for (ObservationTokenPtr& token : tokens) {
            endObservation(token);
        }
    });
}

void ApplicationCatalogUnion::setNotificationBatchingInterval(Milliseconds interval)
{
    for (const Part& part : parts_) {
        if (part.query) {
            part.query->setNotificationBatchingInterval(interval);
        }
    }
}

void ApplicationCatalogUnion::start()
{
    for (const Part& part : parts_) {
        if (part.query) {
            part.query->start();
        }
    }
}

void ApplicationCatalogUnion::stop()
{
    for (const Part& part : parts_) {
        if (part.query) {
            part.query->stop();
        }
    }
}

void ApplicationCatalogUnion::disableUpdates()
{
    for (const Part& part : parts_) {
        if (part.query) {
            part.query->disableUpdates();
        }
    }
}

void ApplicationCatalogUnion::enableUpdates()
{
    for (const Part& part : parts_) {
        if (part.query) {
            part.query->enableUpdates();
        }
    }
}

// A part without a query counts as zero results, which result() relies on when it walks the parts.
size_t ApplicationCatalogUnion::resultCount() const
{
    size_t count = 0;
    for (const Part& part : parts_) {
        count += part.query ? part.query->resultCount() : 0;
    }
    return count;
}

// Walks the parts and subtracts each part's count until the index falls inside one. With counts 3
// and 5, index 4 skips the first part (4 - 3 = 1) and returns the second part's result 1. An index
// at or past the total gives a result with every attribute missing.
ApplicationCatalogQueryResult ApplicationCatalogUnion::result(size_t index) const
{
    for (const Part& part : parts_) {
        const size_t count = part.query ? part.query->resultCount() : 0;
        if (index < count) {
            // The count is nonzero only for a part with a query, so part.query is not null here.
            return part.query->result(index);
        }
        index -= count;
    }
    return {};
}

std::optional<std::vector<ApplicationCatalogQueryResult>> ApplicationCatalogUnion::resultsWithBundleIdentifier(
    const QString& bundleIdentifier) const
{
    std::vector<ApplicationCatalogQueryResult> results;
    for (const Part& part : parts_) {
        if (!part.query) {
            continue;
        }
        std::optional<std::vector<ApplicationCatalogQueryResult>> found
            = part.query->resultsWithBundleIdentifier(bundleIdentifier);
        // One part that cannot look up by identifier makes the whole answer nothing, rather than a
        // list that would leave out that part's matches.
        if (!found) {
            return std::nullopt;
        }
        results.insert(results.end(), std::make_move_iterator(found->begin()), std::make_move_iterator(found->end()));
    }
    return results;
}

std::vector<FileUrl> ApplicationCatalogUnion::applicationURLs(const QString& bundleIdentifier)
{
    std::vector<FileUrl> urls;
    for (const Part& part : parts_) {
        if (part.registry) {
            std::vector<FileUrl> found = part.registry->applicationURLs(bundleIdentifier);
            urls.insert(urls.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        }
    }
    return urls;
}

// Parts without a registry add nothing. The addition is unsigned, so it wraps instead of failing
// on overflow.
std::optional<uint64_t> ApplicationCatalogUnion::generation() const
{
    uint64_t sum = 0;
    for (const Part& part : parts_) {
        if (!part.registry) {
            continue;
        }
        const std::optional<uint64_t> generation = part.registry->generation();
        if (!generation) {
            return std::nullopt;
        }
        sum += *generation;
    }
    return sum;
}

// Built the same way as observe(): one shared handler and one token that ends every part's token.
ObservationTokenPtr ApplicationCatalogUnion::observeRegistrations(std::function<void()> handler)
{
    auto shared = std::make_shared<std::function<void()>>(std::move(handler));
    std::vector<ObservationTokenPtr> tokens;
    for (const Part& part : parts_) {
        if (part.registry) {
            tokens.push_back(part.registry->observeRegistrations([shared] { (*shared)(); }));
        }
    }
    return ObservationToken::make([tokens = std::move(tokens)]() mutable {
        for (ObservationTokenPtr& token : tokens) {
            endObservation(token);
        }
    });
}

} // namespace vexlin::platform
