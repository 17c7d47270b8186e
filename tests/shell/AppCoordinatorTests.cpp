/*
 * Tests AppCoordinator's lifecycle: the fixed orders of start and stop steps on a runtime made by
 * a factory, and the state table for start, stop and showSettings. They also cover releasing the
 * runtime at stop, the environment value that skips catalog monitoring, and the deferral of two
 * start steps onto a main queue. RecordingRuntime's factory makes a Lifecycle whose every override
 * records its name into one shared Component. That Component also notes the coordinator's state at
 * each step and can stop the coordinator from inside a chosen step. Recorded call lists are
 * compared with kStartOrder and kStopOrder, trimmed with without or joined with concat.
 */
#include "shell/AppCoordinator.h"

#include "foundation/ManualMainQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace vexlin;

namespace {

// The start steps in the order run when no queue is given; showSettings is in neither list since
// it runs only on request.
const std::vector<std::string> kStartOrder
    = {"setAccessoryActivationPolicy", "startDock", "initialSnapshot", "preloadIcons", "prewarmShortcutAnimation",
        "startCatalogMonitoring", "startRunningApplications", "startOptionDigits", "restoreHUD", "synchronizeMenu"};
// The stop order includes steps such as stopEventTap, stopSwitchCommands and stopMappings that
// have no entry in the start list.
const std::vector<std::string> kStopOrder = {"hideHUD", "closeMappingEditor", "closeSettings", "stopEventTap",
    "stopOptionDigits", "stopShortcutAnimation", "stopSwitchCommands", "stopRunningApplications",
    "stopCatalogMonitoring", "stopMappings", "stopDock", "stopMenu"};

// Takes the list by value, so the constant lists stay untouched; std::erase removes every equal
// entry.
std::vector<std::string> without(std::vector<std::string> names, const std::string& removed)
{
    std::erase(names, removed);
    return names;
}

std::vector<std::string> concat(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A runtime whose every step records its name and the state the coordinator
// was in when it ran. The steps share one component, so the test can see
// when the coordinator lets go of them.
struct RecordingRuntime {
    // All Lifecycle objects from one RecordingRuntime share this through a shared_ptr, so calls
    // from every runtime land in one list.
    struct Component {
        std::vector<std::string> calls;
        std::vector<AppCoordinator::State> states;
        std::vector<KeyboardMappingSnapshot> preloaded;
        // While this is null, steps record only their names, with no states and no stopping.
        AppCoordinator* coordinator = nullptr;
        // initialSnapshot pre-increments, so the first snapshot has revision 42, and a second
        // snapshot would push the counter past 42.
        uint64_t nextRevision = 41;
        // The step that stops the coordinator while it runs, if any.
        std::string stopsCoordinator;

        void record(const std::string& name)
        {
            calls.push_back(name);
            if (coordinator != nullptr) {
                states.push_back(coordinator->state());
                // Calling stop from inside a step tests that the coordinator runs no further start
                // steps.
                if (name == stopsCoordinator) {
                    coordinator->stop();
                }
            }
        }
    };

    class Lifecycle final : public AppCoordinatorLifecycle {
    public:
        explicit Lifecycle(std::shared_ptr<Component> component)
            : c_(std::move(component))
        {
        }

        void setAccessoryActivationPolicy() override { c_->record("setAccessoryActivationPolicy"); }
        void startDock() override { c_->record("startDock"); }
        KeyboardMappingSnapshot initialSnapshot() override
        {
            c_->record("initialSnapshot");
            KeyboardMappingSnapshot snapshot = KeyboardMappingSnapshot::empty();
            snapshot.revision = ++c_->nextRevision;
            return snapshot;
        }
        void preloadIcons(const KeyboardMappingSnapshot& snapshot) override
        {
            c_->record("preloadIcons");
            c_->preloaded.push_back(snapshot);
        }
        void prewarmShortcutAnimation() override { c_->record("prewarmShortcutAnimation"); }
        void startCatalogMonitoring() override { c_->record("startCatalogMonitoring"); }
        void startOptionDigits() override { c_->record("startOptionDigits"); }
        void startRunningApplications() override { c_->record("startRunningApplications"); }
        void restoreHUD() override { c_->record("restoreHUD"); }
        void synchronizeMenu() override { c_->record("synchronizeMenu"); }
        void showSettings() override { c_->record("showSettings"); }
        void hideHUD() override { c_->record("hideHUD"); }
        void closeMappingEditor() override { c_->record("closeMappingEditor"); }
        void closeSettings() override { c_->record("closeSettings"); }
        void stopEventTap() override { c_->record("stopEventTap"); }
        void stopOptionDigits() override { c_->record("stopOptionDigits"); }
        void stopShortcutAnimation() override { c_->record("stopShortcutAnimation"); }
        void stopSwitchCommands() override { c_->record("stopSwitchCommands"); }
        void stopRunningApplications() override { c_->record("stopRunningApplications"); }
        void stopCatalogMonitoring() override { c_->record("stopCatalogMonitoring"); }
        void stopMappings() override { c_->record("stopMappings"); }
        void stopDock() override { c_->record("stopDock"); }
        void stopMenu() override { c_->record("stopMenu"); }

    private:
        // Each Lifecycle keeps the component alive, so the component expiring after stop shows
        // that every Lifecycle was destroyed.
        std::shared_ptr<Component> c_;
    };

    std::shared_ptr<Component> component = std::make_shared<Component>();
    // Held weakly so the test does not keep the runtime alive; expired() shows that the
    // coordinator let it go.
    std::weak_ptr<AppCoordinatorLifecycle> runtime;

    AppCoordinator::RuntimeFactory factory()
    {
        // The factory captures this, so the RecordingRuntime must outlive any coordinator that
        // uses it.
        return [this] {
            auto lifecycle = std::make_shared<Lifecycle>(component);
            runtime = lifecycle;
            return lifecycle;
        };
    }
};

// HOME is always set; the performance variable is added only when a value is given, including an
// empty one.
QProcessEnvironment environmentWith(const std::optional<QString>& performanceValue)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/home/user"));
    if (performanceValue) {
        environment.insert(QStringLiteral("VEXLIN_RUN_HUD_PERFORMANCE_TESTS"), *performanceValue);
    }
    return environment;
}

} // namespace

