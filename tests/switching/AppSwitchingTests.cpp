/*
 * Tests the switching chain piece by piece with in-memory fakes. It covers the configuration check
 * on a mapping's resolved location, and the command queue that runs switches one at a time on a
 * hand-driven main queue. It also covers the adapter that resolves, checks presence, opens and
 * retries once after a catalog refresh, the file-system presence check, and the failure handler.
 * Queue tests advance time by calling runUntilIdle and end fake switches through the requested and
 * settled reports of SwitchAttempt. They then read one shared log in which usage counts and the
 * tests' own entries interleave in the order they happened.
 */
#include "input/InputTestSupport.h"

#include "foundation/ErrorDescription.h"
#include "foundation/ManualMainQueue.h"
#include "platform/Workspace.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "support/LogCapture.h"
#include "support/MappingStoreFakes.h"
#include "support/SwitchingFakes.h"
#include "support/TemporaryDirectory.h"
#include "switching/AppSwitchCommandQueue.h"
#include "switching/AppSwitchFailureHandler.h"
#include "switching/AppSwitching.h"
#include "switching/WorkspaceAppSwitchingAdapter.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

// Every field but the resolution is fixed, so the configuration check's verdict rests on the
// resolved URL alone.
AppMapping mappingResolvedTo(const FileUrl& url)
{
    return AppMapping{QStringLiteral("Mail"), QStringLiteral("com.example.mail"),
        FileUrl::fromPath(QStringLiteral("/Applications/Mail.app"), true), ApplicationResolution::resolved(url),
        MappingSource::letter(QLatin1Char('M'))};
}

} // namespace

TEST(SwitchConfigurationCheck, ResolvedLocations)
{
    struct Case {
        const char* name;
        std::optional<FileUrl> url;
        bool switchable;
    };
    // The rows accept a path by its whole extension, compared without letter case. ".apps" and a
    // missing extension fail, as do a non-file scheme and a file URL with no path.
    const Case cases[] = {
        {"bundle directory", FileUrl::fromPath(QStringLiteral("/Applications/Mail.app"), true), true},
        {"without trailing slash", FileUrl::fromPath(QStringLiteral("/Applications/Mail.app"), false), true},
        {"upper-case extension", FileUrl::fromPath(QStringLiteral("/Applications/Mail.APP"), true), true},
        {"mixed-case extension", FileUrl::fromPath(QStringLiteral("/Applications/Mail.aPp"), true), true},
        {"extension only begins with app", FileUrl::fromPath(QStringLiteral("/Applications/Mail.apps"), true), false},
        {"no extension", FileUrl::fromPath(QStringLiteral("/Applications/Mail"), true), false},
        {"not a file URL", FileUrl::parse(QStringLiteral("https://example.com/Mail.app")), false},
        {"file URL without a path", FileUrl::parse(QStringLiteral("file://")), false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Guards the parsed rows: a URL text that FileUrl::parse rejected would leave the row
        // testing nothing.
        ASSERT_TRUE(row.url.has_value());
        // Every unswitchable row fails the same way, naming the URL it was given; the check gives
        // no finer reason.
        const auto failure = switchConfigurationFailure(mappingResolvedTo(*row.url));
        if (row.switchable) {
            EXPECT_FALSE(failure.has_value());
        } else {
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(*failure, AppSwitchConfigurationFailure::invalidResolvedURL(*row.url));
            EXPECT_EQ(failure->message(),
                QStringLiteral("The resolved application URL is invalid. Select the application again."));
        }
    }
}

TEST(SwitchConfigurationCheck, UnresolvedMappingsCarryTheirProblem)
{
    AppMapping mapping = mappingResolvedTo(FileUrl::fromPath(QStringLiteral("/Applications/Mail.app"), true));
    // Only the resolution changes, so an unresolved mapping is judged by its problem and not by
    // the URL it was first resolved to.
    mapping.resolution = ApplicationResolution::notFound();
    EXPECT_EQ(switchConfigurationFailure(mapping),
        AppSwitchConfigurationFailure::unresolved(ApplicationResolutionProblem::notFound()));

    const std::vector<FileUrl> candidates{FileUrl::fromPath(QStringLiteral("/Applications/Mail.app"), true),
        FileUrl::fromPath(QStringLiteral("/opt/Applications/Mail.app"), true)};
    mapping.resolution = ApplicationResolution::ambiguous(candidates);
    const auto failure = switchConfigurationFailure(mapping);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure, AppSwitchConfigurationFailure::unresolved(ApplicationResolutionProblem::ambiguous(candidates)));
    // The message is the problem's own message, passed on unchanged.
    EXPECT_EQ(failure->message(), ApplicationResolutionProblem::ambiguous(candidates).message());
}

// The switch queue.

namespace {

// Each test gets a fresh queue wired to recording fakes. The log is shared with usage, so counts
// land in it in the order they happen, interleaved with whatever a test appends itself.
class AppSwitchCommandQueueTest : public ::testing::Test {
protected:
    std::shared_ptr<AppSwitchCommandQueue> makeQueue()
    {
        return std::make_shared<AppSwitchCommandQueue>(switcher, failures, usage, mainQueue);
    }

    QStringList log;
    std::shared_ptr<FakeAppSwitcher> switcher = std::make_shared<FakeAppSwitcher>();
    std::shared_ptr<RecordingFailureHandler> failures = std::make_shared<RecordingFailureHandler>();
    std::shared_ptr<RecordingUsage> usage = std::make_shared<RecordingUsage>(&log);
    // Tests run posted work by calling runUntilIdle, so each step of the queue can be checked
    // between calls.
    std::shared_ptr<ManualMainQueue> mainQueue = std::make_shared<ManualMainQueue>();

