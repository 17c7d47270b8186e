/*
 * Drives the workspace catalog monitor with fakes for the catalog, the query, volumes, running
 * applications and the registry, and checks when it refreshes the catalog and when it calls its
 * change handler. Each fake keeps an ObserverList, so a test can post an event synchronously and
 * later count how many observers are still registered. The fixture builds the monitor over these
 * fakes and counts onChange calls. A ManualMainQueue stands in for the clock, so the half-second
 * poll runs only when a test advances the queue. The last two tests check RunLoopMappingScheduler
 * on its own: it puts ticks of one interval on a shared grid and runs each tick as one queued
 * task.
 */
#include "catalog/ApplicationCatalogMonitor.h"
#include "catalog/SystemApplicationCatalogDistributedObserver.h"
#include "foundation/ManualMainQueue.h"
#include "foundation/ObserverList.h"
#include "platform/linux/workspace/DisplayRunningApplications.h"
#include "support/BundleFixture.h"
#include "support/FakeProcTree.h"
#include "support/FakeWindowOwners.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace vexlin;
using platform::ApplicationCatalogQueryEvent;
using platform::RunningApplicationChange;
using platform::VolumeChange;
using std::chrono::milliseconds;

namespace {

// Counts plain refreshes and lets a test script the revision each refresh lands on. When no
// upcoming value is queued the revision stays put, which is how these tests model an unchanged
// catalog.
class FakeCatalog : public ApplicationCatalogRefreshing {
public:
    uint64_t catalogRevision() const override { return revision; }
    void refresh() override
    {
        ++plainRefreshes;
        afterRefresh();
    }

    uint64_t revision = 0;
    int plainRefreshes = 0;
    // Revisions that the coming refreshes move to, one per refresh.
    std::vector<uint64_t> upcomingRevisions;

protected:
    // Both refresh overloads call this, so a candidate refresh and a plain one take from the same
    // scripted queue. Values are taken from the front: {7, 9} makes the next refresh land on 7 and
    // the one after on 9.
    void afterRefresh()
    {
        if (!upcomingRevisions.empty()) {
            revision = upcomingRevisions.front();
            upcomingRevisions.erase(upcomingRevisions.begin());
        }
    }
};

// Also takes the candidate interface, so the monitor can pass it query candidates, and each
// candidate map is kept whole for exact comparison. The using-declaration keeps the inherited
// plain refresh visible beside the new overload, which would otherwise hide it.
class FakeCandidateCatalog final : public FakeCatalog, public ApplicationCatalogCandidateRefreshing {
public:
    using FakeCatalog::refresh;
    void refresh(const CandidateURLsByBundleIdentifier& candidates) override
    {
        candidateRefreshes.push_back(candidates);
        afterRefresh();
    }
    // An empty optional stands for a catalog that may consult any identifier; a vector lists the
    // identifiers it follows, which the monitor may then look up one by one.
    std::optional<std::vector<QString>> candidateIdentifiers() const override { return identifiers; }

    std::vector<CandidateURLsByBundleIdentifier> candidateRefreshes;
    std::optional<std::vector<QString>> identifiers;
};

// Records starts, stops, the batching interval and how results are read. disabledDepth is
// disableUpdates calls minus enableUpdates calls. Any read made while it is zero or below sets
// readWhileUpdating, so a test can check that the monitor brackets every read with disable and
// enable.
class FakeQuery final : public platform::ApplicationCatalogQuery {
public:
    ObservationTokenPtr observe(std::function<void(ApplicationCatalogQueryEvent)> handler) override
    {
        return observers.add(std::move(handler));
    }
    void announce(ApplicationCatalogQueryEvent event) { observers.notify(event); }

