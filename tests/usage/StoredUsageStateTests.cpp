/*
 * Tests the stored form of the usage history and the helpers around it. It covers encoding and
 * decoding of StoredUsageState, which documents decode, fail as corrupt or fail as an unsupported
 * version, counts that stop at the int64 ceiling, day keys formed and parsed in a calendar, backup
 * key names, and how UserDefaultsUsageAnalyticsPersistence replays a change and quarantines
 * unreadable data. Decoding reports failure by throwing StoredUsageStateDecodingError, whose kind
 * separates corrupt input from a version it does not read. The persistence tests run against two
 * defaults doubles: one records the replay an update carries, and the other fails writes to chosen
 * keys through a filter.
 */
#include "input/InputTestSupport.h"

#include "support/InMemoryUserDefaults.h"
#include "usage/StoredUsageState.h"
#include "usage/UsageAnalyticsPersistence.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <limits>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

// The ceiling for counts: the tests below expect an increment at this value to leave it there
// rather than wrap to a negative number.
constexpr int64_t kLargestCount = std::numeric_limits<int64_t>::max();

// Wraps a literal as QByteArray so the decode calls read like the JSON they pass.
QByteArray bytes(const char* text)
{
    return QByteArray(text);
}

// Builds a history with every member set: two days of category counts, two applications with one
// outcome each on different days, names that need escaping, and a start date with a millisecond
// part. A round trip that drops or rounds any field then fails the equality check.
StoredUsageState fullState()
{
    StoredUsageState state;
    const UsageDayKey today{QStringLiteral("2024-03-05")};
    const UsageDayKey yesterday{QStringLiteral("2024-03-04")};
    state.incrementCategory(UsageCategory::hud, today);
    state.incrementCategory(UsageCategory::optionDigit, today);
    state.incrementCategory(UsageCategory::optionLetter, yesterday);
    // Names and identifiers that need escaping, combining marks and a
    // character outside the basic plane.
    state.addOutcome(false,
        letterMapping(QLatin1Char('Q'), QStringLiteral("com.example.\"quoted\\"),
            QString::fromUtf8("Caf\u0065\u0301 \xF0\x9F\x98\x80\n\t\x01")),
        today);
    // The first argument true counts a failure, which is why the stored form shows failureCount 1
    // for this application; false counts a success.
    state.addOutcome(true, dockMapping(2, QStringLiteral("com.example.mail"), QStringLiteral("Mail")), yesterday);
    // 1709593200123 ms ends in 123, so the round trip must keep milliseconds.
    state.startedOn = QDateTime::fromMSecsSinceEpoch(1709593200123, Qt::UTC);
    return state;
}

} // namespace

TEST(StoredUsageState, EmptyDocumentForm)
{
    const QByteArray encoded = StoredUsageState::empty().encode();
    const auto json = nlohmann::json::parse(encoded.toStdString());
    // An empty history still writes every collection: apps as an object keyed by identifier, and
    // totals, daily and appDaily as flat arrays of keys and values.
    EXPECT_EQ(json, nlohmann::json::parse(R"({"version":1,"totals":[],"daily":[],"apps":{},"appDaily":[]})"));
    // The expected JSON above is compared after parsing, so it says nothing about spacing; the
    // absence of any space is what checks for compact output.
    EXPECT_FALSE(encoded.contains(' ')) << "compact";
    EXPECT_EQ(StoredUsageState::decode(encoded), StoredUsageState::empty());
    // A document holding only the version decodes to the empty history, so absent members read as
    // empty.
    EXPECT_EQ(StoredUsageState::decode(bytes(R"({"version":1})")), StoredUsageState::empty());
}