TEST(AppCoordinator, StartsAndStopsInTheFixedOrders)
{
    RecordingRuntime recording;
    AppCoordinator coordinator(recording.factory(), environmentWith(std::nullopt));
    // The pointer is set only after construction, so construction itself records no states.
    recording.component->coordinator = &coordinator;
    EXPECT_EQ(coordinator.state(), AppCoordinator::State::initialized);
    EXPECT_TRUE(recording.component->calls.empty()) << "construction starts nothing";

    coordinator.start();
    EXPECT_EQ(recording.component->calls, kStartOrder);
    // Every step seeing running shows the state changes before the first start step, and likewise
    // to stopped before the first stop step.
    EXPECT_EQ(recording.component->states,
        std::vector<AppCoordinator::State>(kStartOrder.size(), AppCoordinator::State::running))
        << "the state reads running while the start steps run";

    recording.component->calls.clear();
    recording.component->states.clear();
    coordinator.stop();
    EXPECT_EQ(recording.component->calls, kStopOrder);
    EXPECT_EQ(recording.component->states,
        std::vector<AppCoordinator::State>(kStopOrder.size(), AppCoordinator::State::stopped))
        << "the state reads stopped while the stop steps run";
}

TEST(AppCoordinator, StopReleasesTheClosuresAndTheRuntime)
{
    RecordingRuntime recording;
    AppCoordinator coordinator(recording.factory(), environmentWith(std::nullopt));
    std::weak_ptr<RecordingRuntime::Component> component = recording.component;
    // Dropping the test's own reference leaves the Lifecycle as the only holder of the component.
    recording.component.reset();

    coordinator.start();
    EXPECT_TRUE(coordinator.holdsRuntime());
    EXPECT_FALSE(recording.runtime.expired());

    coordinator.stop();
    EXPECT_FALSE(coordinator.holdsRuntime());
    EXPECT_TRUE(recording.runtime.expired());
    EXPECT_TRUE(component.expired()) << "nothing of the runtime is kept after stop";
}

