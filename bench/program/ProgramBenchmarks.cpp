// The built Vexlin.app as a whole, on the private session with a system
// tray: start to status item and peak memory beside a bare Qt tray program,
// memory after settling beside the same program, CPU while idle with every
// poll running, Alt+digit to the target window being active beside the
// window manager's own floor and a key-driven floor, and Alt+letter to the exec of a program that
// was not running beside a plain fork and exec.
#include "ProgramBenchSupport.h"
#include "x11/support/SystemTrayHost.h"
#include "x11/support/VexlinHome.h"
#include "x11/support/X11Desktop.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <xcb/xtest.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace vexlin;
using namespace vexlin::testing;
using namespace vexlin::program_bench;

namespace {

using Clock = std::chrono::steady_clock;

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

// CPU time of every thread of a process so far, in seconds, to the
// nanosecond where the kernel keeps scheduler statistics.
double preciseCpuSeconds(pid_t process)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(process));
    double total = 0;
    bool read = false;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (schedstat.open(QIODevice::ReadOnly)) {
            total += schedstat.readAll().split(' ').value(0).toDouble() / 1e9;
            read = true;
        }
    }
    return read ? total : cpuSeconds(process);
}

// One field of every thread's scheduler statistics so far, by thread: 0 its
// processor time in nanoseconds, 2 how many times it was put on a processor
// (its wake-ups).
std::map<QString, double> schedulerFieldByThread(pid_t process, int field)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(process));
    std::map<QString, double> counts;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (schedstat.open(QIODevice::ReadOnly)) {
            counts[task] = schedstat.readAll().trimmed().split(' ').value(field).toDouble();
        }
    }
    return counts;
}

std::map<QString, double> runCounts(pid_t process)
{
    return schedulerFieldByThread(process, 2);
}

// Processor time by thread, in seconds.
std::map<QString, double> cpuSecondsByThread(pid_t process)
{
    std::map<QString, double> seconds = schedulerFieldByThread(process, 0);
    for (auto& [task, value] : seconds) {
        value /= 1e9;
    }
    return seconds;
}

// What a thread's counter grew by between two looks, summed: of the threads
// seen both times, and all of those that came since (a thread that ended
// meanwhile, such as a thread pool's idle thread expiring, is not counted,
// rather than taking its whole life's count off the total).
double growthBetween(const std::map<QString, double>& before, const std::map<QString, double>& after)
{
    double total = 0;
    for (const auto& [task, count] : after) {
        const auto earlier = before.find(task);
        total += count - (earlier == before.end() ? 0 : earlier->second);
    }
    return total;
}

// Minimal bundles in the applications folder, for the catalog to follow.
void writeBundles(const QString& folder, int count)
{
    for (int index = 0; index < count; ++index) {
        const QString contents = QStringLiteral("%1/Generated%2.app/Contents").arg(folder).arg(index);
        QDir().mkpath(contents + QStringLiteral("/MacOS"));
        QFile plist(contents + QStringLiteral("/Info.plist"));
        if (plist.open(QIODevice::WriteOnly)) {
            plist.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                       "<key>CFBundleIdentifier</key><string>com.example.generated%1</string>"
                                       "<key>CFBundleName</key><string>Generated %1</string></dict></plist>\n")
                            .arg(index)
                            .toUtf8());
        }
    }
}

// Desktop entries in the home's own applications folder
// ($HOME/.local/share/applications), each with a translated name.
void writeDesktopEntries(const QString& home, int count)
{
    const QString folder = home + QStringLiteral("/.local/share/applications");
    QDir().mkpath(folder);
    for (int index = 0; index < count; ++index) {
        QFile entry(QStringLiteral("%1/org.example.Generated%2.desktop").arg(folder).arg(index));
        if (entry.open(QIODevice::WriteOnly)) {
            entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Generated %1\nName[fr]=Engendré %1\n"
                                       "Exec=sh -c true %U\nTryExec=sh\nIcon=generated\nCategories=Utility;\n")
                            .arg(index)
                            .toUtf8());
        }
    }
}