TEST(StoredUsageState, RoundTripKeepsEveryField)
{
    const StoredUsageState state = fullState();
    const QByteArray encoded = state.encode();
    const StoredUsageState decoded = StoredUsageState::decode(encoded);
    EXPECT_EQ(decoded, state);
    // Checks the milliseconds directly as well as through the state equality above.
    EXPECT_EQ(decoded.startedOn->toMSecsSinceEpoch(), 1709593200123);

    // The stored form, as another reader sees it.
    const auto json = nlohmann::json::parse(encoded.toStdString());
    // Daily is written in key order, not insertion order: fullState counts today first, yet the
    // earlier day comes out at index 0.
    EXPECT_EQ(json["daily"][0], "2024-03-04");
    EXPECT_EQ(json["apps"]["com.example.mail"]["failureCount"], 1);
    // Two days, each written as a key followed by its object, give four elements.
    EXPECT_EQ(json["appDaily"].size(), 4u);
    // startedOn is written as seconds in a double, offset from the Unix epoch: 1709593200.123 s
    // less 978307200 s gives 731286000.123.
    EXPECT_DOUBLE_EQ(json["startedOn"].get<double>(), 731286000.123);
}

TEST(StoredUsageState, Reading)
{
    // read means decode returns; corrupt and unsupported mean it throws
    // StoredUsageStateDecodingError of that kind.
    enum class Outcome { read, corrupt, unsupported };
    struct Case {
        const char* name;
        QByteArray document;
        Outcome outcome;
        // For read rows, the version the state keeps; for unsupported rows, the version the error
        // reports.
        int64_t version = 1;
    };
    // Members of other names are ignored however they nest, at every level;
    // only nesting beyond any writer's is refused.
    const std::string nestedUnknown
        = R"({"version":1,"extra":[[[[1]]]],)"
          R"("apps":{"a":{"displayName":"A","icon":{"sizes":[[16,16],[32,32]]}}},)"
          R"("daily":["2024-03-05",{"totals":["hud",1],"note":{"by":{"hand":[true]}}}],)"
          R"("appDaily":["2024-03-05",{"a":{"successCount":1,"how":{"keys":[["Alt","1"]]}}}]})";
    // 600 levels of brackets inside an unknown member, so only the depth check can decide the
    // outcome.
    const std::string tooDeep = R"({"version":1,"extra":)" + std::string(600, '[') + std::string(600, ']') + "}";
    QByteArray oversized = bytes(R"({"version":1,"totals":[]})");
    // Eight MiB of trailing spaces keep the JSON valid, so only the size of the input can make it
    // fail.
    oversized.append(QByteArray(8 * 1024 * 1024, ' '));

    // The version is judged before the members: version 2 with malformed totals and apps is still
    // unsupported, and 2.0 counts as the integer 2. Versions 0 and -3 are read and kept, while
    // text, a fraction, or one past the int64 range is corrupt. Null members read as empty, and
    // unknown members are skipped.
    const Case cases[] = {
        {"version 2 with malformed members", bytes(R"({"version":2,"totals":{},"apps":7})"), Outcome::unsupported, 2},
        {"version 2 written with a zero fraction", bytes(R"({"version":2.0})"), Outcome::unsupported, 2},
        {"version 0 is kept", bytes(R"({"version":0})"), Outcome::read, 0},
        {"negative version is kept", bytes(R"({"version":-3})"), Outcome::read, -3},
        {"version missing", bytes(R"({"totals":[]})"), Outcome::corrupt},
        {"version as text", bytes(R"({"version":"1"})"), Outcome::corrupt},
        {"version with a fraction", bytes(R"({"version":1.5})"), Outcome::corrupt},
        {"version beyond a count", bytes(R"({"version":9223372036854775808})"), Outcome::corrupt},
        {"not JSON", bytes("{\"version\":1"), Outcome::corrupt},
        {"top level is an array", bytes("[1]"), Outcome::corrupt},
        {"totals as an object", bytes(R"({"version":1,"totals":{"hud":1}})"), Outcome::corrupt},
        {"totals of odd length", bytes(R"({"version":1,"totals":["hud",1,"optionDigit"]})"), Outcome::corrupt},
        {"unknown category", bytes(R"({"version":1,"totals":["mouse",1]})"), Outcome::corrupt},
        {"count as text", bytes(R"({"version":1,"totals":["hud","1"]})"), Outcome::corrupt},
        {"count beyond the largest", bytes(R"({"version":1,"totals":["hud",9223372036854775808]})"), Outcome::corrupt},
        {"day that is no object", bytes(R"({"version":1,"daily":["2024-03-05",3]})"), Outcome::corrupt},
        {"app without a display name", bytes(R"({"version":1,"apps":{"a":{"successCount":1}}})"), Outcome::corrupt},
        {"app with a null display name", bytes(R"({"version":1,"apps":{"a":{"displayName":null}}})"), Outcome::corrupt},
        {"apps as a pair list", bytes(R"({"version":1,"apps":["a",{"displayName":"A"}]})"), Outcome::corrupt},
        {"outcome that is no object", bytes(R"({"version":1,"appDaily":["2024-03-05",{"a":1}]})"), Outcome::corrupt},
        {"start date as text", bytes(R"({"version":1,"startedOn":"yesterday"})"), Outcome::corrupt},
        {"start date beyond any calendar", bytes(R"({"version":1,"startedOn":1e300})"), Outcome::corrupt},
        {"unknown members nested at every level", QByteArray::fromStdString(nestedUnknown), Outcome::read},
        {"nested deeper than any writer goes", QByteArray::fromStdString(tooDeep), Outcome::corrupt},
        {"larger than any history", oversized, Outcome::corrupt},
        {"null members read as empty",
            bytes(R"({"version":1,"totals":null,"daily":null,"apps":null,"appDaily":null,"startedOn":null})"),
            Outcome::read},
        {"unknown members are ignored", bytes(R"({"version":1,"theme":{"dark":true},"daily":[]})"), Outcome::read},
    };
    // Each row either decodes, which only read rows may do, or throws an error whose kind must
    // match the row.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            const StoredUsageState state = StoredUsageState::decode(row.document);
            EXPECT_EQ(row.outcome, Outcome::read);
            EXPECT_EQ(state.version, row.version);
        } catch (const StoredUsageStateDecodingError& error) {
            if (row.outcome == Outcome::unsupported) {
                EXPECT_EQ(error.kind(), StoredUsageStateDecodingError::Kind::unsupportedVersion);
                // The error carries the version it found, so 2.0 reports 2.
                EXPECT_EQ(error.version(), row.version);
            } else {
                // Any other throw must come from a corrupt row and carry the corrupt kind.
                EXPECT_EQ(row.outcome, Outcome::corrupt);
                EXPECT_EQ(error.kind(), StoredUsageStateDecodingError::Kind::corrupt);
            }
        }
    }

    // What the nested unknown members sat beside is read as usual.
    const StoredUsageState nested = StoredUsageState::decode(QByteArray::fromStdString(nestedUnknown));
    const UsageDayKey day{QStringLiteral("2024-03-05")};
    EXPECT_EQ(nested.apps.at(QStringLiteral("a")).displayName, QStringLiteral("A"));
    EXPECT_EQ(nested.daily.at(day).totals.at(UsageCategory::hud), 1);
    EXPECT_EQ(nested.appDaily.at(day).at(QStringLiteral("a")).successCount, 1);
}

