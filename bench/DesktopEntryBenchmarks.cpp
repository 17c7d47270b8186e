// Desktop entries in the catalog: a refresh when nothing changed should cost
// no more than the attribute reads a bundle catalog of the same size cannot
// avoid, and the first scan of the system's entries should not hold up a
// start.
#include "catalog/ApplicationResolver.h"
#include "catalog/DesktopEntryMetadataReader.h"
#include "catalog/SystemApplicationBundleFileInspector.h"
#include "foundation/ManualMainQueue.h"
#include "platform/linux/applications/DesktopEntryIndex.h"
#include "platform/linux/files/InotifyWatcher.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "support/BundleFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>

using namespace vexlin;

namespace {

// A registry that cannot tell whether it changed: every refresh looks at
// every tracked identifier again, as one after a change does.
class UnversionedRegistry final : public platform::ApplicationRegistry {
public:
    explicit UnversionedRegistry(std::shared_ptr<platform::ApplicationRegistry> inner)
        : inner_(std::move(inner))
    {
    }
    std::vector<FileUrl> applicationURLs(const QString& identifier) override
    {
        return inner_->applicationURLs(identifier);
    }

private:
    std::shared_ptr<platform::ApplicationRegistry> inner_;
};

// A folder of generated entries, each its own identifier, every one tracked
// and catalogued once.
struct GeneratedEntries {
    explicit GeneratedEntries(int count)
    {
        for (int n = 0; n < count; ++n) {
            const QString number = QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'));
            const QString identifier = QStringLiteral("org.example.Generated") + number;
            const QString path = folder.path() + QLatin1Char('/') + identifier + QStringLiteral(".desktop");
            testing::writeFile(path,
                "[Desktop Entry]\nType=Application\nName=Generated " + number.toUtf8() + "\nName[fr]=Engendré "
                    + number.toUtf8() + "\nExec=true %U\nIcon=generated\nCategories=Utility;\n");
            identifiers.push_back(identifier);
            urls.push_back(FileUrl::fromPath(path, false));
            statPaths.push_back(QFile::encodeName(path).toStdString());
        }
        platform::DesktopEntryIndex::Environment environment;
        environment.programSearchPath = QStringLiteral("/usr/bin:/bin");
        index = platform::DesktopEntryIndex::create({folder.path()}, queue, nullptr, environment);
        const auto reader = std::make_shared<ApplicationMetadataReaders>(
            std::make_shared<BundleApplicationMetadataReader>(
                std::make_shared<SystemApplicationBundleFileInspector>(std::make_shared<platform::PosixFileSystem>())),
            std::make_shared<DesktopEntryMetadataReader>(index));
        resolver = std::make_unique<WorkspaceApplicationResolver>(
            std::make_shared<WorkspaceApplicationLocator>(std::make_shared<UnversionedRegistry>(index)), reader);
        for (size_t position = 0; position < identifiers.size(); ++position) {
            resolver->resolve(identifiers[position], urls[position]);
        }
        resolver->refresh();
    }

