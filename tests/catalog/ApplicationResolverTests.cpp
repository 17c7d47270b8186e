/*
 * Tests for WorkspaceApplicationResolver, which keeps a catalogue of installed application bundles
 * keyed by bundle identifier. A resolve call registers an identifier for tracking and answers only
 * from what is already catalogued. A refresh asks the locator about each tracked identifier and
 * reads bundle metadata through a reader that fingerprints each bundle. The fixture wires a
 * FakeLocator and a CountingReader over a temporary directory, so tests can check lookups, read
 * counts and catalogRevision after each step. The last tests swap in the live reader, another
 * user's files, and the watched application folder index driven by a manual queue.
 */
#include "catalog/ApplicationResolver.h"
#include "catalog/SystemApplicationBundleFileInspector.h"
#include "foundation/ManualMainQueue.h"
#include "platform/linux/applications/ApplicationFolderIndex.h"
#include "platform/linux/files/PosixFileSystem.h"

#include "ResolverTestSupport.h"
#include "support/LogCapture.h"
#include "support/OtherUsersItems.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <ostream>
#include <unistd.h>

using namespace vexlin;

namespace vexlin {

// Readable failures: the kind and every URL.
static void PrintTo(const ApplicationResolution& resolution, std::ostream* out)
{
    // Indexed by the kind's integer value, so the order of these names has to follow the order of
    // the kind enumeration.
    static const char* const kinds[] = {"resolved", "notFound", "ambiguous"};
    *out << kinds[static_cast<int>(resolution.kind())];
    // A resolved result prints its single URL; every other kind prints its candidate paths.
    const std::vector<FileUrl> urls
        = resolution.isResolved() ? std::vector<FileUrl>{*resolution.resolvedUrl()} : resolution.candidatePaths();
    for (const FileUrl& url : urls) {
        *out << ' ' << url.absoluteString().toStdString();
    }
}

} // namespace vexlin
using namespace vexlin::testing;

namespace {

// Serves URLs the test sets per identifier and records each lookup in order, so tests can assert
// which identifiers a refresh asked about and in what order.
class FakeLocator final : public InstalledApplicationLocating {
public:
    std::vector<FileUrl> applicationURLs(const QString& bundleIdentifier) override
    {
        // Recorded before the search, so lookups of unknown identifiers are listed too.
        lookups.push_back(bundleIdentifier);
        const auto found = urls.find(bundleIdentifier);
        // An identifier with no entry yields an empty list, meaning no installed copy.
        return found == urls.end() ? std::vector<FileUrl>() : found->second;
    }

    std::map<QString, std::vector<FileUrl>> urls;
    std::vector<QString> lookups;
};

// The real reader, counting the bundles it reads.
class CountingReader final : public ApplicationMetadataReading {
public:
    ApplicationFileFingerprint fingerprint(const FileUrl& applicationURL) override
    {
        return reader.fingerprint(applicationURL);
    }
    bool fingerprintMatches(const FileUrl& applicationURL, const ApplicationFileFingerprint& fingerprint) override
    {
        return reader.fingerprintMatches(applicationURL, fingerprint);
    }
    std::optional<ApplicationMetadataSnapshot> readMetadata(const FileUrl& applicationURL) override
    {
        // Only metadata reads are counted, keyed by path, and fingerprint calls are not. A count
        // that stays the same shows the resolver reused its cached result instead of reading the
        // bundle again.
        ++reads[applicationURL.path()];
        return reader.readMetadata(applicationURL);
    }
    int totalReads() const
    {
        // Sums the per-path counts into one read total for the whole resolver.
        int total = 0;
        for (const auto& [path, count] : reads) {
            total += count;
        }
        return total;
    }

