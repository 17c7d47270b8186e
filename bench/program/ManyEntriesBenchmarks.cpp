// The built Vexlin.app in a home with 20,000 desktop entries: Alt+digit to
// the target window being active while the entries are quiet, beside the
// same press made shortly after one entry changed; and the process's peak
// memory once its start-up work (the entries' first scan included) is over,
// beside the bare Qt tray program's.
#include "ProgramBenchSupport.h"
#include "x11/support/SystemTrayHost.h"
#include "x11/support/VexlinHome.h"
#include "x11/support/X11Desktop.h"

#include <QDir>
#include <QFile>

#include <xcb/xtest.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace vexlin;
using namespace vexlin::testing;
using namespace vexlin::program_bench;

namespace many_entries {

using Clock = std::chrono::steady_clock;

constexpr int kEntries = 20'000;

QString entryPath(const QString& home, int index)
{
    return QStringLiteral("%1/.local/share/applications/org.example.Many%2.desktop").arg(home).arg(index);
}

void writeEntry(const QString& home, int index, const QString& name)
{
    QFile entry(entryPath(home, index));
    if (entry.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nName[fr]=%1 (fr)\n"
                                   "Exec=sh -c true %U\nTryExec=sh\nIcon=generated\nCategories=Utility;\n")
                        .arg(name)
                        .toUtf8());
    }
}

void writeEntries(const QString& home, int count = kEntries)
{
    QDir().mkpath(home + QStringLiteral("/.local/share/applications"));
    for (int index = 0; index < count; ++index) {
        writeEntry(home, index, QStringLiteral("Many %1").arg(index));
    }
}

// Vexlin started in a home with the entries written, the two probes' windows
// up and the second one active. Destroyed in the reverse order: Vexlin
// first, the probes, then the home and the display.
struct TwoProbesOverManyEntries {
    std::unique_ptr<X11Desktop> desktop;
    VexlinHome home{PropertyListValue::Dictionary{{QStringLiteral("keyboardHUD.enabled"), PropertyListValue(true)}}};
    std::vector<std::unique_ptr<ProbeProcess>> probes;
    std::array<xcb_window_t, 2> windows{};
    std::unique_ptr<ChildProcess> vexlin;

    // Nothing, with the reason given to the state, when a step fails.
    static std::unique_ptr<TwoProbesOverManyEntries> start(benchmark::State& state)
    {
        auto session = std::make_unique<TwoProbesOverManyEntries>();
        QString error;
        session->desktop = X11Desktop::connect({}, &error);
        if (!session->desktop) {
            state.SkipWithError("the session has no usable display");
            return nullptr;
        }
        X11Desktop& desktop = *session->desktop;
        session->digitKeys = {desktop.keycode("1"), desktop.keycode("2")};
        session->altKey = desktop.keycode("Alt_L");
        writeEntries(session->home.path());
        std::array<xcb_window_t, 2>& windows = session->windows;
        for (size_t index = 0; index < windows.size(); ++index) {
            const ProbeBundle& probe = session->home.probes()[index];
            session->probes.push_back(
                ProbeProcess::start(probe, session->home.logsFolder() + QLatin1Char('/') + probe.executableName));
            if (!session->probes.back() || !waitUntil([&] {
                    windows[index] = desktop.findWindow(probe.name);
                    return windows[index] != XCB_WINDOW_NONE && desktop.isViewable(windows[index]);
                })) {
                state.SkipWithError("the probes did not start");
                return nullptr;
            }
        }
        desktop.requestActivation(windows[1]);
        session->vexlin = session->home.start(kVexlin);
        if (!session->vexlin || !tray().waitForDockRequest(20s)
            || !waitUntil([&] { return desktop.activeWindow() == windows[1]; })) {
            state.SkipWithError("Vexlin did not start");
            return nullptr;
        }
        return session;
    }

    // XTest's press or release of Alt, or of the digit that switches to the
    // probe at the index.
    void fakeAlt(uint8_t type) { fake(type, altKey); }
    void fakeDigit(uint8_t type, size_t probe) { fake(type, digitKeys.at(probe)); }
    void flush() { desktop->connection().flush(); }

private:
    void fake(uint8_t type, uint8_t key)
    {
        xcb_test_fake_input(desktop->connection().connection(), type, key, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    }

    // Looked up once: the keymap is scanned for each.
    std::array<uint8_t, 2> digitKeys{};
    uint8_t altKey = 0;
};

} // namespace many_entries

