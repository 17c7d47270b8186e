/*
 * Tests a store that merges the Dock's digit entries with letter mappings saved in user defaults
 * and publishes the result as numbered snapshots. The fixture builds each store from fakes: an
 * in-memory defaults whose write filter logs every key written and can refuse writes, a
 * persistence layer over it, a Dock provider whose published entries reach the store through a
 * callback the store installs, a resolver the tests install and uninstall applications in, an icon
 * preloader and a failure reporter. Each published snapshot goes to the preloader and to
 * observers, except the first one built at creation, which only the preloader gets. A second
 * fixture swaps the fake resolver for the real one over bundles written to a temporary folder, and
 * starts the store the way the running program does.
 */
#include "catalog/KeyboardMappingStore.h"

#include "ResolverTestSupport.h"
#include "catalog/ApplicationResolver.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "support/BundleFixture.h"
#include "support/InMemoryUserDefaults.h"
#include "support/MappingStoreFakes.h"
#include "support/TemporaryDirectory.h"

#include <QTimeZone>

#include <map>

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

// The defaults key the letters are saved under; tests read it back directly and compare logged
// writes against it.
const QString kKey = QStringLiteral("letterMappings.v1");

// Without catalogResolvedURL the record remembers no move: the application is expected at
// lastKnownURL.
LetterMappingRecord letterRecord(const char* letter, const char* bundleIdentifier, const char* displayName,
    const FileUrl& lastKnownURL, std::optional<FileUrl> catalogResolvedURL = std::nullopt)
{
    return LetterMappingRecord{QString::fromUtf8(letter), QString::fromUtf8(bundleIdentifier),
        QString::fromUtf8(displayName), lastKnownURL, std::move(catalogResolvedURL)};
}

// kMovedMail is where the resolver reports Mail after a move, used by the self-repair tests.
const FileUrl kMail = applicationUrl(QStringLiteral("/Applications/Mail.app"));
const FileUrl kMovedMail = applicationUrl(QStringLiteral("/Applications/Utilities/Mail.app"));
const FileUrl kNotes = applicationUrl(QStringLiteral("/Applications/Notes.app"));
const FileUrl kXcode = applicationUrl(QStringLiteral("/Applications/X.app"));

// Fields are initialised before SetUp runs, so the write filter always lands on the defaults
// object the persistence wraps.
class KeyboardMappingStoreTest : public ::testing::Test {
protected:
    // Only the current defaults get the filter; a test that replaces defaults must call SetUp
    // again.
    void SetUp() override
    {
        // The key is logged before the refusal check, so a refused write still counts in writes.
        defaults->writeFilter = [this](const QString& key) -> std::optional<QString> {
            writes.push_back(key);
            if (refusesWrites) {
                // The store passes this text through as the description of the
                // MappingPersistenceError it throws, and of the failure it reports.
                return QStringLiteral("The disk is full.");
            }
            return std::nullopt;
        };
    }

    // Letters as an earlier run saved them.
    void storeLetters(const std::vector<LetterMappingRecord>& records)
    {
        // Keyed by the first character of each record's letter.
        LetterMappingRecords map;
        for (const LetterMappingRecord& record : records) {
            map.emplace(record.letter.front(), record);
        }
        // The same persistence the store uses writes the records. Clearing writes afterwards means
        // tests count only the writes the store makes.
        LetterMappingPersistence::save(*persistence, map);
        writes.clear();
    }

    // A missing key and undecodable bytes both come back as an empty list.
    std::vector<LetterMappingRecord> storedLetters() const
    {
        return LetterMappingPersistence::decode(defaults->data(kKey).value_or(QByteArray()))
            .value_or(std::vector<LetterMappingRecord>{});
    }

    // The clock counts its reads and always returns 1709294400500 ms. That number becomes the
    // suffix of the set-aside key in the corrupt-data test. With no monitor passed, the store has
    // no catalog monitor to start.
    std::shared_ptr<KeyboardMappingStore> makeStore(std::shared_ptr<ApplicationCatalogMonitoring> monitor = nullptr)
    {
        return KeyboardMappingStore::create({
            .numberProvider = dock,
            .persistence = persistence,
            .resolver = resolver,
            .catalogMonitor = std::move(monitor),
            .iconPreloader = preloader,
            .configurationReporter = reporter,
            .clock =
                [this] {
                    ++clockReads;
                    return QDateTime::fromMSecsSinceEpoch(1709294400500, QTimeZone::utc());
                },
        });
    }

