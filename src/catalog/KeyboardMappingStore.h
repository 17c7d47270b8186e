#pragma once

#include "catalog/ApplicationCatalogMonitoring.h"
#include "catalog/ApplicationIconPreloading.h"
#include "catalog/ApplicationResolutionInvalidating.h"
#include "catalog/ApplicationResolving.h"
#include "catalog/KeyboardMappings.h"
#include "catalog/LetterMappingEditing.h"
#include "catalog/LetterMappingPersistence.h"
#include "catalog/NumberMappingProviding.h"
#include "foundation/ObserverList.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexlin {

class ConfigurationFailureReporting;

// The one owner of the letter mappings and the one publisher of mapping
// snapshots: stored letters resolved against the catalog, combined with the
// Dock's digits, with a revision for every published change.
class KeyboardMappingStore final : public KeyboardMappingProviding,
                                   public LetterMappingEditing,
                                   public ApplicationResolutionInvalidating,
                                   public std::enable_shared_from_this<KeyboardMappingStore> {
public:
    using Clock = std::function<QDateTime()>;

    // What may be left out says so with its default.
    struct Collaborators {
        std::shared_ptr<NumberMappingProviding> numberProvider;
        std::shared_ptr<MappingDataPersisting> persistence;
        std::shared_ptr<ApplicationResolving> resolver;
        // Null: the catalog's changes reach the store through
        // invalidateApplicationResolutions() from whoever follows them.
        std::shared_ptr<ApplicationCatalogMonitoring> catalogMonitor = nullptr;
        // Null: no icons are prepared ahead.
        std::shared_ptr<ApplicationIconPreloading> iconPreloader = nullptr;
        std::shared_ptr<ConfigurationFailureReporting> configurationReporter;
        Clock clock;
    };

    // Loads the stored letters and builds the first snapshot (telling no
    // observer), then follows the Dock provider.
    static std::shared_ptr<KeyboardMappingStore> create(Collaborators collaborators);

    ~KeyboardMappingStore() override;

    KeyboardMappingStore(const KeyboardMappingStore&) = delete;
    KeyboardMappingStore& operator=(const KeyboardMappingStore&) = delete;

    KeyboardMappingSnapshot snapshot() override;
    MappingObservationTokenPtr observe(std::function<void(const KeyboardMappingSnapshot&)> action) override;

    void setMapping(const QString& letter, const FileUrl& applicationURL) override;
    void removeMapping(const QString& letter) override;

    void invalidateApplicationResolutions(std::function<void()> after) override;

    // Detaches from the Dock provider and the catalog monitor. Everything else
    // keeps working on the stored letters.
    void stopMonitoring();

    // Reads the stored letters again (another program changed them), with
    // the same normalisation and recovery as at construction, and publishes
    // when they differ from the ones held.
    void reloadStoredLetters();

private:
    struct ConstructionKey { };

public:
    KeyboardMappingStore(ConstructionKey, std::shared_ptr<NumberMappingProviding> numberProvider,
        std::shared_ptr<MappingDataPersisting> persistence, std::shared_ptr<ApplicationResolving> resolver,
        std::shared_ptr<ApplicationCatalogMonitoring> catalogMonitor,
        std::shared_ptr<ApplicationIconPreloading> iconPreloader,
        std::shared_ptr<ConfigurationFailureReporting> configurationReporter, Clock clock);

private:
    void startUp();
    void readLettersWhereLastSeen();
    void rebuild(
        const std::optional<NumberMappingEntries>& numberEntries, bool notifyObservers, bool forceRevisionBump);
    void refreshLetterResolutions();
    void drainMappingChanges();
    void applyPendingCatalogRefreshes();
    void publish(const NumberMappingEntries& numberEntries, const LetterMappings& letterMappings, bool notifyObservers);

    std::shared_ptr<NumberMappingProviding> numberProvider_;
    std::shared_ptr<MappingDataPersisting> persistence_;
    std::shared_ptr<ApplicationResolving> resolver_;
    std::shared_ptr<ApplicationCatalogMonitoring> catalogMonitor_;
    std::shared_ptr<ApplicationIconPreloading> iconPreloader_;
    std::shared_ptr<ConfigurationFailureReporting> configurationReporter_;
    Clock clock_;

    LetterMappingRecords records_;
    LetterMappings cachedLetterMappings_;
    KeyboardMappingSnapshot cachedSnapshot_;
    uint64_t revision_ = 0;
    uint64_t applicationCatalogRevision_ = 0;
    bool isDrainingMappingChanges_ = false;
    std::optional<NumberMappingSnapshot> pendingNumberSnapshot_;
    std::vector<std::function<void()>> pendingApplicationCatalogRefreshes_;
    bool isMonitoring_ = false;
    ObserverList<const KeyboardMappingSnapshot&> observers_;

    // Scratch space of the cheap re-resolution, kept to spare allocations.
    std::vector<ApplicationResolution> resolutionScratch_;
};

} // namespace vexlin
