/*
 * Tests the daily usage chart from three sides. The first is the layout function, which turns
 * per-category day rows into 90 stacked bars, axis marks and month marks. The second is the
 * accessible elements built from that layout, and the third is UsageDailyChartView as seen through
 * Qt's accessibility interface. Rows come from rowsFor, which expands each day's totals into one
 * row per category. Every case uses the same 90-day domain, which crosses a year end and a leap
 * February, so bar and month counts stay fixed while the counts vary.
 */
#include "settings/UsageDailyChart.h"

#include "SettingsTestSupport.h"

#include <QAccessible>
#include <QFont>

#include <gtest/gtest.h>

#include <limits>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

// The largest int64_t, used to push totals past what a sum can hold.
constexpr int64_t kMaximum = std::numeric_limits<int64_t>::max();

// Midnight in the Europe/Berlin zone; the domains below are built from these values.
QDateTime berlinDay(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(0, 0), QTimeZone("Europe/Berlin"));
}

// Gives one row per category for each day, in kAllUsageCategories order, each taking that
// category's count from the totals.
std::vector<UsageDailyChartRow> rowsFor(const std::vector<std::pair<QDateTime, UsageTotals>>& days)
{
    std::vector<UsageDailyChartRow> rows;
    for (const auto& [day, totals] : days) {
        for (const UsageCategory category : kAllUsageCategories) {
            rows.push_back({day, category, totals.count(category)});
        }
    }
    return rows;
}

TEST(UsageDailyChart, LaysOutNinetyStackedDaysWhateverTheRows)
{
    const auto calendar = berlinCalendar();
    const UsageDateRange domain{berlinDay(2023, 12, 7), berlinDay(2024, 3, 5)};
    std::vector<std::pair<QDateTime, UsageTotals>> fullWindow;
    // Fills every day of the domain with totals 1, 2 and 3, so each bar sums to 6.
    for (int offset = 0; offset < 90; ++offset) {
        fullWindow.emplace_back(domain.lower.addDays(offset), UsageTotals{1, 2, 3});
    }
    struct Case {
        const char* name;
        std::vector<UsageDailyChartRow> rows;
        double axisMaximum;
        int64_t lastTotal;
        int64_t largestTotal;
    };
    // Expected axis maxima: no rows still gives 1, totals 4 + 0 + 1 = 5 give 6, and the full
    // window's 6 stays 6. The huge day's two maxima add up past int64_t, so its total stops at
    // kMaximum while the axis reaches 2e19. That day is the first one, so the last bar's total is
    // 0. Rows a day before or after the domain add nothing.
    const Case cases[] = {
        {"no rows", {}, 1, 0, 0},
        {"one day", rowsFor({{domain.upper, UsageTotals{4, 0, 1}}}), 6, 5, 5},
        {"ninety full days", rowsFor(fullWindow), 6, 6, 6},
        {"one huge day", rowsFor({{domain.lower, UsageTotals{kMaximum, kMaximum, 0}}}), 2e19, 0, kMaximum},
        {"days outside the window are left out",
            rowsFor(
                {{domain.lower.addDays(-1), UsageTotals{50, 0, 0}}, {domain.upper.addDays(1), UsageTotals{60, 0, 0}}}),
            1, 0, 0},
    };
    const QSizeF size(700, 220);
    const QFontMetricsF metrics{QFont()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UsageDailyChartLayout layout = layoutUsageDailyChart(
            c.rows, domain, *calendar, size, QLocale(QLocale::English, QLocale::UnitedStates), metrics);
        // There is a bar for every day of the domain, even with no rows at all.
        ASSERT_EQ(layout.bars.size(), 90u);
        EXPECT_EQ(layout.bars.front().day, domain.lower);
        EXPECT_EQ(layout.bars.back().day, domain.upper);
        EXPECT_EQ(layout.bars.back().total, c.lastTotal);
        int64_t largest = 0;
        for (const auto& bar : layout.bars) {
            largest = std::max(largest, bar.total);
            ASSERT_EQ(bar.segments.size(), 3u);
            // Stacked bottom up: HUD, digits, letters; within the plot area.
            EXPECT_EQ(bar.segments[0].category, UsageChartCategory::hud);
            EXPECT_DOUBLE_EQ(bar.segments[0].rect.bottom(), layout.plotArea.bottom());
            EXPECT_DOUBLE_EQ(bar.segments[1].rect.bottom(), bar.segments[0].rect.top());
            EXPECT_DOUBLE_EQ(bar.segments[2].rect.bottom(), bar.segments[1].rect.top());
            // The top segment may not rise above the plot, apart from a tiny rounding margin.
            EXPECT_GE(bar.segments[2].rect.top(), layout.plotArea.top() - 1e-6);
        }
        EXPECT_EQ(largest, c.largestTotal);
        EXPECT_DOUBLE_EQ(layout.axisMaximum, c.axisMaximum);
        EXPECT_EQ(layout.axisMarks.front().label, QStringLiteral("0"));
        EXPECT_DOUBLE_EQ(layout.axisMarks.back().value, c.axisMaximum);
        EXPECT_DOUBLE_EQ(layout.axisMarks.back().y, layout.plotArea.top());
        // Month marks follow the axis, whatever the counts.
        ASSERT_EQ(layout.monthMarks.size(), 3u);
        EXPECT_EQ(layout.monthMarks[0].label, QStringLiteral("Jan"));
        EXPECT_EQ(layout.monthMarks[2].label, QStringLiteral("Mar"));
        EXPECT_LT(layout.monthMarks[0].x, layout.monthMarks[1].x);
        EXPECT_GE(layout.monthMarks[0].x, layout.plotArea.left());
        // The last bar stays within the requested width.
        EXPECT_LE(layout.bars.back().segments[0].rect.right(), size.width());
    }
}

