/*
 * Tests UsageSettingsModel against fake usage, installation and reset collaborators. It covers
 * summary cards, the 90-day chart rows, per-application rows for the chosen range,
 * installation-status caching for rows on screen, and the confirmed reset. UsageFixture holds the
 * fakes and builds the model on first use, so a test sets the provider's snapshot before calling
 * model(). The fixture also routes the provider's change callback to handleSnapshotChange and
 * counts observer notifications in changes. Tests then read the model's derived values and check
 * how later calls, published snapshots and range switches change them.
 */
#include "settings/UsageSettingsModel.h"

#include "SettingsTestSupport.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <limits>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

// The largest int64_t, used to check that sums stop there instead of wrapping.
constexpr int64_t kMaximum = std::numeric_limits<int64_t>::max();

// Shorthand for an app row with its success and failure counts.
UsageAppRow appRow(const QString& bundleIdentifier, const QString& name, int64_t successes, int64_t failures)
{
    return UsageAppRow{bundleIdentifier, name, successes, failures};
}

struct UsageFixture {
    // Starts from a snapshot of 90 empty days ending now, so the chart has a full window unless a
    // test replaces it.
    UsageFixture()
    {
        usage->emptyDays = emptyWindow(*calendar, now);
        usage->current.last90DayCategoryRows = usage->emptyDays;
    }

    // Built on the first call only, so anything set on the fakes before then is what the model
    // starts from; later calls return the same model.
    UsageSettingsModel& model()
    {
        if (!model_) {
            model_ = std::make_shared<UsageSettingsModel>(
                usage, checker, confirmer, calendar, [this] { return now; },
                QLocale(QLocale::English, QLocale::UnitedStates));
            // The provider's callback holds a weak pointer, so it does not keep the model alive
            // and does nothing once the model is gone.
            std::weak_ptr<UsageSettingsModel> weak = model_;
            usage->setOnChange([weak](const UsageAnalyticsSnapshot& snapshot) {
                if (const auto self = weak.lock()) {
                    self->handleSnapshotChange(snapshot);
                }
            });
            // Every observer notification increments changes; the token is stored in a member for
            // the fixture's lifetime.
            observation = model_->observe([this] { ++changes; });
        }
        return *model_;
    }

    std::shared_ptr<FakeUsageProvider> usage = std::make_shared<FakeUsageProvider>();
    std::shared_ptr<FakeInstallationChecker> checker = std::make_shared<FakeInstallationChecker>();
    std::shared_ptr<FakeResetConfirmer> confirmer = std::make_shared<FakeResetConfirmer>();
    std::shared_ptr<const UsageCalendar> calendar = berlinCalendar();
    // The model's clock reads this field through the captured this, so a test may move it before
    // the model is built.
    QDateTime now = settingsNow();
    // Declared after the fakes and before observation, so on destruction the token goes first,
    // then the model, then the fakes.
    std::shared_ptr<UsageSettingsModel> model_;
    ObservationTokenPtr observation;
    int changes = 0;
};

QDateTime berlinDay(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(0, 0), QTimeZone("Europe/Berlin"));
}

TEST(UsageSettingsModel, NoUsageYet)
{
    UsageFixture f;
    UsageSettingsModel& model = f.model();
    for (const UsageSummaryCard& card : model.summaryCards()) {
        EXPECT_EQ(card.value, 0) << card.title.toStdString();
    }
    EXPECT_FALSE(model.countingSinceText());
    // 90 days times 3 categories gives 270 rows, all zero, and the domain spans the 90 days ending
    // today.
    ASSERT_EQ(model.dailyChartRows().size(), 270u);
    EXPECT_TRUE(std::all_of(model.dailyChartRows().begin(), model.dailyChartRows().end(),
        [](const UsageDailyChartRow& row) { return row.count == 0; }));
    EXPECT_TRUE(model.appRows().empty());
    EXPECT_EQ(model.maximumAppTotalCount(), 0);
    EXPECT_EQ(model.dailyDomain(), (UsageDateRange{berlinDay(2023, 12, 7), berlinDay(2024, 3, 5)}));
}