    void setNotificationBatchingInterval(Milliseconds interval) override { batchingInterval = interval; }
    void start() override
    {
        ++starts;
        running = true;
    }
    void stop() override { running = false; }
    void disableUpdates() override { ++disabledDepth; }
    void enableUpdates() override { --disabledDepth; }
    size_t resultCount() const override { return results.size(); }
    platform::ApplicationCatalogQueryResult result(size_t index) const override
    {
        if (disabledDepth <= 0) {
            readWhileUpdating = true;
        }
        ++resultsRead;
        return results.at(index);
    }
    std::optional<std::vector<platform::ApplicationCatalogQueryResult>> resultsWithBundleIdentifier(
        const QString& bundleIdentifier) const override
    {
        // With looksUp false the fake says it cannot look identifiers up, which leaves the monitor
        // to read every result by index.
        if (!looksUp) {
            return std::nullopt;
        }
        if (disabledDepth <= 0) {
            readWhileUpdating = true;
        }
        // Filtering here never touches resultsRead, so a count of zero tells a test that the
        // monitor used this lookup rather than result().
        std::vector<platform::ApplicationCatalogQueryResult> found;
        for (const platform::ApplicationCatalogQueryResult& result : results) {
            if (result.bundleIdentifier == bundleIdentifier) {
                found.push_back(result);
            }
        }
        return found;
    }

    ObserverList<ApplicationCatalogQueryEvent> observers;
    std::vector<platform::ApplicationCatalogQueryResult> results;
    Milliseconds batchingInterval{0};
    int starts = 0;
    bool running = false;
    int disabledDepth = 0;
    // These are mutable because the const read methods must still record how they were called.
    mutable bool readWhileUpdating = false;
    mutable size_t resultsRead = 0;
    bool looksUp = false;
};

// The volume and running-application fakes only forward a test's announcement to whatever handler
// the monitor registered.
class FakeVolumes final : public platform::Volumes {
public:
    ObservationTokenPtr observeChanges(std::function<void(VolumeChange)> handler) override
    {
        return observers.add(std::move(handler));
    }
    void announce(VolumeChange change) { observers.notify(change); }

    ObserverList<VolumeChange> observers;
};

class FakeRunningApplications final : public platform::RunningApplications {
public:
    // Returns an empty list, because these tests need only the change notifications.
    std::vector<platform::RunningApplication> runningApplications() override { return {}; }
    ObservationTokenPtr observeChanges(std::function<void(RunningApplicationChange)> handler) override
    {
        return observers.add(std::move(handler));
    }
    void announce(RunningApplicationChange change) { observers.notify(change); }

    ObserverList<RunningApplicationChange> observers;
};

// A registry that other programs announce changes to.
class FakeRegistry final : public platform::ApplicationRegistry {
public:
    std::vector<FileUrl> applicationURLs(const QString&) override { return {}; }
    ObservationTokenPtr observeRegistrations(std::function<void()> handler) override
    {
        return observers.add(std::move(handler));
    }
    void announce() { observers.notify(); }

    ObserverList<> observers;
};

// Hands the repeating action to the test instead of running it on a clock.
class CapturingScheduler final : public MappingScheduling {
public:
    // Captures the action instead of scheduling it, so a test can call a poll after the monitor
    // has stopped and see whether it still acts. The returned token only counts cancellations.
    MappingObservationTokenPtr scheduleRepeating(Milliseconds interval, std::function<void()> action) override
    {
        intervals.push_back(interval);
        actions.push_back(std::move(action));
        // The lambda captures this, so the scheduler must outlive every token it hands out. The
        // tests keep it in a shared_ptr for the whole life of the monitor.
        return ObservationToken::make([this] { ++cancellations; });
    }

