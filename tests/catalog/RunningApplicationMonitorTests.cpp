/*
 * Exercises WorkspaceRunningApplicationMonitor against a fake workspace list and a ManualMainQueue
 * whose tasks run only when a test drains it. The fake counts every list read and hands out
 * observation tokens. Tests can therefore see how often the monitor reads, whether it still
 * observes, and that a posted change only queues a refresh. The fixture binds references to the
 * fake's list and read counter and installs a listener that counts its calls. Each test edits the
 * list, drives start, stop, refresh or a post, then checks the set, the counters and the
 * generation. The last test runs the monitor over the display-backed list, built from fake
 * processes and window owners.
 */
#include "catalog/RunningApplicationMonitor.h"

#include "foundation/ManualMainQueue.h"
#include "foundation/ObserverList.h"
#include "platform/linux/workspace/DisplayRunningApplications.h"
#include "support/BundleFixture.h"
#include "support/FakeProcTree.h"
#include "support/FakeWindowOwners.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vexlin;
using platform::RunningApplicationChange;

namespace {

// Short aliases for the two change kinds the fake posts; in these tests either kind leads to one
// queued refresh.
constexpr RunningApplicationChange kLaunched = RunningApplicationChange::launched;
constexpr RunningApplicationChange kTerminated = RunningApplicationChange::terminated;

using Processes = std::vector<platform::RunningApplication>;

// The workspace's list as far as the monitor reads and observes it.
class FakeWorkspace final : public platform::RunningApplications {
public:
    // Returns a copy of the current list and counts the read, which is how the tests tell a real
    // refresh from a skipped one.
    std::vector<platform::RunningApplication> runningApplications() override
    {
        ++listReads;
        return processes;
    }
    // The returned token keeps the handler registered; observerCount drops once the monitor
    // releases it, as after stop or destruction.
    ObservationTokenPtr observeChanges(std::function<void(RunningApplicationChange)> handler) override
    {
        return observers_.add(std::move(handler));
    }

    // Calls every registered handler synchronously; the monitor's handler only queues work, so its
    // set does not change until the queue runs.
    void post(RunningApplicationChange change) { observers_.notify(change); }
    size_t observerCount() const { return observers_.size(); }

    Processes processes;
    int listReads = 0;

private:
    ObserverList<RunningApplicationChange> observers_;
};

// A nullopt identifier models a process that has no bundle identifier at all, which differs from
// an empty one.
platform::RunningApplication process(std::optional<QString> identifier, bool isTerminated)
{
    platform::RunningApplication application;
    application.bundleIdentifier = std::move(identifier);
    application.isTerminated = isTerminated;
    return application;
}

platform::RunningApplication running(const char* identifier)
{
    return process(QString::fromUtf8(identifier), false);
}

platform::RunningApplication terminated(const char* identifier)
{
    return process(QString::fromUtf8(identifier), true);
}

vexlin::testing::BundleSpec identified(const QString& bundleIdentifier)
{
    vexlin::testing::BundleSpec spec;
    spec.bundleIdentifier = bundleIdentifier;
    return spec;
}

// Sorted, for comparing with expectations.
std::vector<QString> sorted(const RunningBundleIdentifierSet& set)
{
    std::vector<QString> identifiers(set.begin(), set.end());
    std::sort(identifiers.begin(), identifiers.end());
    return identifiers;
}

class RunningApplicationMonitorTest : public ::testing::Test {
protected:
    RunningApplicationMonitorTest()
        : workspace(std::make_shared<FakeWorkspace>())
        , queue(std::make_shared<ManualMainQueue>())
        , monitor(WorkspaceRunningApplicationMonitor::create(workspace, queue))
        , processes(workspace->processes)
        , listReads(workspace->listReads)
    {
        // Counts listener calls; stop clears this listener, so a test that restarts afterwards
        // sees no further counts.
        monitor->setOnChange([this] { ++changes; });
    }

    std::shared_ptr<FakeWorkspace> workspace;
    std::shared_ptr<ManualMainQueue> queue;
    std::shared_ptr<WorkspaceRunningApplicationMonitor> monitor;
    // These references stay valid because the fixture holds the shared fake for its whole life;
    // assigning to processes replaces what the next read returns.
    Processes& processes;
    const int& listReads;
    int changes = 0;
};

} // namespace

