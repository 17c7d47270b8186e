/*
 * Reads application metadata from the platform's desktop entries, and routes each location either
 * to that reader or to the bundle reader. A location counts only when it is a desktop-entry
 * location with an absolute path and the entry found there has that same path as its own file.
 * Fingerprints come from the file identity the platform recorded when it read the entry, not from
 * a new look at the disk. readMetadata also leaves out entries that the file system says others
 * may replace. ApplicationMetadataReaders forwards each per-location call by
 * isDesktopEntryLocation and merges the two readers' watch sequences into one.
 */
#include "catalog/DesktopEntryMetadataReader.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "platform/ApplicationLocation.h"

#include <QLocale>

namespace vexlin {

namespace {

// The entry whose own file is at the path: a path that only leads to it
// through links is no second copy of it.
platform::InstalledDesktopEntryPtr entryAt(platform::DesktopEntries& entries, const FileUrl& url)
{
    // Relative paths and other kinds of location yield no entry, so fingerprint reports them
    // missing and readMetadata returns nothing.
    if (!platform::isDesktopEntryLocation(url) || !url.path().startsWith(QLatin1Char('/'))) {
        return nullptr;
    }
    platform::InstalledDesktopEntryPtr entry = entries.entryAtPath(url.path());
    // entryAtPath may return an entry reached through a link. Comparing its recorded path with the
    // requested one keeps only the entry's own file.
    return entry && entry->path == url.path() ? entry : nullptr;
}

// The entry's file as it was read stands for the entry: it changes when the
// file does, and goes missing when the file no longer holds its ID.
ApplicationFileFingerprint fingerprintOf(const QString& path, const platform::InstalledDesktopEntry* entry)
{
    ApplicationFileFingerprint fingerprint;
    if (entry == nullptr) {
        // A single missing item, with bundleExists left false, marks the location as absent. This
        // fingerprint changes once an entry appears there.
        fingerprint.items.push_back(ApplicationFileFingerprint::Item::missing(path));
        return fingerprint;
    }
    ApplicationFileFingerprint::Item item;
    item.path = path;
    item.exists = true;
    item.isDirectory = false;
    item.fileSystemNumber = entry->identity.device;
    item.fileNumber = entry->identity.inode;
    item.modificationDate = ApplicationFileFingerprint::Date(std::chrono::nanoseconds(entry->identity.modified));
    // A negative size is clamped to 0 instead of wrapping to a huge unsigned value.
    item.fileSize = static_cast<uint64_t>(std::max<int64_t>(entry->identity.size, 0));
    fingerprint.bundleExists = true;
    fingerprint.items.push_back(std::move(item));
    return fingerprint;
}

} // namespace

DesktopEntryMetadataReader::DesktopEntryMetadataReader(std::shared_ptr<platform::DesktopEntries> entries,
    PreferredLanguagesProvider preferredLanguages, std::shared_ptr<platform::FileSystem> fileSystem)
    : entries_(std::move(entries))
    , preferredLanguages_(std::move(preferredLanguages))
    , fileSystem_(std::move(fileSystem))
{
    // Without a provider, the system locale's UI languages are asked for on every read, so a
    // change of language applies to later reads.
    if (!preferredLanguages_) {
        preferredLanguages_ = [] { return QLocale::system().uiLanguages(); };
    }
}

QString DesktopEntryMetadataReader::displayName(
    const platform::InstalledDesktopEntry& entry, const QStringList& preferredLanguages)
{
    return clampedApplicationDisplayName(entry.application.name(preferredLanguages));
}

bool DesktopEntryMetadataReader::isWatched(const FileUrl&)
{
    // The entries are what the platform last saw; they move with their
    // generation, which watchSequence() reports.
    return entries_->followsChanges();
}

std::optional<uint64_t> DesktopEntryMetadataReader::watchSequence()
{
    return entries_->entriesGeneration();
}

ApplicationFileFingerprint DesktopEntryMetadataReader::fingerprint(const FileUrl& applicationURL)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const FileUrl url = standardizedApplicationURL(applicationURL);
    return fingerprintOf(url.path(), entryAt(*entries_, url).get());
}