    std::vector<Milliseconds> intervals;
    std::vector<std::function<void()>> actions;
    int cancellations = 0;
};

// Sets the directory flag, which is the form that bundle locations take throughout these tests.
FileUrl directory(const char* path)
{
    return FileUrl::fromPath(QString::fromUtf8(path), true);
}

class ApplicationCatalogMonitorTest : public ::testing::Test {
protected:
    // Called from SetUp and again by tests that need a different catalog, scheduler or running
    // list; the query, volumes and registry stay the fixture's. With no scheduler given, a
    // RunLoopMappingScheduler runs on the manual queue, so polls happen only through
    // queue->advance. The registry reaches the monitor through a
    // SystemApplicationCatalogDistributedObserver.
    void makeMonitor(std::shared_ptr<ApplicationCatalogRefreshing> refreshing,
        std::shared_ptr<MappingScheduling> scheduler = nullptr,
        std::shared_ptr<platform::RunningApplications> running = nullptr)
    {
        monitor = WorkspaceApplicationCatalogMonitor::create({
            std::move(refreshing),
            query,
            volumes,
            running ? std::move(running) : runningApplications,
            std::make_shared<SystemApplicationCatalogDistributedObserver>(registry),
            scheduler ? std::move(scheduler) : std::make_shared<RunLoopMappingScheduler>(queue),
        });
        // Every test counts announcements through this handler unless it installs its own.
        monitor->setOnChange([this] { ++changes; });
    }

    void SetUp() override { makeMonitor(catalog); }

    // Adds both kinds of refresh together, so a test need not care which path an event took.
    int refreshes() const { return catalog->plainRefreshes + static_cast<int>(catalog->candidateRefreshes.size()); }

