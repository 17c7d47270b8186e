#pragma once

// Who an installed desktop entry is, for the resolver: its identifier (the
// desktop file ID without ".desktop"), its name in the user's language, and
// a fingerprint that changes with the file and with whether it still holds
// its ID. Everything comes from the desktop entries the platform keeps
// current; nothing is read here.

#include "catalog/ApplicationBundleReader.h"
#include "platform/DesktopEntries.h"
#include "platform/FileSystem.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <unordered_map>

namespace vexlin {

class DesktopEntryMetadataReader final : public ApplicationMetadataReading {
public:
    using PreferredLanguagesProvider = BundleApplicationMetadataReader::PreferredLanguagesProvider;

    // Without a provider, names follow the system's UI languages, as the
    // bundles' do. An entry file that another user could replace
    // (platform::FileSystem::whyOthersMayReplace) is no application of the
    // user's; without a file system (entries that are no files) none is
    // checked.
    explicit DesktopEntryMetadataReader(std::shared_ptr<platform::DesktopEntries> entries,
        PreferredLanguagesProvider preferredLanguages = {}, std::shared_ptr<platform::FileSystem> fileSystem = nullptr);

    bool isWatched(const FileUrl& applicationURL) override;
    std::optional<uint64_t> watchSequence() override;
    ApplicationFileFingerprint fingerprint(const FileUrl& applicationURL) override;
    std::optional<ApplicationMetadataSnapshot> readMetadata(const FileUrl& applicationURL) override;

    // The name to show for an entry, in the preferred languages, cut like a
    // bundle's.
    static QString displayName(const platform::InstalledDesktopEntry& entry, const QStringList& preferredLanguages);

private:
    std::shared_ptr<platform::DesktopEntries> entries_;
    PreferredLanguagesProvider preferredLanguages_;
    std::shared_ptr<platform::FileSystem> fileSystem_;
    // Why each entry file left out was, as last logged.
    std::unordered_map<QString, QString> loggedFailures_;
};

// Bundles to the bundle reader, desktop entries to the desktop entry reader.
class ApplicationMetadataReaders final : public ApplicationMetadataReading {
public:
    ApplicationMetadataReaders(std::shared_ptr<ApplicationMetadataReading> bundles,
        std::shared_ptr<ApplicationMetadataReading> desktopEntries);

    void beginInspections() override;
    bool isWatched(const FileUrl& applicationURL) override;
    // Moves when either reader's does; nothing when either cannot tell.
    std::optional<uint64_t> watchSequence() override;
    ApplicationFileFingerprint fingerprint(const FileUrl& applicationURL) override;
    bool fingerprintMatches(const FileUrl& applicationURL, const ApplicationFileFingerprint& fingerprint) override;
    std::optional<ApplicationMetadataSnapshot> readMetadata(const FileUrl& applicationURL) override;

private:
    ApplicationMetadataReading& readerFor(const FileUrl& applicationURL) const;

    std::shared_ptr<ApplicationMetadataReading> bundles_;
    std::shared_ptr<ApplicationMetadataReading> desktopEntries_;
};

} // namespace vexlin