    // Reads real bundles from disk through the POSIX file system, so the fingerprints react to
    // actual file changes.
    BundleApplicationMetadataReader reader{
        std::make_shared<SystemApplicationBundleFileInspector>(std::make_shared<platform::PosixFileSystem>())};
    std::map<QString, int> reads;
};

// Members are initialised in declaration order, so the resolver is built from the locator and
// reader declared above it.
class ApplicationResolverTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeLocator> locator = std::make_shared<FakeLocator>();
    std::shared_ptr<CountingReader> reader = std::make_shared<CountingReader>();
    WorkspaceApplicationResolver resolver{locator, reader};
    TemporaryDirectory root;

    // Pins the Info.plist modification time to a fixed value so fingerprints stay stable. Tests
    // then set a different time to force a new fingerprint.
    FileUrl install(const QString& folder, const QString& bundleName, const QString& bundleIdentifier)
    {
        const FileUrl url = writeBundle(root.filePath(folder), bundleName, applicationSpec(bundleIdentifier));
        setModificationTime(infoPlistPath(url), 1'700'000'000);
        return url;
    }

    // The true flag gives the directory form. Tests pass false where they want a URL without the
    // trailing slash.
    FileUrl location(const QString& relativePath) { return FileUrl::fromPath(root.filePath(relativePath), true); }
};

} // namespace

// Before any refresh, resolve only registers the identifier. It reports notFound, leaves the
// revision at 0 and never consults the locator. The refresh that follows performs the lookup and
// moves the revision to 1.
TEST_F(ApplicationResolverTest, AnIdentifierIsNotFoundUntilARefreshCataloguesIt)
{
    const QString mail = QStringLiteral("com.example.mail");
    const FileUrl installed = install(QStringLiteral("Applications"), QStringLiteral("Mail.app"), mail);
    locator->urls[mail] = {installed};
    const FileUrl lastKnown = location(QStringLiteral("Old/Mail.app"));

    EXPECT_EQ(resolver.resolve(mail, lastKnown), ApplicationResolution::notFound());
    EXPECT_EQ(resolver.catalogRevision(), 0u);
    EXPECT_TRUE(locator->lookups.empty());

    // With a single catalogued copy, a last-known location that differs still resolves to that
    // copy rather than reporting notFound.
    resolver.refresh();
    EXPECT_EQ(resolver.catalogRevision(), 1u);
    // One copy somewhere else than the last known location.
    EXPECT_EQ(resolver.resolve(mail, lastKnown), ApplicationResolution::resolved(installed));
}

TEST_F(ApplicationResolverTest, ResolvesTheLastKnownCopyOrReportsAmbiguity)
{
    const QString app = QStringLiteral("com.example.a");
    const FileUrl system = install(QStringLiteral("Applications"), QStringLiteral("A.app"), app);
    const FileUrl user = install(QStringLiteral("Users/x/Applications"), QStringLiteral("A.app"), app);
    locator->urls[app] = {user, system};
    // Nothing is tracked yet, so this first refresh finds nothing. The resolve call registers the
    // identifier, and the second refresh catalogues both copies.
    resolver.refresh();
    resolver.resolve(app, user);
    resolver.refresh();

    struct Case {
        const char* name;
        FileUrl lastKnown;
        ApplicationResolution expected;
    };
    // A last-known URL matches a copy after normalisation: trailing slash, "." and "..". A URL
    // that matches no copy gives ambiguity with the candidates in sorted order, so "Applications"
    // comes before "Users".
    const Case cases[] = {
        {"at the second copy", user, ApplicationResolution::resolved(user)},
        {"at the first copy, without the directory slash",
            FileUrl::fromPath(root.filePath(QStringLiteral("Applications/A.app")), false),
            ApplicationResolution::resolved(system)},
        {"written with . and ..",
            *FileUrl::parse(QStringLiteral("file://") + root.path() + "/Users/./x/../x/Applications/A.app/"),
            ApplicationResolution::resolved(user)},
        {"elsewhere", location(QStringLiteral("Elsewhere/A.app")), ApplicationResolution::ambiguous({system, user})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolver.resolve(app, c.lastKnown), c.expected);
    }
}

