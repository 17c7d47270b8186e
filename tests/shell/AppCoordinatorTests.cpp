#include "shell/AppCoordinator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace vexlin;

namespace {

const std::vector<std::string> kStartOrder
    = {"setAccessoryActivationPolicy", "startDock", "initialSnapshot", "preloadIcons", "prewarmShortcutAnimation",
        "startCatalogMonitoring", "startRunningApplications", "startOptionDigits", "restoreHUD", "synchronizeMenu"};
const std::vector<std::string> kStopOrder = {"hideHUD", "closeMappingEditor", "closeSettings", "stopEventTap",
    "stopOptionDigits", "stopShortcutAnimation", "stopSwitchCommands", "stopRunningApplications",
    "stopCatalogMonitoring", "stopMappings", "stopDock", "stopMenu"};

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

// A runtime whose every closure records its name and the state the
// coordinator was in when it ran. The closures share one component, so the
// test can see when the coordinator lets go of them.
struct RecordingRuntime {
    struct Component {
        std::vector<std::string> calls;
        std::vector<AppCoordinator::State> states;
        std::vector<KeyboardMappingSnapshot> preloaded;
        AppCoordinator* coordinator = nullptr;
        uint64_t nextRevision = 41;
        // The closure that stops the coordinator while it runs, if any.
        std::string stopsCoordinator;

        void record(const std::string& name)
        {
            calls.push_back(name);
            if (coordinator != nullptr) {
                states.push_back(coordinator->state());
                if (name == stopsCoordinator) {
                    coordinator->stop();
                }
            }
        }
    };

    std::shared_ptr<Component> component = std::make_shared<Component>();
    std::weak_ptr<void> runtime;

    AppCoordinator::RuntimeFactory factory()
    {
        return [this] {
            auto object = std::make_shared<int>(0);
            runtime = object;
            return AppRuntime{object, lifecycle()};
        };
    }

    AppCoordinatorLifecycle lifecycle()
    {
        auto c = component;
        auto named = [c](const char* name) { return [c, name] { c->record(name); }; };
        AppCoordinatorLifecycle l;
        l.setAccessoryActivationPolicy = named("setAccessoryActivationPolicy");
        l.startDock = named("startDock");
        l.initialSnapshot = [c] {
            c->record("initialSnapshot");
            KeyboardMappingSnapshot snapshot = KeyboardMappingSnapshot::empty();
            snapshot.revision = ++c->nextRevision;
            return snapshot;
        };
        l.preloadIcons = [c](const KeyboardMappingSnapshot& snapshot) {
            c->record("preloadIcons");
            c->preloaded.push_back(snapshot);
        };
        l.prewarmShortcutAnimation = named("prewarmShortcutAnimation");
        l.startCatalogMonitoring = named("startCatalogMonitoring");
        l.startOptionDigits = named("startOptionDigits");
        l.startRunningApplications = named("startRunningApplications");
        l.restoreHUD = named("restoreHUD");
        l.synchronizeMenu = named("synchronizeMenu");
        l.showSettings = named("showSettings");
        l.hideHUD = named("hideHUD");
        l.closeMappingEditor = named("closeMappingEditor");
        l.closeSettings = named("closeSettings");
        l.stopEventTap = named("stopEventTap");
        l.stopOptionDigits = named("stopOptionDigits");
        l.stopShortcutAnimation = named("stopShortcutAnimation");
        l.stopSwitchCommands = named("stopSwitchCommands");
        l.stopRunningApplications = named("stopRunningApplications");
        l.stopCatalogMonitoring = named("stopCatalogMonitoring");
        l.stopMappings = named("stopMappings");
        l.stopDock = named("stopDock");
        l.stopMenu = named("stopMenu");
        return l;
    }
};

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
    recording.component->coordinator = &coordinator;
    EXPECT_EQ(coordinator.state(), AppCoordinator::State::initialized);
    EXPECT_TRUE(recording.component->calls.empty()) << "construction starts nothing";

    coordinator.start();
    EXPECT_EQ(recording.component->calls, kStartOrder);
    EXPECT_EQ(recording.component->states,
        std::vector<AppCoordinator::State>(kStartOrder.size(), AppCoordinator::State::running))
        << "the state reads running while the start closures run";

    recording.component->calls.clear();
    recording.component->states.clear();
    coordinator.stop();
    EXPECT_EQ(recording.component->calls, kStopOrder);
    EXPECT_EQ(recording.component->states,
        std::vector<AppCoordinator::State>(kStopOrder.size(), AppCoordinator::State::stopped))
        << "the state reads stopped while the stop closures run";
}

TEST(AppCoordinator, StopReleasesTheClosuresAndTheRuntime)
{
    RecordingRuntime recording;
    AppCoordinator coordinator(recording.factory(), environmentWith(std::nullopt));
    std::weak_ptr<RecordingRuntime::Component> component = recording.component;
    recording.component.reset();

    coordinator.start();
    EXPECT_TRUE(coordinator.holdsRuntime());
    EXPECT_FALSE(recording.runtime.expired());

    coordinator.stop();
    EXPECT_FALSE(coordinator.holdsRuntime());
    EXPECT_TRUE(recording.runtime.expired());
    EXPECT_TRUE(component.expired()) << "no closure is kept after stop";
}

TEST(AppCoordinator, OperationsFollowTheStateTable)
{
    using State = AppCoordinator::State;
    struct Case {
        const char* operations; // s = start, t = stop, o = showSettings
        std::vector<std::string> calls;
        State finalState;
    };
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
    EXPECT_EQ(recording.component->preloaded[0].revision, 42u);
    EXPECT_EQ(recording.component->nextRevision, 42u) << "one snapshot per start";
}

TEST(AppCoordinator, OnlyTheValueOneSkipsCatalogMonitoring)
{
    struct Case {
        std::optional<QString> value;
        bool skipsCatalog;
    };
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
        const auto expected = test.skipsCatalog
            ? concat(without(kStartOrder, "startCatalogMonitoring"), without(kStopOrder, "stopCatalogMonitoring"))
            : concat(kStartOrder, kStopOrder);
        EXPECT_EQ(recording.component->calls, expected);
    }
    EXPECT_FALSE(AppRuntimeConfiguration::fromEnvironment(QProcessEnvironment()).isHUDPerformanceMeasurement)
        << "an empty environment";
}

TEST(AppCoordinator, DestroyingARunningCoordinatorStopsIt)
{
    RecordingRuntime running;
    {
        AppCoordinator coordinator(running.factory(), environmentWith(std::nullopt));
        coordinator.start();
    }
    EXPECT_EQ(running.component->calls, concat(kStartOrder, kStopOrder));
    EXPECT_TRUE(running.runtime.expired());

    RecordingRuntime neverStarted;
    {
        AppCoordinator coordinator(neverStarted.factory(), environmentWith(std::nullopt));
    }
    EXPECT_TRUE(neverStarted.component->calls.empty());
    EXPECT_TRUE(neverStarted.runtime.expired());
}

TEST(AppCoordinator, WithoutARuntimeNothingStarts)
{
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
        const auto stoppedAfter = std::find(kStartOrder.begin(), kStartOrder.end(), stopping) + 1;
        const auto expected = concat(std::vector<std::string>(kStartOrder.begin(), stoppedAfter), kStopOrder);
        EXPECT_EQ(recording.component->calls, expected);
        EXPECT_EQ(coordinator->state(), AppCoordinator::State::stopped);
        EXPECT_FALSE(coordinator->holdsRuntime());
    }
}
