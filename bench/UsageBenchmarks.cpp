// Every switch counts twice in the usage history (the shortcut, then its
// outcome), and each count rewrites the whole document. With a full window
// (90 days of 200 applications) that must stay well under a frame.
#include "foundation/FileUserDefaults.h"
#include "foundation/InMemoryUserDefaults.h"
#include "foundation/ManualMainQueue.h"
#include "input/UsageAnalyticsStore.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace vexlin;

constexpr int kApplications = 200;

AppMapping benchMapping(int index)
{
    const QString name = QStringLiteral("Application %1").arg(index);
    return AppMapping{name, QStringLiteral("com.example.application%1").arg(index),
        FileUrl::fromPath(QStringLiteral("/Applications/%1.app").arg(name), true), ApplicationResolution::notFound(),
        MappingSource::letter(QLatin1Char('A' + index % 26))};
}

const QDateTime& benchNow()
{
    static const QDateTime now(QDate(2024, 3, 5), QTime(12, 0), QTimeZone("Europe/Berlin"));
    return now;
}

// Every category and all 200 applications on each of the window's 90 days.
StoredUsageState fullHistory(const UsageCalendar& calendar)
{
    StoredUsageState state;
    const QDateTime start = calendar.startOfDay(benchNow());
    for (int offset = -89; offset <= 0; ++offset) {
        const UsageDayKey day = *UsageDayKey::make(*calendar.addingDays(start, offset), calendar);
        for (const UsageCategory category : kAllUsageCategories) {
            state.incrementCategory(category, day);
        }
        for (int index = 0; index < kApplications; ++index) {
            state.addOutcome(index % 7 == 0, benchMapping(index), day);
        }
    }
    state.startedOn = calendar.startOfDay(benchNow()).addDays(-120);
    return state;
}

std::unique_ptr<UsageAnalyticsStore> fullStore(std::shared_ptr<UserDefaults> defaults)
{
    auto calendar = std::make_shared<SystemUsageCalendar>(QTimeZone("Europe/Berlin"));
    auto persistence = std::make_shared<UserDefaultsUsageAnalyticsPersistence>(std::move(defaults));
    (void)persistence->saveData(fullHistory(*calendar).encode());
    return std::make_unique<UsageAnalyticsStore>(
        persistence, calendar, [] { return benchNow(); }, [] { return std::nullopt; }, [] { return QUuid(); });
}

void recordSwitches(benchmark::State& state, const std::shared_ptr<UserDefaults>& defaults)
{
    const auto store = fullStore(defaults);
    if (store->state().appDaily.size() != 90 || store->lastError()) {
        state.SkipWithError("the full history did not load");
        return;
    }
    int index = 0;
    for (auto _ : state) {
        const AppMapping mapping = benchMapping(index++ % kApplications);
        store->recordShortcut(mapping);
        store->recordOutcome(false, mapping);
    }
    if (store->lastError()) {
        state.SkipWithError("a count was not saved");
    }
}

// What a switch costs the main thread with the real defaults file: counting,
// encoding and handing the document to the store, which saves it later on its
// writer thread.
void BM_UsageRecordShortcutAndOutcomeFullHistory(benchmark::State& state)
{
    QTemporaryDir folder;
    const auto queue = std::make_shared<ManualMainQueue>();
    recordSwitches(state, FileUserDefaults::open(folder.filePath(QStringLiteral("domain.plist")), queue));
}
BENCHMARK(BM_UsageRecordShortcutAndOutcomeFullHistory)->Unit(benchmark::kMillisecond);

// The same without the file: what the store itself costs.
void BM_UsageRecordShortcutAndOutcomeFullHistoryInMemory(benchmark::State& state)
{
    recordSwitches(state, std::make_shared<InMemoryUserDefaults>());
}
BENCHMARK(BM_UsageRecordShortcutAndOutcomeFullHistoryInMemory)->Unit(benchmark::kMicrosecond);

// What the Usage pane reads, and what each count builds while it is open.
void BM_UsageSnapshotFullHistory(benchmark::State& state)
{
    const auto store = fullStore(std::make_shared<InMemoryUserDefaults>());
    for (auto _ : state) {
        UsageAnalyticsSnapshot snapshot = store->snapshot();
        benchmark::DoNotOptimize(snapshot);
    }
    if (store->snapshot().last90DayAppRows.size() != kApplications) {
        state.SkipWithError("the window lost applications");
    }
}
BENCHMARK(BM_UsageSnapshotFullHistory)->Unit(benchmark::kMicrosecond);

void BM_UsageHistoryEncodeFullHistory(benchmark::State& state)
{
    const SystemUsageCalendar calendar(QTimeZone("Europe/Berlin"));
    const StoredUsageState history = fullHistory(calendar);
    for (auto _ : state) {
        QByteArray data = history.encode();
        benchmark::DoNotOptimize(data);
    }
    state.counters["bytes"] = static_cast<double>(history.encode().size());
}
BENCHMARK(BM_UsageHistoryEncodeFullHistory)->Unit(benchmark::kMicrosecond);

void BM_UsageHistorySaveFullHistory(benchmark::State& state)
{
    QTemporaryDir folder;
    const SystemUsageCalendar calendar(QTimeZone("Europe/Berlin"));
    const QByteArray data = fullHistory(calendar).encode();
    // The save as the writer thread makes it: the document handed over, then
    // the whole domain written with its fsyncs.
    const auto defaults
        = FileUserDefaults::open(folder.filePath(QStringLiteral("domain.plist")), std::make_shared<ManualMainQueue>());
    UserDefaultsUsageAnalyticsPersistence persistence(defaults);
    for (auto _ : state) {
        if (!persistence.saveData(data) || !defaults->flush()) {
            state.SkipWithError("the save failed");
            return;
        }
    }
}
BENCHMARK(BM_UsageHistorySaveFullHistory)->Unit(benchmark::kMillisecond);

void BM_UsageHistoryDecodeFullHistory(benchmark::State& state)
{
    const SystemUsageCalendar calendar(QTimeZone("Europe/Berlin"));
    const QByteArray data = fullHistory(calendar).encode();
    for (auto _ : state) {
        StoredUsageState decoded = StoredUsageState::decode(data);
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(BM_UsageHistoryDecodeFullHistory)->Unit(benchmark::kMillisecond);

} // namespace
