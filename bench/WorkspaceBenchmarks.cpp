// Switching to an application that already runs, on a real X server: from the
// open to the window manager naming the application's window active. The
// benchmark starts its own Xvfb with openbox (the X11 tests' session) and two
// probe applications, then switches between them.
#include "foundation/QtMainQueue.h"
#include "platform/linux/workspace/DisplayRunningApplications.h"
#include "platform/linux/workspace/X11Workspace.h"
#include "platform/linux/x11/X11ClientWindowTracker.h"
#include "platform/linux/x11/X11ClientWindows.h"
#include "x11/support/ProbeApplications.h"
#include "x11/support/X11Desktop.h"
#include "x11/support/X11Session.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>

namespace {

using namespace vexlin;
using namespace vexlin::testing;
using Clock = std::chrono::steady_clock;

// Takes the samples by value, so sorting does not reorder the caller's vector. Callers must pass
// at least one sample, which the check before the counters ensures.
double percentile(std::vector<double> samples, double fraction)
{
    std::sort(samples.begin(), samples.end());
    // Picks the nearest rank by rounding half up. For example, with 50 samples and fraction 0.95,
    // 0.95 × 49 + 0.5 = 47.05, so the value at index 47 is returned.
    const size_t index = static_cast<size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[index];
}

void BM_WorkspaceOpenRunningProbeUntilActive(benchmark::State& state)
{
    QString error;
    const auto session = X11Session::start(&error);
    if (!session) {
        state.SkipWithError(("no X session: " + error).toStdString().c_str());
        return;
    }
    const auto connection = platform::XConnection::open(session->display(), &error);
    if (!connection) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    // The probes the workspace starts connect to the session's display.
    const QByteArray display = qgetenv("DISPLAY");
    // The probes inherit DISPLAY, so it points at the session's display while they run; the old
    // value is put back at the end.
    qputenv("DISPLAY", session->display().toLocal8Bit());
    QTemporaryDir folder;
    const std::vector<ProbeBundle> probes = writeProbeBundles(folder.path());
    const auto mainQueue = std::make_shared<QtMainQueue>();
    const auto tracker = platform::X11ClientWindowTracker::create(
        connection, std::make_shared<platform::X11ClientWindows>(connection));
    const auto running = platform::DisplayRunningApplications::create(tracker);
    const auto workspace = platform::X11Workspace::create(connection, tracker, running, mainQueue);
    platform::X11ClientWindows windows(connection);

    // The active window, kept current from the root's property changes.
    xcb_window_t active = windows.activeWindow();
    const xcb_atom_t activeAtom = connection->atom("_NET_ACTIVE_WINDOW");
    // Selects property-change events on the root window, so the observer below hears each update
    // of _NET_ACTIVE_WINDOW.
    const auto selection = connection->selectEvents(connection->rootWindow(), XCB_EVENT_MASK_PROPERTY_CHANGE);
    const auto events = connection->observeWindowEvents(connection->rootWindow(), [&](const auto& event) {
        // Masking with 0x7f clears the bit that marks an event as sent by SendEvent, so synthetic
        // notifications match too.
        if ((event.response_type & 0x7f) == XCB_PROPERTY_NOTIFY
            && reinterpret_cast<const xcb_property_notify_event_t&>(event).atom == activeAtom) {
            active = windows.activeWindow();
        }
    });

    // Waits for the attempt's reporting callback and counts the open as successful only when the
    // callback came with no exception.
    const auto openAndWait = [&](const ProbeBundle& probe) {
        bool ended = false;
        bool failed = false;
        workspace->openApplication(probe.url, platform::SwitchAttempt::reporting([&](std::exception_ptr openError) {
            ended = true;
            failed = openError != nullptr;
        }));
        return waitUntil([&] { return ended; }) && !failed;
    };
    // Both probes start; then the window of each, by its process.
    const QString canonicalFolder = QDir(folder.path()).canonicalPath();
    // Finds the probe among the running applications by its bundle path under the canonical
    // folder, then finds its window among the managed windows by process id. It returns
    // XCB_WINDOW_NONE until both show up, so callers poll it.
    const auto windowOf = [&](const ProbeBundle& probe) -> xcb_window_t {
        const QString bundle = canonicalFolder + QLatin1Char('/') + probe.url.lastPathComponent();
        for (const platform::RunningApplication& application : running->runningApplications()) {
            if (application.bundleURL.path() != bundle) {
                continue;
            }
            for (const auto& client : windows.describe(windows.managedWindows())) {
                if (client.processIdentifier == application.processIdentifier) {
                    return client.window;
                }
            }
        }
        return XCB_WINDOW_NONE;
    };
    std::vector<xcb_window_t> probeWindows;
    for (const ProbeBundle& probe : {probes[0], probes[1]}) {
        xcb_window_t window = XCB_WINDOW_NONE;
        // The assignment inside the predicate keeps the window that ended the wait.
        if (!openAndWait(probe) || !waitUntil([&] { return (window = windowOf(probe)) != XCB_WINDOW_NONE; })) {
            state.SkipWithError("a probe did not start");
            // Leaves probeWindows with fewer than two entries, so the timed loop stops on its
            // first pass.
            break;
        }
        probeWindows.push_back(window);
    }

    std::vector<double> samples;
    size_t next = 0;
    for (auto _ : state) {
        if (probeWindows.size() != 2) {
            break;
        }
        // Alternates the target between the two probes: 0, 1, 0 and so on.
        const size_t target = next++ % 2;
        const auto start = Clock::now();
        // Passes no callback: the timing ends when the window becomes active, not when the attempt
        // reports.
        workspace->openApplication(probes[target].url, platform::SwitchAttempt::reporting({}));
        if (!waitUntil([&] { return active == probeWindows[target]; })) {
            state.SkipWithError("the probe's window never became active");
            break;
        }
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        // Because of UseManualTime, only the span from open to active counts, not the waiting
        // inside the loop or the setup. The milliseconds are also kept for the percentiles.
        state.SetIterationTime(elapsed.count());
        samples.push_back(elapsed.count() * 1000.0);
    }
    if (!samples.empty()) {
        state.counters["p50_ms"] = percentile(samples, 0.50);
        state.counters["p95_ms"] = percentile(samples, 0.95);
    }

    // Lists the live processes whose bundle lies under the probe folder, whether or not this run
    // started them.
    const auto probeProcesses = [&] {
        std::vector<int64_t> processes;
        for (const platform::RunningApplication& application : running->runningApplications()) {
            if (!application.isTerminated && application.bundleURL.path().startsWith(canonicalFolder)) {
                processes.push_back(application.processIdentifier);
            }
        }
        return processes;
    };
    for (const int64_t process : probeProcesses()) {
        ::kill(static_cast<pid_t>(process), SIGTERM);
    }
    // The workspace reaps what it started.
    waitUntil([&] { return probeProcesses().empty(); });
    qputenv("DISPLAY", display);
}
// A fixed 50 switches, 25 to each probe, timed by hand.
BENCHMARK(BM_WorkspaceOpenRunningProbeUntilActive)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