// What the home holds besides the probes: 0 nothing, 1 20,000 desktop
// entries, 2 5,000 bundles, 3 nothing, with 1,000 processes more on the
// machine (see MachineLoad).
void populate(const VexlinHome& home, int64_t kind)
{
    if (kind == 1) {
        writeDesktopEntries(home.path(), 20'000);
    } else if (kind == 2) {
        writeBundles(home.applicationsFolder(), 5'000);
    }
}

// From the start of the process to its icon asking the tray to dock, and the
// process's peak memory then; nothing when it never docked.
struct Started {
    double milliseconds = 0;
    double peakKiB = 0;
};

std::optional<Started> startToStatusItem(const VexlinHome& home, const QString& program)
{
    SystemTrayHost& host = tray();
    const auto started = Clock::now();
    std::unique_ptr<ChildProcess> child = home.start(program);
    const bool docked = child && host.waitForDockRequest(20s).has_value();
    const auto installed = Clock::now();
    if (!docked) {
        return std::nullopt;
    }
    Started result{
        std::chrono::duration<double, std::milli>(installed - started).count(), statusKiB(child->pid(), "VmHWM")};
    child->stop();
    return result;
}

// Vexlin and the bare Qt tray program started in turn, 15 times each, so that
// the machine's load weighs on both alike: the medians, their ratio, and the
// largest peak memory of each.
void BM_StartToStatusItem(benchmark::State& state)
{
    const VexlinHome home({{QStringLiteral("keyboardHUD.enabled"), PropertyListValue(true)}});
    populate(home, state.range(0));
    const std::unique_ptr<MachineLoad> load = state.range(0) == 3 ? std::make_unique<MachineLoad>(1'000, 0) : nullptr;
    if (load && !load->isRunning()) {
        state.SkipWithError("the extra processes did not start");
        return;
    }
    constexpr int kStarts = 15;
    for (auto _ : state) {
        std::vector<double> vexlin;
        std::vector<double> bare;
        double vexlinPeak = 0;
        double barePeak = 0;
        for (int round = 0; round < kStarts; ++round) {
            const std::optional<Started> one = startToStatusItem(home, kVexlin);
            const std::optional<Started> other = startToStatusItem(home, kBareTray);
            if (!one || !other) {
                state.SkipWithError("a status item never docked");
                return;
            }
            vexlin.push_back(one->milliseconds);
            bare.push_back(other->milliseconds);
            vexlinPeak = std::max(vexlinPeak, one->peakKiB);
            barePeak = std::max(barePeak, other->peakKiB);
        }
        state.counters["a_vexlin_median_ms"] = median(vexlin);
        state.counters["b_bare_tray_median_ms"] = median(bare);
        state.counters["vexlin_over_bare"] = median(vexlin) / median(bare);
        state.counters["vexlin_min_ms"] = *std::min_element(vexlin.begin(), vexlin.end());
        state.counters["bare_tray_min_ms"] = *std::min_element(bare.begin(), bare.end());
        state.counters["vexlin_peak_rss_KiB"] = vexlinPeak;
        state.counters["bare_tray_peak_rss_KiB"] = barePeak;
    }
}
BENCHMARK(BM_StartToStatusItem)
    ->ArgName("home")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Vexlin and the bare Qt tray program each started and left alone until
// their start-up work is long over (the HUD drawn ahead, the catalog's first
// pass, the icons): their resident memory then, in its parts, beside the
// peak; the middle of three starts each, alternating.
void BM_MemoryAfterSettling(benchmark::State& state)
{
    const VexlinHome home({{QStringLiteral("keyboardHUD.enabled"), PropertyListValue(true)}});
    constexpr int kStarts = 3;
    constexpr auto kSettling = 15s;
    struct Memory {
        double resident = 0;
        double anonymous = 0;
        double files = 0;
        double shared = 0;
        double peak = 0;
    };
    const auto settled = [&](const QString& program) -> std::optional<Memory> {
        std::unique_ptr<ChildProcess> child = home.start(program);
        if (!child || !tray().waitForDockRequest(20s)) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(kSettling);
        const pid_t pid = child->pid();
        Memory memory{statusKiB(pid, "VmRSS"), statusKiB(pid, "RssAnon"), statusKiB(pid, "RssFile"),
            statusKiB(pid, "RssShmem"), statusKiB(pid, "VmHWM")};
        child->stop();
        return memory;
    };
    const auto middle = [](std::vector<Memory> samples) {
        std::sort(
            samples.begin(), samples.end(), [](const Memory& a, const Memory& b) { return a.resident < b.resident; });
        return samples[samples.size() / 2];
    };
    for (auto _ : state) {
        std::vector<Memory> vexlin;
        std::vector<Memory> bare;
        for (int round = 0; round < kStarts; ++round) {
            const std::optional<Memory> one = settled(kVexlin);
            const std::optional<Memory> other = settled(kBareTray);
            if (!one || !other) {
                state.SkipWithError("a status item never docked");
                return;
            }
            vexlin.push_back(*one);
            bare.push_back(*other);
        }
        const Memory a = middle(bare);
        const Memory b = middle(vexlin);
        state.counters["a_bare_tray_rss_KiB"] = a.resident;
        state.counters["a_bare_tray_anon_KiB"] = a.anonymous;
        state.counters["a_bare_tray_file_KiB"] = a.files;
        state.counters["a_bare_tray_shmem_KiB"] = a.shared;
        state.counters["a_bare_tray_peak_KiB"] = a.peak;
        state.counters["b_vexlin_rss_KiB"] = b.resident;
        state.counters["b_vexlin_anon_KiB"] = b.anonymous;
        state.counters["b_vexlin_file_KiB"] = b.files;
        state.counters["b_vexlin_shmem_KiB"] = b.shared;
        state.counters["b_vexlin_peak_KiB"] = b.peak;
        state.counters["b_over_a_rss"] = b.resident / a.resident;
    }
}
BENCHMARK(BM_MemoryAfterSettling)->Iterations(1)->Unit(benchmark::kSecond);

// 60 seconds of Vexlin doing nothing, with 0 or 5,000 bundles or 2,000
// desktop entries installed beside its probes, and the bare Qt tray program
// idling over the same minute: the processor time of each, as a share of one
// core, and its wake-ups a second. Under load, the machine runs 1,000 more
// processes and ends 10 shells a second (the entries run `sh`).
void BM_IdleCpuOverOneMinute(benchmark::State& state)
{
    const VexlinHome home({{QStringLiteral("keyboardHUD.enabled"), PropertyListValue(true)}});
    const std::unique_ptr<MachineLoad> load = state.range(3) != 0 ? std::make_unique<MachineLoad>(1'000, 10) : nullptr;
    if (load && !load->isRunning()) {
        state.SkipWithError("the extra processes did not start");
        return;
    }
    writeBundles(home.applicationsFolder(), static_cast<int>(state.range(0)));
    writeDesktopEntries(home.path(), static_cast<int>(state.range(1)));
    // Ordinary windows open before Vexlin starts, as a new user has them.
    std::vector<std::unique_ptr<ChildProcess>> windows;
    for (int64_t index = 0; index < state.range(2); ++index) {
        QString error;
        windows.push_back(ChildProcess::start(QStringLiteral("/usr/bin/xmessage"),
            {QStringLiteral("-name"), QStringLiteral("window%1").arg(index), QStringLiteral("Window %1").arg(index)},
            {}, &error));
        if (!windows.back()) {
            state.SkipWithError(("xmessage did not start: " + error).toStdString().c_str());
            return;
        }
    }
    std::unique_ptr<ChildProcess> vexlin = home.start(kVexlin);
    if (!vexlin || !tray().waitForDockRequest(20s)) {
        state.SkipWithError("Vexlin did not start");
        return;
    }
    std::unique_ptr<ChildProcess> bare = home.start(kBareTray);
    if (!bare || !tray().waitForDockRequest(20s)) {
        state.SkipWithError("the bare tray program did not start");
        return;
    }
    std::unique_ptr<ChildProcess> timers
        = home.start(kBareTray, {}, {{QStringLiteral("VEXLIN_BARE_TRAY_TIMERS"), QStringLiteral("2")}});
    if (!timers || !tray().waitForDockRequest(20s)) {
        state.SkipWithError("the bare tray program with timers did not start");
        return;
    }
    // Past the start-up work (icons, first scans, the HUD drawn ahead).
    std::this_thread::sleep_for(5s);
    for (auto _ : state) {
        const std::vector<pid_t> pids = {vexlin->pid(), bare->pid(), timers->pid()};
        std::vector<std::map<QString, double>> cpuBefore;
        std::vector<std::map<QString, double>> runsBefore;
        for (const pid_t pid : pids) {
            cpuBefore.push_back(cpuSecondsByThread(pid));
            runsBefore.push_back(runCounts(pid));
        }
        const auto from = Clock::now();
        std::this_thread::sleep_for(60s);
        const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
        std::vector<double> percent;
        std::vector<double> wakeUps;
        for (size_t index = 0; index < pids.size(); ++index) {
            percent.push_back(growthBetween(cpuBefore[index], cpuSecondsByThread(pids[index])) / seconds * 100.0);
            wakeUps.push_back(growthBetween(runsBefore[index], runCounts(pids[index])) / seconds);
        }
        state.counters["a_vexlin_cpu_percent_of_one_core"] = percent[0];
        state.counters["b_bare_tray_cpu_percent_of_one_core"] = percent[1];
        state.counters["vexlin_over_bare"] = percent[1] > 0 ? percent[0] / percent[1] : 0;
        state.counters["c_vexlin_wakeups_per_s"] = wakeUps[0];
        state.counters["d_bare_tray_wakeups_per_s"] = wakeUps[1];
        state.counters["e_bare_two_timers_cpu_percent_of_one_core"] = percent[2];
        state.counters["f_bare_two_timers_wakeups_per_s"] = wakeUps[2];
    }
    timers->stop();
    bare->stop();
    vexlin->stop();
}
BENCHMARK(BM_IdleCpuOverOneMinute)
    ->ArgNames({"bundles", "entries", "windows", "load"})
    ->Args({0, 0, 0, 0})
    ->Args({5000, 0, 0, 0})
    ->Args({0, 2000, 0, 0})
    ->Args({0, 0, 11, 0})
    ->Args({0, 0, 0, 1})
    ->Args({0, 2000, 0, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The time from asking for a probe's window to the window manager naming it
// active, 100 switches alternating between two running probes, in one run:
//
//   floor   a bare client sends _NET_ACTIVE_WINDOW itself (the window
//           manager's own work, and nothing else);
//   vexlin  XTest Alt+digit through the running Vexlin, shortcut animation
//           off, then again with it on;
//   wmctrl  `wmctrl -i -a`, when it is installed.
//
// Every variant is timed alike: from just before its request leaves this
// process to the PropertyNotify of _NET_ACTIVE_WINDOW that names the target,
// heard on a connection of its own. Between switches everything settles
// (the animation, 0.55 s, included), so each one starts from a quiet
// desktop.
namespace switching {

using platform::XOwned;

constexpr int kSwitches = 100;
constexpr auto kSettle = 150ms;
constexpr auto kSettleAnimated = 650ms;

// A connection of its own that hears the root window's property changes.
class ActiveWindowWatch {
public:
    ActiveWindowWatch()
        : connection_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection_) != 0) {
            return;
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const char name[] = "_NET_ACTIVE_WINDOW";
        const XOwned<xcb_intern_atom_reply_t> atom(
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr));
        activeAtom_ = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        active();
    }
    ~ActiveWindowWatch() { xcb_disconnect(connection_); }

    ActiveWindowWatch(const ActiveWindowWatch&) = delete;
    ActiveWindowWatch& operator=(const ActiveWindowWatch&) = delete;

    bool isUsable() const { return xcb_connection_has_error(connection_) == 0 && activeAtom_ != XCB_ATOM_NONE; }

    xcb_window_t active()
    {
        const XOwned<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, root_, activeAtom_, XCB_ATOM_WINDOW, 0, 1), nullptr));
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
            return XCB_WINDOW_NONE;
        }
        return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    }

    // Forgets what was heard so far.
    void drain()
    {
        while (XOwned<xcb_generic_event_t>(xcb_poll_for_event(connection_))) { }
    }

    // Blocks until the property names the window; the time it was heard.
    std::optional<Clock::time_point> awaitActive(xcb_window_t window, Clock::duration bound = 5s)
    {
        const auto deadline = Clock::now() + bound;
        while (Clock::now() < deadline) {
            XOwned<xcb_generic_event_t> event(xcb_poll_for_event(connection_));
            if (!event) {
                pollfd socket{xcb_get_file_descriptor(connection_), POLLIN, 0};
                ::poll(&socket, 1, 50);
                continue;
            }
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY
                || reinterpret_cast<const xcb_property_notify_event_t*>(event.get())->atom != activeAtom_) {
                continue;
            }
            const auto heard = Clock::now();
            if (active() == window) {
                return heard;
            }
        }
        return std::nullopt;
    }

    // The bare client's request, as a pager makes it.
    void requestActivation(xcb_window_t window)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = activeAtom_;
        message.data.data32[0] = 2;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t activeAtom_ = XCB_ATOM_NONE;
};

