/*
 * Reads local ".app" bundles. It first checks that no other user may replace the bundle or its
 * Info.plist, then reads Info.plist for the identifier and a display name, preferring the
 * localized InfoPlist.strings, and records the icon resources found in Contents/Resources. Each
 * standardized location keeps a cached WatchPlan: the paths whose attributes make up a
 * fingerprint, with their native forms packed into one buffer. A fingerprint check first asks
 * whether the bundle's watch still stands at the count confirmed with that same fingerprint, and
 * reads attributes item by item only when it does not. The watch count is read before any file, so
 * a change during a read leaves the confirmed count behind and forces a later reread.
 */
#include "catalog/ApplicationBundleReader.h"

#include "catalog/BundleLocalization.h"
#include "catalog/StringsFile.h"
#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "foundation/PropertyList.h"
#include "foundation/UnicodeText.h"
#include "platform/ApplicationLocation.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace vexlin {

namespace {

// Joined to the bundle path, as in "/Apps/X.app" + this; a root bundle uses an empty base instead
// (see watchPlan).
const QString kInfoPlistPath = QStringLiteral("/Contents/Info.plist");
const QString kResourcesPath = QStringLiteral("/Contents/Resources");
const QString kAssetCatalogName = QStringLiteral("Assets.car");

// The info dictionary, or why there is none.
std::optional<PropertyListValue::Dictionary> readInfoDictionary(
    const RegularFileReader& files, const QString& path, QString& reason)
{
    PropertyList::ParseResult parsed
        = PropertyList::readFile(files, path, BundleApplicationMetadataReader::kMaximumInfoFileSize);
    // A failed parse reports its own error text; a value that parsed but is not a dictionary gets
    // a fixed reason.
    if (!parsed.value || parsed.value->asDictionary() == nullptr) {
        reason = parsed.value ? QStringLiteral("it holds no dictionary") : parsed.error;
        return std::nullopt;
    }
    // Taken apart, not copied: a bundle's list may hold 131,072 values.
    return std::move(*parsed.value).takeDictionary();
}

// A string value that is not blank, trimmed.
std::optional<QString> trimmedString(const PropertyListValue::Dictionary& dictionary, const QString& key)
{
    const auto found = dictionary.find(key);
    // A key holding a number or array counts as absent, as does text that is blank after trimming.
    if (found == dictionary.end() || found->second.asString() == nullptr) {
        return std::nullopt;
    }
    QString text = found->second.asString()->trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

// Names of at most 256 units come back unchanged, not even trimmed. For a 300-unit name, head
// holds 257 units so the finder sees the unit at index 256. If 256 splits a surrogate pair or a
// letter from its marks, the cut moves back to the previous boundary. Trailing whitespace is then
// trimmed.
QString clampedApplicationDisplayName(const QString& name)
{
    const qsizetype limit = BundleApplicationMetadataReader::kMaximumDisplayNameLength;
    if (name.size() <= limit) {
        return name;
    }
    // Whether the limit falls inside a character is decided by what comes
    // before it and the one unit at it.
    const QString head = name.left(limit + 1);
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, head);
    boundaries.setPosition(limit);
    if (!boundaries.isAtBoundary()) {
        boundaries.toPreviousBoundary();
    }
    return head.left(std::max<qsizetype>(boundaries.position(), 0)).trimmed();
}

namespace {

// The bundle's InfoPlist.strings for the user's languages; nothing when the
// bundle has no such table or it cannot be read.
std::optional<PropertyListValue::Dictionary> localizedInfoDictionary(const RegularFileReader& files,
    const QString& resourcesPath, const std::vector<FileUrl>& resourceEntries,
    const PropertyListValue::Dictionary& info, const QStringList& preferredLanguages,
    const std::function<bool(const QString& path)>& isSound)
{
    QStringList localizations;
    for (const FileUrl& entry : resourceEntries) {
        // The extension test ignores case, so "de.LPROJ" counts; 6 is the length of ".lproj", so
        // "en.lproj" yields "en".
        if (entry.pathExtension().compare(QLatin1String("lproj"), Qt::CaseInsensitive) == 0) {
            const QString name = entry.lastPathComponent();
            localizations.append(name.left(name.size() - 6));
        }
    }
    if (localizations.isEmpty()) {
        return std::nullopt;
    }
    // Blank when Info.plist has none; it only guides the choice among the found localizations.
    const QString developmentRegion
        = trimmedString(info, QStringLiteral("CFBundleDevelopmentRegion")).value_or(QString());
    const std::optional<QString> chosen
        = preferredBundleLocalization(localizations, preferredLanguages, developmentRegion);
    if (!chosen) {
        return std::nullopt;
    }
    const QString path = resourcesPath + QLatin1Char('/') + *chosen + QStringLiteral(".lproj/InfoPlist.strings");
    // Names another user could change are not the bundle's.
    if (!isSound(path)) {
        return std::nullopt;
    }
    const RegularFileRead read = files.readRegularFile(path, BundleApplicationMetadataReader::kMaximumInfoFileSize);
    // Any read failure gives nothing, so the name falls back to Info.plist.
    if (!read.bytes) {
        return std::nullopt;
    }
    return StringsFile::parse(*read.bytes);
}

// Feeds the catalog fingerprint. Seeded once per process: the text is only
// ever compared within one run.
class FingerprintHasher {
public:
    // Every hasher of the process starts from the same seed, so equal inputs give equal text
    // within one run and different text across runs.
    FingerprintHasher()
        : state_(seed())
    {
    }

