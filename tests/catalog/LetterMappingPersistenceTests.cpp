/*
 * Exercises loading and saving of letter mappings through an in-memory defaults store. The Storage
 * fixture connects a UserDefaultsMappingPersistence to that store, records every key written
 * during a test, can refuse chosen keys with an error text, and calls load with a fixed clock so
 * backup keys are predictable. The tests cover the compact JSON format and normalisation on load,
 * with a single rewrite when the normal form differs. They also cover quarantine of unreadable
 * values under a time-stamped backup key, failure reports for each recovery stage, and the size
 * limit that save enforces so every saved value can be read back.
 */
#include "catalog/LetterMappingPersistence.h"

#include "support/InMemoryUserDefaults.h"
#include "support/MappingStoreFakes.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vexlin;
using vexlin::testing::RecordingConfigurationReporter;

namespace {

// This is the main key; backup keys add .corrupt. and a millisecond count to it.
const QString kKey = QStringLiteral("letterMappings.v1");

// The parse result is dereferenced unchecked, so every URL text passed in must parse.
// catalogResolvedURL stays empty unless it is given.
LetterMappingRecord record(const char* letter, const char* bundleIdentifier, const char* displayName,
    const char* lastKnownURL, std::optional<const char*> catalogResolvedURL = std::nullopt)
{
    LetterMappingRecord value;
    value.letter = QString::fromUtf8(letter);
    value.bundleIdentifier = QString::fromUtf8(bundleIdentifier);
    value.displayName = QString::fromUtf8(displayName);
    value.lastKnownURL = *FileUrl::parse(QString::fromUtf8(lastKnownURL));
    if (catalogResolvedURL) {
        value.catalogResolvedURL = *FileUrl::parse(QString::fromUtf8(*catalogResolvedURL));
    }
    return value;
}

QDateTime utc(const char* isoText)
{
    // Appending Z makes the parsed time UTC, so the millisecond counts in backup keys do not
    // depend on the machine's time zone.
    return QDateTime::fromString(QString::fromLatin1(isoText) + QLatin1Char('Z'), Qt::ISODateWithMs);
}

const QDateTime kNow = utc("2024-03-01T12:00:00.000");

// A defaults store that records the keys written and can refuse chosen ones.
class Storage {
public:
    Storage()
        : defaults(std::make_shared<InMemoryUserDefaults>())
        , persistence(defaults)
    {
        // Returning a text refuses the write and gives that text as the reason, while returning
        // nullopt lets the write through. Keys are recorded, and refusals checked, only while
        // recording is on.
        defaults->writeFilter = [this](const QString& key) -> std::optional<QString> {
            if (!recording) {
                return std::nullopt;
            }
            writtenKeys.push_back(key);
            if (refuses && refuses(key)) {
                return QStringLiteral("The disk is full.");
            }
            return std::nullopt;
        };
    }

    // Puts a value in place as an earlier run left it.
    void store(const PropertyListValue& value)
    {
        // Turning recording off keeps setup writes out of writtenKeys and away from refuses, so a
        // test that refuses every key can still seed its stored value.
        recording = false;
        EXPECT_TRUE(defaults->set(kKey, value).ok());
        recording = true;
    }
    void storeJson(const QByteArray& text) { store(PropertyListValue(text)); }

    // Falls back to a marker that no test expects, so a missing value fails the comparison instead
    // of matching empty data.
    QByteArray storedData() const { return defaults->data(kKey).value_or(QByteArray("<none>")); }

    LetterMappingRecords load(const QDateTime& now = kNow)
    {
        // The clock always returns the same time, so any quarantine during this call takes its
        // backup key from that time alone.
        return LetterMappingPersistence::load(persistence, reporter, [now] { return now; });
    }

    std::shared_ptr<InMemoryUserDefaults> defaults;
    UserDefaultsMappingPersistence persistence;
    RecordingConfigurationReporter reporter;
    std::vector<QString> writtenKeys;
    std::function<bool(const QString&)> refuses;
    bool recording = true;
};

// Checks that each map key matches its record's own letter, then flattens the records in iteration
// order. The expected vectors list letters in ascending order.
std::vector<LetterMappingRecord> valuesOf(const LetterMappingRecords& records)
{
    std::vector<LetterMappingRecord> values;
    for (const auto& [letter, value] : records) {
        EXPECT_EQ(QString(letter), value.letter);
        values.push_back(value);
    }
    return values;
}

} // namespace