struct Figures {
    double p50 = 0;
    double p95 = 0;
};

// What one way of switching does around the timed request.
struct Switcher {
    std::function<void(size_t target)> prepare; // before the clock starts
    std::function<void(size_t target)> request; // timed
    std::function<void(size_t target)> finish; // once the window is active
    std::chrono::milliseconds settle = kSettle;
};

// Alternates between the two windows.
std::optional<Figures> measure(
    ActiveWindowWatch& watch, const std::array<xcb_window_t, 2>& windows, const Switcher& switcher)
{
    std::vector<double> samples;
    for (int index = 0; index < kSwitches; ++index) {
        const size_t target = static_cast<size_t>(index % 2);
        waitUntil([] { return false; }, switcher.settle);
        if (switcher.prepare) {
            switcher.prepare(target);
        }
        watch.drain();
        if (watch.active() == windows[target]) {
            return std::nullopt;
        }
        const auto start = Clock::now();
        switcher.request(target);
        const auto heard = watch.awaitActive(windows[target]);
        if (switcher.finish) {
            switcher.finish(target);
        }
        if (!heard) {
            return std::nullopt;
        }
        samples.push_back(std::chrono::duration<double, std::milli>(*heard - start).count());
    }
    std::sort(samples.begin(), samples.end());
    return Figures{samples[samples.size() / 2], samples[samples.size() * 95 / 100]};
}

