#pragma once

// Which installed copy a bundle identifier means. The resolver keeps a catalog
// in memory of every identifier it was ever asked about, with the installed
// copies of each; resolving is a lookup in it, and refreshing rescans those
// identifiers, re-reading only the bundles whose fingerprint changed.

#include "catalog/ApplicationBundleReader.h"
#include "catalog/ApplicationResolving.h"
#include "platform/ApplicationRegistry.h"
#include "platform/DesktopEntries.h"
#include "platform/FileSystem.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vexlin {

class InstalledApplicationLocating {
public:
    virtual ~InstalledApplicationLocating() = default;

    // Every location the system knows for the identifier; empty when none.
    virtual std::vector<FileUrl> applicationURLs(const QString& bundleIdentifier) = 0;
    // Moves whenever applicationURLs() could answer differently; nothing when
    // that is unknown.
    virtual std::optional<uint64_t> generation() { return std::nullopt; }
};

// Asks the desktop's application registry.
class WorkspaceApplicationLocator final : public InstalledApplicationLocating {
public:
    explicit WorkspaceApplicationLocator(std::shared_ptr<platform::ApplicationRegistry> registry);

    std::vector<FileUrl> applicationURLs(const QString& bundleIdentifier) override;
    std::optional<uint64_t> generation() override;

private:
    std::shared_ptr<platform::ApplicationRegistry> registry_;
};

class WorkspaceApplicationResolver final : public ApplicationResolving,
                                           public ApplicationCatalogRefreshing,
                                           public ApplicationCatalogCandidateRefreshing {
public:
    // One catalogued copy of an application.
    struct CatalogApplication {
        FileUrl url;
        ApplicationMetadata metadata;

        friend bool operator==(const CatalogApplication&, const CatalogApplication&) = default;
    };

    // The last inspection of a location; no metadata means it was not a
    // readable bundle, and it is not read again until its fingerprint changes.
    struct CachedInspection {
        ApplicationFileFingerprint fingerprint;
        std::optional<ApplicationMetadata> metadata;
    };

    // initialCatalogRevision lets a test start the counter near its limit.
    WorkspaceApplicationResolver(std::shared_ptr<InstalledApplicationLocating> locator,
        std::shared_ptr<ApplicationMetadataReading> metadataReader, uint64_t initialCatalogRevision = 0);

    ApplicationResolution resolve(const QString& bundleIdentifier, const FileUrl& lastKnownURL) override;
    std::optional<ApplicationMetadata> metadata(const FileUrl& applicationURL) override;

    uint64_t catalogRevision() const override { return catalogRevision_; }
    void refresh() override;
    void refresh(const CandidateURLsByBundleIdentifier& candidateURLsByBundleIdentifier) override;
    // The tracked identifiers: a refresh looks at no other.
    std::optional<std::vector<QString>> candidateIdentifiers() const override;

private:
    struct IdentifierRecord {
        // Every last known location and every location found by inspection.
        std::vector<FileUrl> trackedURLs;
        // The catalogued copies, ascending by path; absent until the
        // identifier was first catalogued.
        std::optional<std::vector<CatalogApplication>> applications;
    };
    using Records = std::unordered_map<QString, IdentifierRecord>;

    // What makes a refresh repeat the last one exactly: the same tracked
    // locations, the same registry answers and no watched bundle changed.
    // Only the identifiers with a location that is not watched need a look
    // then.
    struct QuietCatalog {
        uint64_t trackingVersion = 0;
        uint64_t locatorGeneration = 0;
        uint64_t watchSequence = 0;
        std::vector<Records::value_type*> unwatched;
    };

    IdentifierRecord& trackedRecord(const QString& bundleIdentifier);
    void track(IdentifierRecord& record, const FileUrl& url);
    // The metadata of the location's inspection record, null for a negative
    // result; valid until the location is inspected again.
    ApplicationMetadata* inspect(const FileUrl& standardizedURL);
    bool removeFromCatalog(const FileUrl& standardizedURL);
    bool insertIntoCatalog(IdentifierRecord& record, CatalogApplication application);
    void refreshCatalog(const CandidateURLsByBundleIdentifier* candidateURLsByBundleIdentifier);
    // Rescans one identifier; true when its catalog array changed. Sets
    // watched when every location it inspected is watched.
    bool refreshIdentifier(
        Records::value_type& entry, const CandidateURLsByBundleIdentifier* candidates, bool& watched);
    void advanceCatalogRevision() { ++catalogRevision_; }

    std::shared_ptr<InstalledApplicationLocating> locator_;
    std::shared_ptr<ApplicationMetadataReading> metadataReader_;
    // Tracked identifiers with their catalog arrays; the keys compare exactly.
    Records records_;
    // The same records in ascending order of their identifiers, the order in
    // which a refresh visits them. Pointers into an unordered_map stay valid.
    std::vector<Records::value_type*> recordsInOrder_;
    std::unordered_map<FileUrl, CachedInspection> cachedInspectionsByURL_;
    uint64_t catalogRevision_;
    // Moves whenever a location is newly tracked (a new identifier always
    // comes with one).
    uint64_t trackingVersion_ = 0;
    std::optional<QuietCatalog> quietCatalog_;

    // Scratch space reused by every refresh.
    std::vector<FileUrl> candidateScratch_;
    std::vector<CatalogApplication> applicationScratch_;
};

// The resolver of the running program: the registry's locations, bundles read
// from the file system, unchanged bundles known from their watches where
// bundleWatching covers them, and desktop entries as the platform keeps them.
std::shared_ptr<WorkspaceApplicationResolver> makeLiveApplicationResolver(
    std::shared_ptr<platform::ApplicationRegistry> registry, std::shared_ptr<platform::FileSystem> fileSystem,
    std::shared_ptr<platform::ApplicationBundleWatching> bundleWatching = nullptr,
    std::shared_ptr<platform::DesktopEntries> desktopEntries = nullptr);

// Standardizes every location, sorts them ascending by path (stably) and keeps
// the first of each path.
void makeUniqueSortedLocations(std::vector<FileUrl>& locations);

} // namespace vexlin