TEST(LetterMappingPersistence, SaveWritesCompactSortedJsonThatLoadsBackUnchanged)
{
    Storage storage;
    LetterMappingRecords records;
    // S carries a catalogResolvedURL, and M has UTF-8 accented text in its name and a
    // percent-escaped space in its location.
    records.emplace(QLatin1Char('S'),
        record("S", "com.example.safari", "Safari", "file:///Applications/Safari.app/",
            "file:///Applications/Old/Safari.app/"));
    records.emplace(QLatin1Char('M'),
        record("M", "com.example.mail", "Mail \xc3\xa9t\xc3\xa9", "file:///Applications/Mail%20Box.app/"));
    // A desktop entry, by its ID and its file.
    records.emplace(
        QLatin1Char('X'), record("X", "debian-xterm", "XTerm", "file:///usr/share/applications/debian-xterm.desktop"));

    LetterMappingPersistence::save(storage.persistence, records);

    // The expected text has no white space between tokens and sorts records by letter. Members
    // come in a fixed order, catalogResolvedURL appears only when set, and the name's UTF-8 bytes
    // and the %20 escape are kept as they are.
    EXPECT_EQ(storage.storedData(),
        QByteArray(
            "[{\"letter\":\"M\",\"bundleIdentifier\":\"com.example.mail\",\"displayName\":\"Mail \xc3\xa9t\xc3\xa9\","
            "\"lastKnownURL\":\"file:///Applications/Mail%20Box.app/\"},"
            "{\"letter\":\"S\",\"bundleIdentifier\":\"com.example.safari\",\"displayName\":\"Safari\","
            "\"lastKnownURL\":\"file:///Applications/Safari.app/\","
            "\"catalogResolvedURL\":\"file:///Applications/Old/Safari.app/\"},"
            "{\"letter\":\"X\",\"bundleIdentifier\":\"debian-xterm\",\"displayName\":\"XTerm\","
            "\"lastKnownURL\":\"file:///usr/share/applications/debian-xterm.desktop\"}]"));

    // Clearing here leaves only the writes made by load itself in the list.
    storage.writtenKeys.clear();
    EXPECT_EQ(storage.load(), records);
    EXPECT_TRUE(storage.writtenKeys.empty()) << "a normal start writes nothing";
    EXPECT_TRUE(storage.reporter.failures.empty());

    // Saving no records stores an empty JSON array; the key is not removed.
    LetterMappingPersistence::save(storage.persistence, {});
    EXPECT_EQ(storage.storedData(), QByteArray("[]"));
}

TEST(LetterMappingPersistence, NothingStoredOrAnEmptyArrayLoadsAsNoLettersAndWritesNothing)
{
    // A null pointer means no stored value at all, and the padded array shows that white space
    // around the array is accepted.
    for (const char* stored : {static_cast<const char*>(nullptr), "[]", " [ ] "}) {
        SCOPED_TRACE(stored ? stored : "nothing");
        Storage storage;
        if (stored) {
            storage.storeJson(stored);
        }
        EXPECT_TRUE(storage.load().empty());
        EXPECT_TRUE(storage.writtenKeys.empty());
        EXPECT_TRUE(storage.reporter.failures.empty());
    }
}

