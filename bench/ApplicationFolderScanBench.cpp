// How long a scan of the application folders takes with a few thousand
// bundles: the first one reads every Info.plist, later ones only stat them.
#include "platform/linux/applications/ApplicationFolderScanner.h"
#include "support/BundleFixture.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// 3000 bundles in 30 folders, written once for every benchmark.
const QString& applicationFolder()
{
    // The static directory outlives every benchmark, so both scan the same bundles and the folder
    // is removed only when the program exits.
    static QTemporaryDir directory;
    // Static initialisation runs this lambda once, even though both benchmarks call the function;
    // 30 folders of 100 bundles give 3000 bundles.
    static const bool written = [] {
        for (int folder = 0; folder < 30; ++folder) {
            const QString path = directory.path() + QStringLiteral("/Folder %1").arg(folder);
            for (int bundle = 0; bundle < 100; ++bundle) {
                vexlin::testing::BundleSpec spec;
                // The folder number in the identifier keeps all 3000 identifiers distinct, while
                // display names repeat: "App 5" appears in each of the 30 folders.
                spec.bundleIdentifier = QStringLiteral("com.example.app%1.%2").arg(folder).arg(bundle);
                spec.displayName = QStringLiteral("App %1").arg(bundle);
                vexlin::testing::writeBundle(path, QStringLiteral("App %1.app").arg(bundle), spec);
            }
        }
        return true;
    }();
    (void)written;
    static const QString path = directory.path();
    return path;
}

void BM_FirstScanOfThreeThousandBundles(benchmark::State& state)
{
    const std::vector<QString> folders{applicationFolder()};
    for (auto _ : state) {
        // A fresh scanner on each iteration means no earlier scan's state carries over.
        vexlin::platform::ApplicationFolderScanner scanner;
        benchmark::DoNotOptimize(scanner.scan(folders));
    }
}
BENCHMARK(BM_FirstScanOfThreeThousandBundles)->Unit(benchmark::kMillisecond);

void BM_RescanOfThreeThousandUnchangedBundles(benchmark::State& state)
{
    const std::vector<QString> folders{applicationFolder()};
    vexlin::platform::ApplicationFolderScanner scanner;
    // This untimed scan primes the scanner, so the loop below measures only rescans of bundles
    // that did not change.
    scanner.scan(folders);
    for (auto _ : state) {
        benchmark::DoNotOptimize(scanner.scan(folders));
    }
}
BENCHMARK(BM_RescanOfThreeThousandUnchangedBundles)->Unit(benchmark::kMillisecond);

} // namespace