TEST(StoredUsageState, ReadingRulesForMembers)
{
    // Each member rule in one document: repeated totals pairs, a day key that is no date, absent
    // and null counts, and an integer start date.
    const StoredUsageState state = StoredUsageState::decode(bytes(R"({
        "version": 1,
        "totals": ["hud", 1, "optionLetter", 4, "hud", 7],
        "daily": ["2024-13-45", {}, "2024-03-05", {"totals": ["optionDigit", 2]}],
        "apps": {"com.example.a": {"displayName": "A"}, "com.example.b": {"displayName": "B", "failureCount": 3}},
        "appDaily": ["2024-03-05", {"com.example.a": {"successCount": 2, "failureCount": null}}],
        "startedOn": 731286000
    })"));
    // hud appears twice, as 1 then 7; the later pair replaces the earlier and gives 7, not their
    // sum 8.
    EXPECT_EQ(state.totals, (UsageCategoryCounts{{UsageCategory::hud, 7}, {UsageCategory::optionLetter, 4}}))
        << "the later pair wins";
    // A key with month 13 and day 45 is still kept, and its empty object gives empty totals.
    ASSERT_EQ(state.daily.size(), 2u) << "any text is a day key when reading";
    EXPECT_TRUE(state.daily.at(UsageDayKey{QStringLiteral("2024-13-45")}).totals.empty());
    // Absent successCount and failureCount read as 0.
    EXPECT_EQ(state.apps.at(QStringLiteral("com.example.a")), (StoredAppUsage{QStringLiteral("A"), 0, 0}));
    EXPECT_EQ(state.apps.at(QStringLiteral("com.example.b")), (StoredAppUsage{QStringLiteral("B"), 0, 3}));
    // A null failureCount reads as 0, like an absent one.
    EXPECT_EQ(state.appDaily.at(UsageDayKey{QStringLiteral("2024-03-05")}).at(QStringLiteral("com.example.a")),
        (StoredAppOutcome{2, 0}));
    // An integer start date reads as whole seconds: 731286000 + 978307200 = 1709593200 s, or
    // 1709593200000 ms.
    EXPECT_EQ(state.startedOn, QDateTime::fromMSecsSinceEpoch(1709593200000, Qt::UTC));
}

