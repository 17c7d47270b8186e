/*
 * Checks how the Dock digit provider turns the Dock's pinned tiles into nine digit entries, each
 * holding an application mapping or a problem, and when it publishes a new snapshot. A shared
 * FakeDock sits behind FakePreferencesDomains, which the real SystemDockPreferenceReader reads. A
 * ManualMainQueue drives the poll timer, and FakeCatalogMonitor drives catalog changes. The
 * fixture records every published snapshot. Each test edits the FakeDock, triggers a read through
 * refresh, changeDock or advancing the queue, and compares describe() lines or call counts. The
 * last two tests write real bundles into a temporary folder and read them through PosixFileSystem.
 */
#include "catalog/DockNumberMappingProvider.h"

#include "catalog/ApplicationResolver.h"
#include "foundation/ManualMainQueue.h"
#include "foundation/ObserverList.h"
#include "platform/PreferencesDomains.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "support/BundleFixture.h"
#include "support/DockTileFixture.h"
#include "support/LogCapture.h"
#include "support/MappingStoreFakes.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

using namespace vexlin;
using vexlin::testing::dockApp;
using vexlin::testing::DockTile;
using vexlin::testing::FakeApplicationResolver;

namespace {

const QString kMail = QStringLiteral("file:///Applications/Mail.app/");
const QString kNotes = QStringLiteral("file:///Applications/Notes.app/");
// The fixture registers no metadata for this location, so a tile that points here and carries no
// identifier is invalid, and its display name comes from the bundle's file name, "Broken".
const QString kBroken = QStringLiteral("file:///Applications/Broken.app/");
// A desktop entry rather than a bundle; ParsesTilesIntoDigits registers metadata for it, so a tile
// with only this URL still takes a digit.
const QString kXTermEntry = QStringLiteral("file:///usr/share/applications/debian-xterm.desktop");
// location() returns this for every domain, so every reader failure text the tests expect embeds
// this path.
const QString kDockFile = QStringLiteral("/home/me/.config/vexlin/Preferences/com.apple.dock.plist");

// What the Dock's preferences hold, behind the real reader.
struct FakeDock {
    // When false, synchronize fails and failureReason supplies the text that ends up in the "could
    // not be read" problem.
    bool synchronizes = true;
    // Starts as an empty array, so a fresh FakeDock reads as an empty Dock with nine empty digits;
    // reset() makes copyValue return nothing, as if the key were absent.
    std::optional<PropertyListValue> persistentApps = PropertyListValue(PropertyListValue::Array{});
    // Counts synchronize calls; tests compare it to tell whether the provider read the Dock at
    // all, and generation() reports it.
    int reads = 0;

    // Replaces the whole persistent-apps value, so each call fully defines what the next read
    // sees.
    void set(PropertyListValue::Array tiles) { persistentApps = PropertyListValue(std::move(tiles)); }
};

// The preference domains as far as the reader and the provider use them: the
// Dock's domain holds what the fake Dock says, and changes to it are told.
class FakePreferencesDomains final : public platform::PreferencesDomains {
public:
    // The FakeDock is shared with the test, so edits the test makes are seen by the next
    // synchronize without rebuilding the preferences.
    explicit FakePreferencesDomains(std::shared_ptr<FakeDock> held = std::make_shared<FakeDock>())
        : dock(std::move(held))
    {
    }

    // Each call counts as one read of the Dock; the expectation fails the test if the reader or
    // provider touches any domain other than the Dock's.
    bool synchronize(const QString& domain) override
    {
        EXPECT_EQ(domain, platform::domains::kDock);
        ++dock->reads;
        return dock->synchronizes;
    }
    // Only the persistent-apps key is answered; any other key reads as missing.
    std::optional<PropertyListValue> copyValue(const QString& key, const QString& domain) override
    {
        EXPECT_EQ(domain, platform::domains::kDock);
        return key == QStringLiteral("persistent-apps") ? dock->persistentApps : std::nullopt;
    }
    // Every synchronize reads the fake Dock anew.
    uint64_t generation(const QString&) const override { return static_cast<uint64_t>(dock->reads); }
    bool isStored(const QString&) const override { return true; }
    QString location(const QString&) const override { return kDockFile; }
    // Empty while the Dock synchronizes; otherwise this reason is appended to the "could not be
    // read" message for kDockFile.
    QString failureReason(const QString&) const override
    {
        return dock->synchronizes ? QString() : QStringLiteral("data is not a property list");
    }
    // Handlers go into dockObservers, whose size tells the tests whether the provider currently
    // holds an observation.
    ObservationTokenPtr observeChanges(const QString& domain, std::function<void()> handler) override
    {
        EXPECT_EQ(domain, platform::domains::kDock);
        return dockObservers.add(std::move(handler));
    }

    // Another program changed the Dock's preferences.
    void changeDock() { dockObservers.notify(); }

    std::shared_ptr<FakeDock> dock;
    ObserverList<> dockObservers;
};

// Records what the provider does with the catalog monitor: how often it starts and stops it, the
// change callback it installs, and how many Dock reads had happened when it started.
class FakeCatalogMonitor final : public ApplicationCatalogMonitoring {
public:
    void setOnChange(std::function<void()> action) override { onChange = std::move(action); }
    void start() override
    {
        ++starts;
        // Snapshots the Dock read count at start so a test can check the monitor starts only after
        // the first read; stays -1 when no counter was given.
        readsAtStart = dockReadsNow ? dockReadsNow() : -1;
    }
    void stop() override { ++stops; }

