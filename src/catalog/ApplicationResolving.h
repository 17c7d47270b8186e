#pragma once

#include "catalog/KeyboardMappings.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vexlin {

// Which installed copy a bundle identifier means. Resolving reads memory only.
class ApplicationResolving {
public:
    virtual ~ApplicationResolving() = default;

    // Records the identifier as tracked, then answers from the catalog.
    virtual ApplicationResolution resolve(const QString& bundleIdentifier, const FileUrl& lastKnownURL) = 0;
    // Inspects the bundle at a location (cached by fingerprint) and updates the
    // catalog with what it found; nothing when it is no readable bundle.
    virtual std::optional<ApplicationMetadata> metadata(const FileUrl& applicationURL) = 0;
};

// A catalog that can be rescanned; the revision moves whenever its content changes.
class ApplicationCatalogRefreshing {
public:
    virtual ~ApplicationCatalogRefreshing() = default;

    virtual uint64_t catalogRevision() const = 0;
    virtual void refresh() = 0;
};

using CandidateURLsByBundleIdentifier = std::unordered_map<QString, std::vector<FileUrl>>;

// A refresh that takes candidate locations from the catalog query.
class ApplicationCatalogCandidateRefreshing {
public:
    virtual ~ApplicationCatalogCandidateRefreshing() = default;

    virtual void refresh(const CandidateURLsByBundleIdentifier& candidateURLsByBundleIdentifier) = 0;
    // The identifiers whose candidates a refresh consults (the others are
    // ignored); nothing when it may consult any.
    virtual std::optional<std::vector<QString>> candidateIdentifiers() const { return std::nullopt; }
};

} // namespace vexlin