    void addBytes(const void* data, size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t index = 0; index < size; ++index) {
            // Each byte is XORed in and then multiplied, so the order of the bytes changes the
            // result.
            state_ = (state_ ^ bytes[index]) * 0x100000001b3ULL;
        }
    }
    void add(uint8_t value) { addBytes(&value, sizeof value); }
    void add(uint64_t value) { addBytes(&value, sizeof value); }
    // The length goes in first: "ab" then "c" feeds different bytes from "a" then "bc".
    void add(const QString& text)
    {
        add(static_cast<uint64_t>(text.size()));
        addBytes(text.constData(), static_cast<size_t>(text.size()) * sizeof(QChar));
    }
    // A presence byte goes in first, so an absent value differs from a present zero.
    template <typename T> void addOptional(const std::optional<T>& value)
    {
        add(static_cast<uint8_t>(value ? 1 : 0));
        if (value) {
            add(static_cast<uint64_t>(*value));
        }
    }

    // Spreads the state's bits over the whole result; the value is signed, so its text may start
    // with '-'.
    int64_t finish() const
    {
        uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return static_cast<int64_t>(z ^ (z >> 31));
    }

private:
    static uint64_t seed()
    {
        // A function-local static: drawn once, on first use, for the whole process.
        static const uint64_t value = QRandomGenerator::system()->generate64() ^ 0xcbf29ce484222325ULL;
        return value;
    }

    uint64_t state_;
};

} // namespace

// Identity, bundle existence, item count and every attribute of every item go in, in order. Any
// difference changes the text unless the hashes collide.
QString applicationCatalogFingerprint(
    const QString& bundleIdentifier, const QString& displayName, const ApplicationFileFingerprint& fingerprint)
{
    FingerprintHasher hasher;
    hasher.add(bundleIdentifier);
    hasher.add(displayName);
    hasher.add(static_cast<uint8_t>(fingerprint.bundleExists ? 1 : 0));
    hasher.add(static_cast<uint64_t>(fingerprint.items.size()));
    for (const ApplicationFileFingerprint::Item& item : fingerprint.items) {
        hasher.add(item.path);
        hasher.add(static_cast<uint8_t>(item.exists ? 1 : 0));
        hasher.add(static_cast<uint8_t>(item.isDirectory ? 1 : 0));
        hasher.addOptional(item.fileSystemNumber);
        hasher.addOptional(item.fileNumber);
        // The date enters as nanoseconds since the epoch, with the same presence byte as the other
        // optionals.
        std::optional<int64_t> nanoseconds;
        if (item.modificationDate) {
            nanoseconds = item.modificationDate->time_since_epoch().count();
        }
        hasher.addOptional(nanoseconds);
        hasher.addOptional(item.fileSize);
    }
    return QString::number(hasher.finish());
}

