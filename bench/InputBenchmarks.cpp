// The cost of the two keyboard paths that run on every press: a digit hot
// key up to the switch being handed to the queue, and the event tap's
// decision for a key-down (the desktop freezes the keyboard while a grabbed
// key waits for it). Each press is timed on its own, so the counters give
// the median and the 99th percentile of single presses.
#include "input/GlobalKeyboardEventTap.h"
#include "input/OptionDigitHotKeyRegistrar.h"

#include "foundation/ManualMainQueue.h"
#include "platform/KeyboardLayout.h"
#include "support/InputFakes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

class CountingSubmitter final : public AppSwitchCommandSubmitting {
public:
    void submit(const AppMapping& mapping) override
    {
        ++count;
        benchmark::DoNotOptimize(mapping);
    }
    int64_t count = 0;
};

class SilentAnimation final : public ShortcutAnimationPresenting {
public:
    void prewarm() override { }
    void present(const AppMapping&, ActivationModifierPreference, const HUDKey&) override { }
    void hide() override { }
};

class SilentHUD final : public KeyboardHUDRouting {
public:
    bool isVisible() const override { return visible; }
    void show() override { visible = true; }
    void dismiss() override { visible = false; }
    void perform(const HUDKeyboardAction& action) override { benchmark::DoNotOptimize(action); }
    bool visible = false;
};

// Nine Dock applications and ten letters, as a well-used setup has.
KeyboardMappingSnapshot typicalSnapshot()
{
    SnapshotBuilder builder;
    for (int digit = 1; digit <= 9; ++digit) {
        builder.dock(digit, QStringLiteral("com.example.Dock%1").arg(digit));
    }
    for (const char letter : {'A', 'B', 'C', 'D', 'E', 'M', 'N', 'S', 'T', 'W'}) {
        builder.letter(QChar(letter), QStringLiteral("com.example.Letter%1").arg(QChar(letter)));
    }
    return builder.build();
}

// Times each call of `press` and reports the median and 99th percentile in
// microseconds; `between` runs untimed after each press.
template <typename Press, typename Between> void timeEachPress(benchmark::State& state, Press press, Between between)
{
    std::vector<double> samples;
    samples.reserve(1 << 20);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        press();
        const auto end = std::chrono::steady_clock::now();
        if (samples.size() < samples.capacity()) {
            samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        }
        between();
    }
    if (samples.empty()) {
        return;
    }
    std::sort(samples.begin(), samples.end());
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

void BM_DigitHotKeyPressToSwitchSubmitted(benchmark::State& state)
{
    auto center = std::make_shared<FakeHotKeyCenter>();
    auto mappings = std::make_shared<PublishingMappingProvider>();
    mappings->current = typicalSnapshot();
    auto submitter = std::make_shared<CountingSubmitter>();
    auto registrar = OptionDigitHotKeyRegistrar::create({std::make_shared<CarbonOptionDigitHotKeyBackend>(center),
        mappings, submitter, std::make_shared<RecordingFailureHandler>(),
        std::make_shared<RecordingConfigurationReporter>(), std::make_shared<SilentAnimation>(), makePreferences(),
        std::make_shared<SettableFrontmostApplication>(), std::make_shared<RecordingHider>()});
    registrar->registerHotKeys(ActivationModifierPreference::option);

    timeEachPress(
        state, [&] { center->pressDigit(3); }, [] {});
    if (submitter->count != static_cast<int64_t>(state.iterations())) {
        state.SkipWithError("a press did not submit its switch");
    }
}
BENCHMARK(BM_DigitHotKeyPressToSwitchSubmitted);

struct TapBench {
    TapBench()
    {
        mappings->current = typicalSnapshot();
        tap = GlobalKeyboardEventTap::create(hud, mappings, makePreferences(),
            std::make_shared<CountingPresentationMetrics>(), std::make_shared<SettableFrontmostApplication>(),
            {std::make_shared<SystemKeyboardEventTapBackend>(events),
                std::make_shared<KeyboardEventTranslator>(std::make_shared<CurrentInputSourceCharacterTranslator>(
                                                              std::make_shared<platform::InertKeyboardLayout>()),
                    makeUSANSILetterTable()),
                std::make_shared<FakeKeyState>(), std::make_shared<TaskDelayedCallbackScheduler>(queue),
                [queue = queue] { return queue->now(); }, nullptr});
        tap->start();
    }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<SilentHUD> hud = std::make_shared<SilentHUD>();
    std::shared_ptr<PublishingMappingProvider> mappings = std::make_shared<PublishingMappingProvider>();
    std::shared_ptr<FakeKeyboardEventSource> events = std::make_shared<FakeKeyboardEventSource>();
    std::shared_ptr<GlobalKeyboardEventTap> tap;
};

using platform::KeyboardEvent;
using platform::KeyPosition;

// Plain typing with the HUD hidden: forwarded before any translation.
void BM_TapHandleForwardedKey(benchmark::State& state)
{
    TapBench bench;
    const KeyboardEvent down{KeyboardEvent::Kind::keyDown, KeyPosition::q, false, {}};
    const KeyboardEvent up{KeyboardEvent::Kind::keyUp, KeyPosition::q, false, {}};
    timeEachPress(
        state, [&] { benchmark::DoNotOptimize(bench.tap->handle(down)); }, [&] { bench.tap->handle(up); });
}
BENCHMARK(BM_TapHandleForwardedKey);

// An unmapped letter over the visible HUD: translated and routed, then forwarded.
void BM_TapHandleForwardedKeyOverTheHUD(benchmark::State& state)
{
    TapBench bench;
    bench.hud->visible = true;
    const KeyboardEvent down{KeyboardEvent::Kind::keyDown, KeyPosition::q, false, {}};
    const KeyboardEvent up{KeyboardEvent::Kind::keyUp, KeyPosition::q, false, {}};
    timeEachPress(
        state, [&] { benchmark::DoNotOptimize(bench.tap->handle(down)); }, [&] { bench.tap->handle(up); });
}
BENCHMARK(BM_TapHandleForwardedKeyOverTheHUD);

// Option-S with the HUD hidden: translated, routed, swallowed and performed.
void BM_TapHandleConsumedMappedLetter(benchmark::State& state)
{
    TapBench bench;
    const KeyboardEvent down{KeyboardEvent::Kind::keyDown, KeyPosition::s, false, platform::Modifier::option};
    const KeyboardEvent up{KeyboardEvent::Kind::keyUp, KeyPosition::s, false, {}};
    timeEachPress(
        state, [&] { benchmark::DoNotOptimize(bench.tap->handle(down)); }, [&] { bench.tap->handle(up); });
}
BENCHMARK(BM_TapHandleConsumedMappedLetter);

} // namespace