TEST(StoredUsageState, CountsStopAtTheLargestValue)
{
    // hud starts one below the ceiling and the application's success count starts at it.
    StoredUsageState state = StoredUsageState::decode(
        bytes(R"({"version":1,"totals":["hud",9223372036854775806],"apps":{"a":{"displayName":"A",)"
              R"("successCount":9223372036854775807}}})"));
    const UsageDayKey day{QStringLiteral("2024-03-05")};
    // hud goes from one below the ceiling to the ceiling.
    state.incrementCategory(UsageCategory::hud, day);
    EXPECT_EQ(state.totals.at(UsageCategory::hud), kLargestCount);
    // A second increment leaves hud at the ceiling.
    state.incrementCategory(UsageCategory::hud, day);
    EXPECT_EQ(state.totals.at(UsageCategory::hud), kLargestCount);
    // false counts a success, and that count is already at the ceiling, so it stays there.
    state.addOutcome(false, letterMapping(QLatin1Char('A'), QStringLiteral("a"), QStringLiteral("A")), day);
    EXPECT_EQ(state.apps.at(QStringLiteral("a")).successCount, kLargestCount);
    // Saturated counts encode and decode unchanged.
    EXPECT_EQ(StoredUsageState::decode(state.encode()), state);
}

TEST(UsageDayKey, FormingAndParsing)
{
    // Keys and dates in this test are read in Berlin's zone.
    const SystemUsageCalendar calendar(QTimeZone("Europe/Berlin"));
    EXPECT_EQ(UsageDayKey::make(localTime("Europe/Berlin", 2024, 3, 5, 0, 0), calendar)->rawValue,
        QStringLiteral("2024-03-05"));
    // 23:30 UTC on the 4th is already the 5th in Berlin.
    EXPECT_EQ(UsageDayKey::make(QDateTime(QDate(2024, 3, 4), QTime(23, 30), Qt::UTC), calendar)->rawValue,
        QStringLiteral("2024-03-05"));
    // Years below 1000 are padded to four digits.
    EXPECT_EQ(
        UsageDayKey::make(localTime("Europe/Berlin", 812, 1, 2), calendar)->rawValue, QStringLiteral("0812-01-02"));

    struct Case {
        const char* key;
        std::optional<QDate> date;
    };
    // Parsing reads three decimal fields split on '-'. It accepts unpadded fields, a leading '+'
    // and extra empty fields (the key with a doubled and a trailing dash reads as the same day).
    // It refuses two or four fields, a month or day out of range, a day the month lacks, hex
    // digits, a leading space and the empty key.
    const Case cases[] = {
        {"2024-03-05", QDate(2024, 3, 5)},
        {"2024-3-5", QDate(2024, 3, 5)},
        {"+2024-+03-05", QDate(2024, 3, 5)},
        {"2024--03-05-", QDate(2024, 3, 5)},
        {"2024-03", std::nullopt},
        {"2024-03-05-01", std::nullopt},
        {"2024-13-45", std::nullopt},
        {"2024-02-30", std::nullopt},
        {"2024-0x3-05", std::nullopt},
        {" 2024-03-05", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.key);
        // date returns the first instant of the parsed day in the calendar's zone, or nullopt when
        // the key is no date.
        const auto date = UsageDayKey{QString::fromLatin1(row.key)}.date(calendar);
        ASSERT_EQ(date.has_value(), row.date.has_value());
        if (row.date) {
            EXPECT_EQ(*date, row.date->startOfDay(QTimeZone("Europe/Berlin")));
        }
    }
}

