#include "catalog/DockNumberMappingProvider.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "foundation/UnicodeText.h"
#include "platform/ApplicationLocation.h"
#include "platform/FileSystem.h"
#include "platform/PreferencesDomains.h"

#include <unordered_map>

namespace vexlin {

namespace {

constexpr int kDigitCount = 9;

const QString kTileType = QStringLiteral("tile-type");
const QString kTileData = QStringLiteral("tile-data");
const QString kIsRunningOnly = QStringLiteral("is-running-only");
const QString kBundleIdentifier = QStringLiteral("bundle-identifier");
const QString kFileData = QStringLiteral("file-data");
const QString kUrlString = QStringLiteral("_CFURLString");
const QString kFileLabel = QStringLiteral("file-label");
const QString kPersistentApps = QStringLiteral("persistent-apps");

const PropertyListValue::Dictionary* dictionaryMember(
    const PropertyListValue::Dictionary* dictionary, const QString& key)
{
    if (dictionary == nullptr) {
        return nullptr;
    }
    const auto found = dictionary->find(key);
    return found == dictionary->end() ? nullptr : found->second.asDictionary();
}

// A flag is set by the Boolean true or by any non-zero number.
bool isTrue(const PropertyListValue::Dictionary* dictionary, const QString& key)
{
    if (dictionary == nullptr) {
        return false;
    }
    const auto found = dictionary->find(key);
    if (found == dictionary->end()) {
        return false;
    }
    const PropertyListValue& value = found->second;
    if (const bool* flag = value.asBoolean()) {
        return *flag;
    }
    if (const int64_t* number = value.asInteger()) {
        return *number != 0;
    }
    if (const double* number = value.asReal()) {
        return *number != 0.0;
    }
    return false;
}

// A stored text, trimmed; nothing for another kind of value or blank text.
std::optional<QString> stringValue(const PropertyListValue::Dictionary* dictionary, const QString& key)
{
    if (dictionary == nullptr) {
        return std::nullopt;
    }
    const auto found = dictionary->find(key);
    if (found == dictionary->end()) {
        return std::nullopt;
    }
    const QString* text = found->second.asString();
    if (text == nullptr) {
        return std::nullopt;
    }
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

// The Dock keeps locations as file URL texts; a plain absolute path is taken
// as well. Anything that is not a file location gives nothing.
std::optional<FileUrl> fileUrl(const platform::FileSystem& files, const PropertyListValue::Dictionary* fileData)
{
    const std::optional<QString> text = stringValue(fileData, kUrlString);
    if (!text) {
        return std::nullopt;
    }
    if (text->startsWith(QLatin1Char('/'))) {
        const bool isDirectory = text->endsWith(QLatin1Char('/')) || files.isDirectory(*text);
        return FileUrl::fromPath(*text, isDirectory).standardized();
    }
    const std::optional<FileUrl> url = FileUrl::parse(*text);
    if (!url || !url->isFileUrl()) {
        return std::nullopt;
    }
    return url->standardized();
}

bool isFinderOrTrash(const std::optional<QString>& bundleIdentifier, const std::optional<FileUrl>& url)
{
    if (bundleIdentifier) {
        const QString identifier = bundleIdentifier->toLower();
        if (identifier == QLatin1String("com.apple.finder") || identifier == QLatin1String("com.apple.trash")) {
            return true;
        }
    }
    if (url) {
        const QString path = url->standardized().path().toLower();
        if (path.endsWith(QLatin1String("/system/library/coreservices/finder.app"))
            || path.endsWith(QLatin1String("/system/library/coreservices/trash.app"))) {
            return true;
        }
    }
    return false;
}

using PinnedTile = DockNumberMappingProvider::PinnedTile;

// The tiles that take digits, in Dock order; elements after the ninth
// accepted tile are not looked at.
std::vector<PinnedTile> parsePinnedTiles(
    const platform::FileSystem& files, const std::vector<DockTileDictionary>& persistentApplications)
{
    std::vector<PinnedTile> tiles;
    tiles.reserve(kDigitCount);
    for (const DockTileDictionary& element : persistentApplications) {
        if (tiles.size() == kDigitCount) {
            break;
        }
        // Spacers and other kinds of tiles never take a digit.
        const auto tileType = element.find(kTileType);
        const QString* type = tileType == element.end() ? nullptr : tileType->second.asString();
        if (type == nullptr || type->trimmed().toLower() != QLatin1String("file-tile")) {
            continue;
        }
        const PropertyListValue::Dictionary* tileData = dictionaryMember(&element, kTileData);
        // Applications that are only shown while they run are not pinned.
        if (isTrue(&element, kIsRunningOnly) || isTrue(tileData, kIsRunningOnly)) {
            continue;
        }
        const PropertyListValue::Dictionary* fileData = dictionaryMember(tileData, kFileData);
        std::optional<QString> bundleIdentifier = stringValue(tileData, kBundleIdentifier);
        if (!bundleIdentifier) {
            bundleIdentifier = stringValue(fileData, kBundleIdentifier);
        }
        std::optional<FileUrl> url = fileUrl(files, fileData);
        if (isFinderOrTrash(bundleIdentifier, url)) {
            continue;
        }
        // Without an identifier only an application (a bundle or a desktop
        // entry) will do. An element without any tile data still holds its
        // place and is reported there.
        if (!bundleIdentifier && tileData != nullptr && (!url || !platform::isApplicationLocation(*url))) {
            continue;
        }
        tiles.push_back(PinnedTile{stringValue(tileData, kFileLabel), std::move(bundleIdentifier), std::move(url)});
    }
    return tiles;
}

bool optionalTextEqual(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || canonicallyEqual(*a, *b);
}

QString nameWithoutExtension(const FileUrl& url)
{
    const QString name = url.lastPathComponent();
    const QString extension = url.pathExtension();
    return extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1);
}

// Metadata asked of the resolver within one build: each distinct location at
// most once, answers without metadata included.
class BuildMetadataCache {
public:
    explicit BuildMetadataCache(ApplicationResolving& resolver)
        : resolver_(resolver)
    {
    }

