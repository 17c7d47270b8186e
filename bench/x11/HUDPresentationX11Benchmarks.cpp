// The keyboard HUD on Xvfb: from the gesture's recognition to the first
// frame committed on the X server, at the large size with an icon on each of
// the 35 keys, the first presentation after start (cold) and later ones
// (warm); and the memory that 1,000 show and dismiss cycles leave behind.
//
// Each figure is the presentation metrics' own sample: recognition is marked
// just before show(), as the event tap marks it, and the sample ends when the
// first frame's round trip on Qt's X connection returns.
#include "BenchEventLoop.h"
#include "HUDTestSupport.h"
#include "foundation/QtMainQueue.h"
#include "hud/HUDOutsideClickMonitor.h"
#include "hud/HUDPerformanceMetrics.h"
#include "hud/SystemKeyboardHUDPanel.h"
#include "platform/linux/X11WindowPresentation.h"
#include "platform/linux/XInputGlobalMouseDownEvents.h"
#include "support/ProcessMemory.h"

#include <QCoreApplication>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

// The HUD as the composition root builds it, over the tests' fakes for the
// stores and the real panel, window presentation and outside-click monitor.
class X11HUD {
public:
    X11HUD()
    {
        QString error;
        connection_ = platform::XConnection::open({}, &error);
        if (!connection_) {
            throw std::runtime_error(error.toStdString());
        }
        rig_.mappings->current = fullKeyboardSnapshot(*rig_.icons, rig_.running->running);
        rig_.preferences->setHudSize(HUDSizePreference::large);
        auto dependencies = rig_.dependencies();
        dependencies.metrics = metrics;
        dependencies.outsideClickMonitor
            = std::make_shared<HUDOutsideClickMonitor>(platform::XInputGlobalMouseDownEvents::create(connection_));
        dependencies.windowPlacementSnapshotProvider = std::make_shared<SystemWindowPlacementSnapshotProvider>();
        SystemKeyboardHUDPanelFactory factory(
            platform::X11WindowPresentation::create(connection_, std::make_shared<QtMainQueue>()));
        hud_ = KeyboardHUDController::create(dependencies, factory);
        window_ = factory.createdPanel();
        hud_->onFirstFramePresented = [this] { ++firstFrames_; };
        // The program returns to its event loop after its start, where the
        // panel draws its content ahead once it idles, before any gesture
        // can arrive.
        const auto* panel = dynamic_cast<const SystemKeyboardHUDPanel*>(&hud_->panel());
        runUntil([panel] { return panel == nullptr || panel->drawnAheadCount() > 0; });
    }

    // One double tap that shows the HUD, its first frame, and the second
    // double tap that dismisses it, with the server done with the unmap
    // before the next cycle.
    void cycle()
    {
        const int before = firstFrames_;
        metrics->beginRecognition();
        hud_->show();
        runUntil([&] { return firstFrames_ > before; });
        hud_->dismiss();
        runUntil([&] { return !window_->windowHandle()->isExposed(); });
    }

    // The program's clock and log, and the moment show() ordered the panel in.
    const std::shared_ptr<HUDPerformanceMetrics> metrics
        = std::make_shared<HUDPerformanceMetrics>([] { return nowNanoseconds(); },
            [this](HUDPresentationPhase phase) {
                if (phase == HUDPresentationPhase::recognition) {
                    recognizedAt_ = nowNanoseconds();
                } else if (phase == HUDPresentationPhase::panelOrdered) {
                    orderedAfter.push_back(static_cast<double>(nowNanoseconds() - recognizedAt_) / 1e6);
                }
            },
            std::make_shared<OSHUDPresentationSignposter>());
    // Milliseconds from recognition to the end of show(), per presentation.
    std::vector<double> orderedAfter;

private:
    static uint64_t nowNanoseconds()
    {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    }

    static void runUntil(const std::function<bool()>& condition)
    {
        bench::runEventLoopUntil(condition, "the HUD's expected state");
    }