    // Set by the provider; StartsAndStopsOnce expects it cleared again after stop.
    std::function<void()> onChange;
    std::function<int()> dockReadsNow;
    int starts = 0;
    int stops = 0;
    int readsAtStart = -1;
};

// Renders one entry as comparable text: a mapping as "name <identifier> url resolution", a problem
// as its kind with its text; any resolution kind other than notFound or ambiguous prints as
// "resolved".
std::string describe(const NumberMappingEntry& entry)
{
    if (const AppMapping* mapping = entry.mapping()) {
        const char* resolution = "resolved";
        if (mapping->resolution.kind() == ApplicationResolution::Kind::notFound) {
            resolution = "notFound";
        } else if (mapping->resolution.kind() == ApplicationResolution::Kind::ambiguous) {
            resolution = "ambiguous";
        }
        return QStringLiteral("%1 <%2> %3 %4")
            .arg(mapping->displayName, mapping->bundleIdentifier, mapping->lastKnownURL.absoluteString(),
                QLatin1String(resolution))
            .toStdString();
    }
    // An entry that is not a mapping is expected to carry a problem; the reference is taken
    // without a check.
    const NumberMappingProblem& problem = *entry.problem();
    switch (problem.kind()) {
    case NumberMappingProblem::Kind::emptyDockPosition:
        return "empty";
    case NumberMappingProblem::Kind::invalidDockEntry:
        return "invalid: " + problem.text().toStdString();
    case NumberMappingProblem::Kind::preferencesUnavailable:
        return "unavailable: " + problem.text().toStdString();
    case NumberMappingProblem::Kind::dockFileMissing:
        return "no Dock file: " + problem.text().toStdString();
    }
    // Returned only for a problem kind the switch does not name.
    return "?";
}

// The nine digits in order; every mapping must serve its own digit.
std::vector<std::string> describe(const NumberMappingSnapshot& snapshot)
{
    std::vector<std::string> lines;
    // Every snapshot must have exactly nine entries, one per digit, whatever the Dock holds.
    EXPECT_EQ(snapshot.entries.size(), 9u);
    for (const auto& [position, entry] : snapshot.entries) {
        if (const AppMapping* mapping = entry.mapping()) {
            // A mapping at position 3 must record MappingSource::dock(3), so no entry can serve
            // another digit's tile.
            EXPECT_EQ(mapping->source, MappingSource::dock(position));
        }
        lines.push_back(describe(entry));
    }
    return lines;
}

// The given lines, then empty positions up to nine.
std::vector<std::string> digits(std::vector<std::string> lines)
{
    // Pads with "empty" up to nine; digits({a, b}) yields a, b and seven "empty" lines, and a
    // longer list would be cut to nine.
    lines.resize(9, "empty");
    return lines;
}

// Builds the same text describe() gives a mapping; the default is "notFound" because the fixture
// registers a resolution only for com.example.mail.
std::string mapped(const char* name, const char* identifier, const QString& url, const char* resolution = "notFound")
{
    return QStringLiteral("%1 <%2> %3 %4")
        .arg(QString::fromUtf8(name), QString::fromUtf8(identifier), url, QLatin1String(resolution))
        .toStdString();
}

class DockNumberMappingProviderTest : public ::testing::Test {
protected:
    // Mail resolves to its own location; the metadata gives Mail and Notes locations an identifier
    // and display name, used when a tile has no label or identifier of its own.
    DockNumberMappingProviderTest()
    {
        resolver->setResolution(QStringLiteral("com.example.mail"),
            ApplicationResolution::resolved(*FileUrl::parse(QStringLiteral("file:///Applications/Mail.app/"))));
        resolver->setMetadata(kMail, QStringLiteral("com.example.mail"), QStringLiteral("Mail Metadata"));
        resolver->setMetadata(kNotes, QStringLiteral("com.example.notes"), QStringLiteral("Notes Metadata"));
    }

    // Builds the provider over the real Dock reader and these fakes; without a monitor
    // catalogMonitor stays null. Published snapshots are appended to published.
    void makeProvider(bool withMonitor = false)
    {
        auto state = dock;
        auto reader = std::make_shared<SystemDockPreferenceReader>(preferences);
        if (withMonitor) {
            monitor = std::make_shared<FakeCatalogMonitor>();
            // Captures the shared FakeDock itself rather than the fixture, so the counter reads it
            // directly whenever the monitor starts.
            monitor->dockReadsNow = [state] { return state->reads; };
        }
        provider = DockNumberMappingProvider::create({
            .reader = reader,
            .resolver = resolver,
            .scheduler = std::make_shared<RunLoopMappingScheduler>(queue),
            .preferencesDomains = preferences,
            .fileSystem = std::make_shared<platform::PosixFileSystem>(),
            .catalogMonitor = monitor,
        });
        provider->setOnSnapshotChanged(
            [this](const NumberMappingSnapshot& snapshot) { published.push_back(snapshot); });
    }

