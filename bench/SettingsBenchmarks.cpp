// Showing Settings reloads both panes from the preferences and the usage
// store and draws the selected pane. With a full history (90 days of 200
// applications) the first frame must stay within a few frames' time; the
// chart's layout, redone at every redraw after a change, well under one.
#include "settings/UsageDailyChart.h"
#include "support/InMemoryUserDefaults.h"

#include "SettingsTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>

#include <benchmark/benchmark.h>

namespace {

using namespace vexlin;
using namespace vexlin::testing;

// Show → first frame, warm: the window exists, the history changed since the
// last show (one more switch), both panes refresh, the selected one paints.
void BM_SettingsShowFirstFrame(benchmark::State& state)
{
    SettingsFixture fixture;
    const std::shared_ptr<UsageAnalyticsStore> store = fullUsageStore(
        std::make_shared<InMemoryUserDefaults>(), fixture.calendar, fixture.now, kFullHistoryApplications);
    const auto controller = SettingsWindowController::create(
        fixture.preferences, fixture.diagnostics, fixture.launchAtLogin, store, fixture.options());
    controller->navigationModel()->setSelection(
        state.range(0) == 0 ? SettingsDestination::general : SettingsDestination::usage);
    controller->show(false);
    fixture.queue->runUntilIdle();
    QApplication::processEvents();
    if (store->snapshot().allTimeAppRows.size() != kFullHistoryApplications) {
        state.SkipWithError("the full history did not load");
        return;
    }
    int index = 0;
    for (auto _ : state) {
        controller->close();
        QApplication::processEvents();
        store->recordOutcome(false, usageMapping(index++ % kFullHistoryApplications));

        QElapsedTimer timer;
        timer.start();
        controller->show(false);
        fixture.queue->runUntilIdle();
        controller->window()->repaint();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    state.SetLabel(state.range(0) == 0 ? "General pane" : "Usage pane");
}
BENCHMARK(BM_SettingsShowFirstFrame)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The 90-day stacked chart's layout from the rows of a full history.
void BM_UsageChartLayoutFullHistory(benchmark::State& state)
{
    SettingsFixture fixture;
    const std::shared_ptr<UsageAnalyticsStore> store = fullUsageStore(
        std::make_shared<InMemoryUserDefaults>(), fixture.calendar, fixture.now, kFullHistoryApplications);
    const UsageSettingsModel model(
        store, fixture.installationChecker, fixture.resetConfirmer, fixture.calendar,
        [&fixture] { return fixture.now; }, QLocale(QLocale::English, QLocale::UnitedStates));
    const QFontMetricsF metrics{QFont()};
    for (auto _ : state) {
        UsageDailyChartLayout layout = layoutUsageDailyChart(
            model.dailyChartRows(), model.dailyDomain(), model.calendar(), QSizeF(739, 220), model.locale(), metrics);
        benchmark::DoNotOptimize(layout);
    }
    if (model.dailyChartRows().size() != 270) {
        state.SkipWithError("the chart lost rows");
    }
}
BENCHMARK(BM_UsageChartLayoutFullHistory)->Unit(benchmark::kMicrosecond);

} // namespace