    // Each call appends to observed. Tests keep the returned token in a local for the rest of the
    // test.
    MappingObservationTokenPtr record(KeyboardMappingStore& store)
    {
        return store.observe([this](const KeyboardMappingSnapshot& snapshot) { observed.push_back(snapshot); });
    }

    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<UserDefaultsMappingPersistence> persistence
        = std::make_shared<UserDefaultsMappingPersistence>(defaults);
    std::shared_ptr<FakeNumberMappingProvider> dock = std::make_shared<FakeNumberMappingProvider>();
    // install and uninstall change what this fake resolves, so a later resolution or snapshot()
    // sees the change.
    std::shared_ptr<FakeApplicationResolver> resolver = std::make_shared<FakeApplicationResolver>();
    // Records every snapshot the store hands to the preloader, including the one built at
    // creation.
    std::shared_ptr<RecordingIconPreloader> preloader = std::make_shared<RecordingIconPreloader>();
    std::shared_ptr<RecordingConfigurationReporter> reporter = std::make_shared<RecordingConfigurationReporter>();
    std::vector<QString> writes;
    bool refusesWrites = false;
    int clockReads = 0;
    std::vector<KeyboardMappingSnapshot> observed;
};

} // namespace

// At creation the saved letters are resolved: M is installed and resolves, N is not and comes out
// notFound. The snapshot gets revision 1 and catalog revision 0. The store hooks the Dock
// callback, and observers registered afterwards are not called for this snapshot.
TEST_F(KeyboardMappingStoreTest, StartUpPublishesRevisionOneWithTheWaitingDockAndTellsNoObserver)
{
    storeLetters({letterRecord("M", "com.example.mail", "Mail", kMail),
        letterRecord("N", "com.example.notes", "Notes", kNotes)});
    resolver->install(QStringLiteral("com.example.mail"), kMail, QStringLiteral("Mail"));

    const auto store = makeStore();
    const auto token = record(*store);
    const KeyboardMappingSnapshot snapshot = store->snapshot();

    EXPECT_EQ(snapshot.revision, 1u);
    EXPECT_EQ(snapshot.applicationCatalogRevision, 0u);
    EXPECT_EQ(snapshot.numberEntries, NumberMappingSnapshot::initial().entries);
    ASSERT_EQ(snapshot.letterMappings.size(), 2u);
    EXPECT_EQ(snapshot.letterMappings.at(QLatin1Char('M')),
        (AppMapping{QStringLiteral("Mail"), QStringLiteral("com.example.mail"), kMail,
            ApplicationResolution::resolved(kMail), MappingSource::letter(QLatin1Char('M'))}));
    EXPECT_EQ(snapshot.letterMappings.at(QLatin1Char('N')).resolution, ApplicationResolution::notFound());

    ASSERT_EQ(preloader->snapshots.size(), 1u);
    EXPECT_EQ(preloader->snapshots[0], snapshot);
    EXPECT_TRUE(observed.empty());
    EXPECT_TRUE(dock->callback);
    EXPECT_TRUE(writes.empty()) << "letters already in their normal form are not written again";
    EXPECT_TRUE(reporter->failures.empty());
    // The clock is read only when unreadable data is set aside, so a normal start reads it zero
    // times.
    EXPECT_EQ(clockReads, 0);
}

// The filter is removed so the unreadable bytes "[{" can be stored before the store starts.
TEST_F(KeyboardMappingStoreTest, StartUpWithUnreadableLettersStartsWithNoneAndReports)
{
    defaults->writeFilter = nullptr;
    ASSERT_TRUE(defaults->set(kKey, PropertyListValue(QByteArray("[{"))).ok());

    const auto store = makeStore();

    EXPECT_TRUE(store->snapshot().letterMappings.empty());
    EXPECT_EQ(clockReads, 1);
    // The bytes are kept under kKey plus ".corrupt." plus the clock's milliseconds, here
    // letterMappings.v1.corrupt.1709294400500.
    EXPECT_EQ(defaults->data(QStringLiteral("letterMappings.v1.corrupt.1709294400500")), QByteArray("[{"));
    ASSERT_EQ(reporter->failures.size(), 1u);
    EXPECT_EQ(reporter->failures[0].id, QStringLiteral("mapping.persistence.corrupt"));
}

// A Dock snapshot whose entries differ from the current ones yields revision 2 and goes to
// observers and the preloader. A second one with equal entries publishes nothing.
TEST_F(KeyboardMappingStoreTest, DockSnapshotsPublishOnlyWhenTheirEntriesChange)
{
    const auto store = makeStore();
    const auto token = record(*store);

    dock->publish(dockEntries(3));
    ASSERT_EQ(observed.size(), 1u);
    EXPECT_EQ(observed[0].revision, 2u);
    EXPECT_EQ(observed[0].numberEntries, dockEntries(3));
    EXPECT_EQ(preloader->snapshots.size(), 2u);

    dock->publish(dockEntries(3)); // a new Dock revision, the same digits
    EXPECT_EQ(observed.size(), 1u);
    EXPECT_EQ(preloader->snapshots.size(), 2u);
    EXPECT_EQ(store->snapshot().revision, 2u);
}

