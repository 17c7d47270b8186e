// The keyboard HUD on Xvfb: from the gesture's recognition to the first
// frame committed on the X server, at the large size with an icon on each of
// the 35 keys, the first presentation after start (cold) and later ones
// (warm), beside a bare translucent Qt window of the same size (its show to
// its first frame); and the memory that 1,000 show and dismiss cycles leave
// behind.
//
// The HUD is driven as the user drives it: XTest taps Alt twice, and the
// program's own event tap (over the keyboard the platform factory opens:
// the X11 event source with its grabs) recognises the double-tap, marks the
// recognition, takes the HUD's keys and shows the real controller's real
// panel; Escape, swallowed by the tap, dismisses it. Each figure is the
// presentation metrics' own sample, ending when the first frame's round trip
// on Qt's X connection returns; the bare window's ends the same way.
//
// Cold figures count only in a process of their own: the HUD's cold
// benchmark is registered first, and the bare window's refuses to run after
// any other window was shown (run it alone, with --benchmark_filter).
#include "BenchEventLoop.h"
#include "HUDTestSupport.h"
#include "foundation/QtMainQueue.h"
#include "hud/HUDOutsideClickMonitor.h"
#include "hud/HUDPerformanceMetrics.h"
#include "hud/SystemKeyboardHUDPanel.h"
#include "input/GlobalKeyboardEventTap.h"
#include "platform/linux/LivePlatform.h"
#include "platform/linux/x11/X11KeyboardEventSource.h"
#include "platform/linux/x11/X11KeyboardLayout.h"
#include "platform/linux/x11/X11KeyboardState.h"
#include "platform/linux/x11/X11WindowPresentation.h"
#include "platform/linux/x11/XInputGlobalMouseDownEvents.h"
#include "support/ProcessMemory.h"
#include "x11/support/X11Desktop.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

uint64_t nowNanoseconds()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Whether this process has shown a window yet: a cold figure counts only
// before.
bool windowShownBefore = false;

// The HUD as the composition root builds it: the real controller, panel,
// window presentation and outside-click monitor, and the event tap over the
// keyboard the platform factory opens, wired as the program wires them; the
// stores are the tests' fakes.
class X11HUD {
public:
    // With every key of the HUD bound, or only its digits and `letters`
    // letters (every one is a key the visible HUD grabs with every
    // combination of modifiers and locks).
    explicit X11HUD(int letters = 26)
    {
        QString error;
        desktop_ = X11Desktop::connect({}, &error);
        if (desktop_) {
            keyboard_ = platform::LivePlatform::DisplayKeyboard::open({}, &error);
        }
        if (!desktop_ || !keyboard_) {
            throw std::runtime_error(error.toStdString());
        }
        windowShownBefore = true;
        const std::shared_ptr<platform::XConnection>& connection = keyboard_->connection;
        const std::shared_ptr<MainQueue> queue = QtMainQueue::shared();
        rig_.mappings->current = fullKeyboardSnapshot(*rig_.icons, rig_.running->running);
        if (letters < 26) {
            std::map<int, NumberMappingEntry> digits;
            for (int digit = 1; digit <= 9; ++digit) {
                digits.emplace(digit, rig_.mappings->current.numberEntries.at(digit));
            }
            std::vector<AppMapping> kept;
            for (const auto& [letter, mapping] : rig_.mappings->current.letterMappings) {
                if (static_cast<int>(kept.size()) < letters) {
                    kept.push_back(mapping);
                }
            }
            rig_.mappings->current = snapshotWith(std::move(digits), std::move(kept));
        }
        rig_.preferences->setHudSize(HUDSizePreference::large);
        auto dependencies = rig_.dependencies();
        dependencies.metrics = metrics;
        dependencies.outsideClickMonitor
            = std::make_shared<HUDOutsideClickMonitor>(platform::XInputGlobalMouseDownEvents::create(connection));
        dependencies.windowPlacementSnapshotProvider = std::make_shared<SystemWindowPlacementSnapshotProvider>();
        SystemKeyboardHUDPanelFactory factory(platform::X11WindowPresentation::create(connection, queue));
        hud_ = KeyboardHUDController::create(dependencies, factory);
        window_ = factory.createdPanel();
        hud_->onFirstFramePresented = [this] { ++firstFrames_; };
        tap_ = GlobalKeyboardEventTap::make(hud_, rig_.mappings, rig_.preferences, metrics, nullptr,
            {keyboard_->events, keyboard_->state, keyboard_->layout, queue});
        hud_->onVisibilityChanged = [this] { tap_->hudVisibilityChanged(); };
        tap_->start();
        // The program returns to its event loop after its start, where the
        // panel draws its content ahead once it idles, before any gesture
        // can arrive.
        const auto* panel = dynamic_cast<const SystemKeyboardHUDPanel*>(&hud_->panel());
        runUntil([panel] { return panel == nullptr || panel->drawnAheadCount() > 0; });
    }

    ~X11HUD()
    {
        if (tap_) {
            tap_->stop();
        }
    }

    X11HUD(const X11HUD&) = delete;
    X11HUD& operator=(const X11HUD&) = delete;