TEST(AppCoordinator, OperationsFollowTheStateTable)
{
    using State = AppCoordinator::State;
    struct Case {
        const char* operations; // s = start, t = stop, o = showSettings
        std::vector<std::string> calls;
        State finalState;
    };
    // A second start is ignored, and stop or showSettings before start does nothing and keeps
    // initialized. A stop before start does not block a later start. After a stop, showSettings
    // and start are both ignored.
    const std::vector<Case> cases = {
        {"ss", kStartOrder, State::running},
        {"stt", concat(kStartOrder, kStopOrder), State::stopped},
        {"t", {}, State::initialized},
        {"ts", kStartOrder, State::running},
        {"o", {}, State::initialized},
        {"so", concat(kStartOrder, {"showSettings"}), State::running},
        {"soo", concat(kStartOrder, {"showSettings", "showSettings"}), State::running},
        {"stost", concat(kStartOrder, kStopOrder), State::stopped},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.operations);
        RecordingRuntime recording;
        AppCoordinator coordinator(recording.factory(), environmentWith(std::nullopt));
        for (const char* op = test.operations; *op != '\0'; ++op) {
            switch (*op) {
            case 's':
                coordinator.start();
                break;
            case 't':
                coordinator.stop();
                break;
            default:
                coordinator.showSettings();
                break;
            }
        }
        EXPECT_EQ(recording.component->calls, test.calls);
        EXPECT_EQ(coordinator.state(), test.finalState);
    }
}

TEST(AppCoordinator, PreloadsTheIconsOfTheSnapshotTakenInTheSameStart)
{
    RecordingRuntime recording;
    AppCoordinator coordinator(recording.factory(), environmentWith(std::nullopt));
    coordinator.start();
    ASSERT_EQ(recording.component->preloaded.size(), 1u);
    // The snapshot passed to preloadIcons is the one initialSnapshot returned in the same start,
    // revision 42.
    EXPECT_EQ(recording.component->preloaded[0].revision, 42u);
    EXPECT_EQ(recording.component->nextRevision, 42u) << "one snapshot per start";
}

TEST(AppCoordinator, OnlyTheValueOneSkipsCatalogMonitoring)
{
    struct Case {
        std::optional<QString> value;
        bool skipsCatalog;
    };
    // Only the exact string "1" counts; "true", "01", padded, empty and absent values do not.
    const std::vector<Case> cases = {
        {QStringLiteral("1"), true},
        {QStringLiteral("true"), false},
        {QStringLiteral("01"), false},
        {QStringLiteral("1 "), false},
        {QStringLiteral(" 1"), false},
        {QString(), false},
        {std::nullopt, false},
    };
    for (const Case& test : cases) {
        const std::string label = test.value ? "\"" + test.value->toStdString() + "\"" : "absent";
        SCOPED_TRACE(label);
        RecordingRuntime recording;
        AppCoordinator coordinator(recording.factory(), environmentWith(test.value));
        EXPECT_EQ(coordinator.configuration().isHUDPerformanceMeasurement, test.skipsCatalog);

        coordinator.start();
        coordinator.stop();
        // When measurement is on, both the catalog start and its matching stop are left out.
        const auto expected = test.skipsCatalog
            ? concat(without(kStartOrder, "startCatalogMonitoring"), without(kStopOrder, "stopCatalogMonitoring"))
            : concat(kStartOrder, kStopOrder);
        EXPECT_EQ(recording.component->calls, expected);
    }
    // An environment without even HOME still reads as not measuring.
    EXPECT_FALSE(AppRuntimeConfiguration::fromEnvironment(QProcessEnvironment()).isHUDPerformanceMeasurement)
        << "an empty environment";
}

