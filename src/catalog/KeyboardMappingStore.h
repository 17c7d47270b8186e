#pragma once

#include "catalog/ApplicationCatalogMonitoring.h"
#include "catalog/ApplicationIconPreloading.h"
#include "catalog/ApplicationResolving.h"
#include "catalog/KeyboardMappings.h"
#include "catalog/LetterMappingPersistence.h"
#include "catalog/NumberMappingProviding.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexlin {

class ConfigurationFailureReporting;

// The edit side of the mapping store, used by the mapping editor.
class LetterMappingEditing {
public:
    virtual ~LetterMappingEditing() = default;

    // Both throw KeyboardMappingStoreError, or the error of saving.
    virtual void setMapping(const QString& letter, const FileUrl& applicationURL) = 0;
    virtual void removeMapping(const QString& letter) = 0;
};

// Takes word that the installed applications changed.
class ApplicationResolutionInvalidating {
public:
    virtual ~ApplicationResolutionInvalidating() = default;

    // Queues a catalog change; the action runs when the change is absorbed.
    virtual void invalidateApplicationResolutions(std::function<void()> after) = 0;
};

// Why a letter edit was refused.
class KeyboardMappingStoreError : public std::exception {
public:
    enum class Kind { invalidLetter, invalidApplication };

    // Carries the text the caller passed.
    static KeyboardMappingStoreError invalidLetter(QString letter);
    // Carries the URL the caller passed.
    static KeyboardMappingStoreError invalidApplication(FileUrl applicationURL);

    Kind kind() const { return kind_; }
    const QString& letter() const { return letter_; }
    const FileUrl& applicationURL() const { return applicationURL_; }

    // The user-visible explanation.
    QString description() const;
    const char* what() const noexcept override { return what_.c_str(); }

    friend bool operator==(const KeyboardMappingStoreError& a, const KeyboardMappingStoreError& b)
    {
        return a.kind_ == b.kind_ && a.letter_ == b.letter_ && a.applicationURL_ == b.applicationURL_;
    }

private:
    KeyboardMappingStoreError(Kind kind, QString letter, FileUrl applicationURL);

    Kind kind_;
    QString letter_;
    FileUrl applicationURL_;
    std::string what_;
};

// The one owner of the letter mappings and the one publisher of mapping
// snapshots: stored letters resolved against the catalog, combined with the
// Dock's digits, with a revision for every published change.
class KeyboardMappingStore final : public KeyboardMappingProviding,
                                   public LetterMappingEditing,
                                   public ApplicationResolutionInvalidating,
                                   public std::enable_shared_from_this<KeyboardMappingStore> {
public:
    using Clock = std::function<QDateTime()>;

    // Loads the stored letters and builds the first snapshot (telling no
    // observer), then follows the Dock provider.
    static std::shared_ptr<KeyboardMappingStore> create(std::shared_ptr<NumberMappingProviding> numberProvider,
        std::shared_ptr<MappingDataPersisting> persistence, std::shared_ptr<ApplicationResolving> resolver,
        std::shared_ptr<ApplicationCatalogMonitoring> catalogMonitor,
        std::shared_ptr<ApplicationIconPreloading> iconPreloader,
        std::shared_ptr<ConfigurationFailureReporting> configurationReporter, Clock clock);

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
    std::map<uint64_t, std::function<void(const KeyboardMappingSnapshot&)>> observers_;
    uint64_t nextObserverId_ = 0;

    // Scratch space of the cheap re-resolution, kept to spare allocations.
    std::vector<ApplicationResolution> resolutionScratch_;
};

} // namespace vexlin
