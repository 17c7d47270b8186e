// The shortcut animation on Xvfb with openbox, as a switch shows it: the
// processor time of a whole presentation (show, every moment, hide), on the
// session as it is (no compositor), as a compositor would have it drawn, and
// under a real compositor (xcompmgr, started for it).
//
// The time is this process's own (every thread), per presentation; the X
// server's share is not in it.
#include "BenchEventLoop.h"
#include "HUDTestSupport.h"
#include "foundation/QtMainQueue.h"
#include "hud/ShortcutAnimationController.h"
#include "hud/SystemShortcutAnimationPanel.h"
#include "platform/linux/x11/X11WindowPresentation.h"
#include "x11/support/ChildProcess.h"

#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

// Adds the user and system processor time that getrusage reports for the whole process, so work on
// every thread counts, not only this one's. Each timeval becomes seconds with its microseconds as
// a fraction: 2 s and 500000 µs give 2.5.
double processCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The X server's word on compositing, or a compositor said to run.
class Presentation final : public platform::WindowPresentation {
public:
    Presentation(std::shared_ptr<platform::WindowPresentation> server, bool compositing)
        : server_(std::move(server))
        , compositing_(compositing)
    {
    }

    // Reports compositing when the flag was given or when the server itself says so. Every other
    // call goes to the server unchanged, so the saidToComposite variant draws as a composited
    // session would while the X server has no compositor.
    bool isCompositing() override { return compositing_ || server_->isCompositing(); }
    void whenFrameCommitted(QWindow* window, std::function<void()> committed) override
    {
        server_->whenFrameCommitted(window, std::move(committed));
    }
    void flush(QWindow* window) override { server_->flush(window); }
    void stopFollowingOwnProperties(QWindow* window) override { server_->stopFollowingOwnProperties(window); }
    std::shared_ptr<platform::KeptWindowDrawing> keepDrawing(QWindow* window, const QImage& image) override
    {
        return server_->keepDrawing(window, image);
    }
    void showDrawing(QWindow* window, const platform::KeptWindowDrawing& drawing, QPoint at, const QRect& area) override
    {
        server_->showDrawing(window, drawing, at, area);
    }
    bool scheduleFrames(QWindow* window, const std::vector<platform::TimedWindowFrame>& moments) override
    {
        return server_->scheduleFrames(window, moments);
    }
    void stopScheduledFrames(QWindow* window) override { server_->stopScheduledFrames(window); }

private:
    std::shared_ptr<platform::WindowPresentation> server_;
    bool compositing_;
};

class FullMotion final : public ShortcutAnimationMotionProviding {
public:
    // Motion is never reduced, so each presentation plays its full animation.
    bool reduceMotion() override { return false; }
};

// Two applications' icons, as switching back and forth shows them.
class TwoIcons final : public ShortcutAnimationIconProviding {
public:
    // Picks the icon by display name: "Mail" gets the first picture and any other name the second.
    // Presentations that alternate between the two mappings therefore change the icon each time.
    std::optional<QImage> icon(const AppMapping& mapping) override
    {
        return mapping.displayName == QLatin1String("Mail") ? mail_ : files_;
    }

private:
    QImage mail_ = applicationIcon(0);
    QImage files_ = applicationIcon(4);
};

// Runs the Qt event loop until the condition holds, naming the animation's end as what it waits
// for.
void runUntil(const std::function<bool()>& condition)
{
    bench::runEventLoopUntil(condition, "the animation's end");
}

enum class Desktop { asItIs, saidToComposite, underXcompmgr };

// Skips with the error text when the X connection or xcompmgr cannot be had. It builds the
// controller over the wrapping presentation, prewarms it and presents once before timing. Then it
// measures processor time over 40 presentations that alternate between the two mappings.
void animationCpu(benchmark::State& state, Desktop desktop)
{
    QString error;
    const auto connection = platform::XConnection::open({}, &error);
    if (!connection) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    const auto queue = std::make_shared<QtMainQueue>();
    const auto server = platform::X11WindowPresentation::create(connection, queue);
    std::unique_ptr<ChildProcess> compositor;
    // One started for the whole run (VEXLIN_BENCH_COMPOSITOR=1) serves.
    if (desktop == Desktop::underXcompmgr && !server->isCompositing()) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("xcompmgr"));
        if (program.isEmpty()) {
            state.SkipWithError("xcompmgr is not installed (scripts/install-deps --tests)");
            return;
        }
        compositor = ChildProcess::start(program, {}, {}, &error);
        if (!compositor) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        // Measuring starts only once the server reports the new compositor, so no timed
        // presentation runs uncomposited.
        runUntil([&] { return server->isCompositing(); });
    }
    // Only saidToComposite forces the flag; underXcompmgr relies on the server's real report.
    const auto presentation = std::make_shared<Presentation>(server, desktop == Desktop::saidToComposite);
    const auto animation = ShortcutAnimationController::create(inMemoryPreferences(), std::make_shared<TwoIcons>(),
        std::make_shared<SystemShortcutAnimationPanelFactory>(presentation),
        std::make_shared<SystemShortcutAnimationScreenProvider>(), std::make_shared<FullMotion>(),
        std::make_shared<SystemShortcutAnimationScheduler>(queue));
    animation->prewarm();
    // Read once after prewarm; every wait in present polls this panel.
    const auto* panel = static_cast<SystemShortcutAnimationPanel*>(animation->panel());
    const AppMapping mail = resolvedMapping(QStringLiteral("Mail"), MappingSource::dock(1));
    const AppMapping files = resolvedMapping(QStringLiteral("Files"), MappingSource::dock(2));
    constexpr int kPresentations = 40;
    // Even indices present Mail with number key 1, odd ones Files with key 2; for example, index 3
    // gives Files and key 2. Each call returns only after the panel stops animating and leaves the
    // screen, so presentations never overlap.
    const auto present = [&](int index) {
        animation->present(
            index % 2 == 0 ? mail : files, ActivationModifierPreference::option, HUDKey::number(index % 2 + 1));
        // Shown, played, and taken off screen by the controller's hide.
        runUntil([&] { return !panel->isAnimating() && !panel->isOnScreen(); });
    };
    // The first, with its window's first map, apart.
    present(0);
    for (auto _ : state) {
        // With Iterations(1) this body runs once, over presentations 1 to 40. The counter is the
        // processor seconds used divided by 40, times 1000: 0.8 s gives 20 ms per presentation.
        const double before = processCpuSeconds();
        for (int index = 1; index <= kPresentations; ++index) {
            present(index);
        }
        state.counters["cpu_per_presentation_ms"] = (processCpuSeconds() - before) / kPresentations * 1000;
    }
    // Stops only an xcompmgr started here, then waits until the server no longer reports
    // compositing, so the next benchmark starts on the session as it was.
    if (compositor) {
        compositor->stop();
        runUntil([&] { return !server->isCompositing(); });
    }
}

void BM_ShortcutAnimationCpuWithoutCompositor(benchmark::State& state)
{
    // Uses the server's own report of compositing, with no flag forced.
    animationCpu(state, Desktop::asItIs);
}
BENCHMARK(BM_ShortcutAnimationCpuWithoutCompositor)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ShortcutAnimationCpuAsComposited(benchmark::State& state)
{
    animationCpu(state, Desktop::saidToComposite);
}
BENCHMARK(BM_ShortcutAnimationCpuAsComposited)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ShortcutAnimationCpuUnderXcompmgr(benchmark::State& state)
{
    animationCpu(state, Desktop::underXcompmgr);
}
BENCHMARK(BM_ShortcutAnimationCpuUnderXcompmgr)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
