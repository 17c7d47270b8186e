// The cost of the Dock poll: reading an unchanged Dock file every half second
// must stay a read and a parse, with no resolution and no publication.
#include "catalog/DockNumberMappingProvider.h"

#include "foundation/FileUserDefaults.h"
#include "foundation/ManualMainQueue.h"
#include "platform/linux/FilePreferencesDomains.h"
#include "platform/linux/PosixDefaultsFileStorage.h"
#include "support/DockTileFixture.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace vexlin;

namespace {

// Answers from memory, like the live resolver once its catalog is warm.
class InMemoryResolver final : public ApplicationResolving {
public:
    ApplicationResolution resolve(const QString& bundleIdentifier, const FileUrl&) override
    {
        return ApplicationResolution::resolved(
            FileUrl::fromPath(QStringLiteral("/Applications/%1.app").arg(bundleIdentifier), true));
    }
    std::optional<ApplicationMetadata> metadata(const FileUrl& applicationURL) override
    {
        return ApplicationMetadata{QStringLiteral("com.example.") + applicationURL.lastPathComponent(),
            applicationURL.lastPathComponent(), {}};
    }
};

// A Dock of twelve applications (with a spacer and a running-only tile) and
// a provider that reads it through the real reader.
struct DockSetup {
    DockSetup()
    {
        PropertyListValue::Array tiles;
        for (int index = 1; index <= 12; ++index) {
            if (index == 4) {
                tiles.push_back(vexlin::testing::DockTile().type("spacer-tile"));
            }
            auto tile = vexlin::testing::dockApp(QStringLiteral("Application %1").arg(index),
                QStringLiteral("com.example.application%1").arg(index),
                QStringLiteral("file:///Applications/Application%20%1.app/").arg(index));
            if (index == 6) {
                tile.runningOnly(true);
            }
            tiles.push_back(tile);
        }
        const PropertyListValue dock(
            PropertyListValue::Dictionary{{QStringLiteral("persistent-apps"), PropertyListValue(std::move(tiles))},
                {QStringLiteral("tilesize"), PropertyListValue(48)},
                {QStringLiteral("orientation"), PropertyListValue("bottom")}});
        const QString path = platform::FilePreferencesDomains::domainFilePath(folder.path(), platform::domains::kDock);
        vexlin::platform::writeFileAtomically(path, PropertyList::toBinary(dock));
        provider = DockNumberMappingProvider::create({
            .reader = std::make_shared<SystemDockPreferenceReader>(
                std::make_shared<platform::FilePreferencesDomains>(folder.path())),
            .resolver = std::make_shared<InMemoryResolver>(),
            .scheduler = std::make_shared<RunLoopMappingScheduler>(queue),
            .preferencesDomains = std::make_shared<platform::FilePreferencesDomains>(folder.path()),
        });
        provider->refresh(false);
    }

    QTemporaryDir folder;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<DockNumberMappingProvider> provider;
};

void BM_DockRefreshUnchanged(benchmark::State& state)
{
    DockSetup setup;
    const uint64_t revision = setup.provider->current().revision;
    for (auto _ : state) {
        setup.provider->refresh(false);
    }
    if (setup.provider->current().revision != revision) {
        state.SkipWithError("an unchanged Dock was published");
    }
}
BENCHMARK(BM_DockRefreshUnchanged);

// For comparison: the rebuild that a catalog change forces.
void BM_DockRefreshForced(benchmark::State& state)
{
    DockSetup setup;
    for (auto _ : state) {
        setup.provider->refresh(true);
    }
}
BENCHMARK(BM_DockRefreshForced);

} // namespace
