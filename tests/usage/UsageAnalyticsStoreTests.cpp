/*
 * Tests UsageAnalyticsStore. The store counts HUD activations, shortcuts and outcomes into a
 * StoredUsageState, saves each change through UserDefaultsUsageAnalyticsPersistence, prunes days
 * outside a 90-day window, publishes a UsageAnalyticsSnapshot to its change callback and keeps the
 * last persistence error. The fixture builds stores over an in-memory defaults whose write filter
 * counts writes per key and can fail chosen keys, over a calendar that can stop naming days, and
 * with clock, default-start and UUID functions that read fixture fields. Tests therefore steer
 * time and failures by assigning those fields between calls. Later tests use file-backed defaults
 * and a manual main queue to check relaunch, unsynced saves, two copies sharing one file, a
 * deleted file, and the texts and failure ids of errors.
 */
#include "input/InputTestSupport.h"

#include "foundation/ManualMainQueue.h"
#include "platform/linux/files/PosixDefaultsFileStorage.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "preferences/FileUserDefaults.h"
#include "support/InMemoryUserDefaults.h"
#include "support/LogCapture.h"
#include "support/MappingStoreFakes.h"
#include "support/TemporaryDirectory.h"
#include "usage/UsageAnalyticsStore.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

// The zone of the fixture's calendar and clock.
constexpr const char* kZone = "Europe/Berlin";
// The key the history is stored under; backup keys extend it with ".corrupt." and more.
const QString kStorageKey = QStringLiteral("usageAnalytics.v1");
// A fixed UUID makes usageBackupKey(now, kUuid) predictable.
const QUuid kUuid = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));

// A calendar that can lose the ability to name days.
class SwitchableCalendar final : public UsageCalendar {
public:
    QDateTime startOfDay(const QDateTime& date) const override { return system.startOfDay(date); }
    std::optional<QDateTime> addingDays(const QDateTime& date, int days) const override
    {
        return system.addingDays(date, days);
    }
    std::optional<CalendarDay> day(const QDateTime& date) const override
    {
        // Only naming a day can fail; start of day, adding days and turning a day into a date all
        // go straight to the system calendar.
        return fails ? std::nullopt : system.day(date);
    }
    std::optional<QDateTime> date(const CalendarDay& day) const override { return system.date(day); }

    SystemUsageCalendar system{QTimeZone(kZone)};
    bool fails = false;
};

class UsageAnalyticsStoreTest : public ::testing::Test {
protected:
    UsageAnalyticsStoreTest()
    {
        // Counts every write attempt per key, failed ones included, and fails the write with
        // writeError when failingWrites matches the key.
        defaults->writeFilter = [this](const QString& key) -> std::optional<QString> {
            ++writes[key];
            if (failingWrites && failingWrites(key)) {
                return writeError;
            }
            return std::nullopt;
        };
    }

    std::unique_ptr<UsageAnalyticsStore> makeStore()
    {
        // The clock and default-start lambdas read fixture fields on each call, so a test moves
        // time or the default start by assigning now or defaultStart between calls.
        auto store = std::make_unique<UsageAnalyticsStore>(
            std::make_shared<UserDefaultsUsageAnalyticsPersistence>(defaults), calendar, [this] { return now; },
            [this] { return defaultStart; }, [] { return kUuid; });
        // Reporter and change callback are set after construction, so nothing the constructor does
        // at launch reaches them.
        store->setConfigurationFailureReporter(reporter);
        store->setOnChange([this](const UsageAnalyticsSnapshot& snapshot) { published.push_back(snapshot); });
        return store;
    }

    void store(const char* document)
    {
        // The filter is set aside while seeding, so the seed write is neither counted nor failed.
        auto filter = std::move(defaults->writeFilter);
        ASSERT_TRUE(defaults->set(kStorageKey, PropertyListValue(QByteArray(document))));
        defaults->writeFilter = std::move(filter);
    }

    // Needs data under the key, and throws StoredUsageStateDecodingError if those bytes are
    // unreadable.
    StoredUsageState stored() const { return StoredUsageState::decode(*defaults->data(kStorageKey)); }

    // From now on, writes to keys the predicate matches fail with error until failingWrites is
    // cleared.
    void failWritesTo(std::function<bool(const QString&)> predicate, QString error = QStringLiteral("disk full"))
    {
        failingWrites = std::move(predicate);
        writeError = std::move(error);
    }

    static bool mainKey(const QString& key) { return key == QLatin1String("usageAnalytics.v1"); }

    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<SwitchableCalendar> calendar = std::make_shared<SwitchableCalendar>();
    std::shared_ptr<RecordingConfigurationReporter> reporter = std::make_shared<RecordingConfigurationReporter>();
    // The afternoon of the day the tests treat as today, well clear of midnight.
    QDateTime now = localTime(kZone, 2024, 3, 5, 14, 30);
    // nullopt unless a test sets it; the StartDate test shows that the start then falls back to
    // today.
    std::optional<QDateTime> defaultStart;
    std::vector<UsageAnalyticsSnapshot> published;
    // Write attempts per key, failed ones included.
    std::map<QString, int> writes;
    std::function<bool(const QString&)> failingWrites;
    QString writeError;

    const AppMapping mail = letterMapping(QLatin1Char('M'), QStringLiteral("com.example.mail"), QStringLiteral("Mail"));
    const AppMapping notes = dockMapping(3, QStringLiteral("com.example.notes"), QStringLiteral("Notes"));
};

// First instant of a day in the fixture's zone, the form start dates and snapshot rows use.
QDateTime startOfDay(int year, int month, int day)
{
    return QDate(year, month, day).startOfDay(QTimeZone(kZone));
}

} // namespace