    const AppMapping mail = letterMapping(QLatin1Char('M'), QStringLiteral("mail"), QStringLiteral("Mail"));
    const AppMapping notes = dockMapping(2, QStringLiteral("notes"), QStringLiteral("Notes"));
    const AppMapping terminal = letterMapping(QLatin1Char('T'), QStringLiteral("terminal"), QStringLiteral("Terminal"));
};

// A plain runtime_error, so a test can check that the handler receives this very pointer once it
// is unwrapped from the switch's error.
std::exception_ptr openFailure()
{
    return std::make_exception_ptr(std::runtime_error("could not open"));
}

// The desktop's error a switch failed with, as the queue hands it on: told
// as the switch's own, activation failed.
std::exception_ptr desktopError(const std::exception_ptr& handled)
{
    try {
        std::rethrow_exception(handled);
    } catch (const AppSwitchingError& switching) {
        EXPECT_EQ(switching.kind(), AppSwitchingError::Kind::activationFailed);
        // Hands back the inner pointer, to be compared by identity with what the fake switcher was
        // given; on any mismatch the failure is recorded and nullptr returned.
        return switching.underlyingError();
    } catch (...) {
        ADD_FAILURE() << "not told as the switch's own error";
    }
    return nullptr;
}

} // namespace

TEST_F(AppSwitchCommandQueueTest, SwitchesOneAtATimeInSubmissionOrder)
{
    auto queue = makeQueue();
    queue->submit(mail);
    queue->submit(notes);
    EXPECT_TRUE(log.isEmpty()) << "a shortcut is counted once its switch was asked for";
    EXPECT_TRUE(switcher->calls.empty()) << "submit never switches by itself";

    // One run starts mail's switch and stops there, because notes waits for mail's report.
    mainQueue->runUntilIdle();
    ASSERT_EQ(switcher->calls.size(), 1u);
    EXPECT_EQ(switcher->calls[0].mapping, mail);
    EXPECT_EQ(log, QStringList{QStringLiteral("shortcut mail")});

    // A submit while a switch is under way joins the queue: no second worker.
    queue->submit(terminal);
    // No new pass was posted: the worker already running picks terminal up after notes.
    EXPECT_EQ(mainQueue->livePendingCount(), 0u);
    mainQueue->runUntilIdle();
    EXPECT_EQ(switcher->calls.size(), 1u) << "notes waits until mail's open has completed";

    // finish with no error reports requested and then settled. That counts mail's success and lets
    // the worker move on to notes.
    switcher->finish();
    mainQueue->runUntilIdle();
    ASSERT_EQ(switcher->calls.size(), 1u);
    EXPECT_EQ(switcher->calls[0].mapping, notes);

    // notes fails, and terminal, queued behind it, still succeeds afterwards: a failure does not
    // halt the queue.
    const auto error = openFailure();
    switcher->finish(error);
    mainQueue->runUntilIdle();
    switcher->finish();
    mainQueue->runUntilIdle();

    EXPECT_EQ(log,
        (QStringList{QStringLiteral("shortcut mail"), QStringLiteral("success mail"), QStringLiteral("shortcut notes"),
            QStringLiteral("failure notes"), QStringLiteral("shortcut terminal"), QStringLiteral("success terminal")}));
    // Only notes's failure reaches the handler; the successes make no handler call.
    ASSERT_EQ(failures->handled.size(), 1u);
    EXPECT_EQ(desktopError(failures->handled[0].first), error);
    EXPECT_EQ(failures->handled[0].second, notes);
    // With nothing left, the worker ends, so hasWorker stays false until the next submit.
    EXPECT_FALSE(queue->hasWorker());

    // A later submit starts a new worker.
    queue->submit(mail);
    EXPECT_TRUE(queue->hasWorker());
    mainQueue->runUntilIdle();
    ASSERT_EQ(switcher->calls.size(), 1u);
    switcher->finish();
    mainQueue->runUntilIdle();
    EXPECT_FALSE(queue->hasWorker());
}

TEST_F(AppSwitchCommandQueueTest, SwitchesThatEndAtOnceStillRunInOrderFromTheMainQueue)
{
    // Every switch reports back inside switchToApplication itself. The queue still steps through
    // the main queue, one pass per switch, instead of going straight on to the next.
    switcher->completeImmediately = true;
    switcher->immediateError = openFailure();
    auto queue = makeQueue();
    for (int index = 0; index < 50; ++index) {
        queue->submit(index % 2 == 0 ? mail : notes);
    }
    // 50 passes that each start one switch, plus a final pass that finds nothing left and ends the
    // worker, make 51.
    EXPECT_EQ(mainQueue->runUntilIdle(), 51) << "one pass per switch, and the last that finds nothing";
    EXPECT_EQ(switcher->completedImmediately, 50);
    EXPECT_EQ(failures->handled.size(), 50u);
    // Even indices submit mail, so 25 of the 50 failures are mail's.
    EXPECT_EQ(log.count(QStringLiteral("failure mail")), 25);
    EXPECT_FALSE(queue->hasWorker());
}