    std::optional<ApplicationMetadata> metadata(const FileUrl& url)
    {
        const FileUrl standardized = url.standardized();
        const auto found = answers_.find(standardized);
        if (found != answers_.end()) {
            return found->second;
        }
        std::optional<ApplicationMetadata> answer = resolver_.metadata(standardized);
        answers_.emplace(standardized, answer);
        return answer;
    }

private:
    ApplicationResolving& resolver_;
    std::unordered_map<FileUrl, std::optional<ApplicationMetadata>> answers_;
};

QString dockPositionLabel(int position)
{
    //: %1 is a position, 1–9, among the applications pinned in the Dock file. Dock is not translated.
    //% "Dock position %1"
    return qtTrId("diagnostic.dock.position").arg(position);
}

QString missingUrlText(const QString& label)
{
    //: %1 is an app name or localized Dock position label.
    //% "%1: The pinned Dock application has no readable URL."
    return qtTrId("diagnostic.dock.missing-url").arg(label);
}

QString missingIdentifierText(const QString& label)
{
    //: %1 is an app name or localized Dock position label.
    //% "%1: The pinned Dock application has no bundle identifier."
    return qtTrId("diagnostic.dock.missing-identifier").arg(label);
}

} // namespace

// DockPreferenceReaderError

DockPreferenceReaderError::DockPreferenceReaderError(Kind kind, QString location, QString reason)
    : kind_(kind)
    , location_(std::move(location))
    , reason_(std::move(reason))
{
    what_ = description().toStdString();
}

QString DockPreferenceReaderError::description() const
{
    switch (kind_) {
    case Kind::synchronizationFailed:
        //: %1 is the path of the Dock file, the property list whose persistent-apps array pins the applications
        //: of the digits 1–9; %2 is why it could not be read. Dock is not translated.
        //% "The Dock file %1 could not be read: %2."
        return qtTrId("diagnostic.dock.sync-failed").arg(location_, reason_);
    case Kind::missingPersistentApplications:
        //: %1 is the path of the Dock file. persistent-apps is the name of a key in that file and is not translated.
        //% "%1 has no persistent-apps array, so no application is pinned to the digits 1–9."
        return qtTrId("diagnostic.dock.missing-persistent").arg(location_);
    case Kind::invalidPersistentApplications:
        //: %1 is the path of the Dock file. persistent-apps is the name of a key in that file and is not translated.
        //% "The persistent-apps entry of %1 is not an array with one dictionary per pinned application."
        return qtTrId("diagnostic.dock.invalid-persistent").arg(location_);
    case Kind::missingDockFile:
        //: %1 is the path where the Dock file goes, the property list that pins the applications of the digits
        //: 1–9. “Pin and map installed programs” is the title of a section of Vexlin's README, which the
        //: installed Vexlin.app keeps at the path named; neither is translated, nor is Dock.
        //% "There is no Dock file yet, so no application is pinned to the digits 1–9. Vexlin reads them from %1; “Pin and map installed programs” in Vexlin.app/Contents/Resources/README.md tells how to write that file."
        return qtTrId("diagnostic.dock.missing-file").arg(location_);
    }
    return QString();
}

// SystemDockPreferenceReader

SystemDockPreferenceReader::SystemDockPreferenceReader(std::shared_ptr<platform::PreferencesDomains> domains)
    : domains_(std::move(domains))
    , location_(domains_->location(platform::domains::kDock))
{
}

DockTileDictionaries SystemDockPreferenceReader::readPersistentApplications()
{
    if (!domains_->synchronize(platform::domains::kDock)) {
        throw DockPreferenceReaderError::synchronizationFailed(
            location_, domains_->failureReason(platform::domains::kDock));
    }
    const uint64_t generation = domains_->generation(platform::domains::kDock);
    if (readGeneration_ == generation) {
        if (failure_) {
            throw *failure_;
        }
        return tiles_;
    }
    // Being written, and not read before: nothing to tell until it is whole.
    if (domains_->isSettling(platform::domains::kDock)) {
        return nullptr;
    }
    readGeneration_ = generation;
    tiles_.reset();
    failure_.reset();
    try {
        tiles_ = readTiles();
    } catch (const DockPreferenceReaderError& error) {
        failure_ = error;
        throw;
    }
    return tiles_;
}

DockTileDictionaries SystemDockPreferenceReader::readTiles() const
{
    std::optional<PropertyListValue> value = domains_->copyValue(kPersistentApps, platform::domains::kDock);
    if (!value) {
        // A first start has no Dock file at all, which is not the same as a
        // file that lacks the array.
        if (!domains_->isStored(platform::domains::kDock)) {
            throw DockPreferenceReaderError::missingDockFile(location_);
        }
        throw DockPreferenceReaderError::missingPersistentApplications(location_);
    }
    // The copy is this reader's own: its tiles are moved out of it, not
    // copied again (a Dock may hold tens of thousands).
    std::optional<PropertyListValue::Array> array = std::move(*value).takeArray();
    if (!array) {
        throw DockPreferenceReaderError::invalidPersistentApplications(location_);
    }
    auto tiles = std::make_shared<std::vector<DockTileDictionary>>();
    tiles->reserve(array->size());
    for (PropertyListValue& element : *array) {
        std::optional<PropertyListValue::Dictionary> dictionary = std::move(element).takeDictionary();
        if (!dictionary) {
            throw DockPreferenceReaderError::invalidPersistentApplications(location_);
        }
        tiles->push_back(std::move(*dictionary));
    }
    return tiles;
}

// DockNumberMappingProvider

bool operator==(const PinnedTile& a, const PinnedTile& b)
{
    return a.url == b.url && optionalTextEqual(a.bundleIdentifier, b.bundleIdentifier)
        && optionalTextEqual(a.label, b.label);
}

std::shared_ptr<DockNumberMappingProvider> DockNumberMappingProvider::create(Collaborators collaborators)
{
    return std::shared_ptr<DockNumberMappingProvider>(
        new DockNumberMappingProvider(std::move(collaborators.reader), std::move(collaborators.resolver),
            std::move(collaborators.scheduler), std::move(collaborators.preferencesDomains),
            std::move(collaborators.fileSystem), std::move(collaborators.catalogMonitor)));
}

DockNumberMappingProvider::DockNumberMappingProvider(std::shared_ptr<DockPreferenceReading> reader,
    std::shared_ptr<ApplicationResolving> resolver, std::shared_ptr<MappingScheduling> scheduler,
    std::shared_ptr<platform::PreferencesDomains> preferencesDomains,
    std::shared_ptr<const platform::FileSystem> fileSystem,
    std::shared_ptr<ApplicationCatalogMonitoring> catalogMonitor)
    : reader_(std::move(reader))
    , resolver_(std::move(resolver))
    , scheduler_(std::move(scheduler))
    , preferencesDomains_(std::move(preferencesDomains))
    , fileSystem_(std::move(fileSystem))
    , catalogMonitor_(std::move(catalogMonitor))
{
}

DockNumberMappingProvider::~DockNumberMappingProvider()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    stop();
}