namespace {

bool isLocalLocation(const FileUrl& url)
{
    // Relative paths and non-file URLs do not name files on this machine.
    return url.isFileUrl() && url.path().startsWith(QLatin1Char('/'));
}

} // namespace

// "/Apps/X.app" becomes "/Apps/X.app/" and "/a/b.desktop/" becomes "/a/b.desktop". The root keeps
// its slash, since it has no file form.
FileUrl standardizedApplicationURL(const FileUrl& url)
{
    FileUrl standard = url.standardized();
    // Non-file URLs and empty paths only get their "." and ".." segments resolved.
    if (!standard.isFileUrl() || standard.path().isEmpty()) {
        return standard;
    }
    // A desktop entry is a file; everything else is taken for a bundle.
    const bool isDirectory
        = platform::applicationLocationKind(standard) != platform::ApplicationLocationKind::desktopEntry;
    if (standard.hasDirectoryPath() != isDirectory && standard.path() != QLatin1String("/")) {
        return FileUrl::fromPath(standard.path(), isDirectory);
    }
    return standard;
}

void sortLocationsByPath(std::vector<FileUrl>& locations)
{
    // Stable, so entries with equal paths keep their listed order.
    std::stable_sort(locations.begin(), locations.end(),
        [](const FileUrl& a, const FileUrl& b) { return composedScalarLess(a.path(), b.path()); });
}

BundleApplicationMetadataReader::BundleApplicationMetadataReader(
    std::shared_ptr<ApplicationBundleFileInspecting> inspector, PreferredLanguagesProvider preferredLanguages,
    std::shared_ptr<platform::ApplicationBundleWatching> bundleWatching)
    : inspector_(std::move(inspector))
    , preferredLanguages_(std::move(preferredLanguages))
    , bundleWatching_(std::move(bundleWatching))
{
    // An empty function falls back to the system's UI languages, read on each call.
    if (!preferredLanguages_) {
        preferredLanguages_ = [] { return QLocale::system().uiLanguages(); };
    }
}

std::vector<FileUrl> BundleApplicationMetadataReader::watchedResourceURLs(const FileUrl& applicationURL) const
{
    // Looks up the standardized form, so "X.app" and "X.app/" find the same entry; a bundle never
    // read gives an empty list.
    const auto found = watchedResourceURLsByApplicationURL_.find(standardizedApplicationURL(applicationURL));
    return found == watchedResourceURLsByApplicationURL_.end() ? std::vector<FileUrl>() : found->second;
}

void BundleApplicationMetadataReader::beginInspections()
{
    if (bundleWatching_) {
        bundleWatching_->synchronizeBundleWatches();
    }
}

bool BundleApplicationMetadataReader::isWatched(const FileUrl& applicationURL)
{
    const auto plan = watchPlansByApplicationURL_.find(standardizedApplicationURL(applicationURL));
    // True only with a confirmed count, a watch that still covers the bundle, and a watch count
    // equal to that confirmed one.
    return plan != watchPlansByApplicationURL_.end() && plan->second.confirmedCount && plan->second.bundleWatch
        && plan->second.bundleWatch->isCovered && plan->second.bundleWatch->changeCount == *plan->second.confirmedCount;
}

std::optional<uint64_t> BundleApplicationMetadataReader::watchSequence()
{
    if (!bundleWatching_) {
        return std::nullopt;
    }
    return bundleWatching_->changeSequence();
}