TEST_F(AppSwitchCommandQueueTest, TheRequestGoesOutBeforeTheShortcutIsCounted)
{
    // The switcher's hook writes each request into the same log, which places it relative to the
    // usage counts.
    switcher->onRequest
        = [&](const AppMapping& mapping) { log.push_back(QStringLiteral("request ") + mapping.bundleIdentifier); };
    auto queue = makeQueue();
    // submitThen attaches work that runs once the switch has been asked for and counted.
    queue->submitThen(mail, [&] { log.push_back(QStringLiteral("animation mail")); });
    mainQueue->runUntilIdle();
    EXPECT_EQ(log,
        (QStringList{
            QStringLiteral("request mail"), QStringLiteral("shortcut mail"), QStringLiteral("animation mail")}))
        << "nothing stands before the request; what shows the switch follows the count";
    switcher->finish();
    mainQueue->runUntilIdle();

    // A switch that fails before its request returns is still counted as a
    // shortcut before its failure.
    log.clear();
    // With an immediate error the attempt reports a failed request before switchToApplication
    // returns.
    switcher->completeImmediately = true;
    switcher->immediateError = openFailure();
    queue->submit(notes);
    mainQueue->runUntilIdle();
    EXPECT_EQ(log,
        (QStringList{
            QStringLiteral("request notes"), QStringLiteral("shortcut notes"), QStringLiteral("failure notes")}));

    // Accepted shortcuts that a stop drops before their switch still count.
    log.clear();
    switcher->completeImmediately = false;
    queue->submit(terminal);
    queue->submit(mail);
    // Neither switch is asked for, yet both shortcuts are counted in the order submitted, with no
    // outcome.
    queue->stop();
    mainQueue->runUntilIdle();
    EXPECT_EQ(log, (QStringList{QStringLiteral("shortcut terminal"), QStringLiteral("shortcut mail")}));
    EXPECT_TRUE(switcher->calls.empty());
}

TEST_F(AppSwitchCommandQueueTest, WhatFollowsASwitchRunsRightAfterItsRequestAndOnlyIfItRuns)
{
    auto queue = makeQueue();
    QStringList order;
    // The follow-up records how many switches had been asked for when it ran. A count of 1 places
    // it after mail's request and before notes is asked for.
    queue->submitThen(
        mail, [&] { order.push_back(QStringLiteral("after mail, switches asked: %1").arg(switcher->calls.size())); });
    queue->submitThen(notes, [&] { order.push_back(QStringLiteral("after notes")); });
    EXPECT_TRUE(order.isEmpty()) << "nothing follows a switch that was not asked for yet";
    // Posted work of anyone else waits for it.
    mainQueue->post([&] { order.push_back(QStringLiteral("other work")); });
    mainQueue->runUntilIdle();
    EXPECT_EQ(order, (QStringList{QStringLiteral("after mail, switches asked: 1"), QStringLiteral("other work")}));

    // A stop drops what was waiting, and what would have followed it.
    queue->stop();
    // Finishing mail after the stop runs nothing further: notes and its follow-up were dropped.
    switcher->finish();
    mainQueue->runUntilIdle();
    EXPECT_EQ(order.size(), 2);
}

TEST_F(AppSwitchCommandQueueTest, StopDuringASwitchCountsItsOutcomeAndDropsTheRest)
{
    auto queue = makeQueue();
    queue->submit(mail);
    queue->submit(notes);
    mainQueue->runUntilIdle();
    ASSERT_EQ(switcher->calls.size(), 1u);

    // stop clears the waiting notes and ends the worker, even though mail's switch is still out.
    queue->stop();
    EXPECT_EQ(queue->pendingCount(), 0u);
    EXPECT_FALSE(queue->hasWorker());
    queue->stop();
    EXPECT_EQ(queue->generation(), 1u) << "a second stop changes nothing";

    queue->submit(terminal);
    // Mail's switch, started before the stop, still reports its failure. Only its count survives;
    // the handler hears nothing and no next switch is asked for.
    switcher->finish(openFailure());
    mainQueue->runUntilIdle();

    EXPECT_EQ(log,
        (QStringList{
            QStringLiteral("shortcut mail"), QStringLiteral("shortcut notes"), QStringLiteral("failure mail")}))
        << "mail's outcome counts; notes is dropped; nothing is accepted after stop";
    EXPECT_TRUE(failures->handled.empty()) << "a failure after stop reaches no one";
    EXPECT_TRUE(switcher->calls.empty());
}

TEST_F(AppSwitchCommandQueueTest, ReleasingTheQueueStopsIt)
{
    auto queue = makeQueue();
    queue->submit(mail);
    queue->submit(notes);
    mainQueue->runUntilIdle();
    // The fake switcher still holds mail's attempt, which outlives the queue. Its failure is still
    // counted, but neither the handler nor a next switch follows.
    queue.reset();

    switcher->finish(openFailure());
    mainQueue->runUntilIdle();
    EXPECT_EQ(log.last(), QStringLiteral("failure mail"));
    EXPECT_TRUE(failures->handled.empty());
    EXPECT_TRUE(switcher->calls.empty());
}

TEST_F(AppSwitchCommandQueueTest, AWorkerFromBeforeAStopNeverTouchesTheQueue)
{
    auto queue = makeQueue();
    queue->submit(mail);
    queue->stop();
    // The first pass was posted before the stop; it finds the worker cancelled.
    mainQueue->runUntilIdle();
    EXPECT_TRUE(switcher->calls.empty());
    // The shortcut accepted before the stop is still counted, as in the stop tests above.
    EXPECT_EQ(log, QStringList{QStringLiteral("shortcut mail")});
}

