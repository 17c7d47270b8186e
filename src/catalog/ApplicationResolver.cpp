/*
 * Matches bundle identifiers to the installed copies of an application and keeps a catalog array
 * of them for each identifier. resolve() starts tracking an identifier and its last known
 * location, then answers from that identifier's array. refresh() rebuilds every array from the
 * locator's locations, or from the monitor's candidates, plus the tracked ones, inspecting each
 * through a cache keyed by location and checked by fingerprint. A refresh or a metadata() call
 * that changes any array calls advanceCatalogRevision once. quietCatalog_ lets a refresh
 * re-inspect only the unwatched identifiers when nothing else it depended on moved.
 */
#include "catalog/ApplicationResolver.h"

#include "catalog/DesktopEntryMetadataReader.h"
#include "catalog/SystemApplicationBundleFileInspector.h"
#include "foundation/MainThread.h"
#include "foundation/UnicodeText.h"
#include "platform/ApplicationLocation.h"

#include <algorithm>

namespace vexlin {

namespace {

// Identifiers in ascending text order; canonically equivalent but distinct
// identifiers are told apart by their code units so that the order is total.
bool identifierLess(const QString& a, const QString& b)
{
    // Texts are ordered canonically first, and code units decide only between equivalent texts, so
    // two distinct spellings never compare as equal.
    const int order = compareComposedScalars(a, b);
    return order != 0 ? order < 0 : a < b;
}

// Metadata equality (texts compare canonically), answered at once for texts
// that share their data, as they do when nothing changed.
bool sameMetadata(const ApplicationMetadata& a, const ApplicationMetadata& b)
{
    // Equal size and shared data mean equal text without a scan. refreshIdentifier makes stored
    // identifiers share data with the record's key so that this shortcut applies.
    const auto equalText = [](const QString& x, const QString& y) {
        return (x.size() == y.size() && x.constData() == y.constData()) || canonicallyEqual(x, y);
    };
    return equalText(a.bundleIdentifier, b.bundleIdentifier) && equalText(a.displayName, b.displayName)
        && equalText(a.catalogFingerprint, b.catalogFingerprint);
}

bool sameApplication(const WorkspaceApplicationResolver::CatalogApplication& application, const FileUrl& url,
    const ApplicationMetadata& metadata)
{
    return application.url == url && sameMetadata(application.metadata, metadata);
}

} // namespace

// Standardizes each location, sorts by path and keeps one copy of each exact path. Canonically
// equivalent paths that differ both stay, since they name separate folders.
void makeUniqueSortedLocations(std::vector<FileUrl>& locations)
{
    for (FileUrl& location : locations) {
        location = standardizedApplicationURL(location);
    }
    // Most often the registry and the last known location agree.
    if (locations.size() == 2 && locations[0] == locations[1]) {
        locations.pop_back();
    }
    if (locations.size() < 2) {
        return;
    }
    sortLocationsByPath(locations);
    // Equal paths sit together after the sort, possibly beside canonically
    // equivalent ones, which name other folders here.
    size_t kept = 0;
    for (size_t index = 0; index < locations.size(); ++index) {
        const QString& path = locations[index].path();
        bool seen = false;
        // Scans back over the kept run of canonically equivalent paths. For example, with P and Q
        // kept (equivalent but different) and P arriving next, the scan passes Q, finds P and
        // drops the newcomer; a path not equivalent to Q stops the scan at once.
        for (size_t earlier = kept; earlier-- > 0;) {
            const QString& keptPath = locations[earlier].path();
            if (keptPath == path) {
                seen = true;
                break;
            }
            if (compareComposedScalars(keptPath, path) != 0) {
                break;
            }
        }
        if (!seen) {
            if (kept != index) {
                locations[kept] = std::move(locations[index]);
            }
            ++kept;
        }
    }
    locations.resize(kept);
}

WorkspaceApplicationLocator::WorkspaceApplicationLocator(std::shared_ptr<platform::ApplicationRegistry> registry)
    : registry_(std::move(registry))
{
}

// Without a registry, no identifier has locations.
std::vector<FileUrl> WorkspaceApplicationLocator::applicationURLs(const QString& bundleIdentifier)
{
    return registry_ ? registry_->applicationURLs(bundleIdentifier) : std::vector<FileUrl>();
}

std::optional<uint64_t> WorkspaceApplicationLocator::generation()
{
    // Without a registry the answer is always the same.
    return registry_ ? registry_->generation() : std::optional<uint64_t>(0);
}

WorkspaceApplicationResolver::WorkspaceApplicationResolver(std::shared_ptr<InstalledApplicationLocating> locator,
    std::shared_ptr<ApplicationMetadataReading> metadataReader, uint64_t initialCatalogRevision)
    : locator_(std::move(locator))
    , metadataReader_(std::move(metadataReader))
    , catalogRevision_(initialCatalogRevision)
{
}

// A new record's pointer is inserted at its sorted place. identifierLess is a total order, so each
// identifier has exactly one place. The shown code only ever adds records.
WorkspaceApplicationResolver::IdentifierRecord& WorkspaceApplicationResolver::trackedRecord(
    const QString& bundleIdentifier)
{
    auto [position, inserted] = records_.try_emplace(bundleIdentifier);
    if (inserted) {
        Records::value_type* record = &*position;
        const auto slot = std::lower_bound(recordsInOrder_.begin(), recordsInOrder_.end(), record,
            [](const Records::value_type* a, const Records::value_type* b) {
                return identifierLess(a->first, b->first);
            });
        recordsInOrder_.insert(slot, record);
    }
    return position->second;
}

// A new location advances trackingVersion_, which keeps the next refresh from taking the quiet
// path, so the location gets inspected.
void WorkspaceApplicationResolver::track(IdentifierRecord& record, const FileUrl& url)
{
    // The set stays tiny (a last known location or two), so a scan beats hashing.
    if (std::find(record.trackedURLs.begin(), record.trackedURLs.end(), url) == record.trackedURLs.end()) {
        record.trackedURLs.push_back(url);
        ++trackingVersion_;
    }
}

ApplicationResolution WorkspaceApplicationResolver::resolve(
    const QString& bundleIdentifier, const FileUrl& lastKnownURL)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const FileUrl url = standardizedApplicationURL(lastKnownURL);
    IdentifierRecord& record = trackedRecord(bundleIdentifier);
    track(record, url);
    // A record has no array until a refresh or metadata() catalogues its identifier, so the first
    // resolve for an identifier finds nothing.
    if (!record.applications || record.applications->empty()) {
        return ApplicationResolution::notFound();
    }
    const std::vector<CatalogApplication>& applications = *record.applications;
    // A last known location that is still catalogued wins outright.
    for (const CatalogApplication& application : applications) {
        if (application.url == url) {
            return ApplicationResolution::resolved(application.url);
        }
    }
    // A bundle and a desktop entry may carry one identifier: the copies of
    // the kind the location names come first, the others only stand in when
    // there is none of that kind.
    const platform::ApplicationLocationKind kind = platform::applicationLocationKind(url);
    const auto ofKind = [kind](const CatalogApplication& application) {
        return platform::applicationLocationKind(application.url) == kind;
    };
    // For example, a desktop-entry location with one bundle and one entry catalogued resolves to
    // the entry. With two bundles and no entry, both bundles stand in and the answer is ambiguous.
    const bool anyOfKind = std::any_of(applications.begin(), applications.end(), ofKind);
    std::vector<FileUrl> candidates;
    candidates.reserve(applications.size());
    for (const CatalogApplication& application : applications) {
        if (!anyOfKind || ofKind(application)) {
            candidates.push_back(application.url);
        }
    }
    if (candidates.size() == 1) {
        return ApplicationResolution::resolved(std::move(candidates.front()));
    }
    return ApplicationResolution::ambiguous(std::move(candidates));
}

