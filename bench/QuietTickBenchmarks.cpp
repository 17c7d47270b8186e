// The processor time of one quiet Dock tick in the running program: the
// Dock file followed by inotify, nothing changed since the last look. Beside
// it, the same tick where nothing can vouch for the file (a look at its
// attributes each time), and an empty tick (the floor of the schedule).
#include "catalog/DockNumberMappingProvider.h"

#include "InMemoryResolver.h"

#include "foundation/ManualMainQueue.h"
#include "platform/linux/files/FilePreferencesDomains.h"
#include "platform/linux/files/InotifyWatcher.h"
#include "platform/linux/files/PosixDefaultsFileStorage.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "support/DockTileFixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include <benchmark/benchmark.h>

using namespace vexlin;

namespace {

double threadCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A Dock of nine applications, its provider started as the program starts
// it (following the file when `followed`), ticking on the virtual clock.
void quietDockTicks(benchmark::State& state, bool followed)
{
    QTemporaryDir folder;
    const auto queue = std::make_shared<ManualMainQueue>();
    const std::shared_ptr<platform::InotifyWatcher> inotify
        = followed ? platform::InotifyWatcher::create(queue) : nullptr;
    PropertyListValue::Array tiles;
    for (int index = 1; index <= 9; ++index) {
        tiles.push_back(vexlin::testing::dockApp(QStringLiteral("Application %1").arg(index),
            QStringLiteral("com.example.application%1").arg(index),
            QStringLiteral("file:///Applications/Application%20%1.app/").arg(index)));
    }
    const QString path = platform::FilePreferencesDomains::domainFilePath(folder.path(), platform::domains::kDock);
    platform::writeFileAtomically(path,
        PropertyList::toBinary(PropertyListValue(
            PropertyListValue::Dictionary{{QStringLiteral("persistent-apps"), PropertyListValue(std::move(tiles))}})));
    // Written a while ago: a file written moments ago is read again at every
    // look, however alike it looks.
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
    const auto domains = std::make_shared<platform::FilePreferencesDomains>(folder.path(), inotify);
    const auto provider = DockNumberMappingProvider::create({
        .reader = std::make_shared<SystemDockPreferenceReader>(domains),
        .resolver = std::make_shared<bench::InMemoryResolver>(),
        .scheduler = std::make_shared<RunLoopMappingScheduler>(queue),
        .preferencesDomains = domains,
        .fileSystem = std::make_shared<platform::PosixFileSystem>(),
    });
    provider->start();
    queue->advance(Milliseconds(2500));
    const uint64_t looks = domains->fileLooks();
    double cpu = 0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        queue->advance(DockNumberMappingProvider::kPollInterval);
        cpu += threadCpuSeconds() - start;
    }
    state.counters["tick_us_cpu"] = 1e6 * cpu / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["looks_per_tick"] = static_cast<double>(domains->fileLooks() - looks)
        / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    provider->stop();
}

void BM_QuietDockTickFollowed(benchmark::State& state)
{
    quietDockTicks(state, true);
}
BENCHMARK(BM_QuietDockTickFollowed);

void BM_QuietDockTickLooked(benchmark::State& state)
{
    quietDockTicks(state, false);
}
BENCHMARK(BM_QuietDockTickLooked);

// The schedule alone: a tick that does nothing.
void BM_EmptyTick(benchmark::State& state)
{
    const auto queue = std::make_shared<ManualMainQueue>();
    RunLoopMappingScheduler scheduler(queue);
    int ticks = 0;
    MappingObservationTokenPtr token = scheduler.scheduleRepeating(Milliseconds(500), [&ticks] { ++ticks; });
    double cpu = 0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        queue->advance(Milliseconds(500));
        cpu += threadCpuSeconds() - start;
    }
    state.counters["tick_us_cpu"] = 1e6 * cpu / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    benchmark::DoNotOptimize(ticks);
    endObservation(token);
}
BENCHMARK(BM_EmptyTick);

} // namespace