// start reads the list at once and reports the first nonempty set as a change; the second start
// neither observes again, reads again nor advances the generation.
TEST_F(RunningApplicationMonitorTest, StartingTwiceObservesOnceAndReadsTheListAtOnce)
{
    processes = {running("com.example.mail")};
    monitor->start();
    monitor->start();

    EXPECT_EQ(workspace->observerCount(), 1u);
    EXPECT_EQ(monitor->generation(), 1u);
    EXPECT_EQ(listReads, 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(sorted(monitor->runningBundleIdentifiers()), (std::vector{QStringLiteral("com.example.mail")}));
}

TEST_F(RunningApplicationMonitorTest, OnlyRunningProcessesWithAnIdentifierCount)
{
    struct Case {
        const char* name;
        Processes processes;
        std::vector<QString> expected;
    };
    const std::vector<Case> cases = {
        {"terminated but still listed", {terminated("com.example.gone"), running("com.example.mail")},
            {QStringLiteral("com.example.mail")}},
        {"absent or empty identifier", {process(std::nullopt, false), running(""), running("com.example.mail")},
            {QStringLiteral("com.example.mail")}},
        {"copies collapse", {running("com.example.mail"), running("com.example.mail"), terminated("com.example.mail")},
            {QStringLiteral("com.example.mail")}},
        // "é" precomposed and as "e" with a combining accent.
        {"canonically equivalent spellings collapse",
            {running("com.example.caf\xc3\xa9"), running("com.example.cafe\xcc\x81")},
            {QString::fromUtf8("com.example.caf\xc3\xa9")}},
        {"nothing", {}, {}},
    };
    // refresh reads synchronously and the cases run in order on one monitor, so each refresh
    // replaces the set left by the previous case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        processes = c.processes;
        monitor->refresh();
        EXPECT_EQ(sorted(monitor->runningBundleIdentifiers()), c.expected);
    }
}

TEST_F(RunningApplicationMonitorTest, TheListenerHearsOnlyChangesOfTheSet)
{
    processes = {running("com.example.mail"), running("com.example.mail")};
    monitor->start();
    ASSERT_EQ(changes, 1);

    // One of two copies ends.
    processes = {running("com.example.mail")};
    // The post only queues a refresh; draining it reads the list a second time, but the set is
    // still one identifier, so the listener stays at one call.
    workspace->post(kTerminated);
    queue->runUntilIdle();
    EXPECT_EQ(listReads, 2);
    EXPECT_EQ(changes, 1);

    // The same identifier spelled differently is no change either.
    processes = {running("com.example.cafe\xcc\x81")};
    // This refresh swaps mail for the decomposed spelling, a real change bringing the count to 2;
    // the precomposed spelling that follows is equivalent, so the count stays 2.
    monitor->refresh();
    processes = {running("com.example.caf\xc3\xa9")};
    monitor->refresh();
    EXPECT_EQ(changes, 2);

    processes = {running("com.example.caf\xc3\xa9"), running("com.example.notes")};
    workspace->post(kLaunched);
    EXPECT_EQ(changes, 2); // not before the main queue gets to it
    queue->runUntilIdle();
    EXPECT_EQ(changes, 3);
}

// Posts are not merged: three posts queue three tasks, and draining them performs three reads
// after the one from start, 1 + 3 = 4.
TEST_F(RunningApplicationMonitorTest, EveryNotificationQueuesOneRefresh)
{
    monitor->start();
    workspace->post(kLaunched);
    workspace->post(kLaunched);
    workspace->post(kTerminated);
    EXPECT_EQ(listReads, 1);
    EXPECT_EQ(queue->runUntilIdle(), 3);
    EXPECT_EQ(listReads, 4);
}

TEST_F(RunningApplicationMonitorTest, RefreshesQueuedBeforeAStopOrRestartDoNothing)
{
    monitor->start();
    workspace->post(kLaunched);
    // stop makes the refresh already queued do nothing: the drain reads no list and the set stays
    // empty even though the list now holds mail.
    monitor->stop();
    processes = {running("com.example.mail")};
    queue->runUntilIdle();
    EXPECT_EQ(listReads, 1);
    EXPECT_TRUE(monitor->runningBundleIdentifiers().empty());

    // Queued under the first start, run after a second one.
    monitor->start();
    ASSERT_EQ(listReads, 2);
    workspace->post(kLaunched);
    monitor->stop();
    // This restart reads the list itself, taking listReads to 3, and the refresh queued before the
    // stop does not add a fourth.
    monitor->start();
    queue->runUntilIdle();
    EXPECT_EQ(listReads, 3);
    // Only one observer remains, so stop released the first token before start registered a new
    // one.
    EXPECT_EQ(workspace->observerCount(), 1u);

    // Queued, then the monitor goes away.
    workspace->post(kLaunched);
    // Destroying the monitor drops its token, and the refresh it had queued then runs without
    // reading the list.
    monitor.reset();
    EXPECT_EQ(workspace->observerCount(), 0u);
    queue->runUntilIdle();
    EXPECT_EQ(listReads, 3);
}

