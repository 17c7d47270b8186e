// Every switch counts twice in the usage history (the shortcut, then its
// outcome), and each count rewrites the whole document. With a full window
// (90 days of 200 applications) that must stay well under a frame.
#include "foundation/ManualMainQueue.h"
#include "preferences/FileUserDefaults.h"
#include "support/InMemoryUserDefaults.h"
#include "usage/UsageAnalyticsStore.h"

#include "SettingsTestSupport.h"
#include "platform/linux/files/PosixDefaultsFileStorage.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace vexlin;
using namespace vexlin::testing;

StoredUsageState fullHistory(const UsageCalendar& calendar)
{
    return fullUsageHistory(calendar, settingsNow(), kFullHistoryApplications);
}

std::unique_ptr<UsageAnalyticsStore> fullStore(std::shared_ptr<UserDefaults> defaults)
{
    return fullUsageStore(std::move(defaults), berlinCalendar(), settingsNow(), kFullHistoryApplications);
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
        const AppMapping mapping = usageMapping(index++ % kFullHistoryApplications);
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
    recordSwitches(state,
        FileUserDefaults::open(folder.filePath(QStringLiteral("domain.plist")), queue,
            std::make_shared<vexlin::platform::PosixDefaultsFileStorage>()));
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
    if (store->snapshot().last90DayAppRows.size() != kFullHistoryApplications) {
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
    const auto defaults = FileUserDefaults::open(folder.filePath(QStringLiteral("domain.plist")),
        std::make_shared<ManualMainQueue>(), std::make_shared<vexlin::platform::PosixDefaultsFileStorage>());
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
