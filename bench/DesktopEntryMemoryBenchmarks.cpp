// What the desktop entry index holds on the heap for many entries once its
// first scan is over, and once a rescan walked every folder again: a home
// with tens of thousands of entries must not cost the tray program more
// memory than the rest of it.
#include "foundation/ManualMainQueue.h"
#include "platform/linux/DesktopEntryIndex.h"
#include "support/BundleFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <memory>

using namespace vexlin;

namespace {

double heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

void BM_DesktopEntryIndexHeldMemory(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    QTemporaryDir folder;
    for (int n = 0; n < count; ++n) {
        const QByteArray number = QByteArray::number(n);
        testing::writeFile(folder.filePath(QStringLiteral("org.example.Many%1.desktop").arg(n)),
            "[Desktop Entry]\nType=Application\nName=Many " + number + "\nName[fr]=Beaucoup " + number
                + "\nExec=sh -c true %U\nTryExec=sh\nIcon=many\nCategories=Utility;\n");
    }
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
