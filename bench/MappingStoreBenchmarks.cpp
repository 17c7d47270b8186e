// The mapping store's snapshot() runs on every digit press and every HUD
// showing, so it must stay cheap with a full keyboard: nine Dock digits and
// 26 resolved letters, everything in memory.
#include "catalog/KeyboardMappingStore.h"

#include "support/InMemoryUserDefaults.h"
#include "support/MappingStoreFakes.h"

#include <benchmark/benchmark.h>

namespace {

using namespace vexlin;
using namespace vexlin::testing;

std::shared_ptr<KeyboardMappingStore> fullKeyboardStore(std::shared_ptr<FakeNumberMappingProvider> dock)
{
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    auto persistence = std::make_shared<UserDefaultsMappingPersistence>(defaults);
    auto resolver = std::make_shared<FakeApplicationResolver>();
    LetterMappingRecords records;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const QString name = QStringLiteral("Application %1").arg(QLatin1Char(letter));
        const QString bundleIdentifier = QStringLiteral("com.example.app%1").arg(QLatin1Char(letter));
        const FileUrl url = applicationUrl(QStringLiteral("/Applications/%1.app").arg(name));
        resolver->install(bundleIdentifier, url, name);
        records.emplace(QLatin1Char(letter),
            LetterMappingRecord{QString(QLatin1Char(letter)), bundleIdentifier, name, url, std::nullopt});
    }
    LetterMappingPersistence::save(*persistence, records);
    dock->snapshot = NumberMappingSnapshot{1, dockEntries(9)};
    return KeyboardMappingStore::create({
        .numberProvider = dock,
        .persistence = persistence,
        .resolver = resolver,
        .iconPreloader = std::make_shared<RecordingIconPreloader>(),
        .configurationReporter = std::make_shared<RecordingConfigurationReporter>(),
        .clock = [] { return QDateTime::currentDateTimeUtc(); },
    });
}

void BM_MappingStoreSnapshotFullKeyboard(benchmark::State& state)
{
    const auto dock = std::make_shared<FakeNumberMappingProvider>();
    const auto store = fullKeyboardStore(dock);
    const KeyboardMappingSnapshot first = store->snapshot();
    if (first.letterMappings.size() != 26 || !first.letterMappings.begin()->second.isResolved()) {
        state.SkipWithError("the store did not resolve every letter");
        return;
    }
    for (auto _ : state) {
        KeyboardMappingSnapshot snapshot = store->snapshot();
        benchmark::DoNotOptimize(snapshot);
    }
    if (store->snapshot().revision != first.revision) {
        state.SkipWithError("an unchanged catalog published a new revision");
    }
}
BENCHMARK(BM_MappingStoreSnapshotFullKeyboard);

// The floor under the one above: snapshot() hands out its snapshot by value,
// and copying (then dropping) nine digits and 26 letters costs this much alone.
void BM_KeyboardMappingSnapshotCopyFullKeyboard(benchmark::State& state)
{
    const auto dock = std::make_shared<FakeNumberMappingProvider>();
    const KeyboardMappingSnapshot cached = fullKeyboardStore(dock)->snapshot();
    for (auto _ : state) {
        KeyboardMappingSnapshot snapshot = cached;
        benchmark::DoNotOptimize(snapshot);
    }
}
BENCHMARK(BM_KeyboardMappingSnapshotCopyFullKeyboard);

} // namespace