// Whatever order and number of reports a switch's steps give, the shortcut
// and how the switch turned out count once each, a failure reaches the
// handler once, and the next switch is asked for once.
TEST_F(AppSwitchCommandQueueTest, EachSwitchIsCountedOnceWhateverItsStepsReport)
{
    enum class Report { none, ok, failed };
    struct Case {
        const char* name;
        Report requested;
        Report settled;
        // Settled before the request (no step does; it must not count).
        bool settledFirst;
        QStringList counted;
        size_t handled;
    };
    const QStringList shortcut{QStringLiteral("shortcut mail")};
    const QStringList success{QStringLiteral("shortcut mail"), QStringLiteral("success mail")};
    const QStringList failure{QStringLiteral("shortcut mail"), QStringLiteral("failure mail")};
    // The table fixes the rules. A failed request is the outcome whatever settles later. After a
    // good request, settled decides. A settled report with no request before it counts nothing and
    // reaches no handler, and the good request that follows still leaves the outcome open.
    const Case cases[] = {
        {"requested, reached", Report::ok, Report::ok, false, success, 0},
        {"requested, program quit", Report::ok, Report::failed, false, failure, 1},
        {"requested, never settled", Report::ok, Report::none, false, shortcut, 0},
        {"request failed, then told reached", Report::failed, Report::ok, false, failure, 1},
        {"request failed, then told failed", Report::failed, Report::failed, false, failure, 1},
        {"request failed, never settled", Report::failed, Report::none, false, failure, 1},
        {"settled before its request went out", Report::ok, Report::failed, true, shortcut, 0},
    };
    // Turns a row's report into the argument the attempt is given: a fresh runtime_error for
    // failed, and nullptr otherwise.
    const auto error = [](Report report) { return report == Report::failed ? openFailure() : nullptr; };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        log.clear();
        failures->handled.clear();
        auto queue = makeQueue();
        queue->submit(mail);
        queue->submit(notes);
        mainQueue->runUntilIdle();
        ASSERT_EQ(switcher->calls.size(), 1u);
        // Keeps mail's attempt and empties the fake's list, so the only entry the fake can gain
        // next is notes.
        const std::shared_ptr<SwitchAttempt> attempt = switcher->calls.front().attempt;
        switcher->calls.clear();

        // Every report twice over.
        const auto settle = [&] {
            for (int time = 0; time < 2 && row.settled != Report::none; ++time) {
                attempt->settled(error(row.settled));
            }
        };
        if (row.settledFirst) {
            settle();
        }
        attempt->requested(error(row.requested));
        attempt->requested(error(row.requested));
        if (!row.settledFirst) {
            settle();
        }
        mainQueue->runUntilIdle();

        // notes is counted when its switch is asked for; removing that entry leaves mail's entries
        // alone to compare.
        log.removeAll(QStringLiteral("shortcut notes"));
        EXPECT_EQ(log, row.counted);
        EXPECT_EQ(failures->handled.size(), row.handled);
        ASSERT_EQ(switcher->calls.size(), 1u) << "the next switch is asked for once";
        EXPECT_EQ(switcher->calls.front().mapping, notes);
        switcher->calls.clear();
        // Ends this row's queue, which still has notes's switch out, before the next row builds
        // another on the same fakes.
        queue->stop();
    }
}

TEST_F(AppSwitchCommandQueueTest, AStartedProgramIsCountedOnceItTurnsOutWhileLaterSwitchesRun)
{
    auto queue = makeQueue();
    queue->submit(mail);
    queue->submit(notes);
    queue->submit(terminal);
    mainQueue->runUntilIdle();
    // Mail's program started: the switch ended and the queue went on.
    const auto mailTurnedOut = switcher->finishStarting();
    ASSERT_TRUE(mailTurnedOut);
    mainQueue->runUntilIdle();
    ASSERT_EQ(switcher->calls.size(), 1u);
    EXPECT_EQ(switcher->calls[0].mapping, notes);
    const auto notesTurnedOut = switcher->finishStarting();
    mainQueue->runUntilIdle();
    ASSERT_EQ(switcher->calls.size(), 1u) << "the queue waits for no program's window";
    EXPECT_EQ(log,
        (QStringList{
            QStringLiteral("shortcut mail"), QStringLiteral("shortcut notes"), QStringLiteral("shortcut terminal")}))
        << "nothing is counted before it is known how it turned out";

    // Notes shows a window; Mail quits before it showed one, and is told so
    // twice over.
    notesTurnedOut->settled(nullptr);
    const auto error = openFailure();
    mailTurnedOut->settled(error);
    // The repeated failure report gives no second count and no second handler call.
    mailTurnedOut->settled(error);
    EXPECT_EQ(log,
        (QStringList{QStringLiteral("shortcut mail"), QStringLiteral("shortcut notes"),
            QStringLiteral("shortcut terminal"), QStringLiteral("success notes"), QStringLiteral("failure mail")}));
    ASSERT_EQ(failures->handled.size(), 1u);
    EXPECT_EQ(desktopError(failures->handled[0].first), error);
    EXPECT_EQ(failures->handled[0].second, mail);

    // After the queue stopped, the outcome still counts; its failure reaches
    // nobody.
    const auto terminalTurnedOut = switcher->finishStarting();
    // terminal's switch ended before the stop, so its later outcome is still counted, but the
    // stopped queue passes no failure to the handler.
    queue->stop();
    terminalTurnedOut->settled(openFailure());
    EXPECT_EQ(log.last(), QStringLiteral("failure terminal"));
    EXPECT_EQ(failures->handled.size(), 1u);
}

// The switching adapter.

namespace {

// Builds an adapter over four in-memory collaborators that a test can preload: resolver answers,
// what a catalog refresh does, open failures, and which URLs count as present.
struct AdapterFixture {
    AdapterFixture()
    {
        adapter = std::make_shared<WorkspaceAppSwitchingAdapter>(WorkspaceAppSwitchingAdapter::Collaborators{
            .resolver = resolver, .catalog = catalog, .opener = opener, .presenceChecker = presence});
    }