TEST_F(UsageAnalyticsStoreTest, CountsCategoriesAndOutcomesPerDayAndOverAllTime)
{
    auto store = makeStore();
    store->recordHUDActivation();
    // A letter mapping counts as optionLetter, and a dock mapping counts as optionDigit.
    store->recordShortcut(mail);
    store->recordShortcut(notes);
    store->recordShortcut(notes);
    // Outcome false is a success and true is a failure, so mail ends with one of each.
    store->recordOutcome(false, mail);
    AppMapping renamed = mail;
    renamed.displayName = QStringLiteral("Post");
    // The renamed mapping has the same bundle identifier, so its name replaces the stored one.
    store->recordOutcome(true, renamed);

    const StoredUsageState state = stored();
    // Each count is saved as it happens, so disk and memory agree after the last one.
    EXPECT_EQ(state, store->state()) << "every count is saved at once";
    const UsageDayKey today{QStringLiteral("2024-03-05")};
    const UsageCategoryCounts expected{
        {UsageCategory::hud, 1}, {UsageCategory::optionDigit, 2}, {UsageCategory::optionLetter, 1}};
    EXPECT_EQ(state.totals, expected);
    EXPECT_EQ(state.daily.at(today).totals, expected);
    EXPECT_EQ(state.apps.at(mail.bundleIdentifier), (StoredAppUsage{QStringLiteral("Post"), 1, 1}))
        << "the latest display name wins";
    // Shortcuts alone add no application outcome, so only mail appears for today.
    EXPECT_EQ(state.appDaily.at(today).size(), 1u);
    EXPECT_EQ(state.appDaily.at(today).at(mail.bundleIdentifier), (StoredAppOutcome{1, 1}));

    // Six record calls publish six snapshots, one each.
    ASSERT_EQ(published.size(), 6u);
    EXPECT_EQ(published.back(), store->snapshot());
    // UsageTotals are hud, optionDigit and optionLetter, here 1, 2 and 1.
    EXPECT_EQ(published.back().lifetimeTotals, (UsageTotals{1, 2, 1}));
    EXPECT_TRUE(reporter->failures.empty());
}

TEST_F(UsageAnalyticsStoreTest, StartDate)
{
    struct Case {
        const char* name;
        const char* document; // nullptr: nothing stored
        std::optional<QDateTime> defaultStart;
        QDateTime expected;
    };
    const QDateTime installed = startOfDay(2023, 11, 20);
    // The first count sets a start date when the history has none. It uses today's start when
    // nothing is left after pruning, the default start when counts remain, and today's start when
    // there is no default. The second row holds only a day far outside the window, so pruning
    // leaves nothing.
    const Case cases[] = {
        {"first count of a new history", nullptr, installed, startOfDay(2024, 3, 5)},
        {"first count after everything was pruned", R"({"version":1,"daily":["2023-01-01",{}]})", installed,
            startOfDay(2024, 3, 5)},
        {"counts without a start date", R"({"version":1,"totals":["hud",4]})", installed, installed},
        {"counts without a start date or a default", R"({"version":1,"totals":["hud",4]})", std::nullopt,
            startOfDay(2024, 3, 5)},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh defaults has no write filter, so writes in this test are neither counted nor
        // failed.
        defaults = std::make_shared<InMemoryUserDefaults>();
        if (row.document != nullptr) {
            store(row.document);
        }
        defaultStart = row.defaultStart;
        auto usage = makeStore();
        usage->recordHUDActivation();
        EXPECT_EQ(usage->state().startedOn, row.expected);

        // Later counts never move it.
        now = now.addDays(3);
        // A later clock and an earlier default start must both leave the start date alone.
        defaultStart = startOfDay(2020, 1, 1);
        usage->recordShortcut(mail);
        EXPECT_EQ(usage->state().startedOn, row.expected);
        // Restores the clock for the next row.
        now = localTime(kZone, 2024, 3, 5, 14, 30);
    }
}

TEST_F(UsageAnalyticsStoreTest, ResetEmptiesTheHistoryAndTheNextCountStartsAgain)
{
    auto store = makeStore();
    store->recordShortcut(mail);
    store->recordOutcome(false, mail);
    published.clear();

    // The reset comes three days after the first counts.
    now = localTime(kZone, 2024, 3, 8);
    store->reset();
    EXPECT_EQ(store->state(), StoredUsageState::empty());
    EXPECT_EQ(stored(), StoredUsageState::empty());
    // The reset publishes one snapshot, with no start date and no application rows.
    ASSERT_EQ(published.size(), 1u);
    EXPECT_FALSE(published[0].startedOn);
    EXPECT_TRUE(published[0].allTimeAppRows.empty());

    store->recordHUDActivation();
    // The first count after a reset sets the start date to that count's day, not to the day of the
    // counts before the reset.
    EXPECT_EQ(store->state().startedOn, startOfDay(2024, 3, 8));
}

TEST_F(UsageAnalyticsStoreTest, ResetOfAnEmptyHistoryOnlyWritesToClearAnError)
{
    auto store = makeStore();
    // With nothing stored and no error, a reset neither writes nor publishes.
    store->reset();
    EXPECT_EQ(writes[kStorageKey], 0);
    EXPECT_TRUE(published.empty());

    // A count on a day the calendar cannot name sets an error and counts nothing.
    calendar->fails = true;
    store->recordHUDActivation();
    ASSERT_TRUE(store->lastError());
    EXPECT_EQ(store->state(), StoredUsageState::empty());
    calendar->fails = false;
    published.clear();

    // Now the reset writes once, clears the error and publishes a snapshot without it.
    store->reset();
    EXPECT_EQ(writes[kStorageKey], 1);
    EXPECT_FALSE(store->lastError());
    ASSERT_EQ(published.size(), 1u);
    EXPECT_FALSE(published[0].persistenceError);
}

TEST_F(UsageAnalyticsStoreTest, CountsThatCannotBeSavedStayAndAreSavedWithTheFirstSaveThatWorks)
{
    auto store = makeStore();
    store->recordShortcut(mail);
    const StoredUsageState before = store->state();
    published.clear();

    LogCapture log;
    // Only saves to the main key fail from here on.
    failWritesTo(mainKey);
    store->recordShortcut(mail);
    store->recordOutcome(false, mail);
    // The disk still holds just the one shortcut from before the failures.
    EXPECT_EQ(stored(), before) << "not saved";
    EXPECT_EQ(store->state().totals.at(UsageCategory::optionLetter), 2) << "but counted";
    EXPECT_EQ(store->state().apps.at(mail.bundleIdentifier).successCount, 1);
    const auto saveFailed = UsageAnalyticsStoreError::persistenceFailed(
        UsageAnalyticsPersistenceOperation::save, QStringLiteral("disk full"));
    EXPECT_EQ(store->lastError(), saveFailed);
    // Both failed saves carry the same error, so the reporter hears of it once.
    ASSERT_EQ(reporter->failures.size(), 1u) << "the same error twice is reported once";
    EXPECT_EQ(reporter->failures[0].id, QStringLiteral("usageAnalytics.persistence.save"));
    // Logged with the report, once, saying why.
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_EQ(log.errors()[0].text, QStringLiteral("The usage history could not be saved (save): disk full"));
    // Each count publishes whether or not its save failed; the first snapshot already carries the
    // error.
    ASSERT_EQ(published.size(), 2u) << "each count is shown";
    EXPECT_EQ(published[0].persistenceError, saveFailed);
    EXPECT_EQ(published[1].lifetimeTotals.optionLetter, 2);

    // A different error is reported again.
    failWritesTo(mainKey, QStringLiteral("read-only file system"));
    // A new message is a new error, so it is reported and logged again.
    store->recordHUDActivation();
    EXPECT_EQ(reporter->failures.size(), 2u);
    EXPECT_EQ(log.errors().size(), 2u);

    // The next save that works saves every count and clears the error.
    failingWrites = nullptr;
    store->recordHUDActivation();
    EXPECT_FALSE(store->lastError());
    EXPECT_FALSE(published.back().persistenceError);
    EXPECT_EQ(stored(), store->state());
    // hud 2 (one activation counted while saves failed and one now) and optionLetter 2 from both
    // shortcuts, all written by this single save.
    EXPECT_EQ(stored().totals, (UsageCategoryCounts{{UsageCategory::hud, 2}, {UsageCategory::optionLetter, 2}}));
}