    QTemporaryDir folder;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<platform::DesktopEntryIndex> index;
    std::unique_ptr<WorkspaceApplicationResolver> resolver;
    std::vector<QString> identifiers;
    std::vector<FileUrl> urls;
    std::vector<std::string> statPaths;
};

GeneratedEntries& generatedEntries(int count)
{
    static std::map<int, std::unique_ptr<GeneratedEntries>> catalogs;
    auto& catalog = catalogs[count];
    if (!catalog) {
        catalog = std::make_unique<GeneratedEntries>(count);
    }
    return *catalog;
}

// Reports the refresh time, and as "ratio" its cost over a plain loop making
// one lstat call per entry file, measured in alternation with it.
void BM_DesktopEntryCatalogRefreshUnchanged(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    GeneratedEntries& catalog = generatedEntries(static_cast<int>(state.range(0)));
    const uint64_t revision = catalog.resolver->catalogRevision();
    Clock::duration refreshTime{};
    Clock::duration floorTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const std::string& path : catalog.statPaths) {
            struct stat status;
            benchmark::DoNotOptimize(::lstat(path.c_str(), &status));
            benchmark::DoNotOptimize(status);
        }
        const auto middle = Clock::now();
        catalog.resolver->refresh();
        const auto end = Clock::now();
        floorTime += middle - start;
        refreshTime += end - middle;
        state.SetIterationTime(std::chrono::duration<double>(end - middle).count());
    }
    if (catalog.resolver->catalogRevision() != revision) {
        state.SkipWithError("the catalog changed during an unchanged refresh");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["ratio"] = std::chrono::duration<double>(refreshTime).count()
        / std::max(std::chrono::duration<double>(floorTime).count(), 1e-9);
}
BENCHMARK(BM_DesktopEntryCatalogRefreshUnchanged)->Arg(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The first look at the entries: every folder walked, every file read and
// its entry parsed, every program looked for on PATH.
void scanFirstTime(benchmark::State& state, const std::vector<QString>& folders)
{
    const auto queue = std::make_shared<ManualMainQueue>();
    const auto inotify = platform::InotifyWatcher::create(queue);
    size_t found = 0;
    for (auto _ : state) {
        const auto index = platform::DesktopEntryIndex::create(folders, queue, inotify);
        found = index->entries().size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["entries"] = static_cast<double>(found);
}

void BM_DesktopEntriesFirstScanOfTheSystem(benchmark::State& state)
{
    scanFirstTime(state, platform::DesktopEntryIndex::defaultApplicationFolders());
}
BENCHMARK(BM_DesktopEntriesFirstScanOfTheSystem)->Unit(benchmark::kMillisecond);

void BM_DesktopEntriesFirstScanOfGeneratedEntries(benchmark::State& state)
{
    GeneratedEntries& catalog = generatedEntries(static_cast<int>(state.range(0)));
    scanFirstTime(state, {catalog.folder.path()});
}
BENCHMARK(BM_DesktopEntriesFirstScanOfGeneratedEntries)->Arg(1000)->Unit(benchmark::kMillisecond);

// Many entries of one shape, as a large installation has them.
void writeManyEntries(const QTemporaryDir& folder, int count)
{
    for (int n = 0; n < count; ++n) {
        const QByteArray number = QByteArray::number(n);
        testing::writeFile(folder.filePath(QStringLiteral("org.example.Many%1.desktop").arg(n)),
            "[Desktop Entry]\nType=Application\nName=Many " + number + "\nName[fr]=Beaucoup " + number
                + "\nExec=sh -c true %U\nTryExec=sh\nIcon=many\nCategories=Utility;\n");
    }
}

// One entry edited among many, as a package update does: the main thread's
// time from the rescan's start to the new entries (the inotify event's
// arrival is not counted). Only the edited file is read again.
void BM_DesktopEntryOneChangedAmongMany(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    QTemporaryDir folder;
    writeManyEntries(folder, count);
    const auto queue = std::make_shared<ManualMainQueue>();
    platform::DesktopEntryIndex::Environment environment;
    environment.programSearchPath = QStringLiteral("/usr/bin:/bin");
    environment.preferredLanguages = {QStringLiteral("en-US")};
    const auto index = platform::DesktopEntryIndex::create({folder.path()}, queue, nullptr, environment);
    index->start();
    queue->runUntilIdle();
    const QString edited = folder.filePath(QStringLiteral("org.example.Many0.desktop"));
    int edits = 0;
    for (auto _ : state) {
        testing::writeFile(edited,
            "[Desktop Entry]\nType=Application\nName=Edited " + QByteArray::number(++edits) + "\nExec=sh -c true\n");
        QElapsedTimer guard;
        guard.start();
        while (queue->livePendingCount() == 0 && guard.elapsed() < 10'000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        const auto start = std::chrono::steady_clock::now();
        queue->advance(std::chrono::milliseconds(250));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (static_cast<int>(index->entries().size()) != count) {
        state.SkipWithError("entries went missing");
    }
}
BENCHMARK(BM_DesktopEntryOneChangedAmongMany)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

// All 20,000 entries removed at once, as a package's removal or a folder
// deleted does: the main thread's time for each pass that takes them in
// (one every batching interval, each doing a bounded part), the longest of
// them, and how many it took. A key pressed meanwhile waits at most the
// longest pass.
void BM_DesktopEntryManyRemovedAtOnce(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    platform::DesktopEntryIndex::Environment environment;
    environment.programSearchPath = QStringLiteral("/usr/bin:/bin");
    environment.preferredLanguages = {QStringLiteral("en-US")};
    double longest = 0;
    double passes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        writeManyEntries(folder, count);
        const auto queue = std::make_shared<ManualMainQueue>();
        const auto index = platform::DesktopEntryIndex::create({folder.path()}, queue, nullptr, environment);
        index->start();
        queue->runUntilIdle();
        // Their news taken from the kernel as they come, as the program's
        // event loop does (the kernel's queue would overflow otherwise).
        int removed = 0;
        for (const QString& file : QDir(folder.path()).entryList({QStringLiteral("*.desktop")}, QDir::Files)) {
            QFile::remove(folder.filePath(file));
            if (++removed % 1000 == 0) {
                QCoreApplication::processEvents();
            }
        }
        QElapsedTimer guard;
        guard.start();
        while (queue->livePendingCount() == 0 && guard.elapsed() < 10'000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        QCoreApplication::processEvents();
        state.ResumeTiming();
        passes = 0;
        while (!index->entries().empty() && passes < 100) {
            const auto start = std::chrono::steady_clock::now();
            queue->advance(std::chrono::milliseconds(250));
            longest = std::max(
                longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            ++passes;
        }
        if (!index->entries().empty()) {
            state.SkipWithError("entries were left");
            return;
        }
    }
    state.counters["longest_pass_ms"] = longest;
    state.counters["passes"] = passes;
}
BENCHMARK(BM_DesktopEntryManyRemovedAtOnce)->Arg(20000)->Iterations(3)->Unit(benchmark::kMillisecond);

// What the desktop entry index holds on the heap for many entries once its
// first scan is over, and once a rescan walked every folder again: a home
// with tens of thousands of entries must not cost the tray program more
// memory than the rest of it.
double heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

void BM_DesktopEntryIndexHeldMemory(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    QTemporaryDir folder;
    writeManyEntries(folder, count);
    platform::DesktopEntryIndex::Environment environment;
    environment.programSearchPath = QStringLiteral("/usr/bin:/bin");
    environment.preferredLanguages = {QStringLiteral("en-US")};
    double held = 0;
    double heldAfterRescan = 0;
    for (auto _ : state) {
        const auto queue = std::make_shared<ManualMainQueue>();
        ::malloc_trim(0);
        const double before = heapInUse();
        auto index = platform::DesktopEntryIndex::create({folder.path()}, queue, nullptr, environment);
        index->start();
        queue->runUntilIdle();
        if (static_cast<int>(index->entries().size()) != count) {
            state.SkipWithError("entries went missing");
            return;
        }
        held = heapInUse() - before;
        // A new sub-folder: the next rescan walks every folder again, its
        // maps made beside the last ones.
        QDir(folder.path()).mkdir(QStringLiteral("more"));
        QElapsedTimer guard;
        guard.start();
        while (queue->livePendingCount() == 0 && guard.elapsed() < 10'000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        queue->advance(std::chrono::milliseconds(250));
        if (static_cast<int>(index->entries().size()) != count) {
            state.SkipWithError("entries went missing in the rescan");
            return;
        }
        heldAfterRescan = heapInUse() - before;
        QDir(folder.path()).rmdir(QStringLiteral("more"));
        index.reset();
        queue->runUntilIdle();
    }
    state.counters["held_MiB"] = held / (1024 * 1024);
    state.counters["held_bytes_per_entry"] = held / count;
    state.counters["held_after_full_rescan_MiB"] = heldAfterRescan / (1024 * 1024);
}
BENCHMARK(BM_DesktopEntryIndexHeldMemory)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