// Work requested inside an observer is queued until it returns. The queued catalog change then
// rebuilds once, taking in the Dock entries published meanwhile. So the second publication shows
// catalog revision 1 and dockEntries(5), one revision after the first.
TEST_F(KeyboardMappingStoreTest, CatalogChangesGoBeforeAPendingDockSnapshot)
{
    const auto store = makeStore();
    bool catalogActionRan = false;
    const auto token = store->observe([&](const KeyboardMappingSnapshot& snapshot) {
        observed.push_back(snapshot);
        if (observed.size() == 1) {
            // Both arrive while the drain of the first Dock change is running.
            dock->publish(dockEntries(5));
            store->invalidateApplicationResolutions([&] { catalogActionRan = true; });
            EXPECT_FALSE(catalogActionRan) << "queued, not run inside the observer";
        }
    });

    dock->publish(dockEntries(2));

    EXPECT_TRUE(catalogActionRan);
    ASSERT_EQ(observed.size(), 2u) << "the pending Dock snapshot is absorbed by the catalog rebuild";
    EXPECT_EQ(observed[0].numberEntries, dockEntries(2));
    EXPECT_EQ(observed[0].applicationCatalogRevision, 0u);
    EXPECT_EQ(observed[1].revision, observed[0].revision + 1);
    EXPECT_EQ(observed[1].applicationCatalogRevision, 1u);
    EXPECT_EQ(observed[1].numberEntries, dockEntries(5));
}

// Two invalidations queued during one drain run their actions in order and end in a single
// rebuild. The catalog revision still counts both, giving 2.
TEST_F(KeyboardMappingStoreTest, CatalogChangesQueuedDuringADrainAreAbsorbedTogether)
{
    const auto store = makeStore();
    std::vector<int> actions;
    const auto token = store->observe([&](const KeyboardMappingSnapshot& snapshot) {
        observed.push_back(snapshot);
        if (observed.size() == 1) {
            store->invalidateApplicationResolutions([&] {
                actions.push_back(1);
                // The Dock entries published from inside the action get no publication of their
                // own; the rebuild reads them.
                dock->publish(dockEntries(4)); // dropped in favour of the forced rebuild
            });
            store->invalidateApplicationResolutions([&] { actions.push_back(2); });
        }
    });

    dock->publish(dockEntries(2));

    EXPECT_EQ(actions, (std::vector<int>{1, 2}));
    ASSERT_EQ(observed.size(), 2u);
    EXPECT_EQ(observed[1].applicationCatalogRevision, 2u);
    EXPECT_EQ(observed[1].revision, observed[0].revision + 1);
    EXPECT_EQ(observed[1].numberEntries, dockEntries(4)) << "the rebuild reads the Dock's current digits";

    // Every absorbed change publishes, even when no mapping changed.
    store->invalidateApplicationResolutions({});
    ASSERT_EQ(observed.size(), 3u);
    EXPECT_EQ(observed[2].applicationCatalogRevision, 3u);
    EXPECT_EQ(observed[2].revision, observed[1].revision + 1);
    // Four preloads: the creation snapshot plus the three publications.
    EXPECT_EQ(preloader->snapshots.size(), 4u);
}

// snapshot() resolves letters again and assigns a new revision when the result differs, without
// notifying observers. Once Mail is uninstalled, M becomes notFound but keeps its saved display
// name. A second call with nothing changed returns an equal snapshot; reinstalling Mail bumps the
// revision again.
TEST_F(KeyboardMappingStoreTest, SnapshotReResolvesLettersWithoutTellingObservers)
{
    storeLetters({letterRecord("M", "com.example.mail", "Mail", kMail)});
    resolver->install(QStringLiteral("com.example.mail"), kMail, QStringLiteral("Mail"));
    const auto store = makeStore();
    std::vector<KeyboardMappingSnapshot> seenFromObserver;
    const auto token = store->observe([&](const KeyboardMappingSnapshot& snapshot) {
        observed.push_back(snapshot);
        // The catalog drops the application while the observer runs.
        resolver->uninstall(QStringLiteral("com.example.mail"));
        seenFromObserver.push_back(store->snapshot());
    });

    store->invalidateApplicationResolutions({});

    ASSERT_EQ(observed.size(), 1u) << "snapshot() inside an observer notifies nobody";
    EXPECT_EQ(observed[0].letterMappings.at(QLatin1Char('M')).resolution, ApplicationResolution::resolved(kMail));
    ASSERT_EQ(seenFromObserver.size(), 1u);
    EXPECT_EQ(seenFromObserver[0].revision, observed[0].revision + 1);
    EXPECT_EQ(seenFromObserver[0].letterMappings.at(QLatin1Char('M')).resolution, ApplicationResolution::notFound());
    EXPECT_EQ(seenFromObserver[0].letterMappings.at(QLatin1Char('M')).displayName, QStringLiteral("Mail"));

    EXPECT_EQ(store->snapshot(), seenFromObserver[0]) << "nothing changed since: no new revision";
    resolver->install(QStringLiteral("com.example.mail"), kMail, QStringLiteral("Mail"));
    EXPECT_EQ(store->snapshot().revision, seenFromObserver[0].revision + 1);
    EXPECT_EQ(observed.size(), 1u);
    EXPECT_TRUE(writes.empty()) << "re-resolving never saves";
}