    // Zero means the monitor has ended every observation it held on the four sources.
    size_t observerCount() const
    {
        return query->observers.size() + volumes->observers.size() + runningApplications->observers.size()
            + registry->observers.size();
    }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<FakeCandidateCatalog> catalog = std::make_shared<FakeCandidateCatalog>();
    std::shared_ptr<FakeQuery> query = std::make_shared<FakeQuery>();
    std::shared_ptr<FakeVolumes> volumes = std::make_shared<FakeVolumes>();
    std::shared_ptr<FakeRunningApplications> runningApplications = std::make_shared<FakeRunningApplications>();
    std::shared_ptr<FakeRegistry> registry = std::make_shared<FakeRegistry>();
    std::shared_ptr<WorkspaceApplicationCatalogMonitor> monitor;
    int changes = 0;
};

TEST_F(ApplicationCatalogMonitorTest, StartDeliversOnceAtOnceAndThenOnlyWhenTheRevisionMoves)
{
    // start refreshes synchronously, before any queue time passes: one plain refresh, one query
    // start and one announcement at revision 0.
    monitor->start();
    EXPECT_EQ(changes, 1) << "the first delivery after a start always counts";
    EXPECT_EQ(catalog->plainRefreshes, 1);
    EXPECT_EQ(query->starts, 1);
    EXPECT_EQ(query->batchingInterval, milliseconds(250));

    // A second start while the monitor is running adds neither a query start nor a refresh.
    monitor->start();
    EXPECT_EQ(query->starts, 1);
    EXPECT_EQ(refreshes(), 1);

    // 499 ms plus 1 ms reaches the first poll at 500. Its refresh leaves the revision at 0, so the
    // handler count stays at 1.
    queue->advance(milliseconds(499));
    EXPECT_EQ(refreshes(), 1) << "the poll's first tick comes after half a second";
    queue->advance(milliseconds(1));
    EXPECT_EQ(refreshes(), 2);
    EXPECT_EQ(changes, 1) << "an unchanged catalog is not announced";

    // The poll at 1000 ms moves the revision from 0 to 7, which counts as one change.
    catalog->upcomingRevisions = {7};
    queue->advance(milliseconds(500));
    EXPECT_EQ(changes, 2);

    // Several changes between two deliveries make one announcement.
    catalog->revision = 8;
    catalog->revision = 9;
    // The launch's plain refresh finds 9 with nothing scripted and compares it with the 7 last
    // announced, so it gives one announcement. The poll at 1500 ms still sees 9 and stays silent.
    runningApplications->announce(RunningApplicationChange::launched);
    queue->runUntilIdle();
    EXPECT_EQ(changes, 3);
    queue->advance(milliseconds(500));
    EXPECT_EQ(changes, 3);
}

TEST_F(ApplicationCatalogMonitorTest, NotificationsRefreshAtOnceQueryOnesWithCandidatesTheRestWithout)
{
    // Gives the query one usable result, so the refreshes driven by the query have a candidate map
    // to compare.
    query->results = {{QStringLiteral("com.example.mail"), directory("/Applications/Mail.app"), std::nullopt}};
    struct Event {
        const char* label;
        std::function<void()> trigger;
        bool withCandidates;
    };
    // Each row names a trigger and whether the monitor should pass candidates. Only the query's
    // finished-gathering and update events carry them; the other sources refresh plainly.
    const std::vector<Event> events = {
        {"gathering finished", [this] { query->announce(ApplicationCatalogQueryEvent::didFinishGathering); }, true},
        {"query update", [this] { query->announce(ApplicationCatalogQueryEvent::didUpdate); }, true},
        {"volume mounted", [this] { volumes->announce(VolumeChange::mounted); }, false},
        {"volume unmounted", [this] { volumes->announce(VolumeChange::unmounted); }, false},
        {"volume renamed", [this] { volumes->announce(VolumeChange::renamed); }, false},
        {"application launched", [this] { runningApplications->announce(RunningApplicationChange::launched); }, false},
        {"application terminated", [this] { runningApplications->announce(RunningApplicationChange::terminated); },
            false},
        {"registry announcement", [this] { registry->announce(); }, false},
        {"poll", [this] { queue->advance(milliseconds(500)); }, false},
    };

    monitor->start();
    for (const Event& event : events) {
        SCOPED_TRACE(event.label);
        const size_t candidateRefreshes = catalog->candidateRefreshes.size();
        const int plainRefreshes = catalog->plainRefreshes;
        // Every trigger is scripted to move the revision up by one, so each row must yield exactly
        // one announcement. Without the bump the monitor would stay silent and the change check
        // would fail.
        catalog->upcomingRevisions = {catalog->revision + 1};
        const int changesBefore = changes;

        // Notifications refresh where they are posted, with nothing queued.
        event.trigger();

        EXPECT_EQ(catalog->candidateRefreshes.size(), candidateRefreshes + (event.withCandidates ? 1 : 0));
        EXPECT_EQ(catalog->plainRefreshes, plainRefreshes + (event.withCandidates ? 0 : 1));
        EXPECT_EQ(changes, changesBefore + 1);
        if (event.withCandidates) {
            const CandidateURLsByBundleIdentifier expected{
                {QStringLiteral("com.example.mail"), {directory("/Applications/Mail.app")}}};
            EXPECT_EQ(catalog->candidateRefreshes.back(), expected);
        }
    }

    // The start of a gathering brings no results yet, and another query's
    // events are not ours.
    const int before = refreshes();
    // The test registers no observer on otherQuery, so its announce cannot reach the monitor.
    // Together with the start-of-gathering event, it must leave the refresh count unchanged.
    query->announce(ApplicationCatalogQueryEvent::didStartGathering);
    FakeQuery otherQuery;
    otherQuery.announce(ApplicationCatalogQueryEvent::didUpdate);
    EXPECT_EQ(refreshes(), before);
}

TEST_F(ApplicationCatalogMonitorTest, QueryUpdatesRefreshPlainlyWhenTheCatalogTakesNoCandidates)
{
    auto plainCatalog = std::make_shared<FakeCatalog>();
    // This catalog lacks the candidate interface, so the query update still refreshes, but
    // plainly. That makes two plain refreshes together with the one from start, and no result is
    // read while updates are enabled.
    makeMonitor(plainCatalog);
    query->results = {{QStringLiteral("com.example.mail"), directory("/Applications/Mail.app"), std::nullopt}};
    monitor->start();
    query->announce(ApplicationCatalogQueryEvent::didUpdate);
    EXPECT_EQ(plainCatalog->plainRefreshes, 2);
    EXPECT_FALSE(query->readWhileUpdating);
}

TEST_F(ApplicationCatalogMonitorTest, ReadsUsableQueryResultsIntoUniqueSortedCandidates)
{
    const QString mail = QStringLiteral("com.example.mail");
    const QString notes = QStringLiteral("com.example.notes");
    const auto url = [](const char* text) { return *FileUrl::parse(QString::fromUtf8(text)); };
    query->results = {
        // Unusable: no identifier, an empty one, no location, a URL that is not a file URL (its path is not
        // consulted), an empty path, a relative path.
        {std::nullopt, directory("/Applications/Anonymous.app"), std::nullopt},
        {QString(), directory("/Applications/Empty.app"), std::nullopt},
        {mail, std::nullopt, std::nullopt},
        {mail, url("https://example.com/Mail.app"), QStringLiteral("/Applications/Web.app")},
        {mail, std::nullopt, QString()},
        {mail, std::nullopt, QStringLiteral("Relative.app")},
        // Usable, out of order, repeated and written with "." and "..".
        {mail, directory("/Users/x/Applications/Mail.app"), std::nullopt},
        {mail, std::nullopt, QStringLiteral("/Applications/Mail.app")},
        {mail, url("file:///Applications/Tools/../Mail.app/"), std::nullopt},
        {mail, directory("/Applications/B.app"), QStringLiteral("/ignored/when/a/url/is/given")},
        {notes, directory("/Applications/./Notes.app"), std::nullopt},
    };
    // Finishing the gathering makes the monitor read all eleven results. Four mail rows are
    // usable. The file URL with .. and a trailing slash and the path-only row both become
    // /Applications/Mail.app, and a given URL beats the path field, so three paths remain, sorted
    // B.app, Mail.app, then /Users.
    monitor->start();
    query->announce(ApplicationCatalogQueryEvent::didFinishGathering);

    ASSERT_EQ(catalog->candidateRefreshes.size(), 1u);
    const CandidateURLsByBundleIdentifier& candidates = catalog->candidateRefreshes.back();
    ASSERT_EQ(candidates.size(), 2u);
    std::vector<QString> mailPaths;
    for (const FileUrl& candidate : candidates.at(mail)) {
        mailPaths.push_back(candidate.path());
    }
    EXPECT_EQ(mailPaths,
        (std::vector<QString>{QStringLiteral("/Applications/B.app"), QStringLiteral("/Applications/Mail.app"),
            QStringLiteral("/Users/x/Applications/Mail.app")}));
    // The ./ in the notes location is removed, so the candidate equals a plain directory URL.
    EXPECT_EQ(candidates.at(notes), std::vector<FileUrl>{directory("/Applications/Notes.app")});
    EXPECT_FALSE(query->readWhileUpdating);
    EXPECT_EQ(query->disabledDepth, 0) << "updates are enabled again after reading";
}

TEST_F(ApplicationCatalogMonitorTest, TheIdentifiersTheCatalogFollowsAreLookedUpAloneWhereTheQueryCan)
{
    const QString mail = QStringLiteral("com.example.mail");
    const QString notes = QStringLiteral("com.example.notes");
    const QString other = QStringLiteral("com.example.other");
    query->results = {
        {mail, directory("/Users/x/Applications/Mail.app"), std::nullopt},
        {mail, std::nullopt, QStringLiteral("/Applications/Mail.app")},
        {mail, std::nullopt, QStringLiteral("Relative.app")},
        {mail, directory("/Applications/./Mail.app"), std::nullopt},
        {other, directory("/Applications/Other.app"), std::nullopt},
        {notes, directory("/Applications/Notes.app"), std::nullopt},
    };
    // For mail the relative path is dropped and /Applications/./Mail.app merges with
    // /Applications/Mail.app, which leaves two sorted entries.
    const std::vector<FileUrl> mailCandidates{
        directory("/Applications/Mail.app"), directory("/Users/x/Applications/Mail.app")};
    const std::vector<FileUrl> notesCandidates{directory("/Applications/Notes.app")};
    const std::vector<FileUrl> otherCandidates{directory("/Applications/Other.app")};

    struct Case {
        const char* name;
        bool queryLooksUp;
        std::optional<std::vector<QString>> followed;
        CandidateURLsByBundleIdentifier expected;
        bool everyResultRead;
    };
    // In the first row the query looks up mail, notes and an identifier that no result has. other
    // is left out, the absent identifier gets no entry, and result() is never called. In the
    // second row lookup is impossible, so all six results are read. In the third, with no followed
    // list, everything is read even though lookup works.
    const Case cases[] = {
        {"followed identifiers looked up", true,
            std::vector<QString>{mail, notes, QStringLiteral("com.example.absent")},
            {{mail, mailCandidates}, {notes, notesCandidates}}, false},
        {"a query that cannot look up", false, std::vector<QString>{mail},
            {{mail, mailCandidates}, {notes, notesCandidates}, {other, otherCandidates}}, true},
        {"a catalog that may consult any identifier", true, std::nullopt,
            {{mail, mailCandidates}, {notes, notesCandidates}, {other, otherCandidates}}, true},
    };
    monitor->start();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        query->looksUp = row.queryLooksUp;
        catalog->identifiers = row.followed;
        // Reset for each row, so each expectation counts only that row's reads.
        query->resultsRead = 0;
        query->announce(ApplicationCatalogQueryEvent::didUpdate);
        ASSERT_FALSE(catalog->candidateRefreshes.empty());
        EXPECT_EQ(catalog->candidateRefreshes.back(), row.expected);
        EXPECT_EQ(query->resultsRead, row.everyResultRead ? query->results.size() : 0u);
        EXPECT_FALSE(query->readWhileUpdating);
        EXPECT_EQ(query->disabledDepth, 0);
    }
}

