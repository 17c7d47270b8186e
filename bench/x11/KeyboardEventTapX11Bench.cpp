// From an XTest key press to the event tap's decision being applied, on a
// real X server: the press of a grabbed key freezes the keyboard until the
// tap answers, so this is the delay a swallowed shortcut, or a replayed key,
// adds to typing. 200 presses; the counters give the median and the 95th
// percentile in microseconds.
#include "input/GlobalKeyboardEventTap.h"
#include "platform/linux/LivePlatform.h"
#include "platform/linux/x11/X11KeyboardEventSource.h"
#include "platform/linux/x11/X11KeyboardLayout.h"
#include "platform/linux/x11/X11KeyboardState.h"

#include "foundation/QtMainQueue.h"
#include "support/InputFakes.h"
#include "x11/support/X11Desktop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

using Clock = std::chrono::steady_clock;

// The X11 tap, stamping the moment each grabbed key-down of S has its
// decision; the source applies the decision right after.
class StampingKeyboardEventSource final : public platform::KeyboardEventSource {
public:
    StampingKeyboardEventSource(
        std::shared_ptr<platform::KeyboardEventSource> inner, std::vector<Clock::time_point>& decided)
        : inner_(std::move(inner))
        , decided_(decided)
    {
    }
    std::optional<platform::KeyboardEventSourceRefusal> start(Handler handler, std::function<void()> lost) override
    {
        return inner_->start(
            [handler = std::move(handler), &decided = decided_](const platform::KeyboardEvent& event) {
                const auto disposition = handler(event);
                if (event.kind == platform::KeyboardEvent::Kind::keyDown && event.key == platform::KeyPosition::s) {
                    decided.push_back(Clock::now());
                }
                return disposition;
            },
            std::move(lost));
    }
    void stop() override { inner_->stop(); }
    void setInterceptedKeys(const std::vector<platform::InterceptedKey>& keys) override
    {
        inner_->setInterceptedKeys(keys);
    }
    bool keyboardHeldElsewhere() override { return inner_->keyboardHeldElsewhere(); }

private:
    std::shared_ptr<platform::KeyboardEventSource> inner_;
    std::vector<Clock::time_point>& decided_;
};

void pressToDecision(benchmark::State& state, bool swallowed)
{
    // One client of each kind for the whole run.
    static QString error;
    static const std::unique_ptr<X11Desktop> desktop = X11Desktop::connect({}, &error);
    // Vexlin's keyboard as the program makes it.
    const std::optional<platform::LivePlatform::DisplayKeyboard> x11
        = desktop ? platform::LivePlatform::DisplayKeyboard::open({}, &error) : std::nullopt;
    if (!desktop || !x11) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    std::vector<Clock::time_point> decided;
    auto events = std::make_shared<StampingKeyboardEventSource>(x11->events, decided);
    auto hud = std::make_shared<RecordingHUD>();
    auto mappings = std::make_shared<PublishingMappingProvider>();
    mappings->current = SnapshotBuilder().letter(u'S', QStringLiteral("com.example.Shell"));
    auto queue = QtMainQueue::shared();
    auto tap = GlobalKeyboardEventTap::create(hud, mappings, makePreferences(),
        std::make_shared<CountingPresentationMetrics>(), nullptr,
        {std::make_shared<SystemKeyboardEventTapBackend>(events),
            std::make_shared<KeyboardEventTranslator>(
                std::make_shared<CurrentInputSourceCharacterTranslator>(x11->layout), makeUSANSILetterTable()),
            std::make_shared<SystemModifierKeyStateReader>(x11->state),
            std::make_shared<TaskDelayedCallbackScheduler>(queue), [queue] { return queue->now(); }, nullptr});
    if (!swallowed) {
        // Alt held when the tap starts blocks shortcuts until released: the
        // grabbed Alt+S is decided and replayed.
        desktop->pressKey("Alt_L");
    }
    tap->start();
    if (swallowed) {
        desktop->pressKey("Alt_L");
    }

    std::vector<double> samples;
    for (auto _ : state) {
        for (int press = 0; press < 200; ++press) {
            const size_t before = decided.size();
            const auto start = Clock::now();
            desktop->pressKey("s");
            waitUntil([&] { return decided.size() > before; }, std::chrono::seconds(2));
            if (decided.size() > before) {
                samples.push_back(std::chrono::duration<double, std::micro>(decided.back() - start).count());
            }
            desktop->releaseKey("s");
        }
    }
    desktop->releaseKey("Alt_L");
    // Let this tap see the release, so that the next one starts clean.
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    tap->stop();
    if (samples.size() < 200) {
        state.SkipWithError("some presses never reached the tap");
        return;
    }
    std::sort(samples.begin(), samples.end());
    state.counters["p50_us"] = samples[samples.size() / 2];
    state.counters["p95_us"] = samples[samples.size() * 95 / 100];
    state.counters["swallowed"] = static_cast<double>(hud->performed.size());
}

void BM_X11PressToDecisionSwallowed(benchmark::State& state)
{
    pressToDecision(state, true);
}
BENCHMARK(BM_X11PressToDecisionSwallowed)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_X11PressToDecisionReplayed(benchmark::State& state)
{
    pressToDecision(state, false);
}
BENCHMARK(BM_X11PressToDecisionReplayed)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