// A new plan lists the bundle, Info.plist, Resources and Assets.car, then each recorded icon
// resource not already listed. A later read that records other icons erases the plan so that it is
// built again.
BundleApplicationMetadataReader::WatchPlan& BundleApplicationMetadataReader::watchPlan(const FileUrl& standardizedURL)
{
    const auto cached = watchPlansByApplicationURL_.find(standardizedURL);
    if (cached != watchPlansByApplicationURL_.end()) {
        return cached->second;
    }
    const QString bundlePath = standardizedURL.path();
    // Under the root the joined paths would start with two slashes.
    const QString base = bundlePath == QLatin1String("/") ? QString() : bundlePath;
    const QString resourcesPath = base + kResourcesPath;
    std::vector<QString> paths{
        bundlePath,
        base + kInfoPlistPath,
        resourcesPath,
        resourcesPath + QLatin1Char('/') + kAssetCatalogName,
    };
    const auto resources = watchedResourceURLsByApplicationURL_.find(standardizedURL);
    if (resources != watchedResourceURLsByApplicationURL_.end()) {
        for (const FileUrl& resource : resources->second) {
            const QString path = resource.standardized().path();
            // An "Assets.car" recorded as a resource is already the fourth path and is not listed
            // twice.
            if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
                paths.push_back(path);
            }
        }
    }
    WatchPlan plan;
    // Only local absolute locations name files on this machine, and a path
    // with a NUL inside would name another file.
    std::vector<qsizetype> offsets;
    if (isLocalLocation(standardizedURL)) {
        for (const QString& path : paths) {
            // The file-system form of a path, as the platform takes it.
            const QByteArray native = path.toLocal8Bit();
            if (native.contains('\0')) {
                // -1 marks a path with no native form; its InspectedPath gets a null pointer.
                offsets.push_back(-1);
                continue;
            }
            // The offset is taken before the append, so it points at the first byte of this path;
            // the NUL that follows ends it.
            offsets.push_back(plan.nativePaths.size());
            plan.nativePaths.append(native).append('\0');
        }
    } else {
        // Non-local locations get a null native form for every path.
        offsets.assign(paths.size(), -1);
    }
    // The buffer is complete: its data stays where it is from here on, also
    // when the plan is moved into the map.
    plan.paths.reserve(paths.size());
    for (size_t index = 0; index < paths.size(); ++index) {
        // Pointers are taken only now: an append above could move the buffer's data.
        const char* native = offsets[index] < 0 ? nullptr : plan.nativePaths.constData() + offsets[index];
        plan.paths.emplace_back(std::move(paths[index]), native);
    }
    // References to unordered_map elements survive rehashing, so a caller may hold the returned
    // plan while other plans are added.
    return watchPlansByApplicationURL_.emplace(standardizedURL, std::move(plan)).first->second;
}

std::optional<uint64_t> BundleApplicationMetadataReader::coveredCount(WatchPlan& plan)
{
    // Cleared first: until a fingerprint is confirmed again, unchangedSinceConfirmed answers
    // false.
    plan.confirmedCount.reset();
    if (!bundleWatching_ || plan.paths.empty()) {
        return std::nullopt;
    }
    // A covering watch is kept; otherwise the watch is asked for again by the bundle path, the
    // first path.
    if (!plan.bundleWatch || !plan.bundleWatch->isCovered) {
        plan.bundleWatch = bundleWatching_->bundleWatch(plan.paths.front().path());
    }
    if (!plan.bundleWatch || !plan.bundleWatch->isCovered) {
        return std::nullopt;
    }
    return plan.bundleWatch->changeCount;
}

bool BundleApplicationMetadataReader::unchangedSinceConfirmed(
    const WatchPlan& plan, const ApplicationFileFingerprint& fingerprint)
{
    // The fast path, with no attribute read at all.
    return plan.confirmedCount && plan.bundleWatch && plan.bundleWatch->isCovered
        && plan.bundleWatch->changeCount == *plan.confirmedCount && plan.confirmedFingerprint == fingerprint;
}