    std::shared_ptr<FakeDock> dock = std::make_shared<FakeDock>();
    std::shared_ptr<FakeApplicationResolver> resolver = std::make_shared<FakeApplicationResolver>();
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    // Built from dock, which is declared above it and therefore already initialized when this
    // initializer runs.
    std::shared_ptr<FakePreferencesDomains> preferences = std::make_shared<FakePreferencesDomains>(dock);
    std::shared_ptr<FakeCatalogMonitor> monitor;
    std::shared_ptr<DockNumberMappingProvider> provider;
    // Every snapshot handed to the change callback, in order; tests count it to see whether a
    // refresh published.
    std::vector<NumberMappingSnapshot> published;
};

struct ParseCase {
    const char* name;
    std::vector<PropertyListValue> tiles;
    std::vector<std::string> expected; // positions from 1; the rest are empty
};

TEST_F(DockNumberMappingProviderTest, ParsesTilesIntoDigits)
{
    // Moved resolves to a location other than the one its tile names, so the display name comes
    // from the resolved location's metadata while the mapping keeps the tile's URL.
    resolver->setResolution(QStringLiteral("com.example.moved"),
        ApplicationResolution::resolved(*FileUrl::parse(QStringLiteral("file:///Applications/Moved.app/"))));
    resolver->setMetadata(QStringLiteral("file:///Applications/Moved.app/"), QStringLiteral("com.example.moved"),
        QStringLiteral("Moved Resolved"));
    resolver->setMetadata(
        QStringLiteral("file:///Old/Moved.app/"), QStringLiteral("com.example.moved"), QStringLiteral("Moved Old"));
    resolver->setMetadata(QStringLiteral("file:///Applications/Upper.APP/"), QStringLiteral("com.example.upper"),
        QStringLiteral("Upper"));
    // Metadata with an empty identifier, so a tile for Blank is still invalid for lacking a bundle
    // identifier.
    resolver->setMetadata(QStringLiteral("file:///Applications/Blank.app/"), QString(), QStringLiteral("Blank"));
    resolver->setMetadata(kXTermEntry, QStringLiteral("debian-xterm"), QStringLiteral("XTerm"));

    const PropertyListValue mail = dockApp(QStringLiteral("Mail"), QStringLiteral("com.example.mail"), kMail);
    const std::string mailDigit = mapped("Mail", "com.example.mail", kMail, "resolved");
    // A tile with no label is named by its position; labelled tiles without a usable URL are named
    // by their label, as Web and Rel show below.
    const std::string noUrl4 = "invalid: Dock position 4: The pinned Dock application has no readable URL.";

    // Running-only tiles are skipped for true or any non-zero number at either level, so only F
    // (false and 0) and G (the string "YES") take digits. Finder and Trash are skipped by
    // identifier in any case or by standardized location. A blank label falls back to metadata,
    // and a tile's own identifier wins over metadata, as com.example.gone shows.
    const std::vector<ParseCase> cases = {
        {"spacers and other kinds of tiles take no digit",
            {DockTile().type("spacer-tile"), DockTile().type("small-spacer-tile"),
                dockApp(QStringLiteral("Docs"), QStringLiteral("com.example.docs"), kNotes).type("directory-tile"),
                DockTile().type(PropertyListValue(7)), mail},
            {mailDigit}},
        {"tile type is trimmed and compared in any case",
            {dockApp(QStringLiteral("Mail"), QStringLiteral("com.example.mail"), kMail).type(" File-Tile\n")},
            {mailDigit}},
        {"running-only tiles, at the top or in the tile data, Boolean or non-zero number",
            {dockApp(QStringLiteral("A"), QStringLiteral("com.example.a"), kNotes).runningOnly(true),
                dockApp(QStringLiteral("B"), QStringLiteral("com.example.b"), kNotes).tileDataRunningOnly(true),
                dockApp(QStringLiteral("C"), QStringLiteral("com.example.c"), kNotes).runningOnly(1),
                dockApp(QStringLiteral("D"), QStringLiteral("com.example.d"), kNotes).tileDataRunningOnly(-2),
                dockApp(QStringLiteral("E"), QStringLiteral("com.example.e"), kNotes).tileDataRunningOnly(0.5),
                dockApp(QStringLiteral("F"), QStringLiteral("com.example.f"), kNotes)
                    .runningOnly(false)
                    .tileDataRunningOnly(0),
                dockApp(QStringLiteral("G"), QStringLiteral("com.example.g"), kNotes).runningOnly("YES")},
            {mapped("F", "com.example.f", kNotes), mapped("G", "com.example.g", kNotes)}},
        {"the Finder and the Trash, by identifier in any case or by location",
            {dockApp(QStringLiteral("Finder"), QStringLiteral("COM.APPLE.FINDER"), kNotes),
                dockApp(QStringLiteral("Trash"), QStringLiteral("com.apple.Trash"), kNotes),
                DockTile().url(QStringLiteral("file:///System/Library/CoreServices/Finder.app/")),
                dockApp(QStringLiteral("T"), QStringLiteral("com.example.t"),
                    QStringLiteral("file:///Volumes/Old/system/library/CoreServices/TRASH.app")),
                dockApp(QStringLiteral("F"), QStringLiteral("com.example.f"),
                    QStringLiteral("/System/Library/CoreServices/Tools/../Finder.app/")),
                mail},
            {mailDigit}},
        {"identifier from the file data when the tile data has none, trimmed",
            {DockTile()
                    .label(QStringLiteral("Mail"))
                    .fileDataIdentifier(QStringLiteral(" com.example.mail\n"))
                    .url(kMail),
                DockTile()
                    .identifier(QStringLiteral("  "))
                    .fileDataIdentifier(QStringLiteral("com.example.notes"))
                    .url(kNotes)},
            {mailDigit, mapped("Notes Metadata", "com.example.notes", kNotes)}},
        {"without an identifier only an application, a bundle or a desktop entry, takes a digit",
            {DockTile().url(QStringLiteral("file:///Users/me/Documents/Notes.txt")),
                DockTile().label(QStringLiteral("Nothing")),
                DockTile().url(QStringLiteral("https://example.com/App.app")),
                DockTile().url(QStringLiteral("file:///Applications/Upper.APP/")), DockTile().url(kXTermEntry)},
            {mapped("Upper", "com.example.upper", QStringLiteral("file:///Applications/Upper.APP/")),
                mapped("XTerm", "debian-xterm", kXTermEntry)}},
        {"a desktop entry named by its ID and its file",
            {DockTile().identifier(QStringLiteral("debian-xterm")).url(kXTermEntry),
                DockTile()
                    .identifier(QStringLiteral("debian-xterm"))
                    .url(QStringLiteral("/usr/share/applications/debian-xterm.desktop"))},
            {mapped("XTerm", "debian-xterm", kXTermEntry), mapped("XTerm", "debian-xterm", kXTermEntry)}},
        {"an element without tile data keeps its place",
            {mail, DockTile().withoutTileData(), DockTile().tileData(PropertyListValue("not a dictionary"))},
            {mailDigit, "invalid: Dock position 2: The pinned Dock application has no readable URL.",
                "invalid: Dock position 3: The pinned Dock application has no readable URL."}},
        {"an identifier without a readable location",
            {mail, mail, mail, DockTile().identifier(QStringLiteral("com.example.mail")),
                dockApp(
                    QStringLiteral("Web"), QStringLiteral("com.example.web"), QStringLiteral("https://example.com/")),
                dockApp(
                    QStringLiteral("Rel"), QStringLiteral("com.example.rel"), QStringLiteral("Applications/Rel.app"))},
            {mailDigit, mailDigit, mailDigit, noUrl4, "invalid: Web: The pinned Dock application has no readable URL.",
                "invalid: Rel: The pinned Dock application has no readable URL."}},
        {"locations are standardized file URLs",
            {dockApp(QStringLiteral("Mail"), QStringLiteral("com.example.mail"),
                 QStringLiteral("file:///Applications/Tools/../Mail.app/")),
                dockApp(QStringLiteral("Mail"), QStringLiteral("com.example.mail"),
                    QStringLiteral("/Applications/./Mail.app/")),
                dockApp(QStringLiteral("Spaced"), QStringLiteral("com.example.spaced"),
                    QStringLiteral("file:///Applications/My%20App.app/"))},
            {mailDigit, mailDigit,
                mapped("Spaced", "com.example.spaced", QStringLiteral("file:///Applications/My%20App.app/"))}},
        {"a bundle without an identifier",
            {DockTile().url(kBroken),
                DockTile().label(QStringLiteral("Blank Label")).url(QStringLiteral("file:///Applications/Blank.app/"))},
            {"invalid: Broken: The pinned Dock application has no bundle identifier.",
                "invalid: Blank Label: The pinned Dock application has no bundle identifier."}},
        {"display names: own label, then metadata, then the bundle's name",
            {dockApp(QStringLiteral(" Custom "), QStringLiteral("com.example.mail"), kMail),
                DockTile().identifier(QStringLiteral("com.example.mail")).url(kMail),
                DockTile()
                    .identifier(QStringLiteral("com.example.moved"))
                    .url(QStringLiteral("file:///Old/Moved.app/")),
                DockTile().identifier(QStringLiteral("com.example.gone")).url(kNotes),
                DockTile().identifier(QStringLiteral("com.example.unknown")).url(kBroken),
                DockTile().label(QStringLiteral("   ")).url(kNotes)},
            {mapped("Custom", "com.example.mail", kMail, "resolved"),
                mapped("Mail Metadata", "com.example.mail", kMail, "resolved"),
                mapped("Moved Resolved", "com.example.moved", QStringLiteral("file:///Old/Moved.app/"), "resolved"),
                mapped("Notes Metadata", "com.example.gone", kNotes), mapped("Broken", "com.example.unknown", kBroken),
                mapped("Notes Metadata", "com.example.notes", kNotes)}},
    };

    // One provider serves every case; each case replaces the tiles, so an unforced refresh sees a
    // change and rebuilds.
    makeProvider();
    for (const ParseCase& testCase : cases) {
        // Names the failing case in the output, since all cases share one test.
        SCOPED_TRACE(testCase.name);
        dock->set(testCase.tiles);
        provider->refresh(false);
        EXPECT_EQ(describe(provider->current()), digits(testCase.expected));
    }
}

TEST_F(DockNumberMappingProviderTest, EmptyDockPublishesNineEmptyPositionsOnce)
{
    makeProvider();
    // Before any read, all nine digits report that mappings have not loaded.
    EXPECT_EQ(
        describe(provider->current()), std::vector<std::string>(9, "unavailable: Dock mappings have not loaded yet."));
    provider->start();
    provider->refresh(false);
    // Three poll ticks over an unchanged empty Dock add no snapshot beyond the first.
    queue->advance(DockNumberMappingProvider::kPollInterval * 3);

    ASSERT_EQ(published.size(), 1u);
    // The first published snapshot carries revision 1.
    EXPECT_EQ(published[0].revision, 1u);
    EXPECT_EQ(describe(published[0]), digits({}));
    EXPECT_EQ(provider->current(), published[0]);
}

TEST_F(DockNumberMappingProviderTest, OnlyTheFirstNineTilesAreExamined)
{
    PropertyListValue::Array tiles;
    // Twelve tiles, App 1 to App 12, each with its own identifier and location.
    for (int index = 1; index <= 12; ++index) {
        tiles.push_back(dockApp(QStringLiteral("App %1").arg(index), QStringLiteral("com.example.app%1").arg(index),
            QStringLiteral("file:///Applications/App%1.app/").arg(index)));
    }
    dock->set(tiles);
    makeProvider();
    provider->refresh(false);

    // Only nine resolutions happen, ending with app9, so tiles 10 to 12 are never looked at.
    ASSERT_EQ(static_cast<size_t>(resolver->resolveCount), 9u);
    EXPECT_EQ(resolver->lastResolvedIdentifier, QStringLiteral("com.example.app9"));
    EXPECT_EQ(describe(provider->current().entries.at(9)),
        mapped("App 9", "com.example.app9", QStringLiteral("file:///Applications/App9.app/")));
}

TEST_F(DockNumberMappingProviderTest, AsksForTheMetadataOfEachLocationOncePerBuild)
{
    // Six tiles name three locations once "./" is standardized away: Notes twice, Broken twice and
    // Mail twice under two identifiers.
    dock->set({DockTile().url(kNotes), DockTile().url(QStringLiteral("file:///Applications/./Notes.app/")),
        DockTile().url(kBroken), DockTile().url(kBroken),
        DockTile().identifier(QStringLiteral("com.example.mail")).url(kMail),
        DockTile().identifier(QStringLiteral("com.example.other")).url(kMail)});
    makeProvider();

    provider->refresh(false);
    // Each distinct location is asked for metadata once within a build, however many tiles share
    // it.
    EXPECT_EQ(resolver->metadataRequests, (std::map<QString, int>{{kNotes, 1}, {kBroken, 1}, {kMail, 1}}));

    // Nothing is remembered from one build to the next.
    provider->refresh(true);
    EXPECT_EQ(resolver->metadataRequests, (std::map<QString, int>{{kNotes, 2}, {kBroken, 2}, {kMail, 2}}));
}

TEST_F(DockNumberMappingProviderTest, AnUnchangedDockIsNeitherRebuiltNorPublished)
{
    dock->set({dockApp(QStringLiteral("Mail"), QStringLiteral("com.example.mail"), kMail),
        dockApp(QStringLiteral("Notes"), QStringLiteral("com.example.notes"), kNotes)});
    makeProvider();
    provider->start();
    // start reads and publishes once, with both tiles.
    ASSERT_EQ(published.size(), 1u);
    const size_t resolvedAfterStart = static_cast<size_t>(resolver->resolveCount);

    provider->refresh(false);
    preferences->changeDock();
    // An unforced refresh, a change notice and two poll ticks all read the same tiles.
    queue->advance(DockNumberMappingProvider::kPollInterval * 2);
    EXPECT_EQ(published.size(), 1u);
    EXPECT_EQ(static_cast<size_t>(resolver->resolveCount), resolvedAfterStart)
        << "an unchanged Dock is not resolved again";
    // At least four reads show the Dock was read each time, though nothing was rebuilt.
    EXPECT_GE(dock->reads, 4);

    // A forced refresh rebuilds, but equal digits are not published again.
    provider->refresh(true);
    // A forced rebuild resolves every tile again, doubling the count.
    EXPECT_EQ(static_cast<size_t>(resolver->resolveCount), resolvedAfterStart * 2);
    EXPECT_EQ(published.size(), 1u);

    // ... while a changed resolution is.
    resolver->setResolution(QStringLiteral("com.example.notes"),
        ApplicationResolution::resolved(*FileUrl::parse(QStringLiteral("file:///Applications/Notes.app/"))));
    provider->refresh(false);
    // The tiles are unchanged, so the new resolution for Notes goes unseen until a forced refresh.
    EXPECT_EQ(published.size(), 1u) << "an unforced refresh does not look at unchanged tiles";
    provider->refresh(true);
    ASSERT_EQ(published.size(), 2u);
    // The publish after the changed resolution is revision 2, one past the start's snapshot.
    EXPECT_EQ(published[1].revision, 2u);
    EXPECT_EQ(describe(published[1].entries.at(2)), mapped("Notes", "com.example.notes", kNotes, "resolved"));
}

namespace {

// A reader whose Dock file never changes: it hands out the tiles of its one
// read again, as the real reader does.
class UnchangedDockReader final : public DockPreferenceReading {
public:
    DockTileDictionaries readPersistentApplications() override
    {
        ++reads;
        return tiles;
    }
    DockTileDictionaries tiles;
    int reads = 0;
};

// The real file system, counting the looks the parse takes at a plain path.
class CountingFileSystem final : public platform::FileSystem {
public:
    std::optional<platform::FileItemAttributes> attributesOfItem(const char* nativePath) override
    {
        return files.attributesOfItem(nativePath);
    }
    std::optional<std::vector<QString>> folderEntries(const QString& path) const override
    {
        return files.folderEntries(path);
    }
    bool isDirectory(const QString& path) const override
    {
        ++looks;
        return files.isDirectory(path);
    }
    bool isRegularFile(const QString& path) const override { return files.isRegularFile(path); }
    std::optional<QString> canonicalPath(const QString& path) const override { return files.canonicalPath(path); }
    std::optional<QString> whyOthersMayReplace(const QString& path) const override
    {
        return files.whyOthersMayReplace(path);
    }
    std::optional<QString> whyOthersMayReplaceEntriesOf(const QString& folder) const override
    {
        return files.whyOthersMayReplaceEntriesOf(folder);
    }
    RegularFileRead readRegularFile(const QString& path, qint64 maximumSize) const override
    {
        return files.readRegularFile(path, maximumSize);
    }