    // Runs one switch to the end.
    std::exception_ptr switchTo(const AppMapping& mapping)
    {
        std::exception_ptr result;
        bool ended = false;
        // switchTo does not wait. It relies on the fakes answering inside the call, and flags a
        // switch whose requested report has not arrived by the time it returns.
        adapter->switchToApplication(mapping, SwitchAttempt::reporting([&](std::exception_ptr error) {
            result = error;
            ended = true;
        }));
        EXPECT_TRUE(ended);
        return result;
    }

    std::shared_ptr<FakeApplicationResolver> resolver = std::make_shared<FakeApplicationResolver>();
    std::shared_ptr<FakeCatalogRefresher> catalog = std::make_shared<FakeCatalogRefresher>();
    std::shared_ptr<FakeApplicationOpener> opener = std::make_shared<FakeApplicationOpener>();
    std::shared_ptr<FakePresenceChecker> presence = std::make_shared<FakePresenceChecker>();
    std::shared_ptr<WorkspaceAppSwitchingAdapter> adapter;
};

} // namespace

TEST(WorkspaceAppSwitchingAdapter, OneRefreshAndOneRetry)
{
    const FileUrl installed = applicationUrl(QStringLiteral("/Applications/Mail.app"));
    const FileUrl moved = applicationUrl(QStringLiteral("/opt/Applications/Mail.app"));
    const std::vector<FileUrl> copies{installed, moved};
    const QString id = QStringLiteral("com.example.mail");
    enum class Ends { success, notFound, ambiguous, activationFailed };

    struct Case {
        const char* name;
        std::function<void(AdapterFixture&)> setUp;
        std::vector<FileUrl> opened;
        int refreshes;
        Ends ends;
    };
    // A refresh happens only after something went wrong, and at most once. An open failure retries
    // the same URL after the refresh, and a missing application is resolved again after it. If
    // both opens fail, the switch gives up with the second open's error.
    const Case cases[] = {
        {"present and opened", [&](AdapterFixture& f) { f.resolver->install(id, installed, QStringLiteral("Mail")); },
            {installed}, 0, Ends::success},
        {"first open fails, second works",
            [&](AdapterFixture& f) {
                f.resolver->install(id, installed, QStringLiteral("Mail"));
                f.opener->failNextOpen(QStringLiteral("busy"));
            },
            {installed, installed}, 1, Ends::success},
        {"both opens fail",
            [&](AdapterFixture& f) {
                f.resolver->install(id, installed, QStringLiteral("Mail"));
                f.opener->failNextOpen(QStringLiteral("busy"));
                f.opener->failNextOpen(QStringLiteral("still busy"));
            },
            {installed, installed}, 1, Ends::activationFailed},
        {"vanished, found elsewhere after the refresh",
            [&](AdapterFixture& f) {
                // The refresh installs Mail at its new place, so only the resolution made after
                // the refresh can find it.
                f.catalog->onRefresh = [&f, &moved, &id] { f.resolver->install(id, moved, QStringLiteral("Mail")); };
            },
            {moved}, 1, Ends::success},
        {"still missing after the refresh", [](AdapterFixture&) {}, {}, 1, Ends::notFound},
        {"ambiguous after the refresh",
            [&](AdapterFixture& f) { f.resolver->setResolution(id, ApplicationResolution::ambiguous(copies)); }, {}, 1,
            Ends::ambiguous},
        {"bundle is not a directory: opened without the presence check",
            [&](AdapterFixture& f) {
                f.resolver->install(id, installed, QStringLiteral("Mail"));
                // With installed not present, the adapter refreshes and then opens the newly
                // resolved URL without checking it again; no row checks presence more than once.
                f.presence->present.clear();
            },
            {installed}, 1, Ends::success},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        AdapterFixture fixture;
        // Both URLs count as present unless a row clears the set.
        fixture.presence->present = {installed.absoluteString(), moved.absoluteString()};
        row.setUp(fixture);
        // The mapping's own resolution points at /Stale/Mail.app, which no row marks present and
        // none opens. The adapter goes by the resolver's current answer for the identifier.
        const std::exception_ptr error = fixture.switchTo(letterMapping(QLatin1Char('M'), id, QStringLiteral("Mail"),
            ApplicationResolution::resolved(applicationUrl(QStringLiteral("/Stale/Mail.app")))));
        EXPECT_EQ(fixture.opener->opened, row.opened);
        EXPECT_EQ(fixture.catalog->refreshes, row.refreshes);
        EXPECT_LE(fixture.presence->checks, 1);
        if (row.ends == Ends::success) {
            EXPECT_FALSE(error);
            continue;
        }
        ASSERT_TRUE(error);
        if (row.ends == Ends::activationFailed) {
            // The second open's own error, as the desktop told it.
            EXPECT_EQ(errorDescription(error), QStringLiteral("still busy"));
            continue;
        }
        // Configuration failures arrive as an AppSwitchingError carrying the resolution problem,
        // including the candidate list for an ambiguous one.
        try {
            std::rethrow_exception(error);
        } catch (const AppSwitchingError& switching) {
            switch (row.ends) {
            case Ends::notFound:
                ASSERT_NE(switching.configurationFailure(), nullptr);
                EXPECT_EQ(*switching.configurationFailure(),
                    AppSwitchConfigurationFailure::unresolved(ApplicationResolutionProblem::notFound()));
                break;
            case Ends::ambiguous:
                ASSERT_NE(switching.configurationFailure(), nullptr);
                EXPECT_EQ(*switching.configurationFailure(),
                    AppSwitchConfigurationFailure::unresolved(ApplicationResolutionProblem::ambiguous(copies)));
                break;
            case Ends::activationFailed:
            case Ends::success:
                break;
            }
        }
    }
}