void DockNumberMappingProvider::setOnSnapshotChanged(
    std::function<void(const NumberMappingSnapshot&)> onSnapshotChanged)
{
    onSnapshotChanged_ = std::move(onSnapshotChanged);
}

void DockNumberMappingProvider::start()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (isRunning_) {
        return;
    }
    isRunning_ = true;
    const std::weak_ptr<DockNumberMappingProvider> weak = weak_from_this();
    auto refreshing = [weak](bool force) {
        return [weak, force] {
            if (auto self = weak.lock()) {
                self->refresh(force);
            }
        };
    };
    if (catalogMonitor_) {
        catalogMonitor_->setOnChange(refreshing(true));
    }
    dockChangesToken_ = preferencesDomains_->observeChanges(platform::domains::kDock, refreshing(false));
    refresh(false);
    if (catalogMonitor_) {
        catalogMonitor_->start();
    }
    pollToken_ = scheduler_->scheduleRepeating(kPollInterval, refreshing(false));
}

void DockNumberMappingProvider::stop()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!isRunning_) {
        return;
    }
    isRunning_ = false;
    endObservation(pollToken_);
    // Taken out first: ending an observation may reach back into this provider.
    ObservationTokenPtr dockChanges = std::move(dockChangesToken_);
    dockChangesToken_.reset();
    endObservation(dockChanges);
    if (catalogMonitor_) {
        catalogMonitor_->stop();
        catalogMonitor_->setOnChange(nullptr);
    }
}

