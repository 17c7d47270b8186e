#pragma once

// The Dock's pinned applications as the digits 1–9: the provider that watches
// and parses the Dock's preferences, the reader of those preferences, and the
// reader's error.

#include "catalog/ApplicationCatalogMonitoring.h"
#include "catalog/ApplicationResolving.h"
#include "catalog/KeyboardMappings.h"
#include "catalog/MappingScheduling.h"
#include "catalog/NumberMappingProviding.h"
#include "foundation/ObservationToken.h"
#include "foundation/PropertyList.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexlin {

namespace platform {
class FileSystem;
class PreferencesDomains;
} // namespace platform

// Why the Dock's pinned applications could not be read. It names the Dock
// file, so that whoever reads it knows where to look.
class DockPreferenceReaderError : public std::exception {
public:
    enum class Kind {
        synchronizationFailed,
        missingPersistentApplications,
        invalidPersistentApplications,
        // No Dock file at all: nothing pinned yet.
        missingDockFile,
    };

    // The file's location and, for a failed read, why it failed.
    DockPreferenceReaderError(Kind kind, QString location, QString reason = {});

    static DockPreferenceReaderError synchronizationFailed(QString location, QString reason)
    {
        return DockPreferenceReaderError(Kind::synchronizationFailed, std::move(location), std::move(reason));
    }
    static DockPreferenceReaderError missingPersistentApplications(QString location)
    {
        return DockPreferenceReaderError(Kind::missingPersistentApplications, std::move(location));
    }
    static DockPreferenceReaderError invalidPersistentApplications(QString location)
    {
        return DockPreferenceReaderError(Kind::invalidPersistentApplications, std::move(location));
    }
    static DockPreferenceReaderError missingDockFile(QString location)
    {
        return DockPreferenceReaderError(Kind::missingDockFile, std::move(location));
    }

    Kind kind() const { return kind_; }
    const QString& location() const { return location_; }
    const QString& reason() const { return reason_; }
    // The user-visible explanation.
    QString description() const;
    const char* what() const noexcept override { return what_.c_str(); }

    friend bool operator==(const DockPreferenceReaderError& a, const DockPreferenceReaderError& b)
    {
        return a.kind_ == b.kind_ && a.location_ == b.location_ && a.reason_ == b.reason_;
    }

private:
    Kind kind_;
    QString location_;
    QString reason_;
    std::string what_;
};

// One pinned Dock tile as stored: every element is a dictionary.
using DockTileDictionary = PropertyListValue::Dictionary;

// The Dock's pinned tiles as read, shared: an unchanged Dock is handed out
// again without a copy.
using DockTileDictionaries = std::shared_ptr<const std::vector<DockTileDictionary>>;

// Reads the Dock's "persistent-apps".
class DockPreferenceReading {
public:
    virtual ~DockPreferenceReading() = default;

    // Throws DockPreferenceReaderError. Nothing (a null pointer) while the
    // Dock file is being written in place and nothing was read of it before:
    // there is nothing to tell until it is whole.
    virtual DockTileDictionaries readPersistentApplications() = 0;
};

// The Dock reader over the desktop's preferences of other applications,
// reached through two functions so that tests can stand in for them.
class SystemDockPreferenceReader final : public DockPreferenceReading {
public:
    // Reads the Dock's domain of the given preferences; every error names
    // where the domain is kept (the Dock file's path).
    explicit SystemDockPreferenceReader(std::shared_ptr<platform::PreferencesDomains> domains);

    // The tiles of the last read are handed out again while the domain was
    // not read anew (a poll of an unchanged Dock copies nothing), also while
    // a file being written in place settles.
    DockTileDictionaries readPersistentApplications() override;

private:
    DockTileDictionaries readTiles() const;

    std::shared_ptr<platform::PreferencesDomains> domains_;
    QString location_;
    // What the domain's read of that generation gave.
    std::optional<uint64_t> readGeneration_;
    DockTileDictionaries tiles_;
    std::optional<DockPreferenceReaderError> failure_;
};