TEST(UsagePersistence, BackupKeys)
{
    // A fixed UUID lets the expected key be written out in full.
    const QUuid uuid = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    // The key is the storage key, ".corrupt.", the milliseconds since the epoch and the UUID in
    // upper case without braces.
    EXPECT_EQ(usageBackupKey(QDateTime::fromMSecsSinceEpoch(1709593200123, Qt::UTC), uuid),
        QStringLiteral("usageAnalytics.v1.corrupt.1709593200123.0F8FAD5B-D9CB-469F-A165-70867728950E"));
    // Times before the epoch keep their minus sign.
    EXPECT_EQ(usageBackupKey(QDateTime::fromMSecsSinceEpoch(-1500, Qt::UTC), uuid),
        QStringLiteral("usageAnalytics.v1.corrupt.-1500.0F8FAD5B-D9CB-469F-A165-70867728950E"));
    const QDateTime sameMillisecond = QDateTime::fromMSecsSinceEpoch(1, Qt::UTC);
    // Two keys in the same millisecond differ through their random UUIDs.
    EXPECT_NE(
        usageBackupKey(sameMillisecond, QUuid::createUuid()), usageBackupKey(sameMillisecond, QUuid::createUuid()));
}

namespace {

// Keeps the replay of the last update, to make it on other stored values.
class ReplayRecordingDefaults final : public UserDefaults {
public:
    // Reads find nothing stored, so the persistence under test sees an empty store.
    std::optional<PropertyListValue> object(const QString&) const override { return std::nullopt; }
    DefaultsWriteResult set(const QString&, const PropertyListValue&) override
    {
        return DefaultsWriteResult::success();
    }
    DefaultsWriteResult remove(const QString&) override { return DefaultsWriteResult::success(); }
    // Records the key, value and replay of the last update and reports success without running the
    // replay, so the test can run it against stored values of its own choosing.
    DefaultsWriteResult update(const QString& key, const PropertyListValue& value, const DefaultsReplay& made) override
    {
        updatedKey = key;
        updatedValue = value;
        replay = made;
        return DefaultsWriteResult::success();
    }

    QString updatedKey;
    std::optional<PropertyListValue> updatedValue;
    // Called with what the store holds at save time (nullopt when nothing is there); it returns
    // the value to store instead.
    DefaultsReplay replay;
};

} // namespace

