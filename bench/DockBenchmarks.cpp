// The cost of the Dock poll: reading an unchanged Dock file every half second
// must stay a read and a parse, with no resolution and no publication.
#include "catalog/DockNumberMappingProvider.h"

#include "InMemoryResolver.h"

#include "foundation/ManualMainQueue.h"
#include "platform/linux/files/FilePreferencesDomains.h"
#include "platform/linux/files/PosixDefaultsFileStorage.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "preferences/FileUserDefaults.h"
#include "support/DockTileFixture.h"
#include "support/HostileInputs.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include <benchmark/benchmark.h>

using namespace vexlin;

namespace {

// A Dock of twelve applications (with a spacer and a running-only tile),
// or of `count`, and a provider that reads it through the real reader.
struct DockSetup {
    explicit DockSetup(int count = 12, bool binary = true)
    {
        PropertyListValue::Array tiles;
        for (int index = 1; index <= count; ++index) {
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
        vexlin::platform::writeFileAtomically(path, binary ? PropertyList::toBinary(dock) : PropertyList::toXml(dock));
        // Written a while ago: a file written moments ago is read again at
        // every poll, however alike it looks.
        const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
        size = QFileInfo(path).size();
        provider = DockNumberMappingProvider::create({
            .reader = std::make_shared<SystemDockPreferenceReader>(
                std::make_shared<platform::FilePreferencesDomains>(folder.path())),
            .resolver = std::make_shared<bench::InMemoryResolver>(),
            .scheduler = std::make_shared<RunLoopMappingScheduler>(queue),
            .preferencesDomains = std::make_shared<platform::FilePreferencesDomains>(folder.path()),
            .fileSystem = std::make_shared<platform::PosixFileSystem>(),
        });
        provider->refresh(false);
    }

    QTemporaryDir folder;
    qint64 size = 0;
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

// A Dock far larger than any real one yet within the limit (some 7 MiB of
// XML): unchanged, it is neither read nor parsed again.
void BM_DockRefreshUnchangedLargeFile(benchmark::State& state)
{
    DockSetup setup(static_cast<int>(state.range(0)), false);
    const uint64_t revision = setup.provider->current().revision;
    for (auto _ : state) {
        setup.provider->refresh(false);
    }
    state.counters["fileBytes"] = static_cast<double>(setup.size);
    if (setup.provider->current().revision != revision) {
        state.SkipWithError("an unchanged Dock was published");
    }
}
BENCHMARK(BM_DockRefreshUnchangedLargeFile)->Arg(15000)->Unit(benchmark::kMillisecond);

// The first read of a Dock of 45,000 pinned applications (8 MiB, the most a
// Dock file may be), as at the start: the file read and parsed, its tiles
// taken, the nine digits built. Beside it a tenth as many tiles in a tenth
// of the size: the read takes a tenth as long.
void BM_DockFirstRead(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = platform::FilePreferencesDomains::domainFilePath(folder.path(), platform::domains::kDock);
    const auto tiles = static_cast<int>(state.range(0));
    const QByteArray bytes
        = vexlin::testing::dockFileOfTiles(tiles, platform::FilePreferencesDomains::kMaximumFileSize / 45000 * tiles);
    vexlin::platform::writeFileAtomically(path, bytes);
    const auto queue = std::make_shared<ManualMainQueue>();
    for (auto _ : state) {
        const auto domains = std::make_shared<platform::FilePreferencesDomains>(folder.path());
        const auto provider = DockNumberMappingProvider::create({
            .reader = std::make_shared<SystemDockPreferenceReader>(domains),
            .resolver = std::make_shared<bench::InMemoryResolver>(),
            .scheduler = std::make_shared<RunLoopMappingScheduler>(queue),
            .preferencesDomains = domains,
            .fileSystem = std::make_shared<platform::PosixFileSystem>(),
        });
        provider->refresh(false);
        const auto ninth = provider->current().entries.find(9);
        if (ninth == provider->current().entries.end() || !ninth->second.isMapped()) {
            state.SkipWithError("the Dock's ninth digit is not mapped");
            return;
        }
    }
    state.counters["fileBytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_DockFirstRead)->ArgName("tiles")->Arg(4500)->Arg(45000)->Unit(benchmark::kMillisecond);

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