ApplicationFileFingerprint BundleApplicationMetadataReader::takeFingerprint(
    WatchPlan& plan, std::optional<uint64_t> countBefore)
{
    ApplicationFileFingerprint result;
    result.items.reserve(plan.paths.size());
    for (const InspectedPath& path : plan.paths) {
        // Each item shares the plan's path text, which lets comparisons match paths by their data
        // pointer.
        result.items.push_back(ApplicationFileFingerprint::Item{inspector_->attributesOfItem(path), path.path()});
    }
    result.bundleExists = !result.items.empty() && result.items.front().exists && result.items.front().isDirectory;
    // The result becomes the confirmed fingerprint only when a covering count was read before the
    // attributes.
    if (countBefore) {
        plan.confirmedCount = countBefore;
        plan.confirmedFingerprint = result;
    }
    return result;
}

ApplicationFileFingerprint BundleApplicationMetadataReader::fingerprint(const FileUrl& applicationURL)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    WatchPlan& plan = watchPlan(standardizedApplicationURL(applicationURL));
    return takeFingerprint(plan, coveredCount(plan));
}

bool BundleApplicationMetadataReader::fingerprintMatches(
    const FileUrl& applicationURL, const ApplicationFileFingerprint& fingerprint)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    WatchPlan& plan = watchPlan(standardizedApplicationURL(applicationURL));
    if (unchangedSinceConfirmed(plan, fingerprint)) {
        return true;
    }
    // Read before the attributes, as in fingerprint().
    const std::optional<uint64_t> countBefore = coveredCount(plan);
    const std::vector<InspectedPath>& paths = plan.paths;
    // A different item count, for example after new icons were recorded, is a mismatch without any
    // read.
    if (paths.empty() || paths.size() != fingerprint.items.size()) {
        return false;
    }
    // Item by item, stopping at the first difference; no fingerprint is built.
    for (size_t index = 0; index < paths.size(); ++index) {
        const ApplicationFileFingerprint::Item& item = fingerprint.items[index];
        const QString& path = paths[index].path();
        // Sizes first, then the data pointer; text is compared only when the two strings do not
        // share their data.
        if (item.path.size() != path.size() || (item.path.constData() != path.constData() && item.path != path)) {
            return false;
        }
        if (inspector_->attributesOfItem(paths[index])
            != static_cast<const ApplicationFileFingerprint::Attributes&>(item)) {
            return false;
        }
    }
    // bundleExists follows from the first item.
    if (fingerprint.bundleExists != (fingerprint.items.front().exists && fingerprint.items.front().isDirectory)) {
        return false;
    }
    // The matched fingerprint is now confirmed at the count read before the checks.
    if (countBefore) {
        plan.confirmedCount = countBefore;
        plan.confirmedFingerprint = fingerprint;
    }
    return true;
}

void BundleApplicationMetadataReader::leftOut(const FileUrl& url, const QString& reason)
{
    // Once per bundle while the reason stays: the catalog may read it again.
    QString& logged = loggedFailures_[url];
    // The same reason is logged only once; a new reason logs again, and a successful read erases
    // the entry, so a later failure is logged again.
    if (logged != reason) {
        logged = reason;
        qCWarning(lcAppSwitching).noquote() << "Application bundle" << url.path() << "is left out:" << reason;
    }
}