TEST(UsagePersistence, AChangeIsMadeAgainOnWhateverHistoryIsStoredBySaveTime)
{
    auto defaults = std::make_shared<ReplayRecordingDefaults>();
    UserDefaultsUsageAnalyticsPersistence persistence(defaults);
    const UsageDayKey day{QStringLiteral("2024-03-05")};
    // saveChange takes the caller's encoded bytes and a change; the change is what the replay
    // applies again later.
    ASSERT_TRUE(persistence.saveChange(
        bytes("mine"), [day](StoredUsageState& history) { history.incrementCategory(UsageCategory::hud, day); }));
    EXPECT_EQ(defaults->updatedKey, QStringLiteral("usageAnalytics.v1"));
    // The bytes written now are the caller's, not an encoding of the change.
    EXPECT_EQ(defaults->updatedValue, PropertyListValue(bytes("mine"))) << "the caller's value stands for now";
    ASSERT_TRUE(defaults->replay);

    // counted stands for another copy's saved history, with hud 1 and optionDigit 1;
    // countedAndMine adds this change's hud count, giving hud 2.
    StoredUsageState counted;
    counted.incrementCategory(UsageCategory::hud, day);
    counted.incrementCategory(UsageCategory::optionDigit, day);
    StoredUsageState countedAndMine = counted;
    countedAndMine.incrementCategory(UsageCategory::hud, day);
    StoredUsageState mineAlone;
    mineAlone.incrementCategory(UsageCategory::hud, day);
    const auto decoded
        = [](const std::optional<PropertyListValue>& value) { return StoredUsageState::decode(*value->asData()); };
    // Another copy's counts are kept; a deleted history leaves this count.
    EXPECT_EQ(decoded(defaults->replay(PropertyListValue(counted.encode()))), countedAndMine);
    EXPECT_EQ(decoded(defaults->replay(std::nullopt)), mineAlone);
    // What is no readable history is left for the store to set aside.
    for (const PropertyListValue& unreadable : {PropertyListValue(bytes("{\"version\":")),
             PropertyListValue(bytes(R"({"version":2})")), PropertyListValue(QStringLiteral("{}"))}) {
        // A truncated document, an unsupported version and text instead of data each come back
        // unchanged rather than being replaced by a fresh history.
        EXPECT_EQ(defaults->replay(unreadable), unreadable);
    }
}

TEST(UsagePersistence, QuarantineStopsAtTheFirstFailedWrite)
{
    // stage is the write that failed, or nullopt when quarantine worked; originalStillStored says
    // whether the main key still holds the unreadable bytes afterwards.
    struct Case {
        const char* name;
        bool (*fails)(const QString& key);
        std::optional<UsageAnalyticsQuarantineStage> stage;
        bool originalStillStored;
    };
    // The backup write goes to a key containing ".corrupt.", and the reset goes to the main key.
    const Case cases[] = {
        {"both writes work", [](const QString&) { return false; }, std::nullopt, false},
        {"backup refused", [](const QString& key) { return key.contains(QLatin1String(".corrupt.")); },
            UsageAnalyticsQuarantineStage::backup, true},
        {"reset refused", [](const QString& key) { return key == QLatin1String("usageAnalytics.v1"); },
            UsageAnalyticsQuarantineStage::reset, true},
    };
    const QByteArray unreadable = bytes("not json");
    const QString backupKey = QStringLiteral("usageAnalytics.v1.corrupt.1.X");
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto defaults = std::make_shared<InMemoryUserDefaults>();
        UserDefaultsUsageAnalyticsPersistence persistence(defaults);
        // Seeds the unreadable bytes before any filter exists, so this write cannot fail.
        ASSERT_TRUE(persistence.saveData(unreadable));
        const PropertyListValue stored(unreadable);
        // A filter that returns text makes the write to that key fail with that message; nullopt
        // lets the write through.
        defaults->writeFilter = [fails = row.fails](const QString& key) -> std::optional<QString> {
            if (fails(key)) {
                return QStringLiteral("disk full");
            }
            return std::nullopt;
        };
        // quarantineUsageData copies the stored value to backupKey first and then resets the main
        // key; its result names the stage that failed and the message.
        const auto failure = quarantineUsageData(persistence, stored, backupKey);
        ASSERT_EQ(failure.has_value(), row.stage.has_value());
        if (failure) {
            EXPECT_EQ(failure->stage, *row.stage);
            EXPECT_EQ(failure->message, QStringLiteral("disk full"));
        }
        // Unless the backup itself was refused, the backup key holds the original bytes, even when
        // the reset that follows failed.
        if (row.stage != UsageAnalyticsQuarantineStage::backup) {
            EXPECT_EQ(defaults->data(backupKey), unreadable);
        }
        // Only when both writes work is the original gone from the main key; a refused backup
        // stops before the reset is tried.
        EXPECT_EQ(persistence.loadValue() == stored, row.originalStillStored);
    }
}