// Checks the cached fingerprint cheaply first, then against a fresh fingerprint, and reads
// metadata only when both checks fail. A location without a bundle, or whose read fails, is cached
// with no metadata under its fingerprint, so it is not read again until the fingerprint changes.
ApplicationMetadata* WorkspaceApplicationResolver::inspect(const FileUrl& standardizedURL)
{
    auto cached = cachedInspectionsByURL_.find(standardizedURL);
    if (cached != cachedInspectionsByURL_.end()
        && metadataReader_->fingerprintMatches(standardizedURL, cached->second.fingerprint)) {
        return cached->second.metadata ? &*cached->second.metadata : nullptr;
    }
    ApplicationFileFingerprint fingerprint = metadataReader_->fingerprint(standardizedURL);
    if (cached != cachedInspectionsByURL_.end() && cached->second.fingerprint == fingerprint) {
        return cached->second.metadata ? &*cached->second.metadata : nullptr;
    }
    CachedInspection inspection{std::move(fingerprint), std::nullopt};
    if (inspection.fingerprint.bundleExists) {
        if (std::optional<ApplicationMetadataSnapshot> snapshot = metadataReader_->readMetadata(standardizedURL)) {
            // The snapshot's own fingerprint replaces the one taken before reading.
            inspection = CachedInspection{std::move(snapshot->fingerprint), std::move(snapshot->metadata)};
        }
    }
    if (cached != cachedInspectionsByURL_.end()) {
        cached->second = std::move(inspection);
    } else {
        cached = cachedInspectionsByURL_.emplace(standardizedURL, std::move(inspection)).first;
    }
    // The result points into the cached entry, or is null when the location has no metadata.
    return cached->second.metadata ? &*cached->second.metadata : nullptr;
}