// Publishes the applications pinned in the Dock as the digits 1–9. It reads
// the Dock at start, whenever the Dock's preferences are told to have
// changed, and on a half-second poll, and publishes a new snapshot only when
// the digits changed.
class DockNumberMappingProvider final : public NumberMappingProviding,
                                        public std::enable_shared_from_this<DockNumberMappingProvider> {
public:
    // One pinned application as the parse keeps it.
    struct PinnedTile {
        std::optional<QString> label;
        // In the case the Dock stores it.
        std::optional<QString> bundleIdentifier;
        // Always a standardized file URL.
        std::optional<FileUrl> url;

        friend bool operator==(const PinnedTile& a, const PinnedTile& b);
    };

    static constexpr Milliseconds kPollInterval{500};

    // What may be left out says so with its default.
    struct Collaborators {
        std::shared_ptr<DockPreferenceReading> reader;
        std::shared_ptr<ApplicationResolving> resolver;
        std::shared_ptr<MappingScheduling> scheduler;
        // Told when the Dock's preferences change.
        std::shared_ptr<platform::PreferencesDomains> preferencesDomains;
        // Tells whether a location the Dock keeps as a plain path is a folder.
        std::shared_ptr<const platform::FileSystem> fileSystem;
        // Null: the catalog's changes reach the provider through refresh()
        // from whoever follows them.
        std::shared_ptr<ApplicationCatalogMonitoring> catalogMonitor = nullptr;
    };

    static std::shared_ptr<DockNumberMappingProvider> create(Collaborators collaborators);

    // Stops first.
    ~DockNumberMappingProvider() override;

    DockNumberMappingProvider(const DockNumberMappingProvider&) = delete;
    DockNumberMappingProvider& operator=(const DockNumberMappingProvider&) = delete;

    void setOnSnapshotChanged(std::function<void(const NumberMappingSnapshot&)> onSnapshotChanged) override;
    const NumberMappingSnapshot& current() const override { return current_; }
    void start() override;
    void stop() override;

    // Reads the Dock and publishes when the digits changed. Unless forced, an
    // unchanged set of tiles is not even rebuilt.
    void refresh(bool force);

    bool isRunning() const { return isRunning_; }

private:
    DockNumberMappingProvider(std::shared_ptr<DockPreferenceReading> reader,
        std::shared_ptr<ApplicationResolving> resolver, std::shared_ptr<MappingScheduling> scheduler,
        std::shared_ptr<platform::PreferencesDomains> preferencesDomains,
        std::shared_ptr<const platform::FileSystem> fileSystem,
        std::shared_ptr<ApplicationCatalogMonitoring> catalogMonitor);

    // Every digit carries the reason the Dock could not be read.
    void failed(const NumberMappingProblem& problem);
    NumberMappingEntries buildEntries(const std::vector<PinnedTile>& tiles);
    void publish(NumberMappingEntries entries);

    std::function<void(const NumberMappingSnapshot&)> onSnapshotChanged_;
    std::shared_ptr<DockPreferenceReading> reader_;
    std::shared_ptr<ApplicationResolving> resolver_;
    std::shared_ptr<MappingScheduling> scheduler_;
    // Tells when the Dock's preferences change.
    std::shared_ptr<platform::PreferencesDomains> preferencesDomains_;
    std::shared_ptr<const platform::FileSystem> fileSystem_;
    std::shared_ptr<ApplicationCatalogMonitoring> catalogMonitor_;
    NumberMappingSnapshot current_ = NumberMappingSnapshot::initial();
    MappingObservationTokenPtr pollToken_;
    ObservationTokenPtr dockChangesToken_;
    std::optional<std::vector<PinnedTile>> lastPinnedTiles_;
    // What those tiles were parsed from.
    DockTileDictionaries lastDictionaries_;
    // The failure last logged, while the Dock stays unusable.
    std::optional<QString> loggedFailure_;
    bool isRunning_ = false;
};

} // namespace vexlin