TEST_F(ApplicationCatalogMonitorTest, StopEndsEveryObservationAndTheNextStartAnnouncesAgain)
{
    // A stop before any start does nothing, not even a refresh.
    monitor->stop();
    EXPECT_EQ(refreshes(), 0);

    monitor->start();
    EXPECT_GT(observerCount(), 0u);
    EXPECT_EQ(changes, 1);
    // The second stop changes nothing further. After it the query is stopped, every observer is
    // gone and nothing remains pending on the queue.
    monitor->stop();
    monitor->stop();
    EXPECT_FALSE(query->running);
    EXPECT_EQ(observerCount(), 0u);
    EXPECT_EQ(queue->livePendingCount(), 0u) << "the poll is cancelled";

    // Events from every source, and four poll periods, leave the count at the one refresh from
    // start.
    query->announce(ApplicationCatalogQueryEvent::didUpdate);
    volumes->announce(VolumeChange::mounted);
    registry->announce();
    queue->advance(milliseconds(2000));
    EXPECT_EQ(refreshes(), 1);

    monitor->start();
    EXPECT_EQ(changes, 2) << "an unchanged catalog is announced again after a restart";
    EXPECT_EQ(query->starts, 2);
}

TEST_F(ApplicationCatalogMonitorTest, WorkQueuedBeforeStopDoesNothing)
{
    auto scheduler = std::make_shared<CapturingScheduler>();
    makeMonitor(catalog, scheduler);
    monitor->start();
    ASSERT_EQ(scheduler->actions.size(), 1u);
    EXPECT_EQ(scheduler->intervals.front(), milliseconds(500));
    // A copy of the captured poll stays callable after stop, standing for a tick that was already
    // on its way. The revision is moved to 3 so that any refresh and announcement from it would
    // show.
    const std::function<void()> queuedPoll = scheduler->actions.front();
    catalog->revision = 3;

    monitor->stop();
    EXPECT_EQ(scheduler->cancellations, 1);
    // Cancelling the token is not all: the captured action itself must do nothing once its run is
    // over, because the counts stay at one refresh and one announcement.
    queuedPoll();
    EXPECT_EQ(refreshes(), 1);
    EXPECT_EQ(changes, 1);

    // Nor does it reach a later run.
    monitor->start();
    EXPECT_EQ(refreshes(), 2);
    monitor->stop();
    // Each start refreshes and announces once, so refreshes go 2 then 3 and changes reach 3. The
    // old poll, called during the third run, still adds nothing, so a poll must belong to the run
    // that scheduled it and not merely check that the monitor is running.
    monitor->start();
    EXPECT_EQ(refreshes(), 3);
    queuedPoll();
    EXPECT_EQ(refreshes(), 3);
    EXPECT_EQ(changes, 3);
}

