// The catalog's steady state: a refresh when nothing changed should cost little
// more than the attribute reads it cannot avoid, and resolving is a memory
// lookup.
#include "catalog/ApplicationResolver.h"
#include "catalog/SystemApplicationBundleFileInspector.h"
#include "platform/linux/PosixFileSystem.h"
#include "support/BundleFixture.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/stat.h>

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

GeneratedCatalog& generatedCatalog(int count)
{
    static std::map<int, std::unique_ptr<GeneratedCatalog>> catalogs;
    auto& catalog = catalogs[count];
    if (!catalog) {
        catalog = std::make_unique<GeneratedCatalog>(count);
    }
    return *catalog;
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