TEST_F(UsageAnalyticsStoreTest, NoDayForTodayCountsNothing)
{
    auto store = makeStore();
    calendar->fails = true;
    store->recordShortcut(mail);
    EXPECT_EQ(store->state(), StoredUsageState::empty());
    // Nothing is counted, so nothing is written.
    EXPECT_EQ(writes[kStorageKey], 0);
    // The calendar's failure is reported as a failed save.
    EXPECT_EQ(store->lastError(),
        UsageAnalyticsStoreError::persistenceFailed(UsageAnalyticsPersistenceOperation::save,
            QStringLiteral("Could not derive the current local calendar day.")));
}

TEST_F(UsageAnalyticsStoreTest, DaysLeaveTheWindowAtTheNextCountRefreshOrLaunch)
{
    // Kept: 89 days back is still in the window; dropped: 90 days back, a
    // future day and a key that is no date. Totals and applications stay.
    const char* document = R"({"version":1,"totals":["hud",9],
        "daily":["2023-12-07",{"totals":["hud",1]},"2023-12-06",{"totals":["hud",1]},
                 "2024-03-06",{"totals":["hud",1]},"someday",{}],
        "apps":{"a":{"displayName":"A","successCount":5}},
        "appDaily":["2023-12-06",{"a":{"successCount":1}},"2023-12-07",{"a":{"successCount":2}}]})";
    // Only the key 89 days back survives.
    const std::vector<UsageDayKey> kept{UsageDayKey{QStringLiteral("2023-12-07")}};

    // Shared by all three ways of pruning: one kept day, one day of outcomes, and totals and
    // applications untouched.
    const auto check = [&](const StoredUsageState& state) {
        std::vector<UsageDayKey> days;
        for (const auto& [day, usage] : state.daily) {
            days.push_back(day);
        }
        EXPECT_EQ(days, kept);
        EXPECT_EQ(state.appDaily.size(), 1u);
        EXPECT_EQ(state.totals.at(UsageCategory::hud), 9);
        EXPECT_EQ(state.apps.at(QStringLiteral("a")).successCount, 5);
    };

    {
        SCOPED_TRACE("launch");
        store(document);
        // Only writes from launch on are counted.
        writes.clear();
        auto usage = makeStore();
        // Launch prunes and saves the pruned history in one write.
        EXPECT_EQ(writes[kStorageKey], 1) << "the pruned history is saved once, at launch";
        check(stored());
        // A snapshot afterwards finds nothing more to prune and writes nothing.
        usage->snapshot();
        EXPECT_EQ(writes[kStorageKey], 1);
    }
    {
        SCOPED_TRACE("refresh");
        const QDateTime launch = now;
        // Launching with an earlier clock keeps both the 89- and the 90-day-old keys inside its
        // window, so the refresh has to do the pruning.
        now = localTime(kZone, 2023, 12, 10);
        store(document);
        auto usage = makeStore();
        published.clear();
        // refresh at the usual time prunes the 90-day-old key, saves, and publishes one snapshot,
        // which it also returns.
        const UsageAnalyticsSnapshot snapshot = usage->refresh(launch);
        check(usage->state());
        check(stored());
        ASSERT_EQ(published.size(), 1u);
        EXPECT_EQ(published[0], snapshot);
        now = launch;
    }
    {
        SCOPED_TRACE("count");
        const QDateTime launch = now;
        now = localTime(kZone, 2023, 12, 10);
        store(document);
        auto usage = makeStore();
        now = launch;
        // The count is made at the usual time, so it prunes first and then adds today's outcome.
        usage->recordOutcome(true, mail);
        // An outcome adds no category count, so daily keeps only the surviving day.
        EXPECT_EQ(usage->state().daily.size(), 1u);
        EXPECT_EQ(usage->state().appDaily.size(), 2u) << "the remaining day and today";
        EXPECT_EQ(usage->state().totals.at(UsageCategory::hud), 9);
    }
}

TEST_F(UsageAnalyticsStoreTest, ARefreshWithNothingToPruneWritesNothing)
{
    auto store = makeStore();
    failWritesTo(mainKey);
    store->recordHUDActivation();
    published.clear();
    writes.clear();

    // With nothing to prune, a snapshot neither writes nor publishes, and it does not retry the
    // failed save; it only carries the pending error.
    const UsageAnalyticsSnapshot snapshot = store->snapshot();
    EXPECT_TRUE(writes.empty());
    EXPECT_TRUE(published.empty());
    EXPECT_EQ(snapshot.persistenceError, store->lastError());
}

TEST_F(UsageAnalyticsStoreTest, AFailedPruneKeepsTheHistoryAndShowsTheWindow)
{
    auto store = makeStore();
    store->recordShortcut(mail);
    failWritesTo(mainKey);
    // 100 days on, the one counted day is outside the window.
    now = now.addDays(100);
    const UsageAnalyticsSnapshot snapshot = store->snapshot();
    EXPECT_EQ(store->state().daily.size(), 1u) << "unpruned until a save works";
    EXPECT_EQ(store->lastError(),
        UsageAnalyticsStoreError::persistenceFailed(
            UsageAnalyticsPersistenceOperation::prune, QStringLiteral("disk full")));
    EXPECT_EQ(snapshot.persistenceError, store->lastError());
    // The snapshot still shows the window at the new time; its last row, today, is empty.
    EXPECT_EQ(snapshot.last90DayCategoryRows.back().totals, UsageTotals());
    EXPECT_EQ(reporter->failures.back().id, QStringLiteral("usageAnalytics.persistence.prune"));

    failingWrites = nullptr;
    // With writes working, the next snapshot prunes and saves, which clears the error.
    store->snapshot();
    EXPECT_TRUE(store->state().daily.empty());
    EXPECT_FALSE(store->lastError());
}