std::optional<ApplicationMetadataSnapshot> BundleApplicationMetadataReader::readMetadata(const FileUrl& applicationURL)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const FileUrl url = standardizedApplicationURL(applicationURL);
    // ".app" in any case; desktop entries and other locations give nothing and log nothing.
    if (!isLocalLocation(url) || url.pathExtension().toLower() != QLatin1String("app")) {
        return std::nullopt;
    }
    // The watch's count before anything is read: a change while the bundle
    // is read moves it past, and the next check reads the bundle again.
    WatchPlan& planBeforeRead = watchPlan(url);
    const std::optional<uint64_t> countBeforeRead = coveredCount(planBeforeRead);
    // Kept in a local: planBeforeRead is erased further down, and the new plan takes over this
    // watch.
    std::shared_ptr<const platform::ApplicationBundleWatch> bundleWatch = planBeforeRead.bundleWatch;

    const QString bundlePath = url.path();
    // A bundle that another user could replace is none of the user's
    // applications, whatever it says it is: it never stands in for one.
    if (const std::optional<QString> replaceable = inspector_->whyOthersMayReplace(bundlePath)) {
        leftOut(url, *replaceable);
        return std::nullopt;
    }
    // Nor is it read before what it says passed too (a missing Info.plist
    // is told by the read).
    if (planBeforeRead.paths.size() > 1 && inspector_->attributesOfItem(planBeforeRead.paths[1]).exists) {
        if (const std::optional<QString> replaceable = inspector_->whyOthersMayReplace(bundlePath + kInfoPlistPath)) {
            leftOut(url, *replaceable);
            return std::nullopt;
        }
    }
    QString reason;
    const std::optional<PropertyListValue::Dictionary> info
        = readInfoDictionary(*inspector_, bundlePath + kInfoPlistPath, reason);
    if (!info) {
        leftOut(url, QStringLiteral("its Info.plist could not be read: %1").arg(reason));
        return std::nullopt;
    }
    const std::optional<QString> bundleIdentifier = trimmedString(*info, QStringLiteral("CFBundleIdentifier"));
    if (!bundleIdentifier) {
        leftOut(url, QStringLiteral("its Info.plist names no CFBundleIdentifier"));
        return std::nullopt;
    }
    // A bundle that reads again forgets its logged failure.
    loggedFailures_.erase(url);

    const QString resourcesPath = bundlePath + kResourcesPath;
    const std::vector<FileUrl> resourceEntries = inspector_->contentsOfDirectory(resourcesPath);

    const std::optional<PropertyListValue::Dictionary> localizedInfo
        = localizedInfoDictionary(*inspector_, resourcesPath, resourceEntries, *info, preferredLanguages_(),
            [this](const QString& path) { return !inspector_->whyOthersMayReplace(path); });
    // In order: the localized CFBundleDisplayName, the localized CFBundleName, then the same two
    // keys from Info.plist, and last the file name without its extension.
    std::optional<QString> displayName;
    if (localizedInfo) {
        displayName = trimmedString(*localizedInfo, QStringLiteral("CFBundleDisplayName"));
        if (!displayName) {
            displayName = trimmedString(*localizedInfo, QStringLiteral("CFBundleName"));
        }
    }
    if (!displayName) {
        displayName = trimmedString(*info, QStringLiteral("CFBundleDisplayName"));
    }
    if (!displayName) {
        displayName = trimmedString(*info, QStringLiteral("CFBundleName"));
    }
    if (!displayName) {
        const QString fileName = url.lastPathComponent();
        // The 1 removes the dot: "Foo.app" gives "Foo".
        displayName = fileName.left(fileName.size() - url.pathExtension().size() - 1);
    }
    displayName = clampedApplicationDisplayName(*displayName);

    // Icon files and the asset catalog: replacing one changes the icon shown.
    std::vector<FileUrl> watchedResources;
    for (const FileUrl& entry : resourceEntries) {
        // ".icns" in any case, or exactly "Assets.car". The list is sorted below so that its
        // order, and with it the fingerprint, does not depend on the directory listing's order.
        if (entry.pathExtension().toLower() == QLatin1String("icns")
            || entry.lastPathComponent() == kAssetCatalogName) {
            watchedResources.push_back(entry.standardized());
        }
    }
    sortLocationsByPath(watchedResources);
    watchedResourceURLsByApplicationURL_.insert_or_assign(url, std::move(watchedResources));
    // Erased so that the plan is rebuilt with the new icon list.
    watchPlansByApplicationURL_.erase(url);

    WatchPlan& plan = watchPlan(url);
    plan.bundleWatch = std::move(bundleWatch);
    // Confirmed at the count read before the read began: a change during the read moves the watch
    // past it, so isWatched answers false and the next check reads attributes.
    ApplicationFileFingerprint fingerprintAfterRead = takeFingerprint(plan, countBeforeRead);
    QString catalogText = applicationCatalogFingerprint(*bundleIdentifier, *displayName, fingerprintAfterRead);
    return ApplicationMetadataSnapshot{
        ApplicationMetadata{*bundleIdentifier, *displayName, std::move(catalogText)},
        std::move(fingerprintAfterRead),
    };
}

} // namespace vexlin