// The home's preferences for a measurement: the HUD on, the shortcut
// animation as asked.
PropertyListValue::Dictionary switchingPreferences(bool animated)
{
    return PropertyListValue::Dictionary{{QStringLiteral("keyboardHUD.enabled"), PropertyListValue(true)},
        {QStringLiteral("settings.shortcutAnimation.enabled"), PropertyListValue(animated)}};
}

// Starts the home's first two probes, which run on their own (they outlive
// restarts of Vexlin), and finds their windows; false when one never shows.
bool startProbes(const VexlinHome& home, X11Desktop& desktop, std::vector<std::unique_ptr<ProbeProcess>>& probes,
    std::array<xcb_window_t, 2>& windows)
{
    for (size_t index = 0; index < windows.size(); ++index) {
        const ProbeBundle& probe = home.probes()[index];
        probes.push_back(ProbeProcess::start(probe, home.logsFolder() + QLatin1Char('/') + probe.executableName));
        if (!probes.back() || !waitUntil([&] {
                windows[index] = desktop.findWindow(probe.name);
                return windows[index] != XCB_WINDOW_NONE && desktop.isViewable(windows[index]);
            })) {
            return false;
        }
    }
    return true;
}

// Starts Vexlin and waits until its hot keys are in place (it switches to the
// first probe), leaves the second one active, where the measured switches
// begin, and waits past the start-up work (icons, first scans, the HUD drawn
// ahead), which would otherwise run beside the switches or count as idling.
std::unique_ptr<ChildProcess> startSwitchingVexlin(
    const VexlinHome& home, X11Desktop& desktop, const std::array<xcb_window_t, 2>& windows)
{
    desktop.requestActivation(windows[1]);
    std::unique_ptr<ChildProcess> started = home.start(kVexlin);
    if (!started || !tray().waitForDockRequest(20s)
        || !waitUntil([&] { return desktop.activeWindow() == windows[1]; })) {
        return nullptr;
    }
    bool ready = false;
    for (int attempt = 0; attempt < 10 && !ready; ++attempt) {
        desktop.tapWithAlt("1");
        ready = waitUntil([&] { return desktop.activeWindow() == windows[0]; }, 2s);
    }
    desktop.tapWithAlt("2");
    ready = ready && waitUntil([&] { return desktop.activeWindow() == windows[1]; });
    waitUntil([] { return false; }, 5s);
    return ready ? std::move(started) : nullptr;
}

