#include "catalog/KeyboardMappingStore.h"

#include "catalog/ApplicationBundleReader.h"
#include "foundation/MainThread.h"
#include "foundation/UnicodeText.h"
#include "preferences/ConfigurationFailureReporting.h"

#include <iterator>

namespace vexlin {

namespace {

// One application has at most one letter, whatever the case of its identifier.
bool sameApplication(const QString& a, const QString& b)
{
    return canonicallyEqual(a.toLower(), b.toLower());
}

bool sameResolution(const ApplicationResolution& a, const ApplicationResolution& b)
{
    if (a.kind() != b.kind()) {
        return false;
    }
    if (const FileUrl* url = a.resolvedUrl()) {
        return sameText(url->absoluteString(), b.resolvedUrl()->absoluteString());
    }
    return a == b;
}

// Clears the drain's guard however the drain ends, so a throwing catalog
// action or observer cannot leave the store deaf to later changes.
class DrainGuard {
public:
    explicit DrainGuard(bool& flag)
        : flag_(flag)
    {
        flag_ = true;
    }
    ~DrainGuard() { flag_ = false; }
    DrainGuard(const DrainGuard&) = delete;
    DrainGuard& operator=(const DrainGuard&) = delete;

private:
    bool& flag_;
};

} // namespace

std::shared_ptr<KeyboardMappingStore> KeyboardMappingStore::create(Collaborators collaborators)
{
    auto store = std::make_shared<KeyboardMappingStore>(ConstructionKey{}, std::move(collaborators.numberProvider),
        std::move(collaborators.persistence), std::move(collaborators.resolver),
        std::move(collaborators.catalogMonitor), std::move(collaborators.iconPreloader),
        std::move(collaborators.configurationReporter), std::move(collaborators.clock));
    store->startUp();
    return store;
}

KeyboardMappingStore::KeyboardMappingStore(ConstructionKey, std::shared_ptr<NumberMappingProviding> numberProvider,
    std::shared_ptr<MappingDataPersisting> persistence, std::shared_ptr<ApplicationResolving> resolver,
    std::shared_ptr<ApplicationCatalogMonitoring> catalogMonitor,
    std::shared_ptr<ApplicationIconPreloading> iconPreloader,
    std::shared_ptr<ConfigurationFailureReporting> configurationReporter, Clock clock)
    : numberProvider_(std::move(numberProvider))
    , persistence_(std::move(persistence))
    , resolver_(std::move(resolver))
    , catalogMonitor_(std::move(catalogMonitor))
    , iconPreloader_(std::move(iconPreloader))
    , configurationReporter_(std::move(configurationReporter))
    , clock_(std::move(clock))
    , cachedSnapshot_(KeyboardMappingSnapshot::empty())
{
}

KeyboardMappingStore::~KeyboardMappingStore()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    stopMonitoring();
}

void KeyboardMappingStore::startUp()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    records_ = LetterMappingPersistence::load(*persistence_, *configurationReporter_, clock_);
    readLettersWhereLastSeen();
    rebuild(std::nullopt, false, false);

    const std::weak_ptr<KeyboardMappingStore> weakSelf = weak_from_this();
    numberProvider_->setOnSnapshotChanged([weakSelf](const NumberMappingSnapshot& snapshot) {
        if (const auto self = weakSelf.lock()) {
            self->pendingNumberSnapshot_ = snapshot;
            self->drainMappingChanges();
        }
    });
    if (catalogMonitor_) {
        // A monitor of our own only needs the change absorbed; the Dock is read
        // afresh by the rebuild anyway.
        catalogMonitor_->setOnChange([weakSelf] {
            if (const auto self = weakSelf.lock()) {
                self->invalidateApplicationResolutions({});
            }
        });
        catalogMonitor_->start();
    }
    isMonitoring_ = true;
}

void KeyboardMappingStore::readLettersWhereLastSeen()
{
    // The catalog's first pass comes after the start. Until then it knows no
    // application that only a letter names; reading each such letter's
    // bundle where it was last found lets the letter switch from the first
    // press, and the pass corrects whatever moved since.
    const auto unknown = [this](const LetterMappingRecord& record) {
        return resolver_->resolve(record.bundleIdentifier, record.lastKnownURL).kind()
            == ApplicationResolution::Kind::notFound;
    };
    for (const auto& [letter, record] : records_) {
        if (record.catalogResolvedURL && unknown(record)) {
            resolver_->metadata(*record.catalogResolvedURL);
        }
        if (unknown(record)) {
            resolver_->metadata(record.lastKnownURL);
        }
    }
}

KeyboardMappingSnapshot KeyboardMappingStore::snapshot()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    refreshLetterResolutions();
    return cachedSnapshot_;
}

