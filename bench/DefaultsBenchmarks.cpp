// Defaults writes happen on the main thread in the middle of key handling
// (the usage history is saved after every switch), so set() must stay far
// below a millisecond however large the domain grows. Saving happens later on
// the store's writer thread; its cost is measured on its own, as is the
// main-thread share of handing the values over.
#include "foundation/ManualMainQueue.h"
#include "platform/linux/files/PosixDefaultsFileStorage.h"
#include "preferences/FileUserDefaults.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace vexlin;

namespace {

using Clock = std::chrono::steady_clock;

// A domain of about `bytes` on disk: a few preferences and many records of
// about a kilobyte each, so that handing it over copies many entries.
PropertyListValue::Dictionary domainOfSize(qint64 bytes)
{
    PropertyListValue::Dictionary values{{QStringLiteral("settings.hudSize"), PropertyListValue("standard")},
        {QStringLiteral("settings.activationModifier"), PropertyListValue("option")},
        {QStringLiteral("settings.hudOpacity"), PropertyListValue(100)}};
    const QByteArray record(700, 'r'); // base64 in XML makes it about a kilobyte
    for (int index = 0; index < bytes / 1024; ++index) {
        values.emplace(QStringLiteral("record.%1").arg(index, 6, 10, QLatin1Char('0')), PropertyListValue(record));
    }
    return values;
}

double microseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::micro>(duration).count();
}

void reportPercentiles(benchmark::State& state, const char* name, std::vector<double> samples)
{
    if (samples.empty()) {
        return;
    }
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double fraction) {
        return samples[std::min(
            samples.size() - 1, static_cast<size_t>(fraction * static_cast<double>(samples.size())))];
    };
    state.counters[std::string(name) + "_p50_us"] = at(0.50);
    state.counters[std::string(name) + "_p99_us"] = at(0.99);
    state.counters[std::string(name) + "_max_us"] = samples.back();
}

std::shared_ptr<FileUserDefaults> savedDomain(
    benchmark::State& state, const QTemporaryDir& folder, const std::shared_ptr<ManualMainQueue>& queue)
{
    const auto defaults = FileUserDefaults::open(folder.filePath(QStringLiteral("domain.plist")), queue,
        std::make_shared<vexlin::platform::PosixDefaultsFileStorage>());
    for (const auto& [key, value] : domainOfSize(state.range(0))) {
        if (!defaults->set(key, value)) {
            state.SkipWithError("the domain could not be filled");
            return nullptr;
        }
    }
    if (!defaults->flush()) {
        state.SkipWithError("the domain could not be saved");
        return nullptr;
    }
    state.counters["file_kB"] = static_cast<double>(QFileInfo(defaults->filePath()).size()) / 1024.0;
    return defaults;
}

// set() of one small value in a domain of the given size, on the main thread,
// while the writer saves in the background (the write delay ends after every
// 20 sets). The iteration time is set() alone.
void BM_DefaultsSetOneValue(benchmark::State& state)
{
    QTemporaryDir folder;
    const auto queue = std::make_shared<ManualMainQueue>();
    const auto defaults = savedDomain(state, folder, queue);
    if (!defaults) {
        return;
    }

    std::vector<double> sets;
    int64_t counter = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const DefaultsWriteResult written = defaults->set(QStringLiteral("usage.counter"), ++counter);
        const auto end = Clock::now();
        benchmark::DoNotOptimize(written.ok());
        sets.push_back(microseconds(end - start));
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (counter % 20 == 0) {
            queue->advance(FileUserDefaults::kWriteDelay);
        }
    }
    if (!defaults->flush() || defaults->integer(QStringLiteral("usage.counter")) != counter) {
        state.SkipWithError("the last value was not saved");
    }
    reportPercentiles(state, "set", std::move(sets));
}
BENCHMARK(BM_DefaultsSetOneValue)
    ->Arg(100 * 1024)
    ->Arg(1024 * 1024)
    ->UseManualTime()
    ->Iterations(5000)
    ->Unit(benchmark::kMicrosecond);

// The main thread's share of a save: when the write delay ends, the values
// are copied for the writer (which is idle here, as it is between bursts of
// changes; a busy writer takes the newest values once it is done instead).
void BM_DefaultsHandOffToWriter(benchmark::State& state)
{
    QTemporaryDir folder;
    const auto queue = std::make_shared<ManualMainQueue>();
    const auto defaults = savedDomain(state, folder, queue);
    if (!defaults) {
        return;
    }
    std::vector<double> handOffs;
    int64_t counter = 0;
    for (auto _ : state) {
        if (!defaults->set(QStringLiteral("usage.counter"), ++counter)) {
            state.SkipWithError("set failed");
            return;
        }
        const auto start = Clock::now();
        queue->advance(FileUserDefaults::kWriteDelay);
        const auto end = Clock::now();
        handOffs.push_back(microseconds(end - start));
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (!defaults->flush()) {
            state.SkipWithError("the save failed");
            return;
        }
    }
    reportPercentiles(state, "handoff", std::move(handOffs));
}
BENCHMARK(BM_DefaultsHandOffToWriter)
    ->Arg(100 * 1024)
    ->Arg(1024 * 1024)
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);

// What the writer thread does for each save of a domain of the given size:
// serializing it, then the atomic replacement with its fsyncs.
void BM_DefaultsBackgroundSave(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("domain.plist"));
    const PropertyListValue domain(domainOfSize(state.range(0)));
    std::vector<double> serializations;
    std::vector<double> writes;
    for (auto _ : state) {
        const auto start = Clock::now();
        const QByteArray bytes = PropertyList::toXml(domain);
        const auto serialized = Clock::now();
        const QString error = vexlin::platform::writeFileAtomically(path, bytes);
        const auto end = Clock::now();
        if (!error.isNull()) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        serializations.push_back(microseconds(serialized - start));
        writes.push_back(microseconds(end - serialized));
    }
    reportPercentiles(state, "serialize", std::move(serializations));
    reportPercentiles(state, "write", std::move(writes));
}
BENCHMARK(BM_DefaultsBackgroundSave)->Arg(100 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);

} // namespace