    // Mutable because the const overrides still delegate to it and bump the counter.
    mutable platform::PosixFileSystem files;
    mutable int looks = 0;
};

} // namespace

TEST_F(DockNumberMappingProviderTest, APollOfAnUnchangedDockFileParsesNothing)
{
    const auto reader = std::make_shared<UnchangedDockReader>();
    // One file-tile whose location is the plain path /Applications/Mail.app, not a file URL, so
    // parsing it takes one look at the file system.
    reader->tiles = std::make_shared<const std::vector<DockTileDictionary>>(std::vector<DockTileDictionary>{{
        {QStringLiteral("tile-type"), PropertyListValue("file-tile")},
        {QStringLiteral("tile-data"),
            PropertyListValue(PropertyListValue::Dictionary{
                {QStringLiteral("bundle-identifier"), PropertyListValue("com.example.mail")},
                {QStringLiteral("file-data"),
                    PropertyListValue(PropertyListValue::Dictionary{
                        {QStringLiteral("_CFURLString"), PropertyListValue("/Applications/Mail.app")}})},
            })},
    }});
    const auto files = std::make_shared<CountingFileSystem>();
    // catalogMonitor is not set here, so only polls, notices and explicit refreshes read the Dock.
    provider = DockNumberMappingProvider::create({
        .reader = reader,
        .resolver = resolver,
        .scheduler = std::make_shared<RunLoopMappingScheduler>(queue),
        .preferencesDomains = preferences,
        .fileSystem = files,
    });
    provider->start();
    ASSERT_EQ(files->looks, 1);
    ASSERT_EQ(provider->current().revision, 1u);

    queue->advance(DockNumberMappingProvider::kPollInterval * 4);
    preferences->changeDock();
    // One read at start, four on poll ticks and one on the notice make six.
    EXPECT_EQ(reader->reads, 6);
    EXPECT_EQ(files->looks, 1) << "the same tiles are not parsed again";

    // Forced (the catalog changed), the tiles are parsed and built again.
    provider->refresh(true);
    EXPECT_EQ(files->looks, 2);
    // The rebuilt snapshot equals the last one, so the revision stays 1.
    EXPECT_EQ(provider->current().revision, 1u);
}

TEST_F(DockNumberMappingProviderTest, ReaderFailuresMakeEveryDigitUnavailable)
{
    struct FailureCase {
        const char* name;
        std::function<void(FakeDock&)> breakDock;
        std::string text;
        // False for the failure the reader reports as it reads; the provider then logs nothing
        // itself.
        bool saidHere = true;
    };
    const std::vector<FailureCase> cases = {
        {"synchronization fails", [](FakeDock& state) { state.synchronizes = false; },
            "The Dock file /home/me/.config/vexlin/Preferences/com.apple.dock.plist could not be read: data is not a "
            "property list.",
            false},
        {"value missing", [](FakeDock& state) { state.persistentApps.reset(); },
            "/home/me/.config/vexlin/Preferences/com.apple.dock.plist has no persistent-apps array, so no application "
            "is pinned to the digits 1–9."},
        {"value is not an array", [](FakeDock& state) { state.persistentApps = PropertyListValue("tiles"); },
            "The persistent-apps entry of /home/me/.config/vexlin/Preferences/com.apple.dock.plist is not an array "
            "with one dictionary per pinned application."},
        {"an element is not a dictionary",
            [](FakeDock& state) {
                // One non-dictionary element rejects the whole array, not just its own position.
                state.set(
                    {dockApp(QStringLiteral("Mail"), QStringLiteral("com.example.mail"), kMail), PropertyListValue(3)});
            },
            "The persistent-apps entry of /home/me/.config/vexlin/Preferences/com.apple.dock.plist is not an array "
            "with one dictionary per pinned application."},
    };
    makeProvider();
    const PropertyListValue::Array working
        = {dockApp(QStringLiteral("Mail"), QStringLiteral("com.example.mail"), kMail)};

    dock->set(working);
    provider->refresh(false);
    uint64_t revision = 1;
    // The working Dock gives the first snapshot, revision 1.
    ASSERT_EQ(provider->current().revision, revision);
    for (const FailureCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        testCase.breakDock(*dock);
        // Collects log messages only while this loop iteration runs.
        vexlin::testing::LogCapture log;
        provider->refresh(false);
        provider->refresh(false);
        // Two unforced refreshes and one forced one of the same failure still add a single
        // revision.
        provider->refresh(true);
        EXPECT_EQ(provider->current().revision, ++revision) << "the same failure is published once";
        // What the file holds is said once; a file that cannot be read is
        // said where it is read.
        ASSERT_EQ(log.messages().size(), testCase.saidHere ? 1u : 0u);
        if (testCase.saidHere) {
            EXPECT_TRUE(log.messages()[0].text.contains(QString::fromStdString(testCase.text)));
        }
        // Every digit carries the same failure text, not just one position.
        EXPECT_EQ(describe(provider->current()), std::vector<std::string>(9, "unavailable: " + testCase.text));

        // The first good read rebuilds, though the tiles equal those before.
        *dock = FakeDock();
        dock->set(working);
        const size_t resolved = static_cast<size_t>(resolver->resolveCount);
        provider->refresh(false);
        // One more resolution, for the single Mail tile, shows the build ran again.
        EXPECT_EQ(static_cast<size_t>(resolver->resolveCount), resolved + 1);
        EXPECT_EQ(provider->current().revision, ++revision);
        EXPECT_EQ(describe(provider->current()), digits({mapped("Mail", "com.example.mail", kMail, "resolved")}));
    }
}

TEST_F(DockNumberMappingProviderTest, ReaderErrorsNameTheFileAndCompareWhole)
{
    const auto missing = DockPreferenceReaderError::missingPersistentApplications(kDockFile);
    // what() gives the same text as description().
    EXPECT_EQ(QString::fromStdString(missing.what()), missing.description());
    EXPECT_EQ(missing, DockPreferenceReaderError::missingPersistentApplications(kDockFile));
    // Errors compare by their file and their reason, so the same kind for another file, or another
    // reason, is not equal.
    EXPECT_NE(missing, DockPreferenceReaderError::missingPersistentApplications(QStringLiteral("/elsewhere.plist")));
    EXPECT_NE(DockPreferenceReaderError::synchronizationFailed(kDockFile, QStringLiteral("a")),
        DockPreferenceReaderError::synchronizationFailed(kDockFile, QStringLiteral("b")));
}

TEST_F(DockNumberMappingProviderTest, NotificationsRefreshAtOnceAndThePollOnItsTick)
{
    makeProvider();
    provider->start();
    // start publishes the initial empty Dock.
    ASSERT_EQ(published.size(), 1u);

    const PropertyListValue mail = dockApp(QStringLiteral("Mail"), QStringLiteral("com.example.mail"), kMail);
    const PropertyListValue notes = dockApp(QStringLiteral("Notes"), QStringLiteral("com.example.notes"), kNotes);
    PropertyListValue::Array tiles;
    for (int change = 1; change <= 3; ++change) {
        SCOPED_TRACE(change);
        // Alternates by current size, so the Dock grows to Mail, then Mail and Notes, then Mail,
        // Notes and Mail.
        tiles.push_back(tiles.size() % 2 == 0 ? mail : notes);
        dock->set(tiles);
        const size_t before = published.size();
        preferences->changeDock();
        // Each change notice reads and publishes before changeDock returns, without waiting for
        // the queue.
        EXPECT_EQ(published.size(), before + 1) << "delivered synchronously";
    }

    dock->set({notes});
    // One millisecond before the poll interval nothing is read, so the new Notes-only Dock is not
    // yet published.
    queue->advance(DockNumberMappingProvider::kPollInterval - Milliseconds(1));
    EXPECT_EQ(published.size(), 4u);
    queue->advance(Milliseconds(1));
    ASSERT_EQ(published.size(), 5u);
    // The poll tick publishes it; Notes has no registered resolution, so it shows as notFound.
    EXPECT_EQ(describe(published.back()), digits({mapped("Notes", "com.example.notes", kNotes)}));
}

TEST_F(DockNumberMappingProviderTest, StartsAndStopsOnce)
{
    makeProvider(true);
    provider->start();
    // A second start while running adds no observer, poll or monitor start.
    provider->start();
    EXPECT_EQ(preferences->dockObservers.size(), 1u);
    // Exactly one pending item on the queue: the poll.
    EXPECT_EQ(queue->livePendingCount(), 1u) << "one poll";
    EXPECT_EQ(monitor->starts, 1);
    EXPECT_EQ(monitor->readsAtStart, 1) << "the catalog monitor starts after the first read";
    EXPECT_EQ(dock->reads, 1);
    ASSERT_TRUE(monitor->onChange);

    // A catalog change forces a rebuild of unchanged tiles.
    dock->set({dockApp(QStringLiteral("Mail"), QStringLiteral("com.example.mail"), kMail)});
    provider->refresh(false);
    const size_t resolved = static_cast<size_t>(resolver->resolveCount);
    // The catalog change forces a rebuild though the tiles just read are unchanged, so Mail is
    // resolved once more.
    monitor->onChange();
    EXPECT_EQ(static_cast<size_t>(resolver->resolveCount), resolved + 1);

    provider->stop();
    EXPECT_FALSE(provider->isRunning());
    // stop drops the Dock observation, the pending poll and the monitor's callback.
    EXPECT_EQ(preferences->dockObservers.size(), 0u);
    EXPECT_EQ(queue->livePendingCount(), 0u);
    EXPECT_EQ(monitor->stops, 1);
    EXPECT_FALSE(monitor->onChange);
    // A second stop does not stop the monitor again.
    provider->stop();
    EXPECT_EQ(monitor->stops, 1);

    const int reads = dock->reads;
    preferences->changeDock();
    queue->advance(DockNumberMappingProvider::kPollInterval * 4);
    // Neither a notice nor four poll intervals read the Dock after stop.
    EXPECT_EQ(dock->reads, reads) << "a stopped provider reads nothing";

    // The last state survives a stop: starting again reads but does not publish.
    const size_t publishedBefore = published.size();
    provider->start();
    EXPECT_EQ(dock->reads, reads + 1);
    // The snapshot kept across the stop equals the fresh read, so nothing is published.
    EXPECT_EQ(published.size(), publishedBefore);
    EXPECT_EQ(preferences->dockObservers.size(), 1u);
}

TEST_F(DockNumberMappingProviderTest, CallbacksDoNothingOnceTheProviderIsGone)
{
    makeProvider(true);
    provider->start();
    // A copy of the catalog callback, so it can still be called after the provider is destroyed.
    const std::function<void()> catalogChanged = monitor->onChange;
    const int reads = dock->reads;

    // Destroying the provider stops it: observer removed and monitor stopped once.
    provider.reset();
    EXPECT_EQ(preferences->dockObservers.size(), 0u) << "discarding the provider stops it";
    EXPECT_EQ(monitor->stops, 1);
    catalogChanged();
    preferences->changeDock();
    queue->advance(DockNumberMappingProvider::kPollInterval * 2);
    // The kept callback, a notice and polls after destruction read nothing.
    EXPECT_EQ(dock->reads, reads);
}

TEST(DockNumberMappingProviderLocations, PlainPathOfABundleEqualsItsFileUrl)
{
    vexlin::testing::TemporaryDirectory folder;
    const FileUrl bundle = vexlin::testing::writeBundle(folder.path(), QStringLiteral("Tool.app"), {});
    const QString path = bundle.path();
    auto dock = std::make_shared<FakeDock>();
    // The same bundle named by plain path, path with a trailing slash, and file URL.
    dock->set({dockApp(QStringLiteral("Tool"), QStringLiteral("com.example.tool"), path),
        dockApp(QStringLiteral("Tool"), QStringLiteral("com.example.tool"), path + QLatin1Char('/')),
        dockApp(QStringLiteral("Tool"), QStringLiteral("com.example.tool"), bundle.absoluteString())});
    const auto preferences = std::make_shared<FakePreferencesDomains>(dock);
    auto provider = DockNumberMappingProvider::create({
        .reader = std::make_shared<SystemDockPreferenceReader>(preferences),
        .resolver = std::make_shared<FakeApplicationResolver>(),
        .scheduler = std::make_shared<RunLoopMappingScheduler>(std::make_shared<ManualMainQueue>()),
        .preferencesDomains = preferences,
        .fileSystem = std::make_shared<platform::PosixFileSystem>(),
    });
    provider->refresh(false);

    const auto& entries = provider->current().entries;
    for (int position = 1; position <= 3; ++position) {
        ASSERT_TRUE(entries.at(position).isMapped()) << position;
        // All three forms standardize to the bundle's own FileUrl.
        EXPECT_EQ(entries.at(position).mapping()->lastKnownURL, bundle) << position;
    }
}

TEST(DockNumberMappingProviderOverBundles, DigitsResolveWhereTheDockKeepsThemBeforeTheCatalogsFirstPass)
{
    vexlin::testing::TemporaryDirectory folder;
    const QString applications = folder.filePath(QStringLiteral("Applications"));
    const auto bundle = [&applications](const char* name, const char* identifier) {
        vexlin::testing::BundleSpec spec;
        spec.bundleIdentifier = QString::fromUtf8(identifier);
        return vexlin::testing::writeBundle(applications, QString::fromUtf8(name), spec);
    };
    const FileUrl alpha = bundle("Alpha.app", "com.example.alpha");
    // Another application now sits where the Dock keeps Notes.
    const FileUrl notes = bundle("Notes.app", "com.example.other");
    // No bundle is written here, so the Dock's Gone tile points at nothing.
    const FileUrl gone = FileUrl::fromPath(applications + QStringLiteral("/Gone.app"), true);
    auto dock = std::make_shared<FakeDock>();
    dock->set({dockApp(QStringLiteral("Alpha"), QStringLiteral("com.example.alpha"), alpha.absoluteString()),
        dockApp(QStringLiteral("Notes"), QStringLiteral("com.example.notes"), notes.absoluteString()),
        dockApp(QStringLiteral("Gone"), QStringLiteral("com.example.gone"), gone.absoluteString())});
    const auto preferences = std::make_shared<FakePreferencesDomains>(dock);
    // No registry: the resolver knows only what it was shown, and its first
    // pass has not run.
    const auto resolver = makeLiveApplicationResolver(nullptr, std::make_shared<platform::PosixFileSystem>());
    auto provider = DockNumberMappingProvider::create({
        .reader = std::make_shared<SystemDockPreferenceReader>(preferences),
        .resolver = resolver,
        .scheduler = std::make_shared<RunLoopMappingScheduler>(std::make_shared<ManualMainQueue>()),
        .preferencesDomains = preferences,
        .fileSystem = std::make_shared<platform::PosixFileSystem>(),
    });
    // Alpha resolves where the Dock keeps it; Notes fails because the bundle there has another
    // identifier, and Gone fails because nothing is there.
    const std::vector<std::string> expected = digits({
        mapped("Alpha", "com.example.alpha", alpha.absoluteString(), "resolved"),
        mapped("Notes", "com.example.notes", notes.absoluteString()),
        mapped("Gone", "com.example.gone", gone.absoluteString()),
    });

    provider->start();
    // The first read already gives these results, before the resolver's own pass has run.
    EXPECT_EQ(describe(provider->current()), expected) << "a digit pressed now already switches";

    // The pass agrees.
    resolver->refresh();
    provider->refresh(true);
    // After the resolver's pass and a forced rebuild, the digits are unchanged.
    EXPECT_EQ(describe(provider->current()), expected);
    provider->stop();
}

} // namespace