TEST(WorkspaceAppSwitchingAdapter, TheOpenThatSucceededTellsHowTheSwitchTurnedOut)
{
    struct Case {
        const char* name;
        bool firstOpenFails;
        // The started program quits before a window; else one shows.
        bool quits;
    };
    const Case cases[] = {
        {"the first open started it; it quits", false, true},
        {"the retry started it; it quits", true, true},
        {"the first open started it; its window shows", false, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        AdapterFixture fixture;
        const FileUrl url = applicationUrl(QStringLiteral("/Applications/Mail.app"));
        fixture.resolver->install(QStringLiteral("m"), url, QStringLiteral("Mail"));
        fixture.presence->present = {url.absoluteString()};
        if (row.firstOpenFails) {
            fixture.opener->failNextOpen(QStringLiteral("busy"));
        }
        std::exception_ptr ended;
        std::vector<std::exception_ptr> turnedOut;
        // The second callback hears settled, the switch's final outcome, which the fake opener
        // leaves for the test to give.
        fixture.adapter->switchToApplication(
            letterMapping(QLatin1Char('M'), QStringLiteral("m"), QStringLiteral("Mail")),
            SwitchAttempt::reporting([&](std::exception_ptr error) { ended = error; },
                [&](std::exception_ptr error) { turnedOut.push_back(error); }));
        // The request part of the switch ended without error even when the first open failed,
        // because the retry's success stands for it.
        EXPECT_FALSE(ended);
        // Two opens when the first fails: the failed one and the retry after the refresh.
        const size_t opens = row.firstOpenFails ? 2 : 1;
        ASSERT_EQ(fixture.opener->opened.size(), opens);

        // The open that started the program tells how it went.
        ASSERT_TRUE(fixture.opener->attempts.back());
        // Settling the last attempt, the one whose open succeeded, passes its outcome on unchanged
        // as the switch's.
        fixture.opener->attempts.back()->settled(
            row.quits ? std::make_exception_ptr(std::runtime_error("quit at once")) : nullptr);
        ASSERT_EQ(turnedOut.size(), 1u);
        if (row.quits) {
            EXPECT_EQ(errorDescription(turnedOut.front()), QStringLiteral("quit at once"));
        } else {
            EXPECT_EQ(turnedOut.front(), nullptr);
        }
        // Nothing is opened again for it.
        EXPECT_EQ(fixture.opener->opened.size(), opens);
        // A refresh comes only with a failed first open; settling brings no further one.
        EXPECT_EQ(fixture.catalog->refreshes, row.firstOpenFails ? 1 : 0);
    }
}

// The retry is the adapter's: the first open answers an attempt of its own,
// so what that open says after its request failed is nobody's word, and
// never taken for the second open's, while a first open whose request went
// out is the switch's to the end (its open again included), with no retry.
TEST(WorkspaceAppSwitchingAdapter, OnlyTheOpenThatCountsTellsTheSwitch)
{
    enum class Word { requested, requestFailed, settled, settleFailed };
    struct Case {
        const char* name;
        bool firstOpenFails;
        // What the first open says after it answered.
        std::vector<Word> firstOpenSaysLater;
        // What the switch heard before the second open answers.
        QStringList heardMeanwhile;
        size_t opens;
        int refreshes;
    };
    // In the first two rows, the failed first open's later words reach nobody and the retry goes
    // ahead. In the last two, a first open that went out owns the switch. A failed request after
    // that reaches the switch as "settled lost", and a settled report that came first wins over
    // anything later.
    const Case cases[] = {
        {"a failed first open says it went out after all", true, {Word::requested, Word::settled}, {}, 2, 1},
        {"a failed first open fails again", true, {Word::requestFailed, Word::settleFailed}, {}, 2, 1},
        {"a first open that went out fails its open again", false, {Word::requestFailed},
            {QStringLiteral("requested ok"), QStringLiteral("settled lost")}, 1, 0},
        {"a first open that went out settles", false, {Word::settled, Word::requestFailed},
            {QStringLiteral("requested ok"), QStringLiteral("settled ok")}, 1, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        AdapterFixture fixture;
        const FileUrl url = applicationUrl(QStringLiteral("/Applications/Mail.app"));
        fixture.resolver->install(QStringLiteral("m"), url, QStringLiteral("Mail"));
        fixture.presence->present = {url.absoluteString()};
        // Opens wait until completeOldest, so the first open's answer and its later words can be
        // interleaved by hand.
        fixture.opener->deferred = true;
        if (row.firstOpenFails) {
            fixture.opener->failNextOpen(QStringLiteral("busy"));
        }
        QStringList heard;
        const auto said
            = [](const std::exception_ptr& error) { return error ? errorDescription(error) : QStringLiteral("ok"); };
        fixture.adapter->switchToApplication(
            letterMapping(QLatin1Char('M'), QStringLiteral("m"), QStringLiteral("Mail")),
            SwitchAttempt::reporting(
                [&](std::exception_ptr error) { heard.append(QStringLiteral("requested ") + said(error)); },
                [&](std::exception_ptr error) { heard.append(QStringLiteral("settled ") + said(error)); }));
        // Answers the first open. With "busy", this starts the refresh and a second open that is
        // left pending; otherwise the switch hears "requested ok".
        fixture.opener->completeOldest();
        // attempts.front() is the first open's attempt, even after a retry appended the second.
        const std::shared_ptr<SwitchAttempt> firstOpen = fixture.opener->attempts.front();
        for (const Word word : row.firstOpenSaysLater) {
            const auto lost = std::make_exception_ptr(std::runtime_error("lost"));
            switch (word) {
            case Word::requested:
                firstOpen->requested(nullptr);
                break;
            case Word::requestFailed:
                firstOpen->requested(lost);
                break;
            case Word::settled:
                firstOpen->settled(nullptr);
                break;
            case Word::settleFailed:
                firstOpen->settled(lost);
                break;
            }
        }
        // Checked before any second open answers, so heard can hold only what the first open's
        // words produced.
        EXPECT_EQ(heard, row.heardMeanwhile);
        EXPECT_EQ(fixture.opener->opened.size(), row.opens);
        EXPECT_EQ(fixture.catalog->refreshes, row.refreshes);
        if (row.opens == 2) {
            // The second open's words are the switch's.
            fixture.opener->completeOldest();
            // Settles through the second open's attempt, the last one appended.
            fixture.opener->attempts.back()->settled(nullptr);
            EXPECT_EQ(heard, (QStringList{QStringLiteral("requested ok"), QStringLiteral("settled ok")}));
        }
    }
}

TEST(WorkspaceAppSwitchingAdapter, AnOpenUnderWayOutlivesTheAdapter)
{
    AdapterFixture fixture;
    const FileUrl url = applicationUrl(QStringLiteral("/Applications/Mail.app"));
    fixture.resolver->install(QStringLiteral("m"), url, QStringLiteral("Mail"));
    fixture.presence->present = {url.absoluteString()};
    fixture.opener->deferred = true;
    fixture.opener->failNextOpen(QStringLiteral("busy"));
    std::optional<std::exception_ptr> result;
    fixture.adapter->switchToApplication(letterMapping(QLatin1Char('M'), QStringLiteral("m"), QStringLiteral("Mail")),
        SwitchAttempt::reporting([&result](std::exception_ptr error) { result = error; }));
    // The adapter is dropped while the first open is still pending; the failing answer below still
    // leads to a second open and a result.
    fixture.adapter.reset();

    fixture.opener->completeOldest();
    // The first open's failure made the released adapter open again.
    ASSERT_EQ(fixture.opener->pending.size(), 1u) << "the retry opens again";
    fixture.opener->completeOldest();
    ASSERT_TRUE(result.has_value());
    // The retry's open succeeded, so the switch reports no error.
    EXPECT_FALSE(*result);
}

TEST(FileManagerApplicationPresenceChecker, OnlyADirectoryIsABundle)
{
    TemporaryDirectory folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("Mail.app/Contents")));
    QFile plain(folder.filePath(QStringLiteral("Plain.app")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Link.app is a symbolic link to the Mail.app folder, so the check is shown to follow links to
    // a bundle.
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("Mail.app")), folder.filePath(QStringLiteral("Link.app"))));

    // Uses the real POSIX file system, so these checks read the temporary folder itself.
    FileManagerApplicationPresenceChecker checker(std::make_shared<platform::PosixFileSystem>());
    const auto at = [&folder](const char* name, bool isDirectory) {
        return FileUrl::fromPath(folder.filePath(QString::fromLatin1(name)), isDirectory);
    };
    EXPECT_TRUE(checker.isApplicationPresent(at("Mail.app", true)));
    EXPECT_TRUE(checker.isApplicationPresent(at("Link.app", true)));
    // What is there decides, not what the URL says.
    EXPECT_FALSE(checker.isApplicationPresent(at("Plain.app", false)));
    // A plain file named like a bundle is not one, even when the URL claims a directory.
    EXPECT_FALSE(checker.isApplicationPresent(at("Plain.app", true)));
    EXPECT_FALSE(checker.isApplicationPresent(at("Missing.app", false)));
    // A non-file URL is not present either, with nothing on disk to look at.
    EXPECT_FALSE(checker.isApplicationPresent(*FileUrl::parse(QStringLiteral("https://example.com/Mail.app"))));
}