TEST(AppCoordinator, DestroyingARunningCoordinatorStopsIt)
{
    RecordingRuntime running;
    {
        // Leaving the scope destroys the running coordinator, which must run the whole stop order
        // and drop the runtime.
        AppCoordinator coordinator(running.factory(), environmentWith(std::nullopt));
        coordinator.start();
    }
    EXPECT_EQ(running.component->calls, concat(kStartOrder, kStopOrder));
    EXPECT_TRUE(running.runtime.expired());

    RecordingRuntime neverStarted;
    {
        // A never-started coordinator runs no stop steps at destruction.
        AppCoordinator coordinator(neverStarted.factory(), environmentWith(std::nullopt));
    }
    EXPECT_TRUE(neverStarted.component->calls.empty());
    EXPECT_TRUE(neverStarted.runtime.expired());
}

TEST(AppCoordinator, WithoutARuntimeNothingStarts)
{
    // With an empty factory there is no runtime, so start leaves the state at initialized and the
    // later calls have nothing to act on.
    AppCoordinator coordinator(AppCoordinator::RuntimeFactory(), environmentWith(std::nullopt));
    coordinator.start();
    EXPECT_EQ(coordinator.state(), AppCoordinator::State::initialized);
    coordinator.showSettings();
    coordinator.stop();
    EXPECT_EQ(coordinator.state(), AppCoordinator::State::initialized);
}

TEST(AppCoordinator, NothingStartsAfterAStartClosureStopsTheCoordinator)
{
    for (const char* stopping : {"setAccessoryActivationPolicy", "startDock", "initialSnapshot", "preloadIcons",
             "restoreHUD", "synchronizeMenu"}) {
        SCOPED_TRACE(stopping);
        RecordingRuntime recording;
        auto coordinator = std::make_unique<AppCoordinator>(recording.factory(), environmentWith(std::nullopt));
        recording.component->coordinator = coordinator.get();
        recording.component->stopsCoordinator = stopping;

        coordinator->start();
        // For "startDock" the expected calls are setAccessoryActivationPolicy and startDock, then
        // the full stop order: start steps up to and including the stopping one.
        const auto stoppedAfter = std::find(kStartOrder.begin(), kStartOrder.end(), stopping) + 1;
        const auto expected = concat(std::vector<std::string>(kStartOrder.begin(), stoppedAfter), kStopOrder);
        EXPECT_EQ(recording.component->calls, expected);
        EXPECT_EQ(coordinator->state(), AppCoordinator::State::stopped);
        EXPECT_FALSE(coordinator->holdsRuntime());
    }
}

TEST(AppCoordinator, GivenAQueueTheAnimationAndTheCatalogStartOnALaterTurnThanTheHotKeys)
{
    const auto queue = std::make_shared<ManualMainQueue>();
    const std::vector<std::string> later = {"prewarmShortcutAnimation", "startCatalogMonitoring"};
    // The start order with the two deferred steps removed, built fresh at each use.
    const auto withoutLater = [&later] { return without(without(kStartOrder, later[0]), later[1]); };
    RecordingRuntime recording;
    AppCoordinator coordinator(recording.factory(), environmentWith(std::nullopt), queue);
    coordinator.start();
    // The hot keys within the caller's turn, which installs the status item
    // next; the animation's panel and the catalog's first pass after it.
    EXPECT_EQ(recording.component->calls, withoutLater());
    queue->runUntilIdle();
    EXPECT_EQ(recording.component->calls, concat(withoutLater(), later));

    // Stopped before that turn: neither starts.
    RecordingRuntime stopped;
    // This coordinator shares the queue. Its deferred steps are still queued when it stops, and
    // running them afterwards must start neither.
    AppCoordinator early(stopped.factory(), environmentWith(std::nullopt), queue);
    early.start();
    early.stop();
    queue->runUntilIdle();
    EXPECT_EQ(stopped.component->calls, concat(withoutLater(), kStopOrder));
}
