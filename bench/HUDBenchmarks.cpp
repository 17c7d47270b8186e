// The keyboard HUD offscreen: one full repaint at each size with an icon on
// every key, and the memory that 1,000 show and dismiss cycles leave behind.
#include "HUDTestSupport.h"
#include "hud/HUDPerformanceMetrics.h"
#include "hud/KeyboardHUDLayout.h"
#include "hud/SystemKeyboardHUDPanel.h"
#include "support/MappingStoreFakes.h"
#include "support/ProcessMemory.h"

#include <QCoreApplication>
#include <QPainter>
#include <QThreadPool>

#include <benchmark/benchmark.h>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

// Second argument: 1 with Qt's image threads as the program has them, 0 with
// all drawing on the calling thread (on a busy machine the hand-offs cost
// more than the fills they share out).
void BM_HUDFullRepaint(benchmark::State& state)
{
    const auto size = static_cast<HUDSizePreference>(state.range(0));
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    if (state.range(1) == 0) {
        pool->setMaxThreadCount(1);
    }
    FakeIconProvider icons;
    RunningBundleIdentifierSet running;
    const KeyboardMappingSnapshot snapshot = fullKeyboardSnapshot(icons, running);
    auto model = std::make_shared<KeyboardHUDViewModel>(size, HUDThemePreference::dark);
    auto queue = std::make_shared<ManualMainQueue>();
    SystemKeyboardHUDPanel panel(model, KeyboardHUDPanelConfiguration::standard(size, HUDThemePreference::dark),
        std::make_shared<platform::InertWindowPresentation>(queue));
    model->rebuild(snapshot, running, icons);
    KeyboardHUDView* view = panel.view();
    QImage target(view->size(), QImage::Format_ARGB32_Premultiplied);
    // The first paint scales the icons once; later paints reuse them.
    view->render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
    for (auto _ : state) {
        target.fill(Qt::transparent);
        view->render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetLabel(QStringLiteral("%1 × %2").arg(view->width()).arg(view->height()).toStdString());
    pool->setMaxThreadCount(threads);
}
BENCHMARK(BM_HUDFullRepaint)
    ->ArgsProduct({{static_cast<int>(HUDSizePreference::small), static_cast<int>(HUDSizePreference::standard),
                       static_cast<int>(HUDSizePreference::large)},
        {1, 0}})
    ->Unit(benchmark::kMillisecond);

// Show, first frame and dismiss, as a double tap and a second double tap do.
void BM_HUDShowDismissMemory(benchmark::State& state)
{
    HUDControllerRig rig;
    rig.mappings->current = fullKeyboardSnapshot(*rig.icons, rig.running->running);
    auto metrics = HUDPerformanceMetrics::live();
    auto dependencies = rig.dependencies();
    dependencies.metrics = metrics;
    SystemKeyboardHUDPanelFactory factory(std::make_shared<platform::InertWindowPresentation>(rig.queue));
    auto hud = KeyboardHUDController::create(dependencies, factory);
    rig.preferences->setHudSize(HUDSizePreference::large);

    const auto cycle = [&] {
        metrics->beginRecognition();
        hud->show();
        QCoreApplication::processEvents();
        rig.queue->runUntilIdle();
        hud->dismiss();
        QCoreApplication::processEvents();
    };
    for (auto _ : state) {
        cycle();
        const long afterFirst = residentKilobytes();
        for (int index = 0; index < 1000; ++index) {
            cycle();
        }
        state.counters["rss_after_first_kB"] = static_cast<double>(afterFirst);
        state.counters["rss_growth_kB"] = static_cast<double>(residentKilobytes() - afterFirst);
        state.counters["completed_presentations"] = static_cast<double>(metrics->samples().size());
    }
}
BENCHMARK(BM_HUDShowDismissMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