    std::shared_ptr<platform::XConnection> connection_;
    HUDControllerRig rig_;
    std::shared_ptr<KeyboardHUDController> hud_;
    NonactivatingKeyboardHUDPanel* window_ = nullptr;
    int firstFrames_ = 0;
    uint64_t recognizedAt_ = 0;
};

double percentile(std::vector<double> samples, double fraction)
{
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[index];
}

// Registered first, so that it meets the process as the program's first
// presentation does: no native window yet, nothing drawn before, its
// content drawn ahead while the program idled after its start.
// The desktop a user's Vexlin starts on has shown windows before: another
// client maps and unmaps a translucent window of the HUD's size first, on a
// connection of its own, so that the X server's first window of its kind is
// not counted as Vexlin's (on a fresh Xvfb that first map alone takes
// 20-170 ms; VEXLIN_BENCH_FRESH_SERVER=1 measures with it).
void showAnotherClientsWindow()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_visualid_t visual = XCB_NONE;
    for (auto depth = xcb_screen_allowed_depths_iterator(screen); depth.rem != 0 && visual == XCB_NONE;
         xcb_depth_next(&depth)) {
        if (const auto visuals = xcb_depth_visuals_iterator(depth.data); depth.data->depth == 32 && visuals.rem != 0) {
            visual = visuals.data->visual_id;
        }
    }
    if (visual != XCB_NONE) {
        const xcb_colormap_t colormap = xcb_generate_id(connection);
        xcb_create_colormap(connection, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
        const xcb_window_t window = xcb_generate_id(connection);
        const uint32_t values[] = {0, 0, 1, colormap};
        xcb_create_window(connection, 32, window, screen->root, 100, 100, 1230, 585, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            visual, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP, values);
        xcb_map_window(connection, window);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        xcb_destroy_window(connection, window);
        xcb_free_colormap(connection, colormap);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    xcb_disconnect(connection);
}

void BM_HUDFirstFrameCold(benchmark::State& state)
{
    if (qEnvironmentVariable("VEXLIN_BENCH_FRESH_SERVER") != QLatin1String("1")) {
        showAnotherClientsWindow();
    }
    for (auto _ : state) {
        X11HUD hud;
        hud.cycle();
        state.counters["cold_ms"] = hud.metrics->samples().at(0);
        state.counters["cold_show_ms"] = hud.orderedAfter.at(0);
    }
}
BENCHMARK(BM_HUDFirstFrameCold)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HUDFirstFrameWarm(benchmark::State& state)
{
    for (auto _ : state) {
        X11HUD hud;
        hud.cycle();
        for (int index = 0; index < 200; ++index) {
            hud.cycle();
        }
        const std::vector<double> warm(hud.metrics->samples().begin() + 1, hud.metrics->samples().end());
        state.counters["presentations"] = static_cast<double>(warm.size());
        state.counters["p50_ms"] = percentile(warm, 0.50);
        state.counters["p95_ms"] = percentile(warm, 0.95);
        state.counters["max_ms"] = *std::max_element(warm.begin(), warm.end());
        // The part of it that show() itself takes, before the window system.
        const std::vector<double> shows(hud.orderedAfter.begin() + 1, hud.orderedAfter.end());
        state.counters["show_p50_ms"] = percentile(shows, 0.50);
    }
}
BENCHMARK(BM_HUDFirstFrameWarm)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HUDShowDismissMemoryOnX11(benchmark::State& state)
{
    for (auto _ : state) {
        X11HUD hud;
        hud.cycle();
        const long afterFirst = residentKilobytes();
        for (int index = 0; index < 1000; ++index) {
            hud.cycle();
        }
        state.counters["rss_after_first_kB"] = static_cast<double>(afterFirst);
        state.counters["rss_growth_kB"] = static_cast<double>(residentKilobytes() - afterFirst);
        state.counters["completed_presentations"] = static_cast<double>(hud.metrics->samples().size());
    }
}
BENCHMARK(BM_HUDShowDismissMemoryOnX11)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