TEST_F(RunningApplicationMonitorTest, StopOnANeverStartedMonitor)
{
    // With a listener there is something to undo.
    monitor->stop();
    // Even never started, stop advances the generation to 1 and clears the listener the fixture
    // installed.
    EXPECT_EQ(monitor->generation(), 1u);
    EXPECT_FALSE(monitor->onChange());

    // Without one there is nothing.
    monitor->stop();
    // The second stop finds no listener to clear and leaves the generation at 1.
    EXPECT_EQ(monitor->generation(), 1u);
}

TEST_F(RunningApplicationMonitorTest, StopEmptiesTheSetQuietlyAndARestartHasNoListener)
{
    processes = {running("com.example.mail")};
    monitor->start();
    ASSERT_EQ(changes, 1);

    // stop empties the set without calling the listener, drops the observer and advances the
    // generation from 1 to 2.
    monitor->stop();
    EXPECT_TRUE(monitor->runningBundleIdentifiers().empty());
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_EQ(workspace->observerCount(), 0u);
    EXPECT_EQ(monitor->generation(), 2u);
    EXPECT_EQ(changes, 1);

    // The restart reads the list again, but the listener was cleared by stop, so the count stays
    // at 1.
    monitor->start();
    EXPECT_EQ(sorted(monitor->runningBundleIdentifiers()), (std::vector{QStringLiteral("com.example.mail")}));
    EXPECT_EQ(changes, 1);
}

// The monitor over the display's running list: a window that appears or
// goes leads to one listener call, and a refresh reads no process.
TEST(RunningApplicationMonitorOverTheDisplay, SeesApplicationsAsTheirWindowsComeAndGo)
{
    vexlin::testing::TemporaryDirectory apps;
    vexlin::testing::FakeProcTree proc;
    vexlin::testing::writeBundle(
        apps.path(), QStringLiteral("Mail.app"), identified(QStringLiteral("com.example.mail")));
    vexlin::testing::writeBundle(
        apps.path(), QStringLiteral("Notes.app"), identified(QStringLiteral("com.example.notes")));
    // Each process runs an executable inside a bundle, so it resolves to that bundle's identifier;
    // only pid 10 owns a window at first, so start sees just mail.
    proc.addProcess(10, apps.filePath(QStringLiteral("Mail.app/Contents/MacOS/Mail")));
    proc.addProcess(20, apps.filePath(QStringLiteral("Notes.app/Contents/MacOS/Notes")));
    const auto windows = std::make_shared<vexlin::testing::FakeWindowOwners>();
    windows->show(0x10, 10);

    const auto queue = std::make_shared<ManualMainQueue>();
    const auto processes = platform::DisplayRunningApplications::create(windows, proc.path());
    const auto monitor = WorkspaceRunningApplicationMonitor::create(processes, queue);
    int changes = 0;
    monitor->setOnChange([&] { ++changes; });
    monitor->start();
    EXPECT_EQ(changes, 1);

    // A window for pid 20 notifies the monitor, which queues a refresh; draining it adds notes and
    // calls the listener once.
    windows->show(0x20, 20);
    queue->runUntilIdle();
    EXPECT_EQ(sorted(monitor->runningBundleIdentifiers()),
        (std::vector{QStringLiteral("com.example.mail"), QStringLiteral("com.example.notes")}));
    EXPECT_EQ(changes, 2);
    // A refresh (the HUD's, as it shows) reads no process again.
    const uint64_t read = processes->processesRead();
    monitor->refresh();
    EXPECT_EQ(processes->processesRead(), read);
    EXPECT_EQ(changes, 2);

    // Closing mail's only window removes mail from the set on the next drain.
    windows->close(0x10);
    queue->runUntilIdle();
    EXPECT_EQ(sorted(monitor->runningBundleIdentifiers()), (std::vector{QStringLiteral("com.example.notes")}));
    EXPECT_EQ(changes, 3);
}