// Drops the location from every array and reports whether any array shrank.
bool WorkspaceApplicationResolver::removeFromCatalog(const FileUrl& standardizedURL)
{
    // Every catalogued identifier, whatever the order: each array is handled on its own.
    bool changed = false;
    for (auto& [identifier, record] : records_) {
        if (!record.applications) {
            continue;
        }
        std::vector<CatalogApplication>& applications = *record.applications;
        const auto end = std::remove_if(applications.begin(), applications.end(),
            [&](const CatalogApplication& application) { return application.url == standardizedURL; });
        if (end != applications.end()) {
            applications.erase(end, applications.end());
            changed = true;
        }
    }
    return changed;
}

// An entry at the same location is replaced in place, or left alone and reported as no change when
// it is equal. A new entry is appended, and the array is sorted again by path, stably.
bool WorkspaceApplicationResolver::insertIntoCatalog(IdentifierRecord& record, CatalogApplication application)
{
    if (!record.applications) {
        record.applications.emplace();
    }
    std::vector<CatalogApplication>& applications = *record.applications;
    for (CatalogApplication& existing : applications) {
        if (existing.url == application.url) {
            if (existing == application) {
                return false;
            }
            existing = std::move(application);
            return true;
        }
    }
    applications.push_back(std::move(application));
    std::stable_sort(
        applications.begin(), applications.end(), [](const CatalogApplication& a, const CatalogApplication& b) {
            return composedScalarLess(a.url.path(), b.url.path());
        });
    return true;
}

std::optional<ApplicationMetadata> WorkspaceApplicationResolver::metadata(const FileUrl& applicationURL)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    metadataReader_->beginInspections();
    // What is learnt here may differ from what the next refresh would find.
    quietCatalog_.reset();
    const FileUrl url = standardizedApplicationURL(applicationURL);
    std::optional<ApplicationMetadata> previous;
    if (const auto cached = cachedInspectionsByURL_.find(url); cached != cachedInspectionsByURL_.end()) {
        previous = cached->second.metadata;
    }

    const ApplicationMetadata* inspected = inspect(url);
    if (inspected == nullptr) {
        // A location that no longer yields metadata is dropped from the catalog; the revision
        // advances only if an array shrank.
        if (previous && removeFromCatalog(url)) {
            advanceCatalogRevision();
        }
        return std::nullopt;
    }

    const ApplicationMetadata answer = *inspected;
    bool changed = false;
    if (!previous || previous->bundleIdentifier != answer.bundleIdentifier) {
        // The location may still sit in another identifier's array.
        changed = removeFromCatalog(url);
    }
    IdentifierRecord& record = trackedRecord(answer.bundleIdentifier);
    track(record, url);
    if (insertIntoCatalog(record, CatalogApplication{url, answer})) {
        changed = true;
    }
    if (changed) {
        advanceCatalogRevision();
    }
    return answer;
}