std::optional<ApplicationMetadataSnapshot> DesktopEntryMetadataReader::readMetadata(const FileUrl& applicationURL)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const FileUrl url = standardizedApplicationURL(applicationURL);
    const platform::InstalledDesktopEntryPtr entry = entryAt(*entries_, url);
    if (!entry) {
        return std::nullopt;
    }
    if (fileSystem_) {
        // Checked as read: the file's place or owner changing changes the
        // entry's identity too, and with it the fingerprint.
        if (std::optional<QString> replaceable = fileSystem_->whyOthersMayReplace(entry->path)) {
            // Remembers the last reason given for each path, so a refresh that meets the same
            // reason again logs nothing. A different reason logs once more.
            QString& logged = loggedFailures_[entry->path];
            if (logged != *replaceable) {
                logged = *replaceable;
                qCWarning(lcAppSwitching).noquote() << "Desktop entry" << entry->path << "is left out:" << *replaceable;
            }
            return std::nullopt;
        }
        // Once the entry passes, its remembered reason is dropped, so a later failure with the
        // same reason is logged afresh.
        loggedFailures_.erase(entry->path);
    }
    ApplicationFileFingerprint fingerprint = fingerprintOf(url.path(), entry.get());
    const QString name = displayName(*entry, preferredLanguages_());
    QString catalogText = applicationCatalogFingerprint(entry->identifier, name, fingerprint);
    return ApplicationMetadataSnapshot{
        ApplicationMetadata{entry->identifier, name, std::move(catalogText)},
        std::move(fingerprint),
    };
}

ApplicationMetadataReaders::ApplicationMetadataReaders(
    std::shared_ptr<ApplicationMetadataReading> bundles, std::shared_ptr<ApplicationMetadataReading> desktopEntries)
    : bundles_(std::move(bundles))
    , desktopEntries_(std::move(desktopEntries))
{
}

ApplicationMetadataReading& ApplicationMetadataReaders::readerFor(const FileUrl& applicationURL) const
{
    // Every location that is not a desktop-entry location goes to the bundle reader.
    return platform::isDesktopEntryLocation(applicationURL) ? *desktopEntries_ : *bundles_;
}

void ApplicationMetadataReaders::beginInspections()
{
    bundles_->beginInspections();
    desktopEntries_->beginInspections();
}

bool ApplicationMetadataReaders::isWatched(const FileUrl& applicationURL)
{
    return readerFor(applicationURL).isWatched(applicationURL);
}

std::optional<uint64_t> ApplicationMetadataReaders::watchSequence()
{
    const std::optional<uint64_t> bundles = bundles_->watchSequence();
    const std::optional<uint64_t> entries = desktopEntries_->watchSequence();
    // If either reader cannot report a sequence, the combined one is unknown. Otherwise the sum
    // moves whenever one of them increases: 3 and 5 give 8, and the bundles moving to 4 give 9.
    if (!bundles || !entries) {
        return std::nullopt;
    }
    return *bundles + *entries;
}

ApplicationFileFingerprint ApplicationMetadataReaders::fingerprint(const FileUrl& applicationURL)
{
    return readerFor(applicationURL).fingerprint(applicationURL);
}

bool ApplicationMetadataReaders::fingerprintMatches(
    const FileUrl& applicationURL, const ApplicationFileFingerprint& fingerprint)
{
    return readerFor(applicationURL).fingerprintMatches(applicationURL, fingerprint);
}

std::optional<ApplicationMetadataSnapshot> ApplicationMetadataReaders::readMetadata(const FileUrl& applicationURL)
{
    return readerFor(applicationURL).readMetadata(applicationURL);
}

} // namespace vexlin