// The observer list is fixed for the length of a publication. An observer added during it is first
// called on the next one, and one cancelled during it is not called again afterwards.
TEST_F(KeyboardMappingStoreTest, ObserversAddedOrRemovedDuringAPublicationCountFromTheNextOne)
{
    auto store = makeStore();
    int firstCalls = 0;
    int laterCalls = 0;
    MappingObservationTokenPtr first;
    MappingObservationTokenPtr later;
    first = store->observe([&](const KeyboardMappingSnapshot&) {
        ++firstCalls;
        later = store->observe([&](const KeyboardMappingSnapshot&) { ++laterCalls; });
        first->cancel();
    });

    store->invalidateApplicationResolutions({});
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(laterCalls, 0);

    store->invalidateApplicationResolutions({});
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(laterCalls, 1);

    // The store is released while the later token is still held.
    store.reset();
    later.reset(); // outlives the store: releasing it does nothing
}

// The letter "b" is upper-cased to B. The chosen URL with dot segments is saved as kXcode, under
// the identifier the resolver reports. A's record, whose identifier differs only in case, is
// dropped, and all of this is a single save.
TEST_F(KeyboardMappingStoreTest, SetMappingMovesAnApplicationToItsNewLetterInOneSave)
{
    storeLetters(
        {letterRecord("A", "com.Example.X", "X", kXcode), letterRecord("M", "com.example.mail", "Mail", kMail)});
    resolver->install(QStringLiteral("com.example.x"), kXcode, QStringLiteral("X"));
    const auto store = makeStore();
    const auto token = record(*store);
    // Drops anything start-up wrote, so only the edit's write is counted.
    writes.clear();

    store->setMapping(QStringLiteral("b"), *FileUrl::parse(QStringLiteral("file:///Applications/Tools/../X.app/")));

    EXPECT_EQ(writes, std::vector<QString>{kKey});
    EXPECT_EQ(storedLetters(),
        (std::vector<LetterMappingRecord>{
            letterRecord("B", "com.example.x", "X", kXcode), letterRecord("M", "com.example.mail", "Mail", kMail)}));
    ASSERT_EQ(observed.size(), 1u);
    EXPECT_FALSE(observed[0].letterMappings.contains(QLatin1Char('A')));
    EXPECT_EQ(observed[0].letterMappings.at(QLatin1Char('B')).resolution, ApplicationResolution::resolved(kXcode));
    EXPECT_EQ(observed[0].letterMappings.at(QLatin1Char('B')).source, MappingSource::letter(QLatin1Char('B')));
}