// XTest's Alt+digit as a hand types it: Alt goes down before the clock starts,
// a moment ahead; the digit's press is timed; both go up once the window is
// active.
Switcher xtestAltDigit(X11Desktop& desktop, std::chrono::milliseconds settle)
{
    const std::array<uint8_t, 2> digits{desktop.keycode("1"), desktop.keycode("2")};
    const uint8_t alt = desktop.keycode("Alt_L");
    platform::XConnection* input = &desktop.connection();
    const auto fake = [input](uint8_t type, uint8_t key) {
        xcb_test_fake_input(input->connection(), type, key, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    };
    return Switcher{
        [input, fake, alt](size_t) {
            fake(XCB_KEY_PRESS, alt);
            input->flush();
            waitUntil([] { return false; }, 20ms);
        },
        [input, fake, digits](size_t target) {
            fake(XCB_KEY_PRESS, digits[target]);
            input->flush();
        },
        [input, fake, digits, alt](size_t target) {
            fake(XCB_KEY_RELEASE, digits[target]);
            fake(XCB_KEY_RELEASE, alt);
            input->flush();
        },
        settle,
    };
}

} // namespace switching

void BM_AltDigitToActiveWindow(benchmark::State& state)
{
    using namespace switching;
    QString error;
    const std::unique_ptr<X11Desktop> desktop = X11Desktop::connect({}, &error);
    ActiveWindowWatch watch;
    const VexlinHome home(switchingPreferences(false));
    if (!desktop || !watch.isUsable()) {
        state.SkipWithError("the session has no usable display");
        return;
    }
    std::vector<std::unique_ptr<ProbeProcess>> probes;
    std::array<xcb_window_t, 2> windows{};
    if (!startProbes(home, *desktop, probes, windows)) {
        state.SkipWithError("the probes did not start");
        return;
    }
    std::unique_ptr<ChildProcess> vexlin = startSwitchingVexlin(home, *desktop, windows);
    if (!vexlin) {
        state.SkipWithError("Vexlin did not start");
        return;
    }
    const Switcher altDigit = xtestAltDigit(*desktop, kSettle);

    // Vexlin's processor time over one measurement's switches, per switch,
    // less what it spends idle (its polls) over as long: its rate is taken
    // over the seconds just before.
    const auto costed = [&](const Switcher& switcher, double& cpuPerSwitchMs) {
        const pid_t process = vexlin->pid();
        const double idleFrom = preciseCpuSeconds(process);
        const auto idleStart = Clock::now();
        waitUntil([] { return false; }, 3s);
        const double idleRate
            = (preciseCpuSeconds(process) - idleFrom) / std::chrono::duration<double>(Clock::now() - idleStart).count();
        const double from = preciseCpuSeconds(process);
        const auto start = Clock::now();
        std::optional<Figures> figures = measure(watch, windows, switcher);
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        cpuPerSwitchMs = (preciseCpuSeconds(process) - from - idleRate * elapsed) / kSwitches * 1000;
        return figures;
    };

    std::optional<Figures> floor;
    std::optional<Figures> plain;
    std::optional<Figures> animated;
    std::optional<Figures> wmctrl;
    double plainCpu = 0;
    double animatedCpu = 0;
    for (auto _ : state) {
        floor = measure(
            watch, windows, {{}, [&](size_t target) { watch.requestActivation(windows[target]); }, {}, kSettle});
        plain = costed(altDigit, plainCpu);
        vexlin->stop();
        home.writePreferences(switchingPreferences(true));
        vexlin = startSwitchingVexlin(home, *desktop, windows);
        if (!vexlin) {
            state.SkipWithError("Vexlin did not start again");
            return;
        }
        Switcher animatedAltDigit = altDigit;
        animatedAltDigit.settle = kSettleAnimated;
        animated = costed(animatedAltDigit, animatedCpu);
        if (const QString program = QStandardPaths::findExecutable(QStringLiteral("wmctrl")); !program.isEmpty()) {
            const QStringList arguments{QStringLiteral("-i"), QStringLiteral("-a")};
            wmctrl = measure(watch, windows,
                {{},
                    [&](size_t target) {
                        QProcess::startDetached(
                            program, arguments + QStringList{QStringLiteral("0x%1").arg(windows[target], 0, 16)});
                    },
                    {}, kSettle});
        }
    }
    vexlin->stop();
    if (!floor || !plain || !animated) {
        state.SkipWithError("some switches never completed");
        return;
    }
    state.counters["a_floor_p50_ms"] = floor->p50;
    state.counters["a_floor_p95_ms"] = floor->p95;
    state.counters["b_vexlin_p50_ms"] = plain->p50;
    state.counters["b_vexlin_p95_ms"] = plain->p95;
    state.counters["c_animated_p50_ms"] = animated->p50;
    state.counters["c_animated_p95_ms"] = animated->p95;
    state.counters["b_over_a_p50"] = plain->p50 / floor->p50;
    state.counters["c_over_a_p50"] = animated->p50 / floor->p50;
    // Vexlin's processor time per switch, and what the animation adds to it.
    state.counters["b_vexlin_cpu_per_switch_ms"] = plainCpu;
    state.counters["c_animated_cpu_per_switch_ms"] = animatedCpu;
    state.counters["c_animation_cpu_per_switch_ms"] = animatedCpu - plainCpu;
    if (wmctrl) {
        state.counters["d_wmctrl_p50_ms"] = wmctrl->p50;
        state.counters["d_wmctrl_p95_ms"] = wmctrl->p95;
    }
}
BENCHMARK(BM_AltDigitToActiveWindow)->Iterations(1)->Unit(benchmark::kSecond);