TEST(UsageDailyChart, BarsFillTheirShareOfTheAxis)
{
    const auto calendar = berlinCalendar();
    const UsageDateRange domain{berlinDay(2023, 12, 7), berlinDay(2024, 3, 5)};
    // The last day totals 3 + 1 = 4 and the first day 1, so the axis maximum is 4 and each
    // segment's height is count / 4 of the plot height.
    const UsageDailyChartLayout layout = layoutUsageDailyChart(
        rowsFor({{domain.upper, UsageTotals{3, 1, 0}}, {domain.lower, UsageTotals{0, 0, 1}}}), domain, *calendar,
        QSizeF(900, 220), QLocale(QLocale::English, QLocale::UnitedStates), QFontMetricsF(QFont()));
    const double plotHeight = layout.plotArea.height();
    EXPECT_DOUBLE_EQ(layout.axisMaximum, 4);
    EXPECT_DOUBLE_EQ(layout.bars.back().segments[0].rect.height(), plotHeight * 3 / 4);
    EXPECT_DOUBLE_EQ(layout.bars.back().segments[1].rect.height(), plotHeight / 4);
    EXPECT_DOUBLE_EQ(layout.bars.back().segments[2].rect.height(), 0);
    EXPECT_DOUBLE_EQ(layout.bars.front().segments[2].rect.height(), plotHeight / 4);
    // Equal slots across the plot.
    const double slot = layout.plotArea.width() / 90;
    EXPECT_NEAR(layout.bars[1].segments[0].rect.left() - layout.bars[0].segments[0].rect.left(), slot, 1e-9);
    // The remaining 30 percent of each slot is the gap between neighbouring bars.
    EXPECT_NEAR(layout.bars[0].segments[0].rect.width(), slot * 0.7, 1e-9);
}

TEST(UsageDailyChart, ScreenReadersFindTheMonthsAndEveryBarByItsAxes)
{
    const auto calendar = berlinCalendar();
    const UsageDateRange domain{berlinDay(2023, 12, 7), berlinDay(2024, 3, 5)};
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const UsageDailyChartLayout layout = layoutUsageDailyChart(rowsFor({{domain.upper, UsageTotals{3, 1, 1234}}}),
        domain, *calendar, QSizeF(900, 220), english, QFontMetricsF(QFont()));
    // Element names use the locale for both dates and counts, so 1234 is written with a group
    // separator.
    const std::vector<UsageDailyChartAccessibleElement> elements = usageDailyChartAccessibleElements(layout, english);

    // The month rules first, then three segments for each of the 90 days.
    ASSERT_EQ(elements.size(), 3u + 90u * 3u);
    EXPECT_EQ(elements[0].name, QStringLiteral("Month: January 2024"));
    EXPECT_EQ(elements[2].name, QStringLiteral("Month: March 2024"));
    EXPECT_EQ(elements[3].name, QStringLiteral("Date: Thursday, December 7, 2023, Count: 0, Category: HUD"));
    // The last day's three segments are the final three elements, in the order HUD, digit, letter.
    const size_t lastDay = elements.size() - 3;
    EXPECT_EQ(elements[lastDay].name, QStringLiteral("Date: Tuesday, March 5, 2024, Count: 3, Category: HUD"));
    EXPECT_EQ(elements[lastDay + 1].name,
        QStringLiteral("Date: Tuesday, March 5, 2024, Count: 1, Category: Digit Shortcuts"));
    EXPECT_EQ(elements[lastDay + 2].name,
        QStringLiteral("Date: Tuesday, March 5, 2024, Count: 1,234, Category: Letter Shortcuts"));
    // Each where it is drawn.
    EXPECT_EQ(elements[lastDay].rect, layout.bars.back().segments[0].rect);
    // elements[1] is the middle month's rule, placed inside the plot.
    EXPECT_TRUE(layout.plotArea.contains(elements[1].rect.center()));
}