TEST_F(ApplicationResolverTest, CandidatesSortByComposedScalarsWithoutCaseFolding)
{
    const QString app = QStringLiteral("com.example.sorted");
    // "é" written decomposed sorts as the composed U+00E9, after "f".
    const QString decomposed = QStringLiteral("e\u0301.app");
    // The names are installed out of order, so the sorted result cannot come from insertion order.
    std::vector<FileUrl> installed;
    for (const QString& name : {QStringLiteral("b.app"), QStringLiteral("B.app"), QStringLiteral("a.app"), decomposed,
             QStringLiteral("f.app")}) {
        installed.push_back(install(QStringLiteral("Applications"), name, app));
    }
    // Duplicates in other spellings are dropped.
    locator->urls[app] = installed;
    // Both extra entries name copies already listed: a.app through "x/..", and b.app
    // (installed[0]) without its slash. Each should collapse into the existing entry.
    locator->urls[app].push_back(*FileUrl::parse(QStringLiteral("file://") + root.path() + "/Applications/x/../a.app"));
    locator->urls[app].push_back(FileUrl::fromPath(installed[0].path(), false));
    // Registers the identifier so that the refresh on the next line catalogues all the copies.
    resolver.resolve(app, location(QStringLiteral("Elsewhere.app")));
    resolver.refresh();

    const ApplicationResolution resolution = resolver.resolve(app, location(QStringLiteral("Elsewhere.app")));
    std::vector<QString> names;
    for (const FileUrl& url : resolution.candidatePaths()) {
        names.push_back(url.lastPathComponent());
    }
    // Comparison is by code point with no case folding. "B" (0x42) comes before "a" (0x61), and
    // the composed é (U+00E9) comes after "f" (0x66).
    EXPECT_EQ(names, (std::vector<QString>{"B.app", "a.app", "b.app", "f.app", decomposed}));
}

TEST_F(ApplicationResolverTest, InspectionReadsABundleAgainOnlyWhenItsFingerprintChanges)
{
    const FileUrl bundle = install(QStringLiteral("Applications"), QStringLiteral("Notes.app"), "com.example.notes");

    // Direct inspection reads the bundle, catalogues it under its identifier (revision 0 to 1) and
    // starts tracking that identifier, with no refresh needed.
    const auto first = resolver.metadata(bundle);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->bundleIdentifier, QStringLiteral("com.example.notes"));
    EXPECT_EQ(resolver.catalogRevision(), 1u);
    // The inspected location is catalogued and tracked at once.
    EXPECT_EQ(resolver.resolve(QStringLiteral("com.example.notes"), location("Other.app")),
        ApplicationResolution::resolved(bundle));

    // Same fingerprint, so the cached snapshot is returned: the read count stays at 1 and the
    // revision does not move.
    EXPECT_EQ(resolver.metadata(bundle), first);
    EXPECT_EQ(reader->reads[bundle.path()], 1);
    EXPECT_EQ(resolver.catalogRevision(), 1u);

    // A new Info.plist time changes the fingerprint, so the next inspection reads the bundle again
    // and counts as a catalogue change.
    setModificationTime(infoPlistPath(bundle), 1'700'000'100);
    const auto second = resolver.metadata(bundle);
    EXPECT_EQ(reader->reads[bundle.path()], 2);
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second->catalogFingerprint, first->catalogFingerprint);
    EXPECT_EQ(resolver.catalogRevision(), 2u);
}