// Alt+1 and Alt+2 alternating between the two probes, 30 times each way of
// pressing, interleaved: idle (no entry changed since the last switch) and
// changed (one of the 20,000 entries rewritten, the press made the given
// milliseconds later). Timed from the digit's XTest press to the window
// manager naming the target active, polled from a connection of its own.
void BM_AltDigitAfterOneEntryChangedAmongMany(benchmark::State& state)
{
    using namespace many_entries;
    const auto delay = std::chrono::milliseconds(state.range(0));
    const std::unique_ptr<TwoProbesOverManyEntries> session = TwoProbesOverManyEntries::start(state);
    if (!session) {
        return;
    }
    X11Desktop* const desktop = session->desktop.get();
    const VexlinHome& home = session->home;
    const std::array<xcb_window_t, 2>& windows = session->windows;
    bool ready = false;
    for (int attempt = 0; attempt < 10 && !ready; ++attempt) {
        desktop->tapWithAlt("1");
        ready = waitUntil([&] { return desktop->activeWindow() == windows[0]; }, 2s);
    }
    if (!ready) {
        state.SkipWithError("Alt+1 never switched");
        return;
    }
    // Past the start-up work: the entries' first scan, the icons.
    std::this_thread::sleep_for(10s);

    int edits = 0;
    // One switch to the target; nothing when it never became active.
    const auto switchTo = [&](size_t target, bool changeOneEntry) -> std::optional<double> {
        std::this_thread::sleep_for(400ms);
        session->fakeAlt(XCB_KEY_PRESS);
        session->flush();
        std::this_thread::sleep_for(20ms);
        if (changeOneEntry) {
            ++edits;
            writeEntry(home.path(), (edits * 7919) % kEntries, QStringLiteral("Edited %1").arg(edits));
            std::this_thread::sleep_for(delay);
        }
        const auto start = Clock::now();
        session->fakeDigit(XCB_KEY_PRESS, target);
        session->flush();
        std::optional<double> elapsed;
        while (Clock::now() - start < 5s) {
            if (desktop->activeWindow() == windows[target]) {
                elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                break;
            }
            std::this_thread::sleep_for(100us);
        }
        session->fakeDigit(XCB_KEY_RELEASE, target);
        session->fakeAlt(XCB_KEY_RELEASE);
        session->flush();
        return elapsed;
    };
    constexpr int kSwitches = 30;
    for (auto _ : state) {
        std::vector<double> idle;
        std::vector<double> changed;
        size_t target = 1;
        for (int round = 0; round < kSwitches; ++round) {
            for (const bool change : {false, true}) {
                const std::optional<double> one = switchTo(target, change);
                if (!one) {
                    state.SkipWithError("a switch never made its window active");
                    return;
                }
                (change ? changed : idle).push_back(*one);
                target = 1 - target;
            }
        }
        state.counters["a_idle_median_ms"] = median(idle);
        state.counters["b_changed_median_ms"] = median(changed);
        state.counters["changed_over_idle"] = median(changed) / median(idle);
        std::sort(idle.begin(), idle.end());
        std::sort(changed.begin(), changed.end());
        state.counters["c_idle_p95_ms"] = idle[idle.size() * 95 / 100];
        state.counters["d_changed_p95_ms"] = changed[changed.size() * 95 / 100];
    }
    session->vexlin->stop();
}
BENCHMARK(BM_AltDigitAfterOneEntryChangedAmongMany)
    ->ArgName("delay_ms")
    ->Arg(50)
    ->Arg(300)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Three starts each of Vexlin and the bare tray program in a home of 20,000
// desktop entries, alternating: the peak resident memory of each once its
// start-up work is over (the entries' first scan, handed over after the
// status item, included), the largest of the three.
void BM_PeakMemoryWithManyEntries(benchmark::State& state)
{
    using namespace many_entries;
    const VexlinHome home({{QStringLiteral("keyboardHUD.enabled"), PropertyListValue(true)}});
    writeEntries(home.path());
    const auto peakAfterSettling = [&](const QString& program) -> std::optional<double> {
        std::unique_ptr<ChildProcess> child = home.start(program);
        if (!child || !tray().waitForDockRequest(20s)) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(8s);
        const double peak = statusKiB(child->pid(), "VmHWM");
        child->stop();
        return peak;
    };
    for (auto _ : state) {
        double vexlinPeak = 0;
        double barePeak = 0;
        for (int round = 0; round < 3; ++round) {
            const std::optional<double> one = peakAfterSettling(kVexlin);
            const std::optional<double> other = peakAfterSettling(kBareTray);
            if (!one || !other) {
                state.SkipWithError("a status item never docked");
                return;
            }
            vexlinPeak = std::max(vexlinPeak, *one);
            barePeak = std::max(barePeak, *other);
        }
        state.counters["a_vexlin_settled_peak_rss_KiB"] = vexlinPeak;
        state.counters["b_bare_tray_settled_peak_rss_KiB"] = barePeak;
    }
}
BENCHMARK(BM_PeakMemoryWithManyEntries)->Iterations(1)->Unit(benchmark::kSecond);