// Both setMapping and removeMapping throw invalidLetter, carrying the text exactly as given, for
// anything other than one A–Z letter. That includes ß, which upper-cases to two letters. A
// location with no bundle, or with a blank identifier, throws invalidApplication instead. No
// refusal writes, publishes or changes the snapshot.
TEST_F(KeyboardMappingStoreTest, EditsRefuseWhatIsNoLetterOrNoApplication)
{
    resolver->install(QStringLiteral("com.example.x"), kXcode, QStringLiteral("X"));
    // The metadata is looked up by the URL's absolute string; its identifier is whitespace only.
    resolver->metadataByURL.insert_or_assign(applicationUrl(QStringLiteral("/Applications/Blank.app")).absoluteString(),
        ApplicationMetadata{QStringLiteral("  "), QStringLiteral("Blank"), QStringLiteral("1")});
    const auto store = makeStore();
    const auto token = record(*store);
    const KeyboardMappingSnapshot before = store->snapshot();

    struct Refused {
        const char* name;
        const char* letter;
    };
    const Refused refusedLetters[] = {
        {"a digit", "1"},
        {"nothing", ""},
        {"two letters", "ab"},
        {"a letter with an accent", "\u00e9"},
        {"sharp s, two letters when upper-cased", "\u00df"},
        {"punctuation", "-"},
    };
    for (const Refused& refused : refusedLetters) {
        SCOPED_TRACE(refused.name);
        const QString text = QString::fromUtf8(refused.letter);
        for (const bool removing : {false, true}) {
            try {
                if (removing) {
                    store->removeMapping(text);
                } else {
                    store->setMapping(text, kXcode);
                }
                ADD_FAILURE() << "expected invalidLetter";
            } catch (const KeyboardMappingStoreError& error) {
                EXPECT_EQ(error, KeyboardMappingStoreError::invalidLetter(text));
            }
        }
    }
    EXPECT_EQ(KeyboardMappingStoreError::invalidLetter(QStringLiteral("1")).description(),
        QStringLiteral("1 is not an A–Z mapping key."));

    const Refused refusedApplications[] = {
        {"no bundle there", "file:///Applications/Tools/../Nope.app/"},
        {"a blank bundle identifier", "file:///Applications/Blank.app/"},
    };
    for (const Refused& refused : refusedApplications) {
        SCOPED_TRACE(refused.name);
        // The URL keeps its dot segments, and the error must carry it in that form.
        const FileUrl given = *FileUrl::parse(QString::fromUtf8(refused.letter));
        try {
            store->setMapping(QStringLiteral("C"), given);
            ADD_FAILURE() << "expected invalidApplication";
        } catch (const KeyboardMappingStoreError& error) {
            EXPECT_EQ(error, KeyboardMappingStoreError::invalidApplication(given)) << "carries the URL as given";
        }
    }
    EXPECT_EQ(KeyboardMappingStoreError::invalidApplication(*FileUrl::parse(QStringLiteral("file:///A/Nope.app/")))
                  .description(),
        QStringLiteral("Nope.app is not a readable application bundle."));
    // An entry is spoken of as an entry.
    EXPECT_TRUE(KeyboardMappingStoreError::invalidApplication(
        *FileUrl::parse(QStringLiteral("file:///usr/share/applications/nope.desktop")))
                    .description()
                    .startsWith(QStringLiteral("nope.desktop is not a desktop entry Vexlin can use")));

    EXPECT_TRUE(writes.empty());
    EXPECT_TRUE(observed.empty());
    EXPECT_EQ(store->snapshot(), before);
}

