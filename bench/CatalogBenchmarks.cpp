// The catalog's steady state: a refresh when nothing changed should cost little
// more than the attribute reads it cannot avoid, and resolving is a memory
// lookup.
#include "catalog/ApplicationCatalogMonitor.h"
#include "catalog/ApplicationResolver.h"
#include "catalog/SystemApplicationBundleFileInspector.h"
#include "catalog/SystemApplicationCatalogDistributedObserver.h"
#include "foundation/ManualMainQueue.h"
#include "platform/linux/applications/ApplicationFolderIndex.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "platform/linux/workspace/DisplayRunningApplications.h"
#include "support/BundleFixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

using namespace vexlin;

namespace {

class GeneratedRegistry final : public platform::ApplicationRegistry {
public:
    std::vector<FileUrl> applicationURLs(const QString& bundleIdentifier) override
    {
        const auto found = urls.find(bundleIdentifier);
        return found == urls.end() ? std::vector<FileUrl>() : found->second;
    }

    std::unordered_map<QString, std::vector<FileUrl>> urls;
};

// A folder of generated bundles, each with its own identifier and an icon,
// every identifier tracked and catalogued once.
struct GeneratedCatalog {
    explicit GeneratedCatalog(int count)
    {
        auto registry = std::make_shared<GeneratedRegistry>();
        auto reader = std::make_shared<BundleApplicationMetadataReader>(
            std::make_shared<SystemApplicationBundleFileInspector>(std::make_shared<platform::PosixFileSystem>()));
        resolver = std::make_unique<WorkspaceApplicationResolver>(
            std::make_shared<WorkspaceApplicationLocator>(registry), reader);
        for (int index = 0; index < count; ++index) {
            // Zero-padded, so that the refresh (in identifier order) and the
            // floor (in creation order) visit the files in the same order.
            const QString number = QStringLiteral("%1").arg(index, 5, 10, QLatin1Char('0'));
            const QString identifier = QStringLiteral("com.example.generated") + number;
            testing::BundleSpec spec;
            spec.bundleIdentifier = identifier;
            spec.name = QStringLiteral("Generated ") + number;
            spec.iconFile = QStringLiteral("AppIcon");
            const FileUrl url = testing::writeBundle(
                folder.path(), QStringLiteral("Generated") + number + QStringLiteral(".app"), spec);
            testing::writeFile(url.path() + QStringLiteral("/Contents/Resources/AppIcon.icns"), QByteArray(64, 'i'));
            registry->urls[identifier] = {url};
            identifiers.push_back(identifier);
            urls.push_back(url);
            resolver->resolve(identifier, url);
        }
        resolver->refresh();
        for (const FileUrl& url : urls) {
            for (const auto& item : reader->fingerprint(url).items) {
                statPaths.push_back(item.path.toStdString());
            }
        }
    }