void WorkspaceApplicationResolver::refresh()
{
    refreshCatalog(nullptr);
}

void WorkspaceApplicationResolver::refresh(const CandidateURLsByBundleIdentifier& candidateURLsByBundleIdentifier)
{
    refreshCatalog(&candidateURLsByBundleIdentifier);
}

// Always returns a value here: every identifier ever tracked, in identifier order.
std::optional<std::vector<QString>> WorkspaceApplicationResolver::candidateIdentifiers() const
{
    std::vector<QString> identifiers;
    identifiers.reserve(recordsInOrder_.size());
    for (const Records::value_type* entry : recordsInOrder_) {
        identifiers.push_back(entry->first);
    }
    return identifiers;
}

void WorkspaceApplicationResolver::refreshCatalog(const CandidateURLsByBundleIdentifier* candidates)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    metadataReader_->beginInspections();
    // An empty candidate map counts as none, so the locator is asked instead.
    const bool useCandidates = candidates != nullptr && !candidates->empty();
    // Only a pass over the registry's own answers can be repeated from them.
    uint64_t locatorGeneration = 0;
    bool repeatable = false;
    // Candidate refreshes never take the quiet path and leave no quietCatalog_ behind. A locator
    // without a generation does the same.
    if (!useCandidates) {
        if (const std::optional<uint64_t> generation = locator_->generation()) {
            locatorGeneration = *generation;
            repeatable = true;
        }
    }
    const std::optional<uint64_t> watchSequence = metadataReader_->watchSequence();

    // Nothing the last refresh looked at moved: it would find the same again,
    // except where it could not know without reading.
    if (repeatable && quietCatalog_ && quietCatalog_->trackingVersion == trackingVersion_
        && quietCatalog_->locatorGeneration == locatorGeneration && watchSequence
        && quietCatalog_->watchSequence == *watchSequence) {
        // Only the identifiers found unwatched last time are inspected again. Their watched result
        // is ignored, and the quiet record stays.
        bool changed = false;
        for (Records::value_type* entry : quietCatalog_->unwatched) {
            bool watched = false;
            changed = refreshIdentifier(*entry, nullptr, watched) || changed;
        }
        if (changed) {
            advanceCatalogRevision();
        }
        return;
    }

    quietCatalog_.reset();
    std::vector<Records::value_type*> unwatched;
    // Every tracked identifier is catalogued, so updating the arrays that
    // differ yields exactly the new catalog; the revision moves once.
    bool changed = false;
    for (Records::value_type* entry : recordsInOrder_) {
        bool watched = false;
        // The call comes first in the ||, so every identifier is refreshed even after an earlier
        // one changed.
        changed = refreshIdentifier(*entry, useCandidates ? candidates : nullptr, watched) || changed;
        if (!watched) {
            unwatched.push_back(entry);
        }
    }
    if (changed) {
        advanceCatalogRevision();
    }
    // The watch sequence is read again: reading bundles may have moved it.
    const std::optional<uint64_t> sequenceAfter = metadataReader_->watchSequence();
    // If the registry moved during the pass, no quiet record is kept, so the next refresh does a
    // full pass.
    if (repeatable && sequenceAfter && locator_->generation() == std::optional<uint64_t>(locatorGeneration)) {
        quietCatalog_ = QuietCatalog{trackingVersion_, locatorGeneration, *sequenceAfter, std::move(unwatched)};
    }
}

