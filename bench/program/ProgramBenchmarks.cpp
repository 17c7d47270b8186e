// The built Vexlin.app as a whole, on the private session with a system
// tray: start to status item and peak memory beside a bare Qt tray program,
// CPU while idle with every poll running, and Alt+digit to the target window
// being active.
#include "x11/support/SystemTrayHost.h"
#include "x11/support/VexlinHome.h"
#include "x11/support/X11Desktop.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include <unistd.h>

using namespace std::chrono_literals;
using namespace vexlin;
using namespace vexlin::testing;

namespace {

using Clock = std::chrono::steady_clock;

const QString kVexlin = QStringLiteral(VEXLIN_BUILT_BUNDLE "/Contents/MacOS/Vexlin");
const QString kBareTray = QStringLiteral(VEXLIN_BARE_TRAY_PROGRAM);

SystemTrayHost& tray()
{
    static SystemTrayHost host;
    static const bool announced = (host.announce(), true);
    (void)announced;
    return host;
}

// The peak resident memory of a running process, in KiB.
double peakResidentKiB(pid_t process)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').front().toDouble();
        }
    }
    return 0;
}

// User and system CPU time of a process so far, in seconds.
double cpuSeconds(pid_t process)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray text = stat.readAll();
    // The fields after the command name, which may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 here.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// From the start of the process to its icon asking the tray to dock.
void startToStatusItem(benchmark::State& state, const QString& program)
{
    const VexlinHome home({{QStringLiteral("keyboardHUD.enabled"), PropertyListValue(true)}});
    SystemTrayHost& host = tray();
    double peak = 0;
    for (auto _ : state) {
        const auto started = Clock::now();
        std::unique_ptr<ChildProcess> child = home.start(program);
        const bool docked = child && host.waitForDockRequest(20s).has_value();
        const auto installed = Clock::now();
        if (!docked) {
            state.SkipWithError("the status item never docked");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(installed - started).count());
        peak = std::max(peak, peakResidentKiB(child->pid()));
        child->stop();
    }
    state.counters["peak_rss_KiB"] = peak;
}

void BM_StartToStatusItemVexlin(benchmark::State& state)
{
    startToStatusItem(state, kVexlin);
}
BENCHMARK(BM_StartToStatusItemVexlin)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StartToStatusItemBareQtTray(benchmark::State& state)
{
    startToStatusItem(state, kBareTray);
}
BENCHMARK(BM_StartToStatusItemBareQtTray)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

// 60 seconds of Vexlin doing nothing but its polls: the Dock file, the
// application folders and the process list.
void BM_IdleCpuOverOneMinute(benchmark::State& state)
{
    const VexlinHome home({{QStringLiteral("keyboardHUD.enabled"), PropertyListValue(true)}});
    std::unique_ptr<ChildProcess> vexlin = home.start(kVexlin);
    if (!vexlin || !tray().waitForDockRequest(20s)) {
        state.SkipWithError("Vexlin did not start");
        return;
    }
    // Past the start-up work (icons, first scans).
    std::this_thread::sleep_for(3s);
    for (auto _ : state) {
        const double before = cpuSeconds(vexlin->pid());
        const auto from = Clock::now();
        std::this_thread::sleep_for(60s);
        const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
        state.counters["cpu_percent_of_one_core"] = (cpuSeconds(vexlin->pid()) - before) / seconds * 100.0;
    }
    vexlin->stop();
}
BENCHMARK(BM_IdleCpuOverOneMinute)->Iterations(1)->Unit(benchmark::kSecond);

// XTest Alt+1 / Alt+2 between two running probes, until the target's window
// is the active one.
void BM_AltDigitToActiveWindow(benchmark::State& state)
{
    QString error;
    const std::unique_ptr<X11Desktop> desktop = X11Desktop::connect({}, &error);
    const VexlinHome home({{QStringLiteral("keyboardHUD.enabled"), PropertyListValue(true)}});
    std::unique_ptr<ChildProcess> vexlin = home.start(kVexlin);
    if (!desktop || !vexlin || !tray().waitForDockRequest(20s)) {
        state.SkipWithError("Vexlin did not start");
        return;
    }
    const auto press = [&](const char* digit) { desktop->tapWithAlt(digit); };
    const auto activeIs = [&](const QString& title) { return desktop->windowTitle(desktop->activeWindow()) == title; };
    // Both probes run before the measured switches.
    bool ready = false;
    // Presses before the hot keys are registered go unheard.
    for (int attempt = 0; attempt < 10 && !ready; ++attempt) {
        press("1");
        ready = waitUntil([&] { return activeIs(home.probes()[0].name); }, 2s);
    }
    press("2");
    ready = ready && waitUntil([&] { return activeIs(home.probes()[1].name); }, 20s);
    if (!ready) {
        state.SkipWithError("the probes did not start");
        return;
    }

    std::vector<double> samples;
    for (auto _ : state) {
        for (int index = 0; index < 100; ++index) {
            const bool toFirst = index % 2 == 0;
            const QString& target = home.probes()[toFirst ? 0 : 1].name;
            const auto start = Clock::now();
            press(toFirst ? "1" : "2");
            while (!activeIs(target) && Clock::now() - start < 5s) { }
            if (activeIs(target)) {
                samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        }
    }
    vexlin->stop();
    // The probes Vexlin started outlive it.
    for (const ProbeBundle& probe : home.probes()) {
        if (const auto process = desktop->windowProcess(desktop->findWindow(probe.name))) {
            ::kill(*process, SIGKILL);
        }
    }
    if (samples.size() < 100) {
        state.SkipWithError("some switches never completed");
        return;
    }
    std::sort(samples.begin(), samples.end());
    state.counters["p50_ms"] = samples[samples.size() / 2];
    state.counters["p95_ms"] = samples[samples.size() * 95 / 100];
}
BENCHMARK(BM_AltDigitToActiveWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