    QTemporaryDir folder;
    std::unique_ptr<WorkspaceApplicationResolver> resolver;
    std::vector<QString> identifiers;
    std::vector<FileUrl> urls;
    // Every path that a fingerprint of every bundle reads.
    std::vector<std::string> statPaths;
};

// One catalog of a kind per size, written on first use and kept for every
// benchmark that asks for it.
template <typename Catalog> Catalog& sharedCatalog(int count)
{
    static std::map<int, std::unique_ptr<Catalog>> catalogs;
    auto& catalog = catalogs[count];
    if (!catalog) {
        catalog = std::make_unique<Catalog>(count);
    }
    return *catalog;
}

GeneratedCatalog& generatedCatalog(int count)
{
    return sharedCatalog<GeneratedCatalog>(count);
}

void statEveryWatchedFile(const GeneratedCatalog& catalog)
{
    for (const std::string& path : catalog.statPaths) {
        struct stat status;
        benchmark::DoNotOptimize(::lstat(path.c_str(), &status));
        benchmark::DoNotOptimize(status);
    }
}

// Reports the refresh time, and as "ratio" its cost over the floor measured
// in alternation with it, so that a busy machine slows both alike.
void BM_CatalogRefreshUnchanged(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    GeneratedCatalog& catalog = generatedCatalog(static_cast<int>(state.range(0)));
    const uint64_t revision = catalog.resolver->catalogRevision();
    Clock::duration refreshTime{};
    Clock::duration floorTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        statEveryWatchedFile(catalog);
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
BENCHMARK(BM_CatalogRefreshUnchanged)->Arg(100)->Arg(1000)->Arg(5000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The floor on its own: the same lstat calls on the same files, and nothing else.
void BM_CatalogRefreshStatFloor(benchmark::State& state)
{
    GeneratedCatalog& catalog = generatedCatalog(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        statEveryWatchedFile(catalog);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CatalogRefreshStatFloor)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

// Counts the attribute reads of the live inspector.
class CountingInspector final : public ApplicationBundleFileInspecting {
public:
    ApplicationFileFingerprint::Attributes attributesOfItem(const InspectedPath& path) override
    {
        ++attributeReads;
        return inner.attributesOfItem(path);
    }
    std::vector<FileUrl> contentsOfDirectory(const QString& path) override { return inner.contentsOfDirectory(path); }
    std::optional<QString> whyOthersMayReplace(const QString& path) override { return inner.whyOthersMayReplace(path); }
    RegularFileRead readRegularFile(const QString& path, qint64 maximumSize) const override
    {
        return inner.readRegularFile(path, maximumSize);
    }

    SystemApplicationBundleFileInspector inner{std::make_shared<platform::PosixFileSystem>()};
    uint64_t attributeReads = 0;
};

// The catalog as the running program keeps it: the application folder index
// lists the bundles and watches them, the resolver tracks every identifier,
// and the monitor polls.
struct WatchedCatalog {
    explicit WatchedCatalog(int count)
    {
        for (int n = 0; n < count; ++n) {
            const QString number = QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'));
            testing::BundleSpec spec;
            spec.bundleIdentifier = QStringLiteral("com.example.watched") + number;
            spec.name = QStringLiteral("Watched ") + number;
            spec.iconFile = QStringLiteral("AppIcon");
            const FileUrl url = testing::writeBundle(
                folder.path(), QStringLiteral("Watched") + number + QStringLiteral(".app"), spec);
            testing::writeFile(url.path() + QStringLiteral("/Contents/Resources/AppIcon.icns"), QByteArray(64, 'i'));
            tracked.emplace_back(*spec.bundleIdentifier, url);
        }
        index = platform::ApplicationFolderIndex::create({folder.path()}, queue);
        resolver = std::make_shared<WorkspaceApplicationResolver>(std::make_shared<WorkspaceApplicationLocator>(index),
            std::make_shared<BundleApplicationMetadataReader>(inspector, nullptr, index));
        for (const auto& [identifier, url] : tracked) {
            resolver->resolve(identifier, url);
        }
        // The first refresh reads every bundle, the second confirms them.
        resolver->refresh();
        resolver->refresh();
    }

    QTemporaryDir folder;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<CountingInspector> inspector = std::make_shared<CountingInspector>();
    std::shared_ptr<platform::ApplicationFolderIndex> index;
    std::shared_ptr<WorkspaceApplicationResolver> resolver;
    std::vector<std::pair<QString, FileUrl>> tracked;
};

WatchedCatalog& watchedCatalog(int count)
{
    return sharedCatalog<WatchedCatalog>(count);
}

double threadCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Polls the way the catalog monitor does, every half second on the virtual
// clock, with `between` run before each poll. Reports "core_percent": the
// share of one core that two polls a second take.
void pollWatchedCatalog(benchmark::State& state, WatchedCatalog& catalog, const std::function<void()>& between)
{
    auto monitor = WorkspaceApplicationCatalogMonitor::create({
        catalog.resolver,
        catalog.index,
        std::make_shared<platform::InertVolumes>(),
        // Without windows: no launch is told.
        platform::DisplayRunningApplications::create(nullptr),
        std::make_shared<SystemApplicationCatalogDistributedObserver>(catalog.index),
        std::make_shared<RunLoopMappingScheduler>(catalog.queue),
    });
    monitor->start();
    double cpu = 0;
    for (auto _ : state) {
        if (between) {
            state.PauseTiming();
            between();
            state.ResumeTiming();
        }
        const double start = threadCpuSeconds();
        catalog.queue->advance(WorkspaceApplicationCatalogMonitor::kPollInterval);
        cpu += threadCpuSeconds() - start;
    }
    monitor->stop();
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["core_percent"] = 100.0 * 2.0 * cpu / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}

// A poll with nothing installed, changed or removed, every bundle tracked and
// watched: no bundle attribute may be read.
void BM_CatalogIdlePoll(benchmark::State& state)
{
    WatchedCatalog& catalog = watchedCatalog(static_cast<int>(state.range(0)));
    if (!catalog.index->isWatching()) {
        state.SkipWithError("inotify is not available");
        return;
    }
    const uint64_t revision = catalog.resolver->catalogRevision();
    const uint64_t readsBefore = catalog.inspector->attributeReads;
    pollWatchedCatalog(state, catalog, {});
    if (catalog.resolver->catalogRevision() != revision) {
        state.SkipWithError("the catalog changed while idle");
    } else if (catalog.inspector->attributeReads != readsBefore) {
        state.SkipWithError("an idle poll read bundle attributes");
    }
}
BENCHMARK(BM_CatalogIdlePoll)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

// A poll after one bundle's icon changed: every tracked identifier is looked
// at again, and only the changed bundle is read.
void BM_CatalogPollAfterOneChange(benchmark::State& state)
{
    WatchedCatalog& catalog = watchedCatalog(static_cast<int>(state.range(0)));
    const QByteArray icon
        = QFile::encodeName(catalog.tracked.front().second.path() + QStringLiteral("/Contents/Resources/AppIcon.icns"));
    time_t seconds = 1'000'000'000;
    const uint64_t readsBefore = catalog.inspector->attributeReads;
    pollWatchedCatalog(state, catalog, [&] {
        const timespec times[2] = {{++seconds, 0}, {seconds, 0}};
        ::utimensat(AT_FDCWD, icon.constData(), times, 0);
    });
    const double readsPerPoll = static_cast<double>(catalog.inspector->attributeReads - readsBefore)
        / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["reads_per_poll"] = readsPerPoll;
}
BENCHMARK(BM_CatalogPollAfterOneChange)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_ResolveTrackedIdentifier(benchmark::State& state)
{
    GeneratedCatalog& catalog = generatedCatalog(static_cast<int>(state.range(0)));
    const QString identifier = catalog.identifiers[catalog.identifiers.size() / 2];
    const FileUrl url = catalog.urls[catalog.urls.size() / 2];
    for (auto _ : state) {
        ApplicationResolution resolution = catalog.resolver->resolve(identifier, url);
        benchmark::DoNotOptimize(resolution);
    }
    if (!catalog.resolver->resolve(identifier, url).isResolved()) {
        state.SkipWithError("the identifier did not resolve");
    }
}
BENCHMARK(BM_ResolveTrackedIdentifier)->Arg(1000)->Arg(5000);

} // namespace