// Gathers the given or located URLs plus the tracked ones, inspects each, keeps those whose
// identifier matches, and compares them with the current array along the way. For example, with
// current [A, B] and matches A then C: A matches, C differs, so kept becomes [A] and then [A, C].
// Matching only A leaves 1 of 2 matched, so the array becomes [A].
bool WorkspaceApplicationResolver::refreshIdentifier(
    Records::value_type& entry, const CandidateURLsByBundleIdentifier* candidates, bool& watched)
{
    const QString& identifier = entry.first;
    IdentifierRecord& record = entry.second;
    // These scratch vectors are reused across calls; nothing in them outlives one call.
    std::vector<FileUrl>& locations = candidateScratch_;
    std::vector<CatalogApplication>& kept = applicationScratch_;

    locations.clear();
    const auto given
        = candidates != nullptr ? candidates->find(identifier) : CandidateURLsByBundleIdentifier::const_iterator();
    // An identifier absent from the candidates falls back to the locator.
    if (candidates != nullptr && given != candidates->end()) {
        locations.insert(locations.end(), given->second.begin(), given->second.end());
    } else {
        std::vector<FileUrl> located = locator_->applicationURLs(identifier);
        locations.insert(
            locations.end(), std::make_move_iterator(located.begin()), std::make_move_iterator(located.end()));
    }
    // Tracked locations are always inspected, so a last known location stays catalogued while it
    // still carries the identifier.
    locations.insert(locations.end(), record.trackedURLs.begin(), record.trackedURLs.end());
    makeUniqueSortedLocations(locations);

    // Compare with the current array while inspecting, and copy entries
    // only once a difference shows: an unchanged catalog costs no copies.
    const std::vector<CatalogApplication>* current = record.applications ? &*record.applications : nullptr;
    // Having no array yet counts as a difference, even if nothing matches; the record then gets an
    // empty array and counts as catalogued.
    bool differs = current == nullptr;
    size_t matched = 0;
    watched = true;
    kept.clear();
    for (const FileUrl& location : locations) {
        ApplicationMetadata* found = inspect(location);
        // watched stays true only if every location, matching or not, is watched by the reader.
        watched = watched && metadataReader_->isWatched(location);
        if (found == nullptr || !sameText(found->bundleIdentifier, identifier)) {
            continue;
        }
        // Share the identifier's text, so the next refresh compares pointers.
        found->bundleIdentifier = identifier;
        if (!differs) {
            if (matched < current->size() && sameApplication((*current)[matched], location, *found)) {
                ++matched;
                continue;
            }
            differs = true;
            kept.assign(current->begin(), current->begin() + static_cast<std::ptrdiff_t>(matched));
        }
        kept.push_back(CatalogApplication{location, *found});
    }
    if (!differs && matched != current->size()) {
        differs = true;
        kept.assign(current->begin(), current->begin() + static_cast<std::ptrdiff_t>(matched));
    }
    if (differs) {
        // Copies the scratch vector into the record.
        record.applications = kept;
    }
    return differs;
}

// Combines a bundle reader and a desktop-entry reader into one metadata reader, behind a
// registry-backed locator. Without desktop entries, an inert set stands in.
std::shared_ptr<WorkspaceApplicationResolver> makeLiveApplicationResolver(
    std::shared_ptr<platform::ApplicationRegistry> registry, std::shared_ptr<platform::FileSystem> fileSystem,
    std::shared_ptr<platform::ApplicationBundleWatching> bundleWatching,
    std::shared_ptr<platform::DesktopEntries> desktopEntries)
{
    std::shared_ptr<ApplicationMetadataReading> bundles = std::make_shared<BundleApplicationMetadataReader>(
        std::make_shared<SystemApplicationBundleFileInspector>(fileSystem), nullptr, std::move(bundleWatching));
    if (!desktopEntries) {
        desktopEntries = std::make_shared<platform::InertDesktopEntries>();
    }
    return std::make_shared<WorkspaceApplicationResolver>(
        std::make_shared<WorkspaceApplicationLocator>(std::move(registry)),
        std::make_shared<ApplicationMetadataReaders>(std::move(bundles),
            std::make_shared<DesktopEntryMetadataReader>(std::move(desktopEntries), nullptr, std::move(fileSystem))));
}

} // namespace vexlin