TEST_F(ApplicationCatalogMonitorTest, ReleasingTheMonitorStopsIt)
{
    monitor->start();
    // Dropping the last reference stops the monitor. The query stops and every observation ends,
    // so later events and polls do not refresh.
    monitor.reset();
    EXPECT_FALSE(query->running);
    EXPECT_EQ(observerCount(), 0u);
    volumes->announce(VolumeChange::mounted);
    queue->advance(milliseconds(1000));
    EXPECT_EQ(refreshes(), 1);
}

TEST_F(ApplicationCatalogMonitorTest, StoppingFromTheFirstAnnouncementSchedulesNoPoll)
{
    auto scheduler = std::make_shared<CapturingScheduler>();
    makeMonitor(catalog, scheduler);
    // The handler stops the monitor inside start's first announcement. start must then return
    // without scheduling the poll or keeping any observer.
    monitor->setOnChange([this] { monitor->stop(); });
    monitor->start();
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_TRUE(scheduler->actions.empty());
    EXPECT_EQ(observerCount(), 0u);
}

// The running list posts launches from inside a read of the list (the
// windows' reads on their way are taken in first). Delivered there, the
// refresh and whatever the change leads to run inside that read; a listener
// that reads the list again meets a consistent one and causes no second
// announcement.
TEST_F(ApplicationCatalogMonitorTest, ALaunchFoundWhileTheListIsReadRefreshesInsideThatRead)
{
    // Writes two bundles and a fake proc tree where only Mail runs with a window shown, so the
    // display-based running list starts with one application.
    vexlin::testing::TemporaryDirectory apps;
    vexlin::testing::FakeProcTree proc;
    for (const char* name : {"Mail", "Notes"}) {
        vexlin::testing::BundleSpec spec;
        spec.bundleIdentifier = QStringLiteral("com.example.") + QString::fromUtf8(name).toLower();
        vexlin::testing::writeBundle(apps.path(), QString::fromUtf8(name) + QStringLiteral(".app"), spec);
    }
    const auto executable = [&apps](const char* name) {
        return apps.filePath(QStringLiteral("%1.app/Contents/MacOS/%1").arg(QString::fromUtf8(name)));
    };
    proc.addProcess(10, executable("Mail"));
    const auto windows = std::make_shared<vexlin::testing::FakeWindowOwners>();
    windows->show(0x10, 10);
    const auto processes = platform::DisplayRunningApplications::create(windows, proc.path());
    ASSERT_EQ(processes->runningApplications().size(), 1u);
    int launches = 0;
    // A separate observer counts launches, so the test can see that the running list posted
    // exactly one.
    const auto launchToken = processes->observeChanges([&](RunningApplicationChange change) {
        if (change == RunningApplicationChange::launched) {
            ++launches;
        }
    });
    makeMonitor(catalog, nullptr, processes);

    std::vector<size_t> listedByTheListener;
    // The listener reads the running list again from inside the monitor's announcement. For a
    // launch, that announcement happens inside the list's own read.
    monitor->setOnChange([&] { listedByTheListener.push_back(processes->runningApplications().size()); });
    monitor->start();
    ASSERT_EQ(listedByTheListener, std::vector<size_t>{1});

    // Notes starts with its window still on its way. The next read of the list takes it in, posts
    // a launch during that read, and the monitor refreshes and announces before the read returns.
    // The scripted revision bump is what makes that refresh announce.
    proc.addProcess(20, executable("Notes"));
    windows->showOnItsWay(0x20, 20);
    catalog->upcomingRevisions = {catalog->revision + 1};
    const size_t listed = processes->runningApplications().size();

    EXPECT_EQ(refreshes(), 2) << "refreshed before the read returned";
    EXPECT_EQ(listedByTheListener, (std::vector<size_t>{1, 2}));
    EXPECT_EQ(listed, 2u);
    EXPECT_EQ(launches, 1);
    // Nothing was left on the queue for later: draining it adds no refresh.
    queue->runUntilIdle();
    EXPECT_EQ(refreshes(), 2);
}

} // namespace