// The failure handler.

TEST(AppSwitchFailureHandler, ConfigurationProblemsAreReportedAndTheRestObserved)
{
    auto reporter = std::make_shared<RecordingConfigurationReporter>();
    std::vector<std::exception_ptr> observed;
    std::vector<std::exception_ptr> lasting;
    // The first callback hears transient activation failures and errors of other types, the second
    // hears lasting ones; configuration failures go to the reporter instead.
    AppSwitchFailureHandler handler(
        reporter, [&observed](const std::exception_ptr& error) { observed.push_back(error); },
        [&lasting](const std::exception_ptr& error) { lasting.push_back(error); });
    const AppMapping mail = letterMapping(QLatin1Char('M'), QStringLiteral("com.example.mail"), QStringLiteral("Mail"));

    struct Case {
        const char* name;
        AppSwitchConfigurationFailure failure;
        const char* id;
    };
    // Each problem gets its own id under switch.configuration. followed by the bundle identifier
    // and a problem name, so reports of one problem for one mapping share an id.
    const Case cases[] = {
        {"not found", AppSwitchConfigurationFailure::unresolved(ApplicationResolutionProblem::notFound()),
            "switch.configuration.com.example.mail.not-found"},
        {"ambiguous",
            AppSwitchConfigurationFailure::unresolved(ApplicationResolutionProblem::ambiguous(
                {applicationUrl(QStringLiteral("/A/Mail.app")), applicationUrl(QStringLiteral("/B/Mail.app"))})),
            "switch.configuration.com.example.mail.ambiguous"},
        {"invalid URL",
            AppSwitchConfigurationFailure::invalidResolvedURL(*FileUrl::parse(QStringLiteral("https://x/"))),
            "switch.configuration.com.example.mail.invalid-url"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        handler.handle(std::make_exception_ptr(AppSwitchingError::configuration(row.failure)), mail);
        ASSERT_FALSE(reporter->failures.empty());
        EXPECT_EQ(reporter->failures.back().id, QString::fromLatin1(row.id));
        EXPECT_EQ(reporter->failures.back().title, QStringLiteral("Application Mapping Needs Attention"));
        // The message is the mapping's display name, a colon and a space, then the failure's own
        // message.
        EXPECT_EQ(reporter->failures.back().message, QStringLiteral("Mail: ") + row.failure.message());
    }
    EXPECT_TRUE(observed.empty());

    const auto inner = std::make_exception_ptr(platform::ApplicationOpenError(QStringLiteral("exec failed")));
    // An activation failure reaches the callback as the desktop's inner error; an error of any
    // other type is passed on as it is.
    handler.handle(std::make_exception_ptr(AppSwitchingError::activationFailed(inner)), mail);
    const auto other = std::make_exception_ptr(std::runtime_error("other"));
    handler.handle(other, mail);
    EXPECT_EQ(observed, (std::vector<std::exception_ptr>{inner, other})) << "activation failures arrive unwrapped";
    EXPECT_EQ(reporter->failures.size(), 3u);

    // A failure the desktop calls lasting is no transient one.
    const auto notExecutable = std::make_exception_ptr(platform::ApplicationOpenError(
        QStringLiteral("/A/Mail.app cannot be opened: its program /A/Mail.app/Contents/MacOS/Mail is not an "
                       "executable file."),
        platform::ApplicationOpenError::Persistence::lasting));
    // Persistence::lasting sends the same kind of failure to the second callback instead of the
    // first, and the reporter shows nothing.
    handler.handle(std::make_exception_ptr(AppSwitchingError::activationFailed(notExecutable)), mail);
    EXPECT_EQ(lasting, std::vector<std::exception_ptr>{notExecutable});
    EXPECT_EQ(observed.size(), 2u);
    EXPECT_EQ(reporter->failures.size(), 3u) << "nothing on screen";
}

TEST(AppSwitchFailureHandler, ALastingFailureIsLoggedWithWhatToDo)
{
    struct Case {
        const char* name;
        QString remedy;
        const char* logged;
    };
    const Case cases[] = {
        {"with the desktop's own remedy", QStringLiteral("Make it executable."),
            "Lasting application activation failure: /A/Mail.app cannot be opened: its program "
            "/A/Mail.app/Contents/MacOS/Mail is not an executable file. It fails the same way at every press until "
            "it is mended. Make it executable."},
        {"without", QString(),
            "Lasting application activation failure: /A/Mail.app cannot be opened: its program "
            "/A/Mail.app/Contents/MacOS/Mail is not an executable file. It fails the same way at every press until "
            "it is mended. Repair or reinstall the application, or map the key to another application."},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const LogCapture log;
        // The remedy given with the error ends the logged line; an empty remedy is replaced by the
        // standard advice.
        AppSwitchFailureHandler::logLastingFailure(std::make_exception_ptr(platform::ApplicationOpenError(
            QStringLiteral(
                "/A/Mail.app cannot be opened: its program /A/Mail.app/Contents/MacOS/Mail is not an executable file."),
            platform::ApplicationOpenError::Persistence::lasting, row.remedy)));
        ASSERT_EQ(log.errors().size(), 1u);
        EXPECT_EQ(log.errors().front().text, QString::fromUtf8(row.logged));
        // The lasting log is told apart from the transient one by its wording.
        EXPECT_FALSE(log.errors().front().text.contains(QStringLiteral("Transient")));
    }
}

TEST(AppSwitchFailureHandler, TheTransientLogSaysWhyInWords)
{
    // Static, because the handler is a capture-less lambda converted to a function pointer, which
    // can reach no locals.
    static QStringList messages;
    static QtMsgType level;
    // Cleared first: the statics keep whatever an earlier run of this test in the same process
    // collected.
    messages.clear();
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
              // Only messages in the switching category are kept; anything else logged meanwhile
              // is ignored.
              if (QLatin1String(context.category) == QLatin1String("com.plumfern.Vexlin.AppSwitching")) {
                  level = type;
                  messages.append(message);
              }
          });
    AppSwitchFailureHandler::logTransientFailure(std::make_exception_ptr(platform::ApplicationOpenError(QStringLiteral(
        "/home/u/.local/share/applications/t.desktop cannot be opened: its program t is not installed or not "
        "executable."))));
    // The previous handler is put back right after the one call, so later logging in this
    // executable goes where it went before.
    qInstallMessageHandler(previous);
    EXPECT_EQ(messages,
        QStringList{QStringLiteral("Transient application activation failure: /home/u/.local/share/applications/"
                                   "t.desktop cannot be opened: its program t is not installed or not executable.")});
    // A transient failure is logged at critical level.
    EXPECT_EQ(level, QtCriticalMsg);
}

TEST(AppSwitchingError, DescriptionsAndTheInertWorkspace)
{
    std::exception_ptr error;
    // The inert workspace has no desktop to open with, so it reports a failed request within the
    // call.
    platform::InertWorkspace().openApplication(applicationUrl(QStringLiteral("/Applications/Mail.app")),
        platform::SwitchAttempt::reporting([&error](std::exception_ptr e) { error = e; }));
    ASSERT_TRUE(error);
    const AppSwitchingError failed = AppSwitchingError::activationFailed(error);
    EXPECT_EQ(failed.description(),
        QStringLiteral("/Applications/Mail.app could not be opened: no desktop session is available."));
    // A thrown value that is not an exception falls back to the generic description.
    EXPECT_EQ(errorDescription(std::make_exception_ptr(42)), QStringLiteral("An unknown error occurred."));
    // A configuration error's description is the problem's own message.
    EXPECT_EQ(AppSwitchingError::configuration(
                  AppSwitchConfigurationFailure::unresolved(ApplicationResolutionProblem::notFound()))
                  .description(),
        ApplicationResolutionProblem::notFound().message());
}