MappingObservationTokenPtr KeyboardMappingStore::observe(std::function<void(const KeyboardMappingSnapshot&)> action)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    return observers_.add(std::move(action));
}

void KeyboardMappingStore::reloadStoredLetters()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    LetterMappingRecords stored = LetterMappingPersistence::load(*persistence_, *configurationReporter_, clock_);
    if (stored == records_) {
        return;
    }
    records_ = std::move(stored);
    rebuild(std::nullopt, true, false);
}

void KeyboardMappingStore::setMapping(const QString& letter, const FileUrl& applicationURL)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const std::optional<QChar> key = normalizedMappingLetter(letter);
    if (!key) {
        throw KeyboardMappingStoreError::invalidLetter(letter);
    }
    const FileUrl url = applicationURL.standardized();
    const std::optional<ApplicationMetadata> metadata = resolver_->metadata(url);
    if (!metadata) {
        throw KeyboardMappingStoreError::invalidApplication(applicationURL);
    }
    // Only what loading accepts is stored: one record it refuses would cost
    // every letter at the next start.
    LetterMappingRecord record;
    try {
        record = LetterMappingPersistence::normalizedRecord(
            LetterMappingRecord{QString(*key), metadata->bundleIdentifier, metadata->displayName, url, std::nullopt});
    } catch (const PersistenceFormatError&) {
        throw KeyboardMappingStoreError::invalidApplication(applicationURL);
    }

    LetterMappingRecords next = records_;
    std::erase_if(next, [&record](const auto& entry) {
        return sameApplication(entry.second.bundleIdentifier, record.bundleIdentifier);
    });
    next.insert_or_assign(*key, std::move(record));
    LetterMappingPersistence::save(*persistence_, next);

    records_ = std::move(next);
    rebuild(std::nullopt, true, false);
}

void KeyboardMappingStore::removeMapping(const QString& letter)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const std::optional<QChar> key = normalizedMappingLetter(letter);
    if (!key) {
        throw KeyboardMappingStoreError::invalidLetter(letter);
    }
    if (records_.find(*key) == records_.end()) {
        return;
    }
    LetterMappingRecords next = records_;
    next.erase(*key);
    LetterMappingPersistence::save(*persistence_, next);

    records_ = std::move(next);
    rebuild(std::nullopt, true, false);
}

void KeyboardMappingStore::invalidateApplicationResolutions(std::function<void()> after)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    pendingApplicationCatalogRefreshes_.push_back(std::move(after));
    drainMappingChanges();
}

void KeyboardMappingStore::stopMonitoring()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!isMonitoring_) {
        return;
    }
    isMonitoring_ = false;
    numberProvider_->setOnSnapshotChanged({});
    if (catalogMonitor_) {
        catalogMonitor_->setOnChange({});
        catalogMonitor_->stop();
    }
}

void KeyboardMappingStore::rebuild(
    const std::optional<NumberMappingEntries>& numberEntries, bool notifyObservers, bool forceRevisionBump)
{
    LetterMappings letters;
    LetterMappingRecords repaired = records_;
    for (const auto& [letter, record] : records_) {
        ApplicationResolution resolution = resolver_->resolve(record.bundleIdentifier, record.lastKnownURL);
        QString name = record.displayName;
        std::optional<FileUrl> healed;
        if (const FileUrl* resolvedURL = resolution.resolvedUrl()) {
            if (const auto metadata = resolver_->metadata(*resolvedURL)) {
                // A blank name would make the saved record unreadable.
                const QString metadataName = metadata->displayName.trimmed();
                if (!metadataName.isEmpty()) {
                    name = metadataName;
                }
            }
            // What the catalog learned is kept beside the user's choice; the
            // last-known location stays where resolution starts. Both compare
            // in the resolver's form, so a stored location without the
            // directory slash is no move.
            const FileUrl found = standardizedApplicationURL(*resolvedURL);
            if (found != standardizedApplicationURL(record.lastKnownURL)) {
                healed = found;
            }
        }
        LetterMappingRecord repairedRecord{QString(letter), record.bundleIdentifier, name, record.lastKnownURL, healed};
        if (!(repairedRecord == record)) {
            repaired.insert_or_assign(letter, std::move(repairedRecord));
        }
        letters.emplace_hint(letters.end(), letter,
            AppMapping{name, record.bundleIdentifier, record.lastKnownURL, std::move(resolution),
                MappingSource::letter(letter)});
    }

    if (repaired != records_) {
        try {
            LetterMappingPersistence::save(*persistence_, repaired);
            records_ = std::move(repaired);
        } catch (const MappingPersistenceError& error) {
            // The snapshot still shows what the catalog taught; the repair is
            // tried again with the next rebuild.
            configurationReporter_->report(ConfigurationFailure{
                QStringLiteral("mapping.persistence.self-heal-save"),
                //% "Letter Mapping Update Could Not Be Saved"
                qtTrId("diagnostic.mapping.update-not-saved"),
                error.description(),
            });
        }
    }

    cachedLetterMappings_ = std::move(letters);
    const NumberMappingEntries& entries = numberEntries ? *numberEntries : numberProvider_->current().entries;
    if (!forceRevisionBump && entries == cachedSnapshot_.numberEntries
        && cachedLetterMappings_ == cachedSnapshot_.letterMappings) {
        return;
    }
    publish(entries, cachedLetterMappings_, notifyObservers);
}