TEST(UsageSettingsModel, TheChartAlwaysCoversTheNinetyDaysEndingToday)
{
    struct Case {
        const char* name;
        std::function<std::vector<UsageCategoryDayRow>(UsageFixture&)> rows;
        int64_t todayHUD;
        int64_t firstDayHUD;
    };
    // In the full window the first and last rows are the chart's first day and today. A window
    // ending yesterday starts one day early: its first row falls outside the chart, its second is
    // the chart's first day, and today has no row, so it shows 0. A single row for today leaves
    // the other 89 days at zero.
    const Case cases[] = {
        {"a full window",
            [](UsageFixture& f) {
                auto rows = emptyWindow(*f.calendar, f.now);
                rows.front().totals.hud = 7;
                rows.back().totals.hud = 9;
                return rows;
            },
            9, 7},
        {"taken just before midnight: yesterday's window",
            [](UsageFixture& f) {
                auto rows = emptyWindow(*f.calendar, f.now.addDays(-1));
                rows.front().totals.hud = 5; // 90 days before today: not shown
                rows[1].totals.hud = 6; // the chart's first day
                rows.back().totals.hud = 8; // yesterday
                return rows;
            },
            0, 6},
        {"only a few days",
            [](UsageFixture& f) {
                return std::vector<UsageCategoryDayRow>{
                    {f.calendar->startOfDay(f.now), UsageTotals{2, 3, 4}},
                };
            },
            2, 0},
        {"no days at all", [](UsageFixture&) { return std::vector<UsageCategoryDayRow>{}; }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsageFixture f;
        f.usage->current.last90DayCategoryRows = c.rows(f);
        const auto& rows = f.model().dailyChartRows();
        // Whatever the snapshot holds, the rows cover the 90 days ending today, three per day.
        ASSERT_EQ(rows.size(), 270u);
        EXPECT_EQ(rows.front().day, berlinDay(2023, 12, 7));
        EXPECT_EQ(rows.back().day, berlinDay(2024, 3, 5));
        EXPECT_EQ(rows[0].category, UsageChartCategory::hud);
        EXPECT_EQ(rows[1].category, UsageChartCategory::optionDigit);
        EXPECT_EQ(rows[2].category, UsageChartCategory::optionLetter);
        EXPECT_EQ(rows.front().count, c.firstDayHUD);
        // Index 267 = 89 × 3 is today's HUD row.
        EXPECT_EQ(rows[267].count, c.todayHUD);
    }
}

TEST(UsageSettingsModel, ChartRowIdentities)
{
    // The id is the seconds offset from the zero point these cases share, written with a decimal
    // part, then a hyphen and the category's name. A day after that point gives 86400.0, 1.5
    // seconds after gives 1.5, and a day before gives -86400.0.
    const UsageDailyChartRow whole{QDateTime(QDate(2001, 1, 2), QTime(0, 0), QTimeZone::utc()), UsageCategory::hud, 1};
    EXPECT_EQ(whole.id(), QStringLiteral("86400.0-hud"));
    const UsageDailyChartRow fraction{
        QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1, 500), QTimeZone::utc()), UsageCategory::optionLetter, 1};
    EXPECT_EQ(fraction.id(), QStringLiteral("1.5-optionLetter"));
    const UsageDailyChartRow before{
        QDateTime(QDate(2000, 12, 31), QTime(0, 0), QTimeZone::utc()), UsageCategory::optionDigit, 1};
    EXPECT_EQ(before.id(), QStringLiteral("-86400.0-optionDigit"));
}

TEST(UsageSettingsModel, ApplicationRowsForTheChosenRange)
{
    UsageFixture f;
    // Two apps share the name Notes, so both carry their bundle identifier to tell them apart.
    // NOTES differs only in case and is not treated as the same name. The largest total is 10 + 2
    // = 12.
    f.usage->current.allTimeAppRows = {
        appRow("com.a.notes", "Notes", 10, 2),
        appRow("com.b.notes", "Notes", 5, 0),
        appRow("com.c.mail", "Mail", 3, 1),
        appRow("com.d.NOTES", "NOTES", 1, 0),
    };
    f.usage->current.last90DayAppRows = {
        appRow("com.a.notes", "Notes", 4, 0),
        appRow("com.c.mail", "Mail", 3, 1),
    };
    UsageSettingsModel& model = f.model();
    // allTime is the starting range.
    EXPECT_EQ(model.selectedRange(), UsageAnalyticsRange::allTime);
    ASSERT_EQ(model.appRows().size(), 4u);
    EXPECT_EQ(model.appRows()[0].disambiguationText, QStringLiteral("com.a.notes"));
    EXPECT_EQ(model.appRows()[1].disambiguationText, QStringLiteral("com.b.notes"));
    EXPECT_FALSE(model.appRows()[2].disambiguationText);
    EXPECT_FALSE(model.appRows()[3].disambiguationText) << "names differing in case are not repeated";
    EXPECT_EQ(model.maximumAppTotalCount(), 12);
    EXPECT_EQ(model.appRows()[2].accessibilityDescription(), QStringLiteral("Success 3, failure 1, total 4"));

    const std::vector<UsageSummaryCard> cards = model.summaryCards();
    const std::vector<UsageDailyChartRow> chart = model.dailyChartRows();
    // Switching to the 90-day rows changes only the app rows and their maximum, now 4 + 0 = 4;
    // summary cards and chart rows stay as they were.
    model.setSelectedRange(UsageAnalyticsRange::last90Days);
    ASSERT_EQ(model.appRows().size(), 2u);
    EXPECT_FALSE(model.appRows()[0].disambiguationText) << "unique within the window";
    EXPECT_EQ(model.maximumAppTotalCount(), 4);
    EXPECT_EQ(model.summaryCards(), cards);
    EXPECT_EQ(model.dailyChartRows(), chart);
}