TEST_F(ApplicationResolverTest, UnreadableLocationsAreRememberedAsNegativeResults)
{
    // A folder that exists but holds no Info.plist, and one that does not exist.
    const FileUrl empty = location(QStringLiteral("Empty.app"));
    // The folder exists but has no Info.plist, unlike "missing", which is never created.
    ASSERT_TRUE(QDir().mkpath(empty.path()));
    const FileUrl missing = location(QStringLiteral("Missing.app"));

    // The empty folder is read once and the failure is cached, so the second call does not read it
    // again. The missing path fails before any metadata read. Nothing is catalogued, so the
    // revision stays at 0.
    EXPECT_FALSE(resolver.metadata(empty).has_value());
    EXPECT_FALSE(resolver.metadata(empty).has_value());
    EXPECT_FALSE(resolver.metadata(missing).has_value());
    // operator[] inserts a zero count for paths never read, which is what the "missing" check
    // relies on.
    EXPECT_EQ(reader->reads[empty.path()], 1);
    EXPECT_EQ(reader->reads[missing.path()], 0);
    EXPECT_EQ(resolver.catalogRevision(), 0u);

    // Once it becomes a bundle, its fingerprint changes and it is read.
    writeBundle(root.path(), QStringLiteral("Empty.app"), applicationSpec("com.example.empty"));
    // Writing Info.plist changes the fingerprint, so the cached negative result is dropped and the
    // bundle is read.
    EXPECT_TRUE(resolver.metadata(empty).has_value());
    EXPECT_EQ(resolver.catalogRevision(), 1u);
}