void KeyboardMappingStore::refreshLetterResolutions()
{
    // The common case is that nothing moved: resolve every letter and compare
    // in place, building new mappings only when something differs.
    resolutionScratch_.clear();
    bool changed = records_.size() != cachedLetterMappings_.size();
    auto cached = cachedLetterMappings_.cbegin();
    for (const auto& [letter, record] : records_) {
        ApplicationResolution resolution = resolver_->resolve(record.bundleIdentifier, record.lastKnownURL);
        if (!changed) {
            const AppMapping& mapping = cached->second;
            changed = cached->first != letter || !sameResolution(mapping.resolution, resolution)
                || !sameText(mapping.lastKnownURL.absoluteString(), record.lastKnownURL.absoluteString())
                || !sameText(mapping.bundleIdentifier, record.bundleIdentifier);
            ++cached;
        }
        resolutionScratch_.push_back(std::move(resolution));
    }
    if (!changed) {
        return;
    }

    LetterMappings letters;
    auto resolution = resolutionScratch_.begin();
    for (const auto& [letter, record] : records_) {
        const auto known = cachedLetterMappings_.find(letter);
        const QString& name = known != cachedLetterMappings_.end() ? known->second.displayName : record.displayName;
        letters.emplace_hint(letters.end(), letter,
            AppMapping{name, record.bundleIdentifier, record.lastKnownURL, std::move(*resolution++),
                MappingSource::letter(letter)});
    }
    resolutionScratch_.clear();
    cachedLetterMappings_ = std::move(letters);
    if (cachedLetterMappings_ == cachedSnapshot_.letterMappings) {
        return;
    }
    // Never notifies and never saves: observers hear of it with the next
    // absorbed change or edit.
    publish(cachedSnapshot_.numberEntries, cachedLetterMappings_, false);
}

void KeyboardMappingStore::drainMappingChanges()
{
    if (isDrainingMappingChanges_) {
        // The running drain picks up what was just queued.
        return;
    }
    const DrainGuard guard(isDrainingMappingChanges_);
    for (;;) {
        // Catalog changes go before a pending Dock snapshot.
        if (!pendingApplicationCatalogRefreshes_.empty()) {
            applyPendingCatalogRefreshes();
            continue;
        }
        if (!pendingNumberSnapshot_) {
            return;
        }
        // Only the entries count; the Dock's own revision does not.
        const NumberMappingEntries entries = std::move(pendingNumberSnapshot_->entries);
        pendingNumberSnapshot_.reset();
        if (entries == cachedSnapshot_.numberEntries && cachedLetterMappings_ == cachedSnapshot_.letterMappings) {
            continue;
        }
        publish(entries, cachedLetterMappings_, true);
    }
}

void KeyboardMappingStore::applyPendingCatalogRefreshes()
{
    std::vector<std::function<void()>> actions;
    actions.swap(pendingApplicationCatalogRefreshes_);
    // Unsigned arithmetic wraps at the largest 64-bit value.
    applicationCatalogRevision_ += static_cast<uint64_t>(actions.size());
    for (const auto& action : actions) {
        if (action) {
            action();
        }
    }
    // A Dock snapshot delivered by those actions is superseded by this rebuild.
    pendingNumberSnapshot_.reset();
    rebuild(numberProvider_->current().entries, true, true);
}

void KeyboardMappingStore::publish(
    const NumberMappingEntries& numberEntries, const LetterMappings& letterMappings, bool notifyObservers)
{
    ++revision_;
    KeyboardMappingSnapshot next{revision_, applicationCatalogRevision_, numberEntries, letterMappings};
    cachedSnapshot_ = std::move(next);
    if (!iconPreloader_ && (!notifyObservers || observers_.empty())) {
        return;
    }
    // The icon preloader and the observers may call back into the store; they
    // all see this publication, and observers added or removed meanwhile count
    // from the next one.
    const KeyboardMappingSnapshot published = cachedSnapshot_;
    if (iconPreloader_) {
        iconPreloader_->preloadIcons(published);
    }
    if (notifyObservers) {
        observers_.notify(published);
    }
}

} // namespace vexlin