TEST_F(UsageAnalyticsStoreTest, DaysFollowTheLocalCalendarAcrossMidnight)
{
    auto store = makeStore();
    // One minute either side of midnight puts the two counts on two days.
    now = localTime(kZone, 2024, 3, 5, 23, 59);
    store->recordShortcut(mail);
    now = localTime(kZone, 2024, 3, 6, 0, 1);
    store->recordShortcut(mail);
    EXPECT_EQ(store->state().daily.size(), 2u);

    // The first day is the oldest of the window 89 days later, and gone the day after.
    now = localTime(kZone, 2024, 6, 2, 23, 59);
    // 89 days after the first count, its day is the window's first row and is still stored.
    EXPECT_EQ(store->snapshot().last90DayCategoryRows.front().totals.optionLetter, 1);
    EXPECT_EQ(store->state().daily.size(), 2u);
    // At midnight of the 90th day it is pruned, and the later day leads the window.
    now = localTime(kZone, 2024, 6, 3, 0, 0);
    const UsageAnalyticsSnapshot snapshot = store->snapshot();
    EXPECT_EQ(store->state().daily.size(), 1u);
    EXPECT_EQ(snapshot.last90DayCategoryRows.front().day, startOfDay(2024, 3, 6));
    EXPECT_EQ(snapshot.last90DayCategoryRows.front().totals.optionLetter, 1);
    // Lifetime totals keep both shortcuts after the prune.
    EXPECT_EQ(snapshot.lifetimeTotals.optionLetter, 2);
}

TEST_F(UsageAnalyticsStoreTest, TheWindowHasNinetyDistinctDaysAcrossDaylightSavingChanges)
{
    struct Case {
        const char* name;
        const char* zone;
        QDate today;
    };
    // Berlin moves its clocks at 2:00; Santiago skipped midnight itself on
    // 2022-09-11, so that day starts at 1:00.
    const Case cases[] = {
        {"spring forward", "Europe/Berlin", QDate(2024, 4, 2)},
        {"fall back", "Europe/Berlin", QDate(2024, 10, 28)},
        {"midnight skipped", "America/Santiago", QDate(2022, 9, 11)},
        {"midnight skipped inside the window", "America/Santiago", QDate(2022, 10, 20)},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Stores here share the fixture's defaults but each gets its own calendar in the row's
        // zone.
        const QTimeZone zone(row.zone);
        ASSERT_TRUE(zone.isValid());
        auto zoned = std::make_shared<SystemUsageCalendar>(zone);
        // The store launches at noon; the count then comes at today's first instant, which is 1:00
        // on the day that skipped midnight.
        now = QDateTime(row.today, QTime(12, 0), zone);
        UsageAnalyticsStore usage(
            std::make_shared<UserDefaultsUsageAnalyticsPersistence>(defaults), zoned, [this] { return now; },
            [] { return std::nullopt; }, [] { return kUuid; });
        now = row.today.startOfDay(zone);
        usage.recordHUDActivation();

        const UsageAnalyticsSnapshot snapshot = usage.snapshot();
        // 90 rows, each one calendar day after the one before, whatever the zone's clock changes
        // did.
        ASSERT_EQ(snapshot.last90DayCategoryRows.size(), 90u);
        for (size_t index = 1; index < snapshot.last90DayCategoryRows.size(); ++index) {
            EXPECT_EQ(snapshot.last90DayCategoryRows[index - 1].day.date().addDays(1),
                snapshot.last90DayCategoryRows[index].day.toTimeZone(zone).date());
        }
        // The last row is today, starting at today's first instant.
        EXPECT_EQ(snapshot.last90DayCategoryRows.back().day, row.today.startOfDay(zone));
        EXPECT_EQ(snapshot.last90DayCategoryRows.back().totals.hud, 1);
        EXPECT_EQ(usage.state().startedOn, row.today.startOfDay(zone));
        // Empties the shared history so the next row starts fresh.
        usage.reset();
    }
}

TEST_F(UsageAnalyticsStoreTest, SnapshotRowsAndTheirOrder)
{
    // Totals are successes plus failures: d.big has 9, and the other four have 2 each.
    store(R"({"version":1,
        "apps":{"b.zebra":{"displayName":"Zebra","successCount":2},
                "a.apple":{"displayName":"apple","successCount":1,"failureCount":1},
                "c.cafe":{"displayName":"CAFÉ","successCount":2},
                "b.cafe":{"displayName":"cafe","failureCount":2},
                "d.big":{"displayName":"Big","successCount":9}},
        "appDaily":["2024-03-01",{"d.big":{"successCount":4},"x.gone":{"failureCount":1}},
                    "2024-03-04",{"d.big":{"failureCount":1}}]})");
    auto store = makeStore();
    const UsageAnalyticsSnapshot snapshot = store->snapshot();

    std::vector<QString> allTime;
    for (const UsageAppRow& row : snapshot.allTimeAppRows) {
        allTime.push_back(row.bundleIdentifier);
    }
    // Largest total first; equal totals by folded name (a small "a" before a
    // capital "Z"); names equal but for case and accents by bundle identifier.
    EXPECT_EQ(allTime,
        (std::vector<QString>{QStringLiteral("d.big"), QStringLiteral("a.apple"), QStringLiteral("b.cafe"),
            QStringLiteral("c.cafe"), QStringLiteral("b.zebra")}));

    // Only appDaily days inside the window count: d.big has 4 successes and 1 failure, total 5,
    // ahead of x.gone with 1.
    ASSERT_EQ(snapshot.last90DayAppRows.size(), 2u);
    EXPECT_EQ(snapshot.last90DayAppRows[0], (UsageAppRow{QStringLiteral("d.big"), QStringLiteral("Big"), 4, 1}));
    EXPECT_EQ(snapshot.last90DayAppRows[1], (UsageAppRow{QStringLiteral("x.gone"), QStringLiteral("x.gone"), 0, 1}))
        << "an application missing from the all-time list goes by its bundle identifier";

    // With no daily counts the window still has 90 zero rows, from 89 days back to today.
    ASSERT_EQ(snapshot.last90DayCategoryRows.size(), 90u);
    EXPECT_EQ(snapshot.last90DayCategoryRows.front().day, startOfDay(2023, 12, 7));
    EXPECT_EQ(snapshot.last90DayCategoryRows.back().day, startOfDay(2024, 3, 5));
    for (const UsageCategoryDayRow& row : snapshot.last90DayCategoryRows) {
        EXPECT_EQ(row.totals, UsageTotals());
    }
    // The stored history has no start date, and a snapshot does not set one.
    EXPECT_FALSE(snapshot.startedOn);
}