// Alt+digit beside a key-driven floor, in one run: the same XTest presses
// reach, in turn, the window manager's floor (a bare client sends
// _NET_ACTIVE_WINDOW itself, no key involved), a bare client that grabs
// Alt+1 and Alt+2 and asks for the window as soon as it hears the press
// (what any key-driven switcher must at least cost), and the running Vexlin
// without and with the shortcut animation. Timed as BM_AltDigitToActiveWindow
// times its switches.
namespace switching {

// The key-driven floor: its own connection and thread, as a separate bare
// client would have. Grabs Alt with the two digits on the root window; each
// press asks the window manager for its window at once, with the press's
// time.
class KeyFloor {
public:
    KeyFloor(const std::array<uint8_t, 2>& digits, const std::array<xcb_window_t, 2>& windows)
        : connection_(xcb_connect(nullptr, nullptr))
        , digits_(digits)
        , windows_(windows)
    {
        if (xcb_connection_has_error(connection_) != 0) {
            return;
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const char name[] = "_NET_ACTIVE_WINDOW";
        const platform::XOwned<xcb_intern_atom_reply_t> atom(
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr));
        activeAtom_ = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        grabbed_ = activeAtom_ != XCB_ATOM_NONE;
        for (const uint8_t digit : digits_) {
            const platform::XOwned<xcb_generic_error_t> refused(xcb_request_check(connection_,
                xcb_grab_key_checked(
                    connection_, 1, root_, XCB_MOD_MASK_1, digit, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
            grabbed_ = grabbed_ && !refused;
        }
        if (grabbed_) {
            thread_ = std::thread([this] { run(); });
        }
    }
    ~KeyFloor()
    {
        stopping_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        xcb_disconnect(connection_);
    }

    KeyFloor(const KeyFloor&) = delete;
    KeyFloor& operator=(const KeyFloor&) = delete;

    // False when another client holds the keys (Vexlin still running).
    bool isGrabbed() const { return grabbed_; }

private:
    void run()
    {
        while (!stopping_) {
            platform::XOwned<xcb_generic_event_t> event(xcb_poll_for_event(connection_));
            if (!event) {
                if (xcb_connection_has_error(connection_) != 0) {
                    return;
                }
                pollfd socket{xcb_get_file_descriptor(connection_), POLLIN, 0};
                ::poll(&socket, 1, 50);
                continue;
            }
            if ((event->response_type & 0x7f) != XCB_KEY_PRESS) {
                continue;
            }
            const auto& press = *reinterpret_cast<const xcb_key_press_event_t*>(event.get());
            for (size_t index = 0; index < digits_.size(); ++index) {
                if (press.detail == digits_[index]) {
                    requestActivation(windows_[index], press.time);
                }
            }
        }
    }

    void requestActivation(xcb_window_t window, xcb_timestamp_t time)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = activeAtom_;
        message.data.data32[0] = 2;
        message.data.data32[1] = time;
        xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
    }

    xcb_connection_t* connection_;
    std::array<uint8_t, 2> digits_;
    std::array<xcb_window_t, 2> windows_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t activeAtom_ = XCB_ATOM_NONE;
    bool grabbed_ = false;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

} // namespace switching

void BM_AltDigitAgainstKeyFloor(benchmark::State& state)
{
    using namespace switching;
    QString error;
    const std::unique_ptr<X11Desktop> desktop = X11Desktop::connect({}, &error);
    ActiveWindowWatch watch;
    const VexlinHome home(switchingPreferences(false));
    if (!desktop || !watch.isUsable()) {
        state.SkipWithError("the session has no usable display");
        return;
    }
    std::vector<std::unique_ptr<ProbeProcess>> probes;
    std::array<xcb_window_t, 2> windows{};
    if (!startProbes(home, *desktop, probes, windows)) {
        state.SkipWithError("the probes did not start");
        return;
    }
    const std::array<uint8_t, 2> digits{desktop->keycode("1"), desktop->keycode("2")};
    // The same presses drive the key floor and Vexlin.
    const auto altDigit = [&](std::chrono::milliseconds settle) { return xtestAltDigit(*desktop, settle); };
    const auto startVexlin = [&](bool animated) {
        home.writePreferences(switchingPreferences(animated));
        return startSwitchingVexlin(home, *desktop, windows);
    };

    std::optional<Figures> windowManager;
    std::optional<Figures> keys;
    std::optional<Figures> plain;
    std::optional<Figures> animated;
    for (auto _ : state) {
        windowManager = measure(
            watch, windows, {{}, [&](size_t target) { watch.requestActivation(windows[target]); }, {}, kSettle});
        {
            const KeyFloor floor(digits, windows);
            if (!floor.isGrabbed()) {
                state.SkipWithError("the key floor could not grab Alt+1 and Alt+2");
                return;
            }
            // The measured switches begin towards the first probe.
            desktop->requestActivation(windows[1]);
            waitUntil([&] { return desktop->activeWindow() == windows[1]; });
            keys = measure(watch, windows, altDigit(kSettle));
        }
        for (const bool withAnimation : {false, true}) {
            std::unique_ptr<ChildProcess> vexlin = startVexlin(withAnimation);
            if (!vexlin) {
                state.SkipWithError("Vexlin did not start");
                return;
            }
            (withAnimation ? animated : plain)
                = measure(watch, windows, altDigit(withAnimation ? kSettleAnimated : kSettle));
            vexlin->stop();
        }
    }
    if (!windowManager || !keys || !plain || !animated) {
        state.SkipWithError("some switches never completed");
        return;
    }
    state.counters["a_wm_floor_p50_ms"] = windowManager->p50;
    state.counters["b_key_floor_p50_ms"] = keys->p50;
    state.counters["b_key_floor_p95_ms"] = keys->p95;
    state.counters["c_vexlin_p50_ms"] = plain->p50;
    state.counters["c_vexlin_p95_ms"] = plain->p95;
    state.counters["d_animated_p50_ms"] = animated->p50;
    state.counters["d_animated_p95_ms"] = animated->p95;
    state.counters["c_over_b_p50"] = plain->p50 / keys->p50;
    state.counters["d_over_b_p50"] = animated->p50 / keys->p50;
    state.counters["c_over_a_p50"] = plain->p50 / windowManager->p50;
    state.counters["d_over_a_p50"] = animated->p50 / windowManager->p50;
}
BENCHMARK(BM_AltDigitAgainstKeyFloor)->Iterations(1)->Unit(benchmark::kSecond);

// Alt+letter for an application that is not running: from the letter's press
// to the moment its program begins (its own clock reading, the first thing
// in main() of a statically linked program that then ends), 30 starts,
// beside the same program started by a plain fork() and exec from this
// process, alternating, in one run. The shortcut animation is off.
namespace starting {

constexpr int kStarts = 30;

// A FIFO the probes write their start time into; held open for writing too,
// so that it never reports an end between probes.
class StartedFifo {
public:
    explicit StartedFifo(const QString& path)
        : path_(QFile::encodeName(path))
    {
        if (::mkfifo(path_.constData(), 0600) == 0) {
            descriptor_ = ::open(path_.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        }
    }
    ~StartedFifo()
    {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    StartedFifo(const StartedFifo&) = delete;
    StartedFifo& operator=(const StartedFifo&) = delete;

    bool isUsable() const { return descriptor_ >= 0; }
    QString path() const { return QFile::decodeName(path_); }

    void drain()
    {
        int64_t stamp = 0;
        while (::read(descriptor_, &stamp, sizeof stamp) > 0) { }
    }

    // The start time a probe wrote, as a time of this process's clock.
    std::optional<Clock::time_point> await(Clock::duration bound = 3s)
    {
        const auto deadline = Clock::now() + bound;
        while (Clock::now() < deadline) {
            int64_t stamp = 0;
            if (::read(descriptor_, &stamp, sizeof stamp) == static_cast<ssize_t>(sizeof stamp)) {
                return Clock::time_point(std::chrono::nanoseconds(stamp));
            }
            pollfd ready{descriptor_, POLLIN, 0};
            ::poll(&ready, 1, 50);
        }
        return std::nullopt;
    }

private:
    QByteArray path_;
    int descriptor_ = -1;
};

} // namespace starting

void BM_AltLetterToExec(benchmark::State& state)
{
    using namespace starting;
    static_assert(std::is_same_v<Clock, std::chrono::steady_clock>, "the probes stamp CLOCK_MONOTONIC");
    QString error;
    const std::unique_ptr<X11Desktop> desktop = X11Desktop::connect({}, &error);
    const VexlinHome home({{QStringLiteral("keyboardHUD.enabled"), PropertyListValue(true)},
        {QStringLiteral("settings.shortcutAnimation.enabled"), PropertyListValue(false)}});
    StartedFifo fifo(home.path() + QStringLiteral("/started.fifo"));
    if (!desktop || !fifo.isUsable()) {
        state.SkipWithError("the session has no usable display");
        return;
    }
    const ProbeBundle& gamma = home.probes()[2]; // mapped to G
    // Its program becomes the stamp.
    QFile::remove(gamma.executablePath());
    if (!QFile::copy(QStringLiteral(VEXLIN_EXEC_STAMP_PROGRAM), gamma.executablePath())) {
        state.SkipWithError("the stamp program could not be put in place");
        return;
    }
    const QString fifoVariable = QStringLiteral("VEXLIN_PROBE_STARTED_FIFO");
    std::unique_ptr<ChildProcess> vexlin = home.start(kVexlin, {}, {{fifoVariable, fifo.path()}});
    if (!vexlin || !tray().waitForDockRequest(20s)) {
        state.SkipWithError("Vexlin did not start");
        return;
    }
    const uint8_t alt = desktop->keycode("Alt_L");
    const uint8_t letter = desktop->keycode("g");
    platform::XConnection& input = desktop->connection();
    const auto fake = [&](uint8_t type, uint8_t key) {
        xcb_test_fake_input(input.connection(), type, key, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    };
    // The stamp ends by itself; Vexlin hears of it.
    const auto endGamma = [&] {
        waitUntil([&] { return processesOf(gamma).empty(); }, 5s);
        waitUntil([] { return false; }, 300ms);
        fifo.drain();
    };
    // Alt goes down a moment ahead, as a hand presses it; the letter's press
    // is timed.
    const auto pressAltLetter = [&]() -> std::optional<double> {
        fake(XCB_KEY_PRESS, alt);
        input.flush();
        waitUntil([] { return false; }, 20ms);
        const auto start = Clock::now();
        fake(XCB_KEY_PRESS, letter);
        input.flush();
        const std::optional<Clock::time_point> began = fifo.await();
        fake(XCB_KEY_RELEASE, letter);
        fake(XCB_KEY_RELEASE, alt);
        input.flush();
        if (!began) {
            return std::nullopt;
        }
        return std::chrono::duration<double, std::milli>(*began - start).count();
    };
    // The same program from a fork() and exec of this process.
    const QByteArray program = QFile::encodeName(gamma.executablePath());
    QByteArray fifoEntry = (fifoVariable + QLatin1Char('=') + fifo.path()).toLocal8Bit();
    QByteArray logEntry = (QStringLiteral("VEXLIN_PROBE_LOG_FOLDER=") + home.logsFolder()).toLocal8Bit();
    QByteArray displayEntry = "DISPLAY=" + qgetenv("DISPLAY");
    const auto forkExec = [&]() -> std::optional<double> {
        char* argv[] = {const_cast<char*>(program.constData()), nullptr};
        char* envp[] = {fifoEntry.data(), logEntry.data(), displayEntry.data(), nullptr};
        const auto start = Clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            ::execve(program.constData(), argv, envp);
            ::_exit(127);
        }
        const std::optional<Clock::time_point> began = child > 0 ? fifo.await() : std::nullopt;
        if (child > 0) {
            ::waitpid(child, nullptr, 0);
        }
        if (!began) {
            return std::nullopt;
        }
        return std::chrono::duration<double, std::milli>(*began - start).count();
    };

    // Past the start-up work, and the letter's shortcut in place.
    waitUntil([] { return false; }, 3s);
    bool ready = false;
    for (int attempt = 0; attempt < 10 && !ready; ++attempt) {
        ready = pressAltLetter().has_value();
    }
    endGamma();
    if (!ready) {
        state.SkipWithError("Alt+G never started the probe");
        return;
    }
    for (auto _ : state) {
        std::vector<double> pressed;
        std::vector<double> forked;
        for (int round = 0; round < kStarts; ++round) {
            const std::optional<double> one = pressAltLetter();
            endGamma();
            const std::optional<double> other = forkExec();
            fifo.drain();
            if (!one || !other) {
                state.SkipWithError("a start never began");
                return;
            }
            pressed.push_back(*one);
            forked.push_back(*other);
        }
        state.counters["a_fork_exec_median_ms"] = median(forked);
        state.counters["b_alt_letter_median_ms"] = median(pressed);
        state.counters["b_over_a"] = median(pressed) / median(forked);
        state.counters["a_fork_exec_min_ms"] = *std::min_element(forked.begin(), forked.end());
        state.counters["b_alt_letter_min_ms"] = *std::min_element(pressed.begin(), pressed.end());
    }
    vexlin->stop();
    endGamma();
}
BENCHMARK(BM_AltLetterToExec)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