TEST_F(ApplicationResolverTest, ABundleThatBecomesUnreadableLeavesTheCatalog)
{
    const QString id = QStringLiteral("com.example.fading");
    const FileUrl bundle = install(QStringLiteral("Applications"), QStringLiteral("Fading.app"), id);
    ASSERT_TRUE(resolver.metadata(bundle).has_value());
    const uint64_t revision = resolver.catalogRevision();

    // Corrupts the plist and also moves its modification time, so the fingerprint changes and a
    // read is triggered.
    writeFile(infoPlistPath(bundle), "not a property list");
    setModificationTime(infoPlistPath(bundle), 1'700'000'200);
    // A failed read after a successful one removes the bundle from the catalogue and counts as
    // exactly one change.
    EXPECT_FALSE(resolver.metadata(bundle).has_value());
    EXPECT_EQ(resolver.catalogRevision(), revision + 1);
    EXPECT_EQ(resolver.resolve(id, bundle), ApplicationResolution::notFound());

    // A refresh leaves it out as well, and finds nothing new.
    resolver.refresh();
    EXPECT_EQ(resolver.resolve(id, bundle), ApplicationResolution::notFound());
    EXPECT_EQ(resolver.catalogRevision(), revision + 1);
}

TEST_F(ApplicationResolverTest, ABundleWhoseIdentifierChangesMovesToTheNewIdentifier)
{
    const FileUrl bundle = install(QStringLiteral("Applications"), QStringLiteral("Shift.app"), "com.example.old");
    ASSERT_TRUE(resolver.metadata(bundle).has_value());
    const uint64_t revision = resolver.catalogRevision();

    // The plist is rewritten to hold only a new identifier. The catalogue must move the bundle
    // from the old identifier to the new one in a single change.
    writePropertyList(infoPlistPath(bundle),
        PropertyListValue(PropertyListValue::Dictionary{
            {QStringLiteral("CFBundleIdentifier"), PropertyListValue("com.example.new")}}));
    setModificationTime(infoPlistPath(bundle), 1'700'000'300);
    ASSERT_EQ(resolver.metadata(bundle)->bundleIdentifier, QStringLiteral("com.example.new"));
    EXPECT_EQ(resolver.catalogRevision(), revision + 1);
    EXPECT_EQ(resolver.resolve(QStringLiteral("com.example.old"), bundle), ApplicationResolution::notFound());
    EXPECT_EQ(resolver.resolve(QStringLiteral("com.example.new"), bundle), ApplicationResolution::resolved(bundle));
}

TEST_F(ApplicationResolverTest, RefreshRereadsOnlyChangedBundlesAndMovesTheRevisionOnlyOnChange)
{
    std::vector<FileUrl> bundles;
    // Each bundle gets an icon file, and each identifier is registered and given to the locator.
    for (int index = 0; index < 3; ++index) {
        const QString id = QStringLiteral("com.example.app%1").arg(index);
        bundles.push_back(install(QStringLiteral("Applications"), QStringLiteral("App%1.app").arg(index), id));
        writeFile(resourcesPath(bundles.back()) + QStringLiteral("/AppIcon.icns"), "icon");
        locator->urls[id] = {bundles.back()};
        resolver.resolve(id, bundles.back());
    }
    // The absent identifier gains an empty catalog entry: one change.
    resolver.resolve(QStringLiteral("com.example.absent"), location("Absent.app"));

    resolver.refresh();
    EXPECT_EQ(resolver.catalogRevision(), 1u);
    EXPECT_EQ(reader->totalReads(), 3);

    // Nothing changed on disk, so no bundle is read again and the revision holds.
    resolver.refresh();
    EXPECT_EQ(resolver.catalogRevision(), 1u);
    EXPECT_EQ(reader->totalReads(), 3);

    // A replaced icon changes the catalog even though names and places stay.
    writeFile(resourcesPath(bundles[1]) + QStringLiteral("/AppIcon.icns"), "a different icon");
    resolver.refresh();
    EXPECT_EQ(resolver.catalogRevision(), 2u);
    EXPECT_EQ(reader->reads[bundles[1].path()], 2);
    EXPECT_EQ(reader->totalReads(), 4);

    // A bundle that disappears leaves its identifier's array.
    ASSERT_TRUE(QDir(bundles[2].path()).removeRecursively());
    resolver.refresh();
    EXPECT_EQ(resolver.catalogRevision(), 3u);
    EXPECT_EQ(resolver.resolve(QStringLiteral("com.example.app2"), bundles[2]), ApplicationResolution::notFound());
    EXPECT_EQ(reader->totalReads(), 4);
}

TEST_F(ApplicationResolverTest, CandidateRefreshFallsBackToTheLocatorAndChecksIdentifiers)
{
    const QString listed = QStringLiteral("com.example.listed");
    const QString unlisted = QStringLiteral("com.example.unlisted");
    const FileUrl listedCopy = install(QStringLiteral("Query"), QStringLiteral("Listed.app"), listed);
    const FileUrl unlistedCopy = install(QStringLiteral("Registry"), QStringLiteral("Unlisted.app"), unlisted);
    const FileUrl impostor = install(QStringLiteral("Query"), QStringLiteral("Impostor.app"), "com.example.other");
    locator->urls[unlisted] = {unlistedCopy};
    resolver.resolve(listed, location("Nowhere/Listed.app"));
    resolver.resolve(unlisted, location("Nowhere/Unlisted.app"));

    // Identifiers in the dictionary use its URLs and skip the locator. Each candidate's metadata
    // identifier is checked, so the impostor is dropped. The unlisted identifier falls back to the
    // locator.
    const CandidateURLsByBundleIdentifier candidates{{listed, {impostor, listedCopy}}};
    resolver.refresh(candidates);

    EXPECT_EQ(locator->lookups, std::vector<QString>{unlisted});
    EXPECT_EQ(resolver.resolve(listed, location("Nowhere/Listed.app")), ApplicationResolution::resolved(listedCopy));
    EXPECT_EQ(
        resolver.resolve(unlisted, location("Nowhere/Unlisted.app")), ApplicationResolution::resolved(unlistedCopy));

    // An empty dictionary means: ask the locator for everything.
    locator->lookups.clear();
    resolver.refresh(CandidateURLsByBundleIdentifier{});
    // An empty dictionary sends every tracked identifier to the locator, in ascending order. The
    // locator knows no copy of "listed", so it drops out.
    EXPECT_EQ(locator->lookups, (std::vector<QString>{listed, unlisted}));
    EXPECT_EQ(resolver.resolve(listed, location("Nowhere/Listed.app")), ApplicationResolution::notFound());
}

TEST_F(ApplicationResolverTest, RefreshVisitsIdentifiersInAscendingOrder)
{
    for (const char* id : {"org.zeta", "com.Beta", "com.alpha", "com.beta"}) {
        resolver.resolve(QString::fromLatin1(id), location("Nowhere.app"));
    }
    resolver.refresh();
    // The order is by code unit, so "com.Beta" precedes "com.alpha" because "B" (0x42) sorts below
    // "a" (0x61).
    EXPECT_EQ(locator->lookups, (std::vector<QString>{"com.Beta", "com.alpha", "com.beta", "org.zeta"}));
}

TEST_F(ApplicationResolverTest, CatalogRevisionWrapsAtItsLimit)
{
    // Starting at the maximum value, one refresh that changes the catalogue wraps the revision to
    // 0 rather than overflowing.
    WorkspaceApplicationResolver nearLimit(locator, reader, std::numeric_limits<uint64_t>::max());
    nearLimit.resolve(QStringLiteral("com.example.wrap"), location("Wrap.app"));
    nearLimit.refresh();
    EXPECT_EQ(nearLimit.catalogRevision(), 0u);
}

TEST_F(ApplicationResolverTest, LiveResolverAnswersFromTheRegistry)
{
    class Registry final : public platform::ApplicationRegistry {
    public:
        std::vector<FileUrl> applicationURLs(const QString& bundleIdentifier) override
        {
            return bundleIdentifier == QStringLiteral("com.example.live") ? std::vector<FileUrl>{url}
                                                                          : std::vector<FileUrl>();
        }
        FileUrl url;
    };
    auto registry = std::make_shared<Registry>();
    registry->url = install(QStringLiteral("Applications"), QStringLiteral("Live.app"), "com.example.live");
    // The live resolver starts with an empty catalogue at revision 0, and it too needs resolve,
    // then refresh, before it can answer.
    const auto live = makeLiveApplicationResolver(registry, std::make_shared<platform::PosixFileSystem>());
    EXPECT_EQ(live->catalogRevision(), 0u);
    live->resolve(QStringLiteral("com.example.live"), location("Old/Live.app"));
    live->refresh();
    EXPECT_EQ(live->resolve(QStringLiteral("com.example.live"), location("Old/Live.app")),
        ApplicationResolution::resolved(registry->url));
}

// A shared application folder that anyone may add to (sticky, as /tmp is):
// another user's copy of a pinned application never stands in for it, also
// once the user's own copy is gone, and the log says once why it was passed
// over.
TEST(LiveApplicationResolver, AnotherUsersCopyNeverStandsInForTheUsersApplication)
{
    // Changing a file's owner to another user needs root, so the test is skipped otherwise.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making a bundle of another user needs root";
    }
    TemporaryDirectory root;
    const QString identifier = QStringLiteral("com.example.mine");
    const QString home = root.filePath(QStringLiteral("home/Applications"));
    const QString shared = root.filePath(QStringLiteral("Applications"));
    ASSERT_TRUE(QDir().mkpath(home) && QDir().mkpath(shared));
    // World-writable with the sticky bit, so any user may add entries to the shared folder.
    setMode(shared, 01777);
    const FileUrl mine
        = writeBundle(home, QStringLiteral("Mine.app"), applicationSpec(identifier, QStringLiteral("Mine")));
    const FileUrl evil
        = writeBundle(shared, QStringLiteral("Evil.app"), applicationSpec(identifier, QStringLiteral("Evil")));
    // The bundle, its Contents and its Info.plist are all owned by another user, so the
    // inspector's ownership check has something to reject at every level.
    for (const QString& item : {evil.path(), evil.path() + QStringLiteral("/Contents"), infoPlistPath(evil)}) {
        ownBy(item, kOtherUser);
    }
    auto locator = std::make_shared<FakeLocator>();
    locator->urls[identifier] = {mine, evil};
    WorkspaceApplicationResolver live(locator,
        std::make_shared<BundleApplicationMetadataReader>(
            std::make_shared<SystemApplicationBundleFileInspector>(std::make_shared<platform::PosixFileSystem>())));

    // Captures log messages from here on, so the count of reasons can be checked at the end.
    LogCapture log;
    live.resolve(identifier, mine);
    live.refresh();
    EXPECT_EQ(live.resolve(identifier, mine), ApplicationResolution::resolved(mine));
    // Resolving from an unknown location still gives the user's copy, because the foreign copy is
    // never a candidate.
    EXPECT_EQ(live.resolve(identifier, FileUrl::fromPath(root.filePath(QStringLiteral("elsewhere/Mine.app")), true)),
        ApplicationResolution::resolved(mine))
        << "no ambiguity with a copy that is no application of the user's";
    EXPECT_EQ(live.metadata(evil), std::nullopt);

    // The user's copy is removed, and two refreshes follow. The foreign copy still must not take
    // its place, and the second refresh checks that the reason is not logged again.
    QDir(mine.path()).removeRecursively();
    live.refresh();
    live.refresh();
    EXPECT_EQ(live.resolve(identifier, mine), ApplicationResolution::notFound());
    std::vector<QString> passedOver;
    // Keeps only messages that name the foreign bundle's path.
    for (const LogCapture::Message& message : log.messages()) {
        if (message.text.contains(evil.path())) {
            passedOver.push_back(message.text);
        }
    }
    ASSERT_EQ(passedOver.size(), 1u) << "said once, while it stays so";
    EXPECT_TRUE(passedOver[0].contains(QLatin1String("belongs to another user (uid 4242)")))
        << passedOver[0].toStdString();
}

namespace {

// The live inspector, noting every path whose attributes are read.
class PathCountingInspector final : public ApplicationBundleFileInspecting {
public:
    ApplicationFileFingerprint::Attributes attributesOfItem(const InspectedPath& path) override
    {
        // Records every path whose attributes are asked for, before delegating, so the test can
        // see which bundles a refresh touched.
        readPaths.push_back(path.path());
        return inner.attributesOfItem(path);
    }
    std::vector<FileUrl> contentsOfDirectory(const QString& path) override { return inner.contentsOfDirectory(path); }
    std::optional<QString> whyOthersMayReplace(const QString& path) override { return inner.whyOthersMayReplace(path); }
    RegularFileRead readRegularFile(const QString& path, qint64 maximumSize) const override
    {
        return inner.readRegularFile(path, maximumSize);
    }

    // The bundles (as given) under which anything was read since the last call.
    std::vector<FileUrl> takeReadBundles(const std::vector<FileUrl>& bundles)
    {
        // A bundle counts as read if any recorded path starts with its path. The record is then
        // cleared, so each call covers only the time since the previous call.
        std::vector<FileUrl> read;
        for (const FileUrl& bundle : bundles) {
            if (std::any_of(readPaths.begin(), readPaths.end(),
                    [&](const QString& path) { return path.startsWith(bundle.path()); })) {
                read.push_back(bundle);
            }
        }
        readPaths.clear();
        return read;
    }

    SystemApplicationBundleFileInspector inner{std::make_shared<platform::PosixFileSystem>()};
    std::vector<QString> readPaths;
};

} // namespace

// The resolver as the running program builds it, over the application folder
// index and its bundle watches: a refresh reads only what may have changed.
TEST(ApplicationResolverOverWatchedFolders, RefreshesReadOnlyBundlesThatMayHaveChanged)
{
    TemporaryDirectory temporary;
    const QString applications = temporary.filePath(QStringLiteral("Applications"));
    const auto install = [](const QString& folder, const char* name, const char* identifier) {
        return writeBundle(folder, QString::fromUtf8(name), applicationSpec(QString::fromUtf8(identifier)));
    };
    const FileUrl mail = install(applications, "Mail.app", "com.example.mail");
    const FileUrl notes = install(applications, "Notes.app", "com.example.notes");
    const FileUrl maps = install(applications, "Maps.app", "com.example.maps");
    // Outside the application folders nothing is watched.
    const FileUrl tool = install(temporary.filePath(QStringLiteral("Elsewhere")), "Tool.app", "com.example.tool");
    const std::vector<FileUrl> bundles{mail, notes, tool};

    const auto queue = std::make_shared<ManualMainQueue>();
    // Watches only the applications folder. The manual queue runs scheduled work only when the
    // test advances it.
    const auto index = platform::ApplicationFolderIndex::create({applications}, queue);
    // "Remote" stands for a network mount.
    index->setFileSystemCheck([](const QByteArray& path) { return !path.contains("/Remote/"); });
    const auto inspector = std::make_shared<PathCountingInspector>();
    // The locator and the reader share the index, so the reader can skip bundles the watches
    // report as unchanged.
    WorkspaceApplicationResolver resolver(std::make_shared<WorkspaceApplicationLocator>(index),
        std::make_shared<BundleApplicationMetadataReader>(inspector, nullptr, index));
    resolver.resolve(QStringLiteral("com.example.mail"), mail);
    resolver.resolve(QStringLiteral("com.example.notes"), notes);
    resolver.resolve(QStringLiteral("com.example.tool"), tool);

    // The first refresh reads all three bundles. The second refresh's reads are discarded, so the
    // baseline below starts after things have settled.
    resolver.refresh();
    ASSERT_TRUE(index->isWatching());
    EXPECT_EQ(inspector->takeReadBundles(bundles), bundles) << "the first refresh reads every bundle";
    resolver.refresh();
    inspector->takeReadBundles(bundles);
    const uint64_t revision = resolver.catalogRevision();

    // Watched, unchanged bundles are not read at all. The tool outside the folders is read on
    // every refresh, because nothing watches it.
    resolver.refresh();
    EXPECT_EQ(inspector->takeReadBundles(bundles), std::vector<FileUrl>{tool}) << "watched bundles are not read";
    EXPECT_EQ(resolver.catalogRevision(), revision);

    // Changing mail's plist makes the watch mark it, so mail is read along with the tool, and the
    // revision moves once.
    setModificationTime(infoPlistPath(mail), 1'600'000'000);
    resolver.refresh();
    EXPECT_EQ(inspector->takeReadBundles(bundles), (std::vector<FileUrl>{mail, tool}));
    EXPECT_EQ(resolver.catalogRevision(), revision + 1) << "the changed bundle is a catalog change";
    resolver.refresh();
    EXPECT_EQ(inspector->takeReadBundles(bundles), std::vector<FileUrl>{tool});

    // A copy installed where changes cannot be watched reaches the registry
    // with its next scan, and the refresh after that finds it.
    const FileUrl copy = install(applications + QStringLiteral("/Remote"), "Notes.app", "com.example.notes");
    // The first refresh cannot see the unwatched copy. Advancing the queue lets the index scan,
    // and the following refresh finds it.
    resolver.refresh();
    queue->advance(std::chrono::milliseconds(250));
    resolver.refresh();
    // Both copies are candidates, ordered by path: "Notes.app" directly under Applications sorts
    // before "Remote/…", because "N" (0x4E) comes before "R" (0x52).
    EXPECT_EQ(resolver.resolve(
                  QStringLiteral("com.example.notes"), FileUrl::fromPath(QStringLiteral("/Old/Notes.app"), true)),
        ApplicationResolution::ambiguous({notes, copy}));

    // A newly tracked identifier is looked up at the next refresh.
    EXPECT_EQ(resolver.resolve(QStringLiteral("com.example.maps"), maps), ApplicationResolution::notFound());
    resolver.refresh();
    EXPECT_EQ(resolver.resolve(QStringLiteral("com.example.maps"), maps), ApplicationResolution::resolved(maps));
}