TEST_F(UsageAnalyticsStoreTest, UnreadableHistoriesAreSetAsideAtLaunch)
{
    struct Case {
        const char* name;
        PropertyListValue value;
        UsageAnalyticsStoreError error;
        const char* failureId;
    };
    // now and the fixed UUID give the key the quarantine will use.
    const QString backupKey = usageBackupKey(now, kUuid);
    const Case cases[] = {
        {"newer version", PropertyListValue(QByteArray(R"({"version":2,"totals":"whatever"})")),
            UsageAnalyticsStoreError::unsupportedVersionRecovered(2, backupKey),
            "usageAnalytics.persistence.unsupported-version"},
        {"not JSON", PropertyListValue(QByteArray("{\"version\":")),
            UsageAnalyticsStoreError::corruptPayloadRecovered(backupKey), "usageAnalytics.persistence.corrupt"},
        // Another program stored the document as text: no history either,
        // and kept as it was.
        {"text instead of data", PropertyListValue(QStringLiteral(R"({"version":1})")),
            UsageAnalyticsStoreError::corruptPayloadRecovered(backupKey), "usageAnalytics.persistence.corrupt"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Fresh defaults per row, with no write filter and no backup left from the row before.
        defaults = std::make_shared<InMemoryUserDefaults>();
        ASSERT_TRUE(defaults->set(kStorageKey, row.value));
        reporter->failures.clear();
        LogCapture log;
        auto usage = makeStore();
        // The store starts empty and writes the empty history over the original after copying it
        // to backupKey.
        EXPECT_EQ(usage->state(), StoredUsageState::empty());
        EXPECT_EQ(stored(), StoredUsageState::empty());
        EXPECT_EQ(defaults->object(backupKey), row.value) << "the original value, unchanged";
        ASSERT_EQ(log.messages().size(), 1u) << "said once";
        // The single log message names where the original went.
        EXPECT_TRUE(log.messages()[0].text.contains(backupKey));
        EXPECT_EQ(usage->lastError(), row.error);
        EXPECT_TRUE(reporter->failures.empty()) << "load errors are reported by whoever builds the store";
        // The error still maps to a failure id for whoever reports it.
        EXPECT_EQ(usage->lastError()->configurationFailure().id, QString::fromLatin1(row.failureId));
    }
}

TEST_F(UsageAnalyticsStoreTest, AHistoryAnotherProgramWroteIsReadAgainAndCountedOn)
{
    auto usage = makeStore();
    usage->recordShortcut(mail);
    published.clear();

    // Another program wrote the history: with a day outside the window.
    store(R"({"version":1,"totals":["hud",5],"daily":["2023-01-01",{"totals":["hud",5]}],"apps":{},"appDaily":[]})");
    // reloadStoredHistory reads the key again and prunes as a launch does: the old day is dropped
    // but its totals remain.
    usage->reloadStoredHistory();
    EXPECT_EQ(usage->state().totals, (UsageCategoryCounts{{UsageCategory::hud, 5}}));
    EXPECT_TRUE(usage->state().daily.empty()) << "pruned, as at launch";
    // The reload publishes one snapshot.
    ASSERT_EQ(published.size(), 1U);
    EXPECT_EQ(published[0].lifetimeTotals, (UsageTotals{5, 0, 0}));
    // The next count counts on from what it read, not from what it held.
    usage->recordShortcut(notes);
    // hud 5 from the file plus optionDigit 1 from this count; the mail shortcut held before the
    // reload is gone.
    EXPECT_EQ(stored().totals, (UsageCategoryCounts{{UsageCategory::hud, 5}, {UsageCategory::optionDigit, 1}}));

    // Left unreadable: set aside and reported, as at launch, once.
    store("{\"version\":");
    // Reloading unreadable data quarantines it as a launch does, and the reporter, set by now,
    // hears of it.
    usage->reloadStoredHistory();
    EXPECT_EQ(usage->state(), StoredUsageState::empty());
    EXPECT_EQ(usage->lastError(), UsageAnalyticsStoreError::corruptPayloadRecovered(usageBackupKey(now, kUuid)));
    ASSERT_EQ(reporter->failures.size(), 1U);
    EXPECT_EQ(reporter->failures[0].id, QStringLiteral("usageAnalytics.persistence.corrupt"));
    EXPECT_EQ(defaults->data(usageBackupKey(now, kUuid)), QByteArray("{\"version\":"));
}

TEST_F(UsageAnalyticsStoreTest, AnOriginalThatCouldNotBeSetAsideIsNeverWrittenOver)
{
    store("{\"version\":");
    // Only backup writes fail.
    failWritesTo([](const QString& key) { return key.contains(QLatin1String(".corrupt.")); });
    auto usage = makeStore();
    const QString backupKey = usageBackupKey(now, kUuid);
    // The copy could not be written, so the error names the backup stage.
    EXPECT_EQ(usage->lastError(),
        UsageAnalyticsStoreError::corruptPayloadRecoveryFailed(
            UsageAnalyticsQuarantineStage::backup, backupKey, QStringLiteral("disk full")));
    EXPECT_EQ(usage->lastError()->configurationFailure().id,
        QStringLiteral("usageAnalytics.persistence.corrupt-recovery.backup"));

    // Counts go on in memory; the unreadable bytes stay where they are.
    usage->recordShortcut(mail);
    usage->recordOutcome(false, mail);
    // Saves do not write over bytes that were never backed up.
    EXPECT_EQ(defaults->data(kStorageKey), QByteArray("{\"version\":"));
    EXPECT_EQ(usage->snapshot().lifetimeTotals.optionLetter, 1);
    EXPECT_EQ(published.back().allTimeAppRows.size(), 1u);
    // Snapshots keep showing the error while counting goes on.
    EXPECT_TRUE(published.back().persistenceError);

    // Once the copy can be written, the counts are saved over the original.
    failingWrites = nullptr;
    // The next count first copies the original to backupKey and then saves every count over it.
    usage->recordHUDActivation();
    EXPECT_EQ(defaults->data(backupKey), QByteArray("{\"version\":"));
    // hud 1 and optionLetter 1; the outcome lands in apps, not in totals.
    EXPECT_EQ(stored().totals, (UsageCategoryCounts{{UsageCategory::hud, 1}, {UsageCategory::optionLetter, 1}}));
    EXPECT_FALSE(usage->lastError());
}

TEST_F(UsageAnalyticsStoreTest, AnExplicitResetReplacesAnOriginalThatCouldNotBeSetAside)
{
    // Version 7 is not one the decoder reads, and its backup write is refused.
    store(R"({"version":7})");
    failWritesTo([](const QString& key) { return key.contains(QLatin1String(".corrupt.")); });
    auto usage = makeStore();
    EXPECT_EQ(usage->lastError()->kind(), UsageAnalyticsStoreError::Kind::unsupportedVersionRecoveryFailed);
    EXPECT_EQ(usage->lastError()->version(), 7);

    // An explicit reset writes the empty history over the original although it was never backed
    // up, and clears the error.
    usage->reset();
    EXPECT_EQ(stored(), StoredUsageState::empty());
    EXPECT_FALSE(usage->lastError());
}

TEST_F(UsageAnalyticsStoreTest, AFailedResetKeepsTheHistory)
{
    auto usage = makeStore();
    usage->recordShortcut(notes);
    failWritesTo(mainKey);
    // The reset's write fails, so the counts stay in memory and the error is a reset failure.
    usage->reset();
    EXPECT_EQ(usage->state().totals.at(UsageCategory::optionDigit), 1);
    EXPECT_EQ(usage->lastError()->configurationFailure().id, QStringLiteral("usageAnalytics.persistence.reset"));
}

TEST_F(UsageAnalyticsStoreTest, RelaunchOverTheSameDefaultsFile)
{
    TemporaryDirectory folder;
    const QString file = folder.filePath(QStringLiteral("com.plumfern.Vexlin.plist"));
    const auto queue = std::make_shared<ManualMainQueue>();
    // Each launch opens the file afresh, with a new store using the fixture's clock and calendar.
    const auto launch = [&] {
        return std::make_unique<UsageAnalyticsStore>(
            std::make_shared<UserDefaultsUsageAnalyticsPersistence>(
                FileUserDefaults::open(file, queue, std::make_shared<vexlin::platform::PosixDefaultsFileStorage>())),
            calendar, [this] { return now; }, [] { return std::nullopt; }, [] { return kUuid; });
    };
    StoredUsageState before;
    {
        auto usage = launch();
        usage->recordHUDActivation();
        usage->recordShortcut(mail);
        usage->recordOutcome(false, mail);
        // Keeps the state after three counts; the store is destroyed as the block ends.
        before = usage->state();
    }
    // A day later, so the relaunch reads a history counted on an earlier day.
    now = now.addDays(1);
    auto usage = launch();
    EXPECT_EQ(usage->state(), before);
    EXPECT_FALSE(usage->lastError());
    usage->recordOutcome(true, mail);
    // One success from before the relaunch and one failure from after it.
    EXPECT_EQ(usage->state().apps.at(mail.bundleIdentifier), (StoredAppUsage{QStringLiteral("Mail"), 1, 1}));
}

namespace {

// One copy of Vexlin over a defaults file: its store, its usage history, and
// the history read again whenever the file changes under it.
struct RunningCopy {
    std::shared_ptr<FileUserDefaults> defaults;
    std::unique_ptr<UsageAnalyticsStore> usage;
    // Declared last, so it is destroyed first, before the store its callback points at.
    ObservationTokenPtr following;

    // Looks at the file, as following it does when it changes.
    bool takeInFile(ManualMainQueue& queue)
    {
        const StoredUsageState before = usage->state();
        // Asks the defaults to compare the file with what it holds.
        defaults->checkFile();
        // The look runs on the store's writer thread; its news come back
        // through the queue.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Runs queued work until the store's state changes or 10 seconds pass; a look that brings
        // the store nothing new returns false.
        while (std::chrono::steady_clock::now() < deadline) {
            queue.runUntilIdle();
            if (usage->state() != before) {
                return true;
            }
            std::this_thread::yield();
        }
        return false;
    }
};

// Reads the file directly, past the defaults in use. It gives empty when the file cannot be read
// or has no data under the key, and unreadable data under the key throws.
StoredUsageState historyIn(const QString& file)
{
    const auto parsed
        = PropertyList::readFile(vexlin::platform::PosixFileSystem(), file, PropertyList::kMaximumDomainFileSize);
    const PropertyListValue* value = parsed.value ? parsed.value->member(QStringLiteral("usageAnalytics.v1")) : nullptr;
    return value != nullptr && value->asData() != nullptr ? StoredUsageState::decode(*value->asData())
                                                          : StoredUsageState::empty();
}

} // namespace

// A switch's counts reach the file within the save delay, as before (a kill
// loses no more), but the save does not wait for the disk: no fsync of its
// own. Leaving the program does.
TEST_F(UsageAnalyticsStoreTest, ASwitchIsSavedWithoutWaitingForTheDisk)
{
    // Passes each call to the POSIX storage and counts atomic writes with and without sync; the
    // counters are atomic because writes run on the writer thread.
    class CountingStorage final : public vexlin::platform::DefaultsFileStorage {
    public:
        vexlin::platform::IdentifiedFileRead readIdentifiedFile(const QString& path, qint64 maximumSize) const override
        {
            return files.readIdentifiedFile(path, maximumSize);
        }
        std::optional<vexlin::platform::FileIdentity> fileIdentity(const QString& path) const override
        {
            return files.fileIdentity(path);
        }
        vexlin::platform::FileWriteOutcome writeFileAtomically(const QString& path, const QByteArray& bytes,
            const vexlin::platform::FileWritePrecondition& unchanged) const override
        {
            auto written = files.writeFileAtomically(path, bytes, unchanged);
            ++synced;
            return written;
        }
        vexlin::platform::FileWriteOutcome writeFileAtomicallyWithoutSync(const QString& path, const QByteArray& bytes,
            const vexlin::platform::FileWritePrecondition& unchanged) const override
        {
            auto written = files.writeFileAtomicallyWithoutSync(path, bytes, unchanged);
            ++unsynced;
            return written;
        }
        void removeInterruptedWrites(const QString& path) const override { files.removeInterruptedWrites(path); }
        bool moveAside(const QString& path, const QString& asidePath) const override
        {
            return files.moveAside(path, asidePath);
        }
        // No watch is made, so only explicit calls reach the file.
        std::unique_ptr<vexlin::platform::FileWatch> watchFile(const QString&, std::function<void()>) override
        {
            return nullptr;
        }

        vexlin::platform::PosixDefaultsFileStorage files;
        mutable std::atomic<int> synced = 0;
        mutable std::atomic<int> unsynced = 0;
    };
    TemporaryDirectory folder;
    const QString file = folder.filePath(QStringLiteral("com.plumfern.Vexlin.plist"));
    const auto queue = std::make_shared<ManualMainQueue>();
    const auto storage = std::make_shared<CountingStorage>();
    const auto defaults = FileUserDefaults::open(file, queue, storage);
    UsageAnalyticsStore usage(
        std::make_shared<UserDefaultsUsageAnalyticsPersistence>(defaults), calendar, [this] { return now; },
        [] { return std::nullopt; }, [] { return kUuid; });

    usage.recordShortcut(mail);
    usage.recordOutcome(false, mail);
    // Advancing the queue by the write delay lets the delayed save start.
    queue->advance(FileUserDefaults::kWriteDelay);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits up to 10 seconds for the writer thread to write once.
    while (storage->unsynced + storage->synced == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    // The delayed save used the write without sync.
    EXPECT_EQ(storage->unsynced, 1);
    EXPECT_EQ(storage->synced, 0);
    EXPECT_EQ(historyIn(file), usage.state()) << "in the file once the save delay has passed";

    // Flushing writes with sync.
    ASSERT_TRUE(defaults->flush());
    EXPECT_EQ(storage->synced, 1) << "the end of the program waits for the disk";
    EXPECT_EQ(historyIn(file), usage.state());
}

class TwoCopiesTest : public UsageAnalyticsStoreTest {
protected:
    TwoCopiesTest()
    {
        // The second copy reaches the same file through a link, so that this
        // process holds two stores of it, as two processes would.
        QDir(folder.path()).mkdir(QStringLiteral("elsewhere"));
        EXPECT_TRUE(QFile::link(file, folder.filePath(QStringLiteral("elsewhere/com.plumfern.Vexlin.plist"))));
    }

    RunningCopy launch(const QString& path)
    {
        RunningCopy copy;
        // Each copy opens its own FileUserDefaults on its path, both on the shared queue.
        copy.defaults
            = FileUserDefaults::open(path, queue, std::make_shared<vexlin::platform::PosixDefaultsFileStorage>());
        copy.usage = std::make_unique<UsageAnalyticsStore>(
            std::make_shared<UserDefaultsUsageAnalyticsPersistence>(copy.defaults), calendar, [this] { return now; },
            [] { return std::nullopt; }, [] { return kUuid; });
        // A change to the usage key made outside this copy reloads its store; the callback holds a
        // raw pointer to the store.
        copy.following = copy.defaults->observeOutsideChanges(
            [usage = copy.usage.get()](const std::vector<DefaultsChange>& changes) {
                for (const DefaultsChange& change : changes) {
                    if (change.key == QLatin1String("usageAnalytics.v1")) {
                        usage->reloadStoredHistory();
                    }
                }
            });
        return copy;
    }
    RunningCopy launchFirst() { return launch(file); }
    RunningCopy launchSecond()
    {
        return launch(folder.filePath(QStringLiteral("elsewhere/com.plumfern.Vexlin.plist")));
    }

    TemporaryDirectory folder;
    const QString file = folder.filePath(QStringLiteral("com.plumfern.Vexlin.plist"));
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
};

TEST_F(TwoCopiesTest, EveryCountOfBothIsKept)
{
    RunningCopy first = launchFirst();
    RunningCopy second = launchSecond();
    // Two separate defaults objects, not one shared.
    ASSERT_NE(first.defaults, second.defaults);
    // Interleaved, each saving now and then on its own, as two copies on two
    // displays do.
    for (int press = 0; press < 12; ++press) {
        first.usage->recordShortcut(notes);
        first.usage->recordOutcome(false, notes);
        second.usage->recordShortcut(mail);
        // Presses 0, 5 and 10 are failures, so mail gets 3 failures and 9 successes.
        second.usage->recordOutcome(press % 5 == 0, mail);
        // The first copy flushes at presses 0, 3, 6 and 9 and the second at 1, 5 and 9, so their
        // saves interleave.
        if (press % 3 == 0) {
            ASSERT_TRUE(first.defaults->flush());
        }
        if (press % 4 == 1) {
            ASSERT_TRUE(second.defaults->flush());
        }
        // Lets each copy take in the other's writes between presses.
        queue->runUntilIdle();
    }
    ASSERT_TRUE(first.defaults->flush());
    ASSERT_TRUE(second.defaults->flush());
    queue->runUntilIdle();

    const StoredUsageState saved = historyIn(file);
    const UsageDayKey today{QStringLiteral("2024-03-05")};
    // 12 of each in the file: neither copy's save lost the other's counts.
    EXPECT_EQ(saved.totals, (UsageCategoryCounts{{UsageCategory::optionDigit, 12}, {UsageCategory::optionLetter, 12}}));
    EXPECT_EQ(saved.daily.at(today).totals, saved.totals);
    EXPECT_EQ(saved.apps.at(notes.bundleIdentifier), (StoredAppUsage{QStringLiteral("Notes"), 12, 0}));
    EXPECT_EQ(saved.apps.at(mail.bundleIdentifier), (StoredAppUsage{QStringLiteral("Mail"), 9, 3}));
    EXPECT_EQ(saved.appDaily.at(today).at(mail.bundleIdentifier), (StoredAppOutcome{9, 3}));
    EXPECT_EQ(second.usage->state(), saved) << "the copy that saved last shows both";
    // The first copy has not yet taken in the last save; takeInFile makes it look.
    ASSERT_TRUE(first.takeInFile(*queue));
    EXPECT_EQ(first.usage->state(), saved) << "and the other once it has looked";
}

TEST_F(TwoCopiesTest, AResetEmptiesTheFileAndTheOtherCopyAddsOnlyWhatItCountedSince)
{
    RunningCopy first = launchFirst();
    RunningCopy second = launchSecond();
    // Both counts reach the file before the reset.
    first.usage->recordShortcut(notes);
    second.usage->recordShortcut(mail);
    ASSERT_TRUE(first.defaults->flush());
    ASSERT_TRUE(second.defaults->flush());
    // The second copy counts once more, not saved yet, while the first resets.
    second.usage->recordHUDActivation();
    // The first copy's reset writes an empty history.
    first.usage->reset();
    ASSERT_TRUE(first.defaults->flush());
    EXPECT_EQ(historyIn(file), StoredUsageState::empty()) << "a reset resets";
    // The second copy's save replays only its unsaved hud count onto the empty file; its earlier
    // mail count went with the reset.
    ASSERT_TRUE(second.defaults->flush());
    queue->runUntilIdle();

    EXPECT_EQ(historyIn(file).totals, (UsageCategoryCounts{{UsageCategory::hud, 1}}));
    EXPECT_EQ(second.usage->state(), historyIn(file));
    // The replayed count starts a new history, so the start date is today.
    EXPECT_EQ(historyIn(file).startedOn, startOfDay(2024, 3, 5));
}

TEST_F(UsageAnalyticsStoreTest, ADeletedDefaultsFileResetsTheHistoryWhetherOrNotVexlinIsCounting)
{
    // The same outcome every time: what the file held goes, what was counted
    // and not yet saved stays.
    const struct {
        const char* name;
        // Whether one count is still unsaved when the file is removed.
        bool countingWhileDeleted;
    } cases[] = {{"idle", false}, {"switching", true}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TemporaryDirectory folder;
        const QString file = folder.filePath(QStringLiteral("com.plumfern.Vexlin.plist"));
        const auto queue = std::make_shared<ManualMainQueue>();
        const auto fileDefaults
            = FileUserDefaults::open(file, queue, std::make_shared<vexlin::platform::PosixDefaultsFileStorage>());
        auto usage = std::make_unique<UsageAnalyticsStore>(
            std::make_shared<UserDefaultsUsageAnalyticsPersistence>(fileDefaults), calendar, [this] { return now; },
            [] { return std::nullopt; }, [] { return kUuid; });
        for (int press = 0; press < 2049; ++press) {
            usage->recordShortcut(notes);
        }
        // Everything counted so far is on disk before the file is removed.
        ASSERT_TRUE(fileDefaults->flush());
        if (row.countingWhileDeleted) {
            usage->recordShortcut(mail);
        }
        // Removing the file deletes all saved history.
        ASSERT_TRUE(QFile::remove(file));
        // This count's save replays only unsaved counts onto nothing: one mail shortcut, or two
        // when another was pending.
        usage->recordShortcut(mail);
        ASSERT_TRUE(fileDefaults->flush());

        const StoredUsageState saved = historyIn(file);
        EXPECT_EQ(saved.totals, (UsageCategoryCounts{{UsageCategory::optionLetter, row.countingWhileDeleted ? 2 : 1}}));
        EXPECT_EQ(saved.startedOn, startOfDay(2024, 3, 5));
        // The defaults in use hold the same bytes the file does.
        EXPECT_EQ(fileDefaults->data(kStorageKey), saved.encode()) << "the history in use follows";
    }
}

TEST(UsageAnalyticsStoreErrors, TextsAndFailureIds)
{
    struct Case {
        const char* name;
        UsageAnalyticsStoreError error;
        const char* description;
        const char* id;
        const char* title;
    };
    const QString key = QStringLiteral("usageAnalytics.v1.corrupt.5.K");
    const QString message = QStringLiteral("disk full");
    // description is checked against both description() and what(); id and title come from
    // configurationFailure().
    const Case cases[] = {
        {"corrupt", UsageAnalyticsStoreError::corruptPayloadRecovered(key),
            "Usage analytics data was unreadable, quarantined under usageAnalytics.v1.corrupt.5.K, and reset.",
            "usageAnalytics.persistence.corrupt", "Usage Analytics Were Reset"},
        {"corrupt, reset failed",
            UsageAnalyticsStoreError::corruptPayloadRecoveryFailed(UsageAnalyticsQuarantineStage::reset, key, message),
            "Usage analytics data was unreadable and could not be quarantined under usageAnalytics.v1.corrupt.5.K: "
            "disk full",
            "usageAnalytics.persistence.corrupt-recovery.reset", "Usage Analytics Could Not Be Recovered"},
        {"unsupported", UsageAnalyticsStoreError::unsupportedVersionRecovered(3, key),
            "Usage analytics data used unsupported version 3, was quarantined under usageAnalytics.v1.corrupt.5.K, "
            "and reset.",
            "usageAnalytics.persistence.unsupported-version", "Usage Analytics Were Reset"},
        {"unsupported, encoding failed",
            UsageAnalyticsStoreError::unsupportedVersionRecoveryFailed(
                3, UsageAnalyticsQuarantineStage::operation, key, message),
            "Usage analytics data used unsupported version 3 and could not be quarantined under "
            "usageAnalytics.v1.corrupt.5.K: disk full",
            "usageAnalytics.persistence.unsupported-version-recovery.operation",
            "Usage Analytics Could Not Be Recovered"},
        {"load", UsageAnalyticsStoreError::persistenceFailed(UsageAnalyticsPersistenceOperation::load, message),
            "Usage analytics load failed: disk full", "usageAnalytics.persistence.load",
            "Usage Analytics Could Not Be Loaded"},
        {"prune", UsageAnalyticsStoreError::persistenceFailed(UsageAnalyticsPersistenceOperation::prune, message),
            "Usage analytics prune failed: disk full", "usageAnalytics.persistence.prune",
            "Usage Analytics Cleanup Could Not Be Saved"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.error.description(), QString::fromUtf8(row.description));
        EXPECT_STREQ(row.error.what(), row.description);
        const ConfigurationFailure failure = row.error.configurationFailure();
        EXPECT_EQ(failure.id, QString::fromLatin1(row.id));
        EXPECT_EQ(failure.title, QString::fromLatin1(row.title));
        EXPECT_FALSE(failure.message.isEmpty());
    }
    // A message containing a placeholder is inserted as it is.
    EXPECT_EQ(UsageAnalyticsStoreError::unsupportedVersionRecoveryFailed(
                  4, UsageAnalyticsQuarantineStage::backup, QStringLiteral("%2"), QStringLiteral("%1"))
                  .configurationFailure()
                  .message,
        QStringLiteral("Vexlin found unsupported usage analytics format version 4 but could not quarantine it "
                       "automatically. Fix the underlying storage problem, then relaunch Vexlin or reset usage "
                       "analytics. %1"));
}