TEST(UsageSettingsModel, SumsStopAtTheLargestCount)
{
    UsageFixture f;
    // kMaximum + 5 + 13 would overflow. Both the overall card and the big app's kMaximum +
    // kMaximum stop at kMaximum.
    f.usage->current.lifetimeTotals = UsageTotals{kMaximum, 5, 13};
    f.usage->current.allTimeAppRows = {
        appRow("com.example.big", "Big", kMaximum, kMaximum),
        appRow("com.example.odd", "Odd", -4, 3),
    };
    UsageSettingsModel& model = f.model();
    EXPECT_EQ(model.summaryCards().front().value, kMaximum);
    EXPECT_EQ(model.appRows()[0].totalCount(), kMaximum);
    EXPECT_EQ(model.maximumAppTotalCount(), kMaximum);
    EXPECT_EQ(model.appRows()[1].totalCount(), 3) << "a negative count adds nothing";
}

TEST(UsageSettingsModel, SummaryCardsAndCountingSince)
{
    UsageFixture f;
    // The overall card is 1234 + 5 + 13 = 1252, followed by one card for each category.
    f.usage->current.lifetimeTotals = UsageTotals{1234, 5, 13};
    f.usage->current.startedOn = berlinDay(2024, 1, 9);
    UsageSettingsModel& model = f.model();
    const std::vector<UsageSummaryCard> expected{
        {"Overall", 1252}, {"HUD", 1234}, {"Digit Shortcuts", 5}, {"Letter Shortcuts", 13}};
    EXPECT_EQ(model.summaryCards(), expected);
    EXPECT_EQ(model.countingSinceText(), QStringLiteral("since Jan 9, 2024"));
    // The abbreviated date follows the given locale's own order and month names.
    EXPECT_EQ(usageAbbreviatedDate(berlinDay(2024, 3, 2), QLocale(QLocale::German, QLocale::Germany)),
        QStringLiteral("2. März 2024"));
}

TEST(UsageSettingsModel, InstallationStatusIsAskedOncePerRowOnScreen)
{
    UsageFixture f;
    // Only Notes is known to the checker as installed, so Mail keeps the generic icon.
    f.usage->current.allTimeAppRows = {appRow("com.a.notes", "Notes", 1, 0), appRow("com.c.mail", "Mail", 1, 0)};
    f.checker->installed.emplace("com.a.notes", FileUrl::fromPath(QStringLiteral("/Applications/Notes.app"), true));
    UsageSettingsModel& model = f.model();
    EXPECT_TRUE(model.appRows()[0].iconSource.isGeneric()) << "unknown until it comes on screen";

    // Each row is marked visible before it is resolved.
    for (const char* identifier : {"com.a.notes", "com.c.mail"}) {
        model.insertVisibleAppBundleIdentifier(QString::fromLatin1(identifier));
        model.resolveInstallationStatus(QString::fromLatin1(identifier));
    }
    EXPECT_EQ(model.appRows()[0].iconSource,
        UsageAppIconSource::application(FileUrl::fromPath(QStringLiteral("/Applications/Notes.app"), true)));
    EXPECT_TRUE(model.appRows()[1].iconSource.isGeneric());

    const int changes = f.changes;
    model.resolveInstallationStatus(QStringLiteral("com.a.notes"));
    EXPECT_EQ(f.checker->questions["com.a.notes"], 1) << "the second time comes from the cache";
    EXPECT_EQ(f.changes, changes + 1) << "but observers hear of it all the same";

    model.removeVisibleAppBundleIdentifier(QStringLiteral("com.c.mail"));
    model.refresh();
    EXPECT_EQ(f.checker->questions["com.a.notes"], 2) << "a refresh asks again for rows on screen";
    EXPECT_EQ(f.checker->questions["com.c.mail"], 1) << "but not for rows off screen";

    // An identifier with no row is ignored, and the checker is not asked about it.
    model.resolveInstallationStatus(QStringLiteral("com.example.gone"));
    EXPECT_EQ(f.checker->questions.count("com.example.gone"), 0u);

    // A row that leaves the list leaves the visible set.
    f.usage->publish([&] {
        UsageAnalyticsSnapshot next = f.usage->current;
        next.allTimeAppRows.erase(next.allTimeAppRows.begin());
        return next;
    }());
    EXPECT_EQ(model.visibleAppBundleIdentifiers().count(QStringLiteral("com.a.notes")), 0u);
}