// With writes refused, each edit throws the filter's error and leaves the snapshot, the observers
// and the saved bytes as they were. This holds even for moving Mail, which would have cleared A as
// well.
TEST_F(KeyboardMappingStoreTest, AFailedSaveLeavesTheStoreAsItWas)
{
    storeLetters({letterRecord("A", "com.example.mail", "Mail", kMail)});
    resolver->install(QStringLiteral("com.example.mail"), kMail, QStringLiteral("Mail"));
    resolver->install(QStringLiteral("com.example.x"), kXcode, QStringLiteral("X"));
    const auto store = makeStore();
    const auto token = record(*store);
    const KeyboardMappingSnapshot before = store->snapshot();
    const QByteArray storedBefore = *defaults->data(kKey);
    refusesWrites = true;

    struct Edit {
        const char* name;
        std::function<void()> perform;
    };
    const Edit edits[] = {
        {"mapping a new letter", [&] { store->setMapping(QStringLiteral("B"), kXcode); }},
        {"moving an application, which would also clear A", [&] { store->setMapping(QStringLiteral("B"), kMail); }},
        {"removing a letter", [&] { store->removeMapping(QStringLiteral("a")); }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        try {
            edit.perform();
            ADD_FAILURE() << "expected the save error";
        } catch (const MappingPersistenceError& error) {
            EXPECT_EQ(error.description(), QStringLiteral("The disk is full."));
        }
    }

    EXPECT_EQ(store->snapshot(), before);
    EXPECT_TRUE(observed.empty());
    EXPECT_EQ(*defaults->data(kKey), storedBefore);

    // The later invalidation publishes the same letters, which shows the in-memory records were
    // not changed before the failed save.
    refusesWrites = false;
    store->invalidateApplicationResolutions({});
    ASSERT_EQ(observed.size(), 1u);
    EXPECT_EQ(observed[0].letterMappings, before.letterMappings) << "the records were not touched either";
}

// Removing a letter that has no mapping writes nothing, publishes nothing and keeps the revision.
// Removing "b" matches B regardless of case and saves the empty list as "[]".
TEST_F(KeyboardMappingStoreTest, RemovingALetter)
{
    storeLetters({letterRecord("B", "com.example.mail", "Mail", kMail)});
    const auto store = makeStore();
    const auto token = record(*store);
    const uint64_t revision = store->snapshot().revision;

    store->removeMapping(QStringLiteral("C"));
    EXPECT_TRUE(writes.empty());
    EXPECT_TRUE(observed.empty());
    EXPECT_EQ(store->snapshot().revision, revision);

    store->removeMapping(QStringLiteral("b"));
    EXPECT_EQ(writes, std::vector<QString>{kKey});
    EXPECT_EQ(*defaults->data(kKey), QByteArray("[]"));
    ASSERT_EQ(observed.size(), 1u);
    EXPECT_TRUE(observed[0].letterMappings.empty());
}

// reloadStoredLetters publishes only when the saved letters differ from the ones the store holds.
// Later edits start from the reloaded records, so removing b finds nothing to remove.
TEST_F(KeyboardMappingStoreTest, LettersAnotherProgramStoredAreReadAgainAndPublished)
{
    storeLetters({letterRecord("B", "com.example.mail", "Mail", kMail)});
    const auto store = makeStore();
    const auto token = record(*store);

    // The same letters again: nothing to publish.
    store->reloadStoredLetters();
    EXPECT_TRUE(observed.empty());

    // Another program moved Mail to M: a later edit here starts from there.
    storeLetters({letterRecord("M", "com.example.mail", "Mail", kMail)});
    store->reloadStoredLetters();
    ASSERT_EQ(observed.size(), 1u);
    EXPECT_FALSE(observed[0].letterMappings.contains(QLatin1Char('B')));
    EXPECT_TRUE(observed[0].letterMappings.contains(QLatin1Char('M')));
    store->removeMapping(QStringLiteral("b"));
    EXPECT_EQ(storedLetters().size(), 1u) << "nothing is written back from before";

    // Unreadable: set aside and reported, as at start-up.
    ASSERT_TRUE(defaults->set(kKey, QByteArray("not json")));
    store->reloadStoredLetters();
    EXPECT_TRUE(store->snapshot().letterMappings.empty());
    ASSERT_EQ(reporter->failures.size(), 1u);
    EXPECT_EQ(reporter->failures[0].id, QStringLiteral("mapping.persistence.corrupt"));
}

// Mail resolves at a new place and under a new name. The store saves once: the original
// lastKnownURL, the new display name, and the new place as catalogResolvedURL. Resolving to the
// same place again writes nothing. Once Mail is back at kMail, the remembered place is cleared and
// the name restored in a second write.
TEST_F(KeyboardMappingStoreTest, SelfRepairRemembersWhereTheApplicationMovedAndForgetsWhenItReturns)
{
    storeLetters({letterRecord("M", "com.example.mail", "Mail", kMail)});
    resolver->install(QStringLiteral("com.example.mail"), kMovedMail, QStringLiteral("Mail Moved"));

    const auto store = makeStore();

    EXPECT_EQ(writes, std::vector<QString>{kKey});
    EXPECT_EQ(storedLetters(),
        std::vector<LetterMappingRecord>{letterRecord("M", "com.example.mail", "Mail Moved", kMail, kMovedMail)});
    const AppMapping mapping = store->snapshot().letterMappings.at(QLatin1Char('M'));
    EXPECT_EQ(mapping.lastKnownURL, kMail);
    EXPECT_EQ(mapping.resolution, ApplicationResolution::resolved(kMovedMail));
    EXPECT_EQ(mapping.displayName, QStringLiteral("Mail Moved"));

    store->invalidateApplicationResolutions({});
    EXPECT_EQ(writes.size(), 1u) << "a repair is saved once";

    resolver->install(QStringLiteral("com.example.mail"), kMail, QStringLiteral("Mail"));
    store->invalidateApplicationResolutions({});
    EXPECT_EQ(writes.size(), 2u);
    EXPECT_EQ(storedLetters(), std::vector<LetterMappingRecord>{letterRecord("M", "com.example.mail", "Mail", kMail)});
}

// A repair that cannot be saved is reported under its own id, carrying the filter's text. In
// memory the letter still resolves to the new place, and the next invalidation tries the save
// again without reporting again.
TEST_F(KeyboardMappingStoreTest, AFailedRepairSaveIsReportedAndTriedAgain)
{
    storeLetters({letterRecord("M", "com.example.mail", "Mail", kMail)});
    resolver->install(QStringLiteral("com.example.mail"), kMovedMail, QStringLiteral("Mail"));
    refusesWrites = true;

    const auto store = makeStore();

    ASSERT_EQ(reporter->failures.size(), 1u);
    EXPECT_EQ(reporter->failures[0],
        (ConfigurationFailure{QStringLiteral("mapping.persistence.self-heal-save"),
            QStringLiteral("Letter Mapping Update Could Not Be Saved"), QStringLiteral("The disk is full.")}));
    EXPECT_EQ(
        store->snapshot().letterMappings.at(QLatin1Char('M')).resolution, ApplicationResolution::resolved(kMovedMail));
    EXPECT_EQ(storedLetters(), std::vector<LetterMappingRecord>{letterRecord("M", "com.example.mail", "Mail", kMail)});

    refusesWrites = false;
    store->invalidateApplicationResolutions({});
    // Two writes: the refused attempt at start-up, which the filter also logged, and the retry.
    EXPECT_EQ(writes.size(), 2u);
    EXPECT_EQ(storedLetters(),
        std::vector<LetterMappingRecord>{letterRecord("M", "com.example.mail", "Mail", kMail, kMovedMail)});
    EXPECT_EQ(reporter->failures.size(), 1u);
}

// The monitor is started once at creation, and each onChange counts as one catalog change.
// stopMonitoring can be called twice but stops the monitor only once, and it unhooks both the Dock
// callback and onChange.
TEST_F(KeyboardMappingStoreTest, StopMonitoringDetachesFromTheDockAndTheCatalogMonitor)
{
    const auto monitor = std::make_shared<FakeApplicationCatalogMonitor>();
    const auto store = makeStore(monitor);
    const auto token = record(*store);
    EXPECT_EQ(monitor->startCount, 1);
    ASSERT_TRUE(monitor->onChange);

    monitor->onChange();
    ASSERT_EQ(observed.size(), 1u);
    EXPECT_EQ(observed[0].applicationCatalogRevision, 1u);

    store->stopMonitoring();
    store->stopMonitoring();
    EXPECT_FALSE(dock->callback);
    EXPECT_FALSE(monitor->onChange);
    EXPECT_EQ(monitor->stopCount, 1);

    dock->publish(dockEntries(3));
    EXPECT_EQ(observed.size(), 1u);
    store->invalidateApplicationResolutions({});
    // After the store stops monitoring, a rebuild still reads the Dock's current entries,
    // including ones published after monitoring stopped.
    ASSERT_EQ(observed.size(), 2u) << "catalog changes and edits keep working";
    EXPECT_EQ(observed[1].numberEntries, dockEntries(3));
}

// Releasing the store unhooks its Dock callback. A copy of that callback taken earlier stays
// callable and has no effect, since the store is held only weakly behind it.
TEST_F(KeyboardMappingStoreTest, TheDockIntakeHoldsTheStoreWeaklyAndDestructionDetaches)
{
    auto store = makeStore();
    const auto intake = dock->callback;
    ASSERT_TRUE(intake);

    store.reset();

    EXPECT_FALSE(dock->callback);
    intake(NumberMappingSnapshot{7, dockEntries(1)}); // the store is gone: nothing happens
}

namespace {

// The store over the real resolver, reading bundles on disk.
class KeyboardMappingStoreOverBundlesTest : public KeyboardMappingStoreTest {
protected:
    // Start-up as the running program does it: the store is built, then the
    // catalog monitor's first delivery refreshes the catalog and hands the
    // change to the store.
    std::shared_ptr<KeyboardMappingStore> start(const std::shared_ptr<WorkspaceApplicationResolver>& liveResolver)
    {
        // No catalog monitor or preloader here. The clock returns a default QDateTime, and nothing
        // in these tests is set aside.
        auto store = KeyboardMappingStore::create({
            .numberProvider = dock,
            .persistence = persistence,
            .resolver = liveResolver,
            .configurationReporter = reporter,
            .clock = [] { return QDateTime(); },
        });
        deliverCatalogChange(*store, *liveResolver);
        return store;
    }

    // The resolver is refreshed before the store is told, so the rebuild resolves against the new
    // catalog; the other order would resolve against the old one.
    static void deliverCatalogChange(KeyboardMappingStore& store, WorkspaceApplicationResolver& liveResolver)
    {
        liveResolver.refresh();
        store.invalidateApplicationResolutions({});
    }

    TemporaryDirectory folder;
};

} // namespace

// The bundle location is written three ways: the directory form, without the trailing slash, and
// with dot segments. Each resolves to the same bundle and gets exactly one write, with no
// remembered move. Starting again from the saved record writes nothing.
TEST_F(KeyboardMappingStoreOverBundlesTest, AnyWritingOfTheChosenLocationIsSavedOnceAndNeverRepaired)
{
    const QString applications = folder.filePath(QStringLiteral("Applications"));
    const FileUrl mail
        = writeBundle(applications, QStringLiteral("Mail.app"), applicationSpec(QStringLiteral("com.example.mail")));
    struct Case {
        const char* name;
        FileUrl chosen;
    };
    const Case cases[] = {
        {"directory form", mail},
        {"without the trailing slash", FileUrl::fromPath(mail.path(), false)},
        {"with dot segments",
            *FileUrl::parse(
                FileUrl::fromPath(applications, true).absoluteString() + QStringLiteral("Tools/../Mail.app"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from empty defaults. Persistence is rebuilt over them, and SetUp runs
        // again so the new defaults log writes.
        defaults = std::make_shared<InMemoryUserDefaults>();
        persistence = std::make_shared<UserDefaultsMappingPersistence>(defaults);
        SetUp();
        writes.clear();

        const auto liveResolver = makeLiveApplicationResolver(nullptr, std::make_shared<platform::PosixFileSystem>());
        const auto store = start(liveResolver);
        store->setMapping(QStringLiteral("M"), c.chosen);
        deliverCatalogChange(*store, *liveResolver);
        EXPECT_EQ(writes, std::vector<QString>{kKey}) << "one edit, one write";
        const std::vector<LetterMappingRecord> saved = storedLetters();
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_FALSE(saved[0].catalogResolvedURL) << "the application is where the user chose it";
        EXPECT_EQ(
            store->snapshot().letterMappings.at(QLatin1Char('M')).resolution, ApplicationResolution::resolved(mail));

        writes.clear();
        const auto restarted
            = start(makeLiveApplicationResolver(nullptr, std::make_shared<platform::PosixFileSystem>()));
        EXPECT_TRUE(writes.empty()) << "a start writes nothing";
        EXPECT_EQ(restarted->snapshot().letterMappings.at(QLatin1Char('M')).resolution,
            ApplicationResolution::resolved(mail));
        EXPECT_TRUE(reporter->failures.empty());
    }
}

// Before any catalog pass, letters resolve from their saved locations. G is found at its last
// known URL. M's last known URL is gone, so it resolves to the remembered catalog location. N's
// location now holds a bundle with another identifier, so it is notFound. The first catalog pass
// keeps the same results and writes nothing.
TEST_F(KeyboardMappingStoreOverBundlesTest, LettersResolveWhereTheirBundlesWereLastFoundBeforeTheCatalogsFirstPass)
{
    const QString applications = folder.filePath(QStringLiteral("Applications"));
    const FileUrl gamma
        = writeBundle(applications, QStringLiteral("Gamma.app"), applicationSpec(QStringLiteral("com.example.gamma")));
    // Moved in an earlier run, which remembered where the catalog found it.
    const FileUrl movedMail = writeBundle(folder.filePath(QStringLiteral("Applications/Utilities")),
        QStringLiteral("Mail.app"), applicationSpec(QStringLiteral("com.example.mail")));
    const FileUrl goneMail = FileUrl::fromPath(applications + QStringLiteral("/Mail.app"), true);
    // Another application now sits where Notes was.
    const FileUrl notes
        = writeBundle(applications, QStringLiteral("Notes.app"), applicationSpec(QStringLiteral("com.example.other")));
    storeLetters({
        letterRecord("G", "com.example.gamma", "Gamma", gamma),
        letterRecord("M", "com.example.mail", "Mail", goneMail, movedMail),
        letterRecord("N", "com.example.notes", "Notes", notes),
    });

    const auto liveResolver = makeLiveApplicationResolver(nullptr, std::make_shared<platform::PosixFileSystem>());
    const auto store = KeyboardMappingStore::create({
        .numberProvider = dock,
        .persistence = persistence,
        .resolver = liveResolver,
        .configurationReporter = reporter,
        .clock = [] { return QDateTime(); },
    });
    // Maps each letter's Latin-1 character to its resolution, so all three can be compared in one
    // expectation.
    const auto resolutions = [&store] {
        std::map<char, ApplicationResolution> byLetter;
        for (const auto& [letter, mapping] : store->snapshot().letterMappings) {
            byLetter.emplace(letter.toLatin1(), mapping.resolution);
        }
        return byLetter;
    };
    const std::map<char, ApplicationResolution> expected = {
        {'G', ApplicationResolution::resolved(gamma)},
        {'M', ApplicationResolution::resolved(movedMail)},
        {'N', ApplicationResolution::notFound()},
    };
    // No catalog pass yet: a letter pressed now already switches.
    EXPECT_EQ(resolutions(), expected);
    deliverCatalogChange(*store, *liveResolver);
    EXPECT_EQ(resolutions(), expected);
    EXPECT_TRUE(writes.empty()) << "a start writes nothing";
    EXPECT_TRUE(reporter->failures.empty());
}