    // A double tap of Alt that shows the HUD, its first frame, and Escape
    // that dismisses it, with the server done with the unmap and the tap
    // with Escape's release before the next cycle.
    void cycle()
    {
        const int before = firstFrames_;
        desktop_->tapKey("Alt_L");
        desktop_->tapKey("Alt_L");
        runUntil([&] { return firstFrames_ > before; });
        desktop_->tapKey("Escape");
        runUntil([&] {
            return !hud_->isVisible() && !window_->windowHandle()->isExposed() && tap_->consumedKeyCodes().empty();
        });
        // The server is done with the HUD's keys let go of too: the next
        // gesture, seconds later for a user, does not wait for them.
        xcb_connection_t* c = keyboard_->connection->connection();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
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
    static void runUntil(const std::function<bool()>& condition)
    {
        bench::runEventLoopUntil(condition, "the HUD's expected state");
    }

    std::unique_ptr<X11Desktop> desktop_;
    std::optional<platform::LivePlatform::DisplayKeyboard> keyboard_;
    HUDControllerRig rig_;
    std::shared_ptr<KeyboardHUDController> hud_;
    std::shared_ptr<GlobalKeyboardEventTap> tap_;
    NonactivatingKeyboardHUDPanel* window_ = nullptr;
    int firstFrames_ = 0;
    uint64_t recognizedAt_ = 0;
};

// The anchor: a bare translucent Qt window of the HUD's size, without a
// frame and on top as the HUD's is, painting a rounded card; from show() to
// its first frame committed as the HUD's is.
class BareWindow final : public QWidget {
public:
    BareWindow()
        : QWidget(nullptr,
            Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                | Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint)
    {
        QString error;
        connection_ = platform::XConnection::open({}, &error);
        if (!connection_) {
            throw std::runtime_error(error.toStdString());
        }
        presentation_ = platform::X11WindowPresentation::create(connection_, QtMainQueue::shared());
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setGeometry(100, 100, 1230, 585);
    }

    // Milliseconds from show() to the first frame.
    double cycle()
    {
        windowShownBefore = true;
        const uint64_t start = nowNanoseconds();
        uint64_t committed = 0;
        pending_ = [&] { committed = nowNanoseconds(); };
        show();
        bench::runEventLoopUntil([&] { return committed != 0; }, "the bare window's first frame");
        hide();
        bench::runEventLoopUntil([&] { return !windowHandle()->isExposed(); }, "the bare window's unmap");
        return static_cast<double>(committed - start) / 1e6;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()).adjusted(8, 8, -8, -8), 18, 18);
        painter.fillPath(card, QColor(30, 30, 30, 220));
        if (auto done = std::exchange(pending_, nullptr)) {
            presentation_->whenFrameCommitted(windowHandle(), std::move(done));
        }
    }

private:
    std::shared_ptr<platform::XConnection> connection_;
    std::shared_ptr<platform::WindowPresentation> presentation_;
    std::function<void()> pending_;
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
    if (windowShownBefore) {
        state.SkipWithError("a cold figure needs a process of its own: run this benchmark alone");
        return;
    }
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

void BM_BareWindowFirstFrameCold(benchmark::State& state)
{
    if (windowShownBefore) {
        state.SkipWithError("a cold figure needs a process of its own: run this benchmark alone");
        return;
    }
    if (qEnvironmentVariable("VEXLIN_BENCH_FRESH_SERVER") != QLatin1String("1")) {
        showAnotherClientsWindow();
    }
    for (auto _ : state) {
        BareWindow window;
        state.counters["cold_ms"] = window.cycle();
    }
}
BENCHMARK(BM_BareWindowFirstFrameCold)->Iterations(1)->Unit(benchmark::kMillisecond);

// The HUD and the bare window in turn, 200 presentations each after a first
// one of each that does not count.
void BM_HUDFirstFrameWarm(benchmark::State& state)
{
    for (auto _ : state) {
        X11HUD hud(static_cast<int>(state.range(0)));
        BareWindow bare;
        hud.cycle();
        bare.cycle();
        std::vector<double> bareSamples;
        for (int index = 0; index < 200; ++index) {
            hud.cycle();
            bareSamples.push_back(bare.cycle());
        }
        const std::vector<double> warm(hud.metrics->samples().begin() + 1, hud.metrics->samples().end());
        state.counters["a_hud_p50_ms"] = percentile(warm, 0.50);
        state.counters["a_hud_p95_ms"] = percentile(warm, 0.95);
        state.counters["b_bare_p50_ms"] = percentile(bareSamples, 0.50);
        state.counters["b_bare_p95_ms"] = percentile(bareSamples, 0.95);
        state.counters["hud_over_bare_p50"] = percentile(warm, 0.50) / percentile(bareSamples, 0.50);
        state.counters["hud_over_bare_p95"] = percentile(warm, 0.95) / percentile(bareSamples, 0.95);
        // The part of it that show() itself takes, before the window system.
        const std::vector<double> shows(hud.orderedAfter.begin() + 1, hud.orderedAfter.end());
        state.counters["hud_show_p50_ms"] = percentile(shows, 0.50);
    }
}
BENCHMARK(BM_HUDFirstFrameWarm)->ArgName("letters")->Arg(26)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond);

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