TEST(UsageSettingsModel, ChoosingTheSameRangeStillRebuildsTheRows)
{
    UsageFixture f;
    f.usage->current.allTimeAppRows = {appRow("com.a.notes", "Notes", 1, 0)};
    f.checker->installed.emplace("com.a.notes", FileUrl::fromPath(QStringLiteral("/Applications/Notes.app"), true));
    UsageSettingsModel& model = f.model();
    // In the 90-day range there are no app rows, so resolving Notes has nothing to update or
    // cache.
    model.setSelectedRange(UsageAnalyticsRange::last90Days);
    model.resolveInstallationStatus(QStringLiteral("com.a.notes"));
    EXPECT_TRUE(model.appRows().empty());
    const int changes = f.changes;
    // Choosing the range that is already selected sends no notification.
    model.setSelectedRange(UsageAnalyticsRange::last90Days);
    EXPECT_EQ(f.changes, changes);
    model.setSelectedRange(UsageAnalyticsRange::allTime);
    EXPECT_TRUE(model.appRows()[0].iconSource.isGeneric()) << "nothing was cached for a row that was not there";
}

TEST(UsageSettingsModel, ResetOnlyWhenConfirmed)
{
    UsageFixture f;
    // The HUD lifetime total of 3 appears as the second card.
    f.usage->current.lifetimeTotals.hud = 3;
    UsageSettingsModel& model = f.model();
    // The fake confirmer declines at first, so this reset asks once and clears nothing.
    model.reset();
    EXPECT_EQ(f.confirmer->asked, 1);
    EXPECT_EQ(f.usage->resets, 0);
    EXPECT_EQ(model.summaryCards()[1].value, 3);
    f.confirmer->answer = true;
    // Once confirmed, the provider resets and publishes, and the fixture's callback carries that
    // snapshot into the model.
    model.reset();
    EXPECT_EQ(f.usage->resets, 1);
    EXPECT_EQ(model.summaryCards()[1].value, 0) << "the store's published reset reaches the model";
}

TEST(UsageSettingsModel, TheResetAlert)
{
    struct Case {
        const char* name;
        std::function<void(QMessageBox&)> answer;
        bool confirmed;
    };
    // Finds an alert button by its visible text.
    const auto button = [](QMessageBox& alert, const QString& text) {
        for (QAbstractButton* candidate : alert.buttons()) {
            if (candidate->text() == text) {
                return candidate;
            }
        }
        return static_cast<QAbstractButton*>(nullptr);
    };
    // Each case answers the alert from inside the hook: clicking Reset confirms, while Cancel and
    // Escape decline.
    const Case cases[] = {
        {"Reset", [&](QMessageBox& alert) { button(alert, "Reset")->click(); }, true},
        {"Cancel", [&](QMessageBox& alert) { button(alert, "Cancel")->click(); }, false},
        {"Escape",
            [](QMessageBox& alert) {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(&alert, &escape);
            },
            false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString text;
        // The hook is given the alert; it records the message and informative text joined by a
        // bar, then answers.
        AlertUsageResetConfirmer confirmer({}, [&](QMessageBox& alert) {
            text = alert.text() + QLatin1Char('|') + alert.informativeText();
            c.answer(alert);
        });
        EXPECT_EQ(confirmer.confirmReset(), c.confirmed);
        EXPECT_EQ(text,
            QStringLiteral("Reset all usage data?|This permanently clears lifetime totals and the 90-day history."));
    }
}

TEST(UsageSettingsModel, MonthStartsInsideTheDomain)
{
    const auto calendar = berlinCalendar();
    struct Case {
        const char* name;
        UsageDateRange domain;
        std::vector<QDateTime> starts;
    };
    // Only month starts inside the domain count, with both ends included. A domain starting on the
    // 2nd leaves out its own month, while one starting or ending on a 1st includes that day.
    const Case cases[] = {
        {"2 March to 30 May", {berlinDay(2024, 3, 2), berlinDay(2024, 5, 30)},
            {berlinDay(2024, 4, 1), berlinDay(2024, 5, 1)}},
        {"1 February to 1 May", {berlinDay(2024, 2, 1), berlinDay(2024, 5, 1)},
            {berlinDay(2024, 2, 1), berlinDay(2024, 3, 1), berlinDay(2024, 4, 1), berlinDay(2024, 5, 1)}},
        {"over the new year", {berlinDay(2023, 12, 7), berlinDay(2024, 3, 5)},
            {berlinDay(2024, 1, 1), berlinDay(2024, 2, 1), berlinDay(2024, 3, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(usageMonthStarts(c.domain, *calendar), c.starts);
    }
}

} // namespace