TEST(LetterMappingPersistence, LoadNormalisesAndSavesAChangedNormalForm)
{
    struct Case {
        const char* name;
        QByteArray stored;
        std::vector<LetterMappingRecord> expected;
        // True when the normal form differs from what was stored, so load must write it back once
        // under the main key.
        bool resaved;
    };
    // Each value is readable but not in normal form. Letters are upper-cased and text trimmed, dot
    // segments are removed while the extension keeps its case, and bad catalog locations are
    // dropped. For one letter, the lower-cased identifier that sorts first wins, so alpha beats
    // Zeta; ties go to path, then name, so of the three Q records the /a/ path named A wins.
    // Identifiers match without regard to case, an application claimed by two letters stays with
    // the earlier letter, and a letter whose winner is taken falls back to its next record.
    const Case cases[] = {
        {"lower-case letter",
            R"([{"letter":"s","bundleIdentifier":"com.example.safari","displayName":"Safari",)"
            R"("lastKnownURL":"file:///Applications/Safari.app/"}])",
            {record("S", "com.example.safari", "Safari", "file:///Applications/Safari.app/")}, true},
        {"surrounding white space and line breaks",
            R"([{"letter":"M","bundleIdentifier":" com.example.mail\n","displayName":"\tMail ",)"
            R"("lastKnownURL":"file:///Applications/Mail.app/"}])",
            {record("M", "com.example.mail", "Mail", "file:///Applications/Mail.app/")}, true},
        {"dot segments and any case of the extension",
            R"([{"letter":"M","bundleIdentifier":"com.example.mail","displayName":"Mail",)"
            R"("lastKnownURL":"file:///Applications/Tools/../Mail.APP/",)"
            R"("catalogResolvedURL":"file:///Users/x/./Applications/Mail.app/"}])",
            {record("M", "com.example.mail", "Mail", "file:///Applications/Mail.APP/",
                "file:///Users/x/Applications/Mail.app/")},
            true},
        {"a catalog location that is no application bundle is dropped",
            R"([{"letter":"A","bundleIdentifier":"a","displayName":"A","lastKnownURL":"file:///A.app/",)"
            R"("catalogResolvedURL":"https://example.com/A.app"},)"
            R"({"letter":"B","bundleIdentifier":"b","displayName":"B","lastKnownURL":"file:///B.app/",)"
            R"("catalogResolvedURL":"file:///Users/x/notes.txt"}])",
            {record("A", "a", "A", "file:///A.app/"), record("B", "b", "B", "file:///B.app/")}, true},
        {"a catalog location holding a noncharacter is dropped",
            R"([{"letter":"A","bundleIdentifier":"a","displayName":"A","lastKnownURL":"file:///A.app/",)"
            R"("catalogResolvedURL":"file:///x\uFFFF.app"}])",
            {record("A", "a", "A", "file:///A.app/")}, true},
        {"a relative file location is read from the root",
            R"([{"letter":"A","bundleIdentifier":"a","displayName":"A","lastKnownURL":"file:A.app"}])",
            {record("A", "a", "A", "file:///A.app")}, true},
        {"a catalog location that does not parse is dropped",
            R"([{"letter":"A","bundleIdentifier":"a","displayName":"A","lastKnownURL":"file:///A.app/",)"
            R"("catalogResolvedURL":"/Applications/A.app/"},)"
            R"({"letter":"B","bundleIdentifier":"b","displayName":"B","lastKnownURL":"file:///B.app/",)"
            R"("catalogResolvedURL":"file:///Applications/My B.app/"},)"
            R"({"letter":"C","bundleIdentifier":"c","displayName":"C","lastKnownURL":"file:///C.app/",)"
            R"("catalogResolvedURL":"no url"}])",
            {record("A", "a", "A", "file:///A.app/"), record("B", "b", "B", "file:///B.app/"),
                record("C", "c", "C", "file:///C.app/")},
            true},
        {"null catalog location and extra members read as absent",
            R"([{"letter":"A","bundleIdentifier":"a","displayName":"A","lastKnownURL":"file:///A.app/",)"
            R"("catalogResolvedURL":null,"pinned":{"x":[1,2]}}])",
            {record("A", "a", "A", "file:///A.app/")}, false},
        {"records out of letter order",
            R"([{"letter":"Z","bundleIdentifier":"z","displayName":"Z","lastKnownURL":"file:///Z.app/"},)"
            R"({"letter":"A","bundleIdentifier":"a","displayName":"A","lastKnownURL":"file:///A.app/"}])",
            {record("A", "a", "A", "file:///A.app/"), record("Z", "z", "Z", "file:///Z.app/")}, true},
        {"one letter, two applications: the lower-cased identifier that sorts first wins",
            R"([{"letter":"B","bundleIdentifier":"com.example.Zeta","displayName":"Zeta","lastKnownURL":"file:///Z.app/"},)"
            R"({"letter":"b","bundleIdentifier":"com.example.alpha","displayName":"Alpha","lastKnownURL":"file:///A.app/"}])",
            {record("B", "com.example.alpha", "Alpha", "file:///A.app/")}, true},
        {"one application, two letters (identifiers differing in case): the earlier letter keeps it",
            R"([{"letter":"D","bundleIdentifier":"com.example.X","displayName":"X","lastKnownURL":"file:///X.app/"},)"
            R"({"letter":"C","bundleIdentifier":"com.example.x","displayName":"X","lastKnownURL":"file:///X.app/"}])",
            {record("C", "com.example.x", "X", "file:///X.app/")}, true},
        {"a letter whose first record names a taken application keeps its next one",
            R"([{"letter":"A","bundleIdentifier":"x","displayName":"X","lastKnownURL":"file:///X.app/"},)"
            R"({"letter":"B","bundleIdentifier":"y","displayName":"Y","lastKnownURL":"file:///Y.app/"},)"
            R"({"letter":"B","bundleIdentifier":"x","displayName":"X","lastKnownURL":"file:///X.app/"}])",
            {record("A", "x", "X", "file:///X.app/"), record("B", "y", "Y", "file:///Y.app/")}, true},
        {"ties on identifier are broken by path, then by name",
            R"([{"letter":"Q","bundleIdentifier":"q","displayName":"B","lastKnownURL":"file:///b/Q.app/"},)"
            R"({"letter":"Q","bundleIdentifier":"q","displayName":"Z","lastKnownURL":"file:///a/Q.app/"},)"
            R"({"letter":"Q","bundleIdentifier":"q","displayName":"A","lastKnownURL":"file:///a/Q.app/"}])",
            {record("Q", "q", "A", "file:///a/Q.app/")}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Storage storage;
        storage.storeJson(c.stored);

        const LetterMappingRecords loaded = storage.load();

        EXPECT_EQ(valuesOf(loaded), c.expected);
        // Normalisation is silent: none of these cases reports a failure.
        EXPECT_TRUE(storage.reporter.failures.empty());
        if (c.resaved) {
            EXPECT_EQ(storage.writtenKeys, std::vector<QString>{kKey});
            // A resave writes exactly what encode gives for the expected records, and only under
            // the main key.
            EXPECT_EQ(storage.storedData(), LetterMappingPersistence::encode(c.expected));
        } else {
            // A null catalog location and the unknown pinned member read as absent without any
            // rewrite, so the stored bytes stay exactly as seeded.
            EXPECT_TRUE(storage.writtenKeys.empty());
            EXPECT_EQ(storage.storedData(), c.stored);
        }
    }
}

TEST(LetterMappingPersistence, UnreadableValuesAreSetAsideWhole)
{
    // One valid record sits beside each bad element, showing that a single bad element discards
    // the whole value, valid record included.
    const QByteArray good
        = R"({"letter":"A","bundleIdentifier":"a","displayName":"A","lastKnownURL":"file:///A.app/"})";
    const auto withGood = [&good](const char* other) { return QByteArray("[") + good + "," + other + "]"; };
    QByteArray oversized = "[" + good + "]";
    // A mebibyte of spaces pushes the otherwise valid array past kMaximumDataSize, which the last
    // test shows is 1048576 bytes.
    oversized.append(QByteArray(1024 * 1024, ' '));
    // 5000 nested empty arrays form well-formed JSON whose depth alone makes the value unreadable.
    const QByteArray deep = QByteArray(5000, '[') + QByteArray(5000, ']');

    struct Case {
        const char* name;
        PropertyListValue stored;
    };
    // Besides malformed JSON, a value is unreadable if any element lacks a member or has one of
    // the wrong type. The same holds for a null display name, a letter that fails the letter
    // check, text left blank after trimming, or a location that is no file URL of an application
    // bundle. A stored string or integer instead of data also counts. A bad catalog location is
    // only dropped, but a bad lastKnownURL makes the whole value unreadable.
    const Case cases[] = {
        {"not JSON", QByteArray("letters")},
        {"truncated", QByteArray("[") + good.left(40)},
        {"trailing comma", withGood("").chopped(1) + "]"},
        {"invalid UTF-8", QByteArray("[{\"letter\":\"\xff\"}]")},
        {"an object, not an array", good},
        {"an element that is no object", withGood("3")},
        {"a missing member", withGood(R"({"letter":"B","bundleIdentifier":"b","lastKnownURL":"file:///B.app/"})")},
        {"a letter of the wrong type",
            withGood(R"({"letter":2,"bundleIdentifier":"b","displayName":"B","lastKnownURL":"file:///B.app/"})")},
        {"a null display name",
            withGood(R"({"letter":"B","bundleIdentifier":"b","displayName":null,"lastKnownURL":"file:///B.app/"})")},
        {"a location that is no URL",
            withGood(R"({"letter":"B","bundleIdentifier":"b","displayName":"B","lastKnownURL":"B.app"})")},
        {"a catalog location of the wrong type",
            withGood(R"({"letter":"B","bundleIdentifier":"b","displayName":"B","lastKnownURL":"file:///B.app/",)"
                     R"("catalogResolvedURL":5})")},
        {"a digit for a letter",
            withGood(R"({"letter":"1","bundleIdentifier":"b","displayName":"B","lastKnownURL":"file:///B.app/"})")},
        {"two characters for a letter",
            withGood(R"({"letter":"BC","bundleIdentifier":"b","displayName":"B","lastKnownURL":"file:///B.app/"})")},
        {"a bundle identifier of spaces",
            withGood(R"({"letter":"B","bundleIdentifier":"  ","displayName":"B","lastKnownURL":"file:///B.app/"})")},
        {"a blank display name",
            withGood(R"({"letter":"B","bundleIdentifier":"b","displayName":"\n","lastKnownURL":"file:///B.app/"})")},
        {"a web URL ending in App.app",
            withGood(
                R"({"letter":"B","bundleIdentifier":"b","displayName":"B","lastKnownURL":"https://x.com/App.app"})")},
        {"a file URL of a text file",
            withGood(
                R"({"letter":"B","bundleIdentifier":"b","displayName":"B","lastKnownURL":"file:///B/notes.txt"})")},
        // U+FFFF cannot travel through a URL: it would read back as
        // replacement characters, a different path after every save.
        {"a location holding a noncharacter",
            withGood(R"({"letter":"M","bundleIdentifier":"i","displayName":"f","lastKnownURL":"file:r\uFFFf.app"})")},
        {"data over the size limit", oversized},
        {"deeply nested arrays", deep},
        {"a string instead of data", QStringLiteral("[]")},
        {"an integer instead of data", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Storage storage;
        storage.store(c.stored);

        // The clock stands 250 ms after kNow, so the backup key below ends 250 above the one kNow
        // gives in the recovery test.
        EXPECT_TRUE(storage.load(utc("2024-03-01T12:00:00.250")).empty());

        const QString backupKey = QStringLiteral("letterMappings.v1.corrupt.1709294400250");
        // The backup is written before the reset, so the original is preserved before the main key
        // is overwritten with an empty array.
        EXPECT_EQ(storage.writtenKeys, (std::vector<QString>{backupKey, kKey}));
        // The backup keeps the original value with its type, so the string and integer cases come
        // back as a string and an integer.
        EXPECT_EQ(storage.defaults->object(backupKey), c.stored) << "the original value, exactly";
        EXPECT_EQ(storage.storedData(), QByteArray("[]"));
        ASSERT_EQ(storage.reporter.failures.size(), 1u);
        // Each load makes exactly one corrupt report, whatever made the value unreadable.
        EXPECT_EQ(storage.reporter.failures[0].id, QStringLiteral("mapping.persistence.corrupt"));
    }
}

TEST(LetterMappingPersistence, QuarantineNamesTheBackupByMillisecondsAndSaysWhere)
{
    struct Case {
        const char* name;
        const char* time;
        const char* expectedKey;
    };
    // The suffix is milliseconds from the epoch in UTC. Half a second past a whole second ends in
    // 500, the epoch itself gives 0, and half a second before it gives -500, with a minus sign and
    // no padding.
    const Case cases[] = {
        {"half a second after a whole second", "2024-03-01T12:00:01.500", "letterMappings.v1.corrupt.1709294401500"},
        {"the start of 1970", "1970-01-01T00:00:00.000", "letterMappings.v1.corrupt.0"},
        {"before 1970", "1969-12-31T23:59:59.500", "letterMappings.v1.corrupt.-500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LetterMappingPersistence::backupKey(utc(c.time)), QString::fromLatin1(c.expectedKey));
    }

    Storage storage;
    // A lone brace is unreadable, and the report must name the same key that backupKey gives for
    // the load time.
    storage.storeJson("{");
    storage.load(utc("2024-03-01T12:00:01.500"));
    ASSERT_EQ(storage.reporter.failures.size(), 1u);
    EXPECT_EQ(storage.reporter.failures[0],
        (ConfigurationFailure{QStringLiteral("mapping.persistence.corrupt"),
            QStringLiteral("Letter Mappings Were Reset"),
            QStringLiteral("Vexlin preserved the unreadable data under letterMappings.v1.corrupt.1709294401500, reset "
                           "letter mappings to a safe empty state, and continued launching. Recreate the affected "
                           "mappings.")}));
    // data returns the stored bytes, so the backup holds the original text, not a re-encoding.
    EXPECT_EQ(storage.defaults->data(QStringLiteral("letterMappings.v1.corrupt.1709294401500")), QByteArray("{"));
}

namespace {

// Delegates to the defaults-backed persistence but throws on the backup write,
// as another implementation might.
class ThrowingBackupPersistence final : public MappingDataPersisting {
public:
    // Keeps a reference to inner, which must outlive this object; reads and main writes pass
    // through unchanged.
    explicit ThrowingBackupPersistence(MappingDataPersisting& inner)
        : inner_(inner)
    {
    }
    std::optional<PropertyListValue> readMappingValue() const override { return inner_.readMappingValue(); }
    DefaultsWriteResult writeMappingData(const QByteArray& data) override { return inner_.writeMappingData(data); }
    DefaultsWriteResult writeBackup(const QString&, const PropertyListValue&) override
    {
        // Throws instead of returning a failed result, which exercises the path where the backup
        // write raises an exception.
        throw std::runtime_error("backup store unavailable");
    }

private:
    MappingDataPersisting& inner_;
};

} // namespace

TEST(LetterMappingPersistence, FailedQuarantineIsReportedByStageAndKeepsTheStoredValue)
{
    // The clock in this test returns kNow, whose millisecond count is this suffix.
    const QString backupKey = QStringLiteral("letterMappings.v1.corrupt.1709294400000");
    const auto isBackup
        = [](const QString& key) { return key.startsWith(QStringLiteral("letterMappings.v1.corrupt.")); };
    const auto isMain = [](const QString& key) { return key == kKey; };

    struct Case {
        const char* name;
        std::function<bool(const QString&)> refuses;
        bool throwOnBackup;
        const char* expectedId;
        const char* expectedReason;
        bool backupWritten;
    };
    // Each stage has its own failure id. A refused backup leaves no backup, a refused reset leaves
    // the backup written, and a thrown exception gives its message as the reason. In every case
    // load still returns no letters.
    const Case cases[] = {
        {"backup refused", isBackup, false, "mapping.persistence.corrupt-recovery.backup", "The disk is full.", false},
        {"reset refused", isMain, false, "mapping.persistence.corrupt-recovery.reset", "The disk is full.", true},
        {"other error", {}, true, "mapping.persistence.corrupt-recovery.operation", "backup store unavailable", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Storage storage;
        storage.storeJson("not json");
        storage.refuses = c.refuses;
        ThrowingBackupPersistence throwing(storage.persistence);
        // The cast gives both branches the same base type. The wrapper passes its reads and main
        // writes to storage.persistence, so the assertions below see one store either way.
        MappingDataPersisting& persistence
            = c.throwOnBackup ? static_cast<MappingDataPersisting&>(throwing) : storage.persistence;

        EXPECT_TRUE(LetterMappingPersistence::load(persistence, storage.reporter, [] { return kNow; }).empty());

        // Because the reset never succeeds, the unreadable value stays in place and the next load
        // meets it again.
        EXPECT_EQ(storage.storedData(), QByteArray("not json")) << "the stored value keeps its content";
        EXPECT_EQ(storage.defaults->object(backupKey).has_value(), c.backupWritten);
        ASSERT_EQ(storage.reporter.failures.size(), 1u);
        // The message names the intended backup key even when no backup was written, followed by
        // the reason from the filter text or the exception.
        EXPECT_EQ(storage.reporter.failures[0],
            (ConfigurationFailure{QString::fromLatin1(c.expectedId),
                QStringLiteral("Letter Mappings Could Not Be Recovered"),
                QStringLiteral("Vexlin could not quarantine unreadable mapping data under "
                               "letterMappings.v1.corrupt.1709294400000: ")
                    + QString::fromLatin1(c.expectedReason)}));
    }
}

TEST(LetterMappingPersistence, AFailedCleanupSaveIsReportedAndTheNormalFormStillUsed)
{
    // The lower-case m makes the stored value differ from its normal form, so load attempts a
    // rewrite.
    Storage storage;
    const QByteArray stored = R"([{"letter":"m","bundleIdentifier":"com.example.mail","displayName":"Mail",)"
                              R"("lastKnownURL":"file:///Applications/Mail.app/"}])";
    storage.storeJson(stored);
    // Refusing every key makes that rewrite fail, with the filter's text as its reason.
    storage.refuses = [](const QString&) { return true; };

    const LetterMappingRecords loaded = storage.load();

    // Load still returns the normalised record; only the write is lost.
    EXPECT_EQ(valuesOf(loaded),
        std::vector<LetterMappingRecord>{record("M", "com.example.mail", "Mail", "file:///Applications/Mail.app/")});
    EXPECT_EQ(storage.storedData(), stored) << "the clean-up is tried again at the next start";
    ASSERT_EQ(storage.reporter.failures.size(), 1u);
    // The report's message is the refusal text alone.
    EXPECT_EQ(storage.reporter.failures[0],
        (ConfigurationFailure{QStringLiteral("mapping.persistence.normalization-save"),
            QStringLiteral("Letter Mapping Cleanup Could Not Be Saved"), QStringLiteral("The disk is full.")}));
}

TEST(LetterMappingPersistence, AFailedSaveThrowsAndWritesNothing)
{
    Storage storage;
    storage.storeJson("[]");
    // The refusal reaches save as a write failure, so save throws MappingPersistenceError of kind
    // writeFailed carrying the filter's text.
    storage.refuses = [](const QString&) { return true; };
    LetterMappingRecords records;
    records.emplace(QLatin1Char('M'), record("M", "com.example.mail", "Mail", "file:///Applications/Mail.app/"));

    try {
        LetterMappingPersistence::save(storage.persistence, records);
        FAIL() << "expected a save error";
    } catch (const MappingPersistenceError& error) {
        EXPECT_EQ(error.kind(), MappingPersistenceError::Kind::writeFailed);
        EXPECT_EQ(error.description(), QStringLiteral("The disk is full."));
    }
    // The seeded empty array is left as it was.
    EXPECT_EQ(storage.storedData(), QByteArray("[]"));
}

TEST(LetterMappingPersistence, SavesNothingThatTheNextStartCouldNotRead)
{
    // Builds one M record whose display name is length copies of m, each taking one byte in the
    // encoded JSON.
    const auto withName = [](qsizetype length) {
        LetterMappingRecords records;
        LetterMappingRecord value = record("M", "com.example.mail", "", "file:///Applications/Mail.app/");
        value.displayName = QString(length, QLatin1Char('m'));
        records.emplace(QLatin1Char('M'), value);
        return records;
    };
    // The encoded size with an empty name is the fixed overhead, so a name of kMaximumDataSize
    // minus overhead characters fills the limit exactly. One more character makes 1048577 bytes,
    // one over the limit.
    const qsizetype overhead = LetterMappingPersistence::encode({withName(0).begin()->second}).size();
    const qsizetype largest = LetterMappingPersistence::kMaximumDataSize - overhead;

    Storage storage;
    LetterMappingPersistence::save(storage.persistence, withName(largest));
    // The saved size equals the limit, showing that a value of exactly kMaximumDataSize bytes is
    // allowed.
    EXPECT_EQ(storage.storedData().size(), LetterMappingPersistence::kMaximumDataSize);
    // Load accepts that same size, so save and load share one boundary.
    EXPECT_EQ(storage.load(), withName(largest)) << "the largest value saved loads again";

    storage.writtenKeys.clear();
    try {
        LetterMappingPersistence::save(storage.persistence, withName(largest + 1));
        FAIL() << "expected a save error";
    } catch (const MappingPersistenceError& error) {
        // encodingFailed marks a value refused before any write, unlike the writeFailed that a
        // store refusal gives.
        EXPECT_EQ(error.kind(), MappingPersistenceError::Kind::encodingFailed);
        EXPECT_EQ(error.description(),
            QStringLiteral("The letter mappings need 1048577 bytes, more than the 1048576 bytes that can be stored."));
    }
    // No key was written, and the earlier value of exactly the limit is still stored.
    EXPECT_TRUE(storage.writtenKeys.empty());
    EXPECT_EQ(storage.storedData().size(), LetterMappingPersistence::kMaximumDataSize);
}