TEST(RunLoopMappingScheduler, SchedulesOfOneIntervalTickTogetherWheneverTheyBegan)
{
    // The Dock's and the catalog's ticks, begun 200 ms apart, wake the
    // program once per half second between them.
    const auto queue = std::make_shared<ManualMainQueue>();
    // The clock starts at 1030 ms, so neither schedule begins on a 500 ms boundary.
    queue->advance(milliseconds(1'030));
    RunLoopMappingScheduler scheduler(queue);
    std::vector<milliseconds> dock;
    std::vector<milliseconds> catalog;
    MappingObservationTokenPtr first
        = scheduler.scheduleRepeating(milliseconds(500), [&] { dock.push_back(queue->now()); });
    queue->advance(milliseconds(200));
    MappingObservationTokenPtr second
        = scheduler.scheduleRepeating(milliseconds(500), [&] { catalog.push_back(queue->now()); });
    // The clock ends at 4230. The schedule begun at 1030 fires at 1500, 2000 and so on up to 4000,
    // six times. The one begun at 1230 also starts at 1500, 270 ms after it began, and each of its
    // ticks must match one of the first schedule's.
    queue->advance(milliseconds(3'000));

    ASSERT_GE(dock.size(), 5u);
    EXPECT_EQ(dock.front(), milliseconds(1'500)) << "half an interval at least after it began";
    EXPECT_EQ(catalog.front(), milliseconds(1'500)) << "on the same grid";
    for (const milliseconds tick : catalog) {
        EXPECT_NE(std::find(dock.begin(), dock.end(), tick), dock.end()) << tick.count();
    }
    // Both tokens are ended explicitly, so neither schedule goes on after the test's vectors are
    // gone.
    endObservation(first);
    endObservation(second);
}

TEST(RunLoopMappingScheduler, EachTickIsOneTaskOnTheMainQueue)
{
    const auto queue = std::make_shared<ManualMainQueue>();
    RunLoopMappingScheduler scheduler(queue);
    int runs = 0;
    MappingObservationTokenPtr token = scheduler.scheduleRepeating(milliseconds(500), [&] { ++runs; });
    // advance returns how many tasks it dispatched: none before 500 ms, one at 500, then two over
    // the next 1000 ms, for the ticks at 1000 and 1500.
    EXPECT_EQ(queue->advance(milliseconds(499)), 0);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(queue->advance(milliseconds(1)), 1) << "one dispatch per tick";
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(queue->advance(milliseconds(1000)), 2);
    EXPECT_EQ(runs, 3);
    endObservation(token);
    EXPECT_EQ(queue->livePendingCount(), 0u) << "nothing waits once the schedule ends";
    queue->advance(milliseconds(1000));
    EXPECT_EQ(runs, 3);
}