void DockNumberMappingProvider::refresh(bool force)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    std::vector<PinnedTile> tiles;
    DockTileDictionaries dictionaries;
    try {
        dictionaries = reader_->readPersistentApplications();
        // The Dock file is being written: what was published stands until
        // it is whole.
        if (!dictionaries) {
            return;
        }
        // The very tiles parsed last time (the reader hands out its last read
        // while the Dock file did not change): nothing to parse or compare.
        if (!force && lastPinnedTiles_ && dictionaries && dictionaries == lastDictionaries_) {
            loggedFailure_.reset();
            return;
        }
        tiles = parsePinnedTiles(*fileSystem_, *dictionaries);
    } catch (const DockPreferenceReaderError& error) {
        // A file that cannot be read is logged where it is read; what it
        // holds is told here, once while it stays so. A Dock file not
        // written yet is how every first start begins, not a fault.
        const bool missingFile = error.kind() == DockPreferenceReaderError::Kind::missingDockFile;
        if (error.kind() != DockPreferenceReaderError::Kind::synchronizationFailed
            && loggedFailure_ != error.description()) {
            if (missingFile) {
                qCInfo(lcPreferences).noquote() << "No digit shortcuts yet:" << error.description();
            } else {
                qCWarning(lcPreferences).noquote() << "Dock digits unavailable:" << error.description();
            }
        }
        loggedFailure_ = error.description();
        failed(missingFile ? NumberMappingProblem::dockFileMissing(error.description(), error.location())
                           : NumberMappingProblem::preferencesUnavailable(error.description()));
        return;
    } catch (const std::exception& error) {
        // Not a reader of ours; its text is the best explanation there is.
        failed(NumberMappingProblem::preferencesUnavailable(QString::fromUtf8(error.what())));
        return;
    }
    loggedFailure_.reset();
    lastDictionaries_ = dictionaries;
    if (!force && lastPinnedTiles_ && *lastPinnedTiles_ == tiles) {
        return;
    }
    lastPinnedTiles_ = tiles;
    publish(buildEntries(tiles));
}