TEST(UsageDailyChart, ItsElementsReachAssistiveTechnologiesAndFollowTheRows)
{
    // The fake provider supplies a full snapshot, which the model reads and the view then takes
    // through setModel.
    auto usage = std::make_shared<FakeUsageProvider>();
    const auto calendar = berlinCalendar();
    usage->emptyDays = emptyWindow(*calendar, settingsNow());
    usage->current = fullUsageSnapshot(*calendar, settingsNow(), 1);
    UsageSettingsModel model(
        usage, std::make_shared<FakeInstallationChecker>(), std::make_shared<FakeResetConfirmer>(), calendar,
        [] { return settingsNow(); }, QLocale(QLocale::English, QLocale::UnitedStates));
    UsageDailyChartView chart;
    chart.setAccessibleName(QStringLiteral("Daily Activity"));
    chart.setModel(&model);
    // The view is sized and shown before the test maps its elements' rectangles to screen
    // coordinates.
    chart.resize(700, UsageDailyChartView::kHeight);
    chart.show();

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&chart);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Chart);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Daily Activity"));
    const int count = accessible->childCount();
    // This covers at least the 270 day segments plus month rules. The last day's HUD segment is
    // the third child from the end.
    ASSERT_GE(count, 90 * 3 + 2);
    const QRect chartOnScreen(chart.mapToGlobal(QPoint(0, 0)), chart.size());
    QAccessibleInterface* lastHUD = accessible->child(count - 3);
    ASSERT_NE(lastHUD, nullptr);
    EXPECT_TRUE(lastHUD->text(QAccessible::Name).startsWith(QStringLiteral("Date: Tuesday, March 5, 2024, Count: ")))
        << lastHUD->text(QAccessible::Name).toStdString();
    EXPECT_TRUE(lastHUD->text(QAccessible::Name).endsWith(QStringLiteral(", Category: HUD")));
    EXPECT_EQ(lastHUD->parent(), accessible);
    EXPECT_EQ(accessible->indexOfChild(lastHUD), count - 3);
    EXPECT_TRUE(chartOnScreen.contains(lastHUD->rect())) << "drawn inside the chart";
    // childAt takes screen coordinates and must return the same interface for the segment's
    // centre.
    EXPECT_EQ(accessible->childAt(lastHUD->rect().center().x(), lastHUD->rect().center().y()), lastHUD);

    // Reset: the elements are made again, with no counts.
    usage->current = UsageAnalyticsSnapshot{};
    // The model is told of the new snapshot directly and the view is then asked to rebuild. The
    // chart's own accessible interface is kept, and the child at the same index is queried again.
    model.handleSnapshotChange(usage->current);
    chart.refreshFromModel();
    QAccessibleInterface* renewed = accessible->child(count - 3);
    ASSERT_NE(renewed, nullptr);
    EXPECT_EQ(
        renewed->text(QAccessible::Name), QStringLiteral("Date: Tuesday, March 5, 2024, Count: 0, Category: HUD"));
}

TEST(UsageDailyChart, LegendInSeriesOrder)
{
    // Entries follow the stacking order of the bars, and colours come from
    // usageChartCategoryColor.
    const std::vector<UsageDailyLegendEntry> legend = usageDailyLegendEntries();
    ASSERT_EQ(legend.size(), 3u);
    EXPECT_EQ(legend[0].title, QStringLiteral("HUD"));
    EXPECT_EQ(legend[1].title, QStringLiteral("Digit Shortcuts"));
    EXPECT_EQ(legend[2].title, QStringLiteral("Letter Shortcuts"));
    EXPECT_EQ(legend[0].color, usageChartCategoryColor(UsageChartCategory::hud));
}

} // namespace