// The main thread's processor time that one changed entry among 20,000 or
// 100,000 costs the whole program (the entries' rescan, the catalog, the
// running applications and whatever else follows it): over 2 s after each
// of 10 changes, less the same thread's time over the quiet 2 s before it.
// Each entry changed is changed again at once after: the second change of
// the same entry is timed apart.
void BM_MainThreadTimeOfOneEntryChangedAmongMany(benchmark::State& state)
{
    using namespace many_entries;
    const int count = static_cast<int>(state.range(0));
    const VexlinHome home({{QStringLiteral("keyboardHUD.enabled"), PropertyListValue(true)}});
    writeEntries(home.path(), count);
    std::unique_ptr<ChildProcess> vexlin = home.start(kVexlin);
    if (!vexlin || !tray().waitForDockRequest(20s)) {
        state.SkipWithError("Vexlin did not start");
        return;
    }
    // Past the start-up work: the entries' first scan, the icons.
    std::this_thread::sleep_for(count > kEntries ? 30s : 10s);
    const QString mainThread = QStringLiteral("/proc/%1/task/%1/schedstat").arg(vexlin->pid());
    const auto busyMs = [&] {
        QFile schedstat(mainThread);
        return schedstat.open(QIODevice::ReadOnly) ? schedstat.readAll().split(' ').value(0).toDouble() / 1e6 : 0.0;
    };
    for (auto _ : state) {
        std::vector<double> quiet;
        std::vector<double> changed;
        std::vector<double> again;
        int edits = 0;
        const auto change = [&](int index) {
            const double start = busyMs();
            std::this_thread::sleep_for(2s);
            const double beforeChange = busyMs();
            writeEntry(home.path(), index, QStringLiteral("Edited %1").arg(++edits));
            std::this_thread::sleep_for(2s);
            quiet.push_back(beforeChange - start);
            return busyMs() - beforeChange - quiet.back();
        };
        for (int edit = 1; edit <= 10; ++edit) {
            const int index = (edit * 7919) % count;
            changed.push_back(change(index));
            again.push_back(change(index));
        }
        state.counters["a_one_change_main_thread_ms"] = median(changed);
        state.counters["b_same_again_main_thread_ms"] = median(again);
        std::sort(changed.begin(), changed.end());
        std::sort(again.begin(), again.end());
        state.counters["c_one_change_worst_ms"] = changed.back();
        state.counters["d_same_again_worst_ms"] = again.back();
        state.counters["e_quiet_2s_main_thread_ms"] = median(quiet);
    }
    vexlin->stop();
}
BENCHMARK(BM_MainThreadTimeOfOneEntryChangedAmongMany)
    ->ArgName("entries")
    ->Arg(20'000)
    ->Arg(100'000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// 20,000 desktop entries removed at once (their files deleted one after the
// other, as fast as the benchmark can) while Alt+digit switches between two
// probes every 100 ms: the longest any switch took from its press to its
// window active, beside the same presses with nothing removed. A key that
// Vexlin's main thread holds up waits as long as the work before it.
void BM_SwitchesWhileManyEntriesAreRemoved(benchmark::State& state)
{
    using namespace many_entries;
    const std::unique_ptr<TwoProbesOverManyEntries> session = TwoProbesOverManyEntries::start(state);
    if (!session) {
        return;
    }
    X11Desktop* const desktop = session->desktop.get();
    const VexlinHome& home = session->home;
    const std::array<xcb_window_t, 2>& windows = session->windows;
    std::this_thread::sleep_for(10s);
    size_t target = 0;
    // Switches every 100 ms for the given time: each one's milliseconds.
    const auto switchFor = [&](std::chrono::milliseconds span) {
        std::vector<double> took;
        const auto end = Clock::now() + span;
        while (Clock::now() < end) {
            session->fakeAlt(XCB_KEY_PRESS);
            session->fakeDigit(XCB_KEY_PRESS, target);
            session->flush();
            const auto start = Clock::now();
            while (desktop->activeWindow() != windows[target] && Clock::now() - start < 5s) {
                std::this_thread::sleep_for(100us);
            }
            took.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            session->fakeDigit(XCB_KEY_RELEASE, target);
            session->fakeAlt(XCB_KEY_RELEASE);
            session->flush();
            target = 1 - target;
            std::this_thread::sleep_for(100ms);
        }
        return took;
    };
    for (auto _ : state) {
        const std::vector<double> quiet = switchFor(5s);
        std::thread remover([&] {
            for (int index = 0; index < kEntries; ++index) {
                QFile::remove(entryPath(home.path(), index));
            }
        });
        const std::vector<double> removing = switchFor(8s);
        remover.join();
        state.counters["a_quiet_worst_ms"] = *std::max_element(quiet.begin(), quiet.end());
        state.counters["b_quiet_median_ms"] = median(quiet);
        state.counters["c_while_removing_worst_ms"] = *std::max_element(removing.begin(), removing.end());
        state.counters["d_while_removing_median_ms"] = median(removing);
        state.counters["e_switches_while_removing"] = static_cast<double>(removing.size());
    }
    session->vexlin->stop();
}
BENCHMARK(BM_SwitchesWhileManyEntriesAreRemoved)->Iterations(1)->Unit(benchmark::kSecond);