void DockNumberMappingProvider::failed(const NumberMappingProblem& problem)
{
    // The next successful read always rebuilds.
    lastPinnedTiles_.reset();
    NumberMappingEntries entries;
    for (int position = 1; position <= kDigitCount; ++position) {
        entries.emplace(position, NumberMappingEntry::unavailable(problem));
    }
    publish(std::move(entries));
}

NumberMappingEntries DockNumberMappingProvider::buildEntries(const std::vector<PinnedTile>& tiles)
{
    BuildMetadataCache cache(*resolver_);
    NumberMappingEntries entries;
    int position = 0;
    for (const PinnedTile& tile : tiles) {
        ++position;
        QString label;
        if (tile.label) {
            label = *tile.label;
        } else if (!tile.url) {
            label = dockPositionLabel(position);
        } else {
            label = nameWithoutExtension(*tile.url);
        }
        if (!tile.url) {
            entries.emplace(position,
                NumberMappingEntry::unavailable(NumberMappingProblem::invalidDockEntry(missingUrlText(label))));
            continue;
        }
        const FileUrl& url = *tile.url;
        QString identifier;
        std::optional<ApplicationMetadata> tileMetadata;
        if (tile.bundleIdentifier) {
            identifier = *tile.bundleIdentifier;
        } else {
            tileMetadata = cache.metadata(url);
            if (tileMetadata) {
                identifier = tileMetadata->bundleIdentifier;
            }
        }
        if (identifier.isEmpty()) {
            entries.emplace(position,
                NumberMappingEntry::unavailable(NumberMappingProblem::invalidDockEntry(missingIdentifierText(label))));
            continue;
        }
        ApplicationResolution resolution = resolver_->resolve(identifier, url);
        if (tile.bundleIdentifier && resolution.kind() == ApplicationResolution::Kind::notFound) {
            // The catalog may not have looked yet (its first pass follows
            // the start): the application where the Dock keeps it is read, so
            // that the digit switches from the first press. One that carries
            // another identifier leaves the digit unresolved.
            if (cache.metadata(url)) {
                resolution = resolver_->resolve(identifier, url);
            }
        }
        QString displayName;
        if (tile.label) {
            displayName = *tile.label;
        } else {
            std::optional<ApplicationMetadata> metadata = tileMetadata;
            if (tile.bundleIdentifier) {
                const FileUrl* resolved = resolution.resolvedUrl();
                metadata = cache.metadata(resolved != nullptr ? *resolved : url);
            }
            displayName = metadata ? metadata->displayName : label;
        }
        entries.emplace(position,
            NumberMappingEntry::mapped(AppMapping{std::move(displayName), std::move(identifier), url,
                std::move(resolution), MappingSource::dock(position)}));
    }
    for (++position; position <= kDigitCount; ++position) {
        entries.emplace(position, NumberMappingEntry::unavailable(NumberMappingProblem::emptyDockPosition()));
    }
    return entries;
}

void DockNumberMappingProvider::publish(NumberMappingEntries entries)
{
    if (entries == current_.entries) {
        return;
    }
    current_ = NumberMappingSnapshot{current_.revision + 1, std::move(entries)};
    // Copies: the callback may replace itself, or refresh again, while it runs.
    const auto onSnapshotChanged = onSnapshotChanged_;
    if (onSnapshotChanged) {
        const NumberMappingSnapshot snapshot = current_;
        onSnapshotChanged(snapshot);
    }
}

} // namespace vexlin
