// The main-thread time the running-application list takes when the desktop
// entries change, among 20,000 or 100,000 of them: one entry changed, the
// same entry changed again, and 20,000 entries removed at once. The list
// follows ten windows of this process, whose program every entry might name
// (each runs `sh`, as the program benchmarks' entries do) and a few of whose
// classes some entries name.
#include "platform/linux/workspace/DisplayRunningApplications.h"

#include "foundation/ObserverList.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

using vexlin::ObservationTokenPtr;
using vexlin::ObserverList;
using vexlin::platform::ClientWindow;
using vexlin::platform::DisplayRunningApplications;
using vexlin::platform::InstalledDesktopEntry;
using vexlin::platform::InstalledDesktopEntryPtr;

// Entries held in identifier order, handed out as the index hands them out.
class HeldEntries final : public vexlin::platform::DesktopEntries {
public:
    InstalledDesktopEntryPtr entry(const QString&) override { return nullptr; }
    InstalledDesktopEntryPtr entryAtPath(const QString&) override { return nullptr; }
    std::vector<InstalledDesktopEntryPtr> entries() override { return held; }
    uint64_t entriesGeneration() const override { return generation; }
    vexlin::ObservationTokenPtr observeChanges(std::function<void()> handler) override
    {
        return observers.add(std::move(handler));
    }

    void changed()
    {
        ++generation;
        observers.notify();
    }

    std::vector<InstalledDesktopEntryPtr> held;
    uint64_t generation = 1;
    ObserverList<> observers;
};

InstalledDesktopEntryPtr makeEntry(int index, int edit = 0)
{
    auto entry = std::make_shared<InstalledDesktopEntry>();
    entry->identifier = QStringLiteral("org.example.Many%1").arg(index, 6, 10, QLatin1Char('0'));
    entry->path
        = QStringLiteral("/home/me/.local/share/applications/") + entry->identifier + QStringLiteral(".desktop");
    entry->application.unlocalizedName = QStringLiteral("Edited %1").arg(edit);
    entry->resolvedProgram = QStringLiteral("/usr/bin/dash");
    if (index % 1000 == 0) {
        entry->application.setStartupWMClass(QStringLiteral("Window%1").arg(index % 3000));
    }
    return entry;
}

class TenWindows final : public vexlin::platform::ClientWindowOwners {
public:
    std::vector<ClientWindow> ownedWindows() override
    {
        std::vector<ClientWindow> windows;
        for (int index = 0; index < 10; ++index) {
            ClientWindow window;
            window.window = static_cast<xcb_window_t>(0x400000 + index);
            window.processIdentifier = ::getpid();
            window.instanceName = QByteArray("window") + QByteArray::number(index);
            window.className = QByteArray("Window") + QByteArray::number(index * 1000);
            windows.push_back(std::move(window));
        }
        return windows;
    }
    void catchUp() override { }
    vexlin::ObservationTokenPtr observeOwners(std::function<void()>) override
    {
        return vexlin::ObservationToken::make({});
    }
};

double threadMilliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// range(0): how many entries; range(1): 0 a different entry each change,
// 1 the same entry each change (after the first, each is a change again),
// 2 20,000 entries removed at once (and put back untimed).
void BM_RunningListEntryChange(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const int64_t kind = state.range(1);
    const auto entries = std::make_shared<HeldEntries>();
    for (int index = 0; index < count; ++index) {
        entries->held.push_back(makeEntry(index));
    }
    const auto list = DisplayRunningApplications::create(std::make_shared<TenWindows>());
    list->followDesktopEntries(entries);
    list->runningApplications();
    int edit = 0;
    double worst = 0;
    for (auto _ : state) {
        std::vector<InstalledDesktopEntryPtr> removed;
        if (kind == 2) {
            state.PauseTiming();
            removed.assign(entries->held.end() - 20'000, entries->held.end());
            entries->held.resize(entries->held.size() - 20'000);
            state.ResumeTiming();
        } else {
            ++edit;
            const int index = kind == 0 ? (edit * 7919) % count : count / 2;
            entries->held[static_cast<size_t>(index)] = makeEntry(index, edit);
        }
        const double start = threadMilliseconds();
        entries->changed();
        const double took = threadMilliseconds() - start;
        worst = std::max(worst, took);
        if (kind == 2) {
            state.PauseTiming();
            entries->held.insert(entries->held.end(), removed.begin(), removed.end());
            entries->changed();
            state.ResumeTiming();
        }
    }
    state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_RunningListEntryChange)
    ->ArgNames({"entries", "kind"})
    ->Args({20'000, 0})
    ->Args({20'000, 1})
    ->Args({20'000, 2})
    ->Args({100'000, 0})
    ->Args({100'000, 1})
    ->Args({100'000, 2})
    ->Unit(benchmark::kMillisecond);

} // namespace
