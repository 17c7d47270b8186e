/*
 * Tests the keyboard HUD feature controller, its permission poller and its preference store, all
 * driven without the real system. The controller is built over fakes: a permission provider whose
 * status a test sets, a tap that counts starts and can throw, in-memory defaults, and a poller
 * that fires only when a ManualMainQueue is advanced. Each test calls enable, disable, retry,
 * restore or handleTapFailure, moves the clock with tick, and then checks the reported health, the
 * tap's state, the stored keys and the health changes the observer recorded.
 */
#include "input/HUDFeatureController.h"

#include "foundation/ManualMainQueue.h"
#include "input/GlobalKeyboardEventTap.h"
#include "support/InMemoryUserDefaults.h"

#include "InputTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vexlin;
using namespace std::chrono_literals;

namespace {

// requestMissingPermissions returns the status unchanged, so a grant only shows up when the
// controller polls again; requests counts prompts so tests can check that the user is asked once
// per installation.
class FakePermission final : public EventTapPermissionProviding {
public:
    EventTapPermissionStatus currentStatus() override { return status; }
    EventTapPermissionStatus requestMissingPermissions() override
    {
        ++requests;
        return status;
    }

    // Starts fully granted; tests assign pairs such as {true, false} to withhold one permission.
    EventTapPermissionStatus status{true, true};
    int requests = 0;
};

// start counts every attempt, including failed ones, and rethrows startError before setting
// running, so a failed start leaves the tap stopped; setOnFailure drops the handler, so tests
// deliver failures through handleTapFailure instead.
class FakeTap final : public KeyboardEventTapping {
public:
    bool isRunning() const override { return running; }
    void start() override
    {
        ++starts;
        if (startError) {
            std::rethrow_exception(startError);
        }
        running = true;
    }
    void stop() override { running = false; }
    void setOnFailure(std::function<void(GlobalKeyboardEventTapFailure)>) override { }

    bool running = false;
    int starts = 0;
    std::exception_ptr startError;
};

// Reads always come back empty and every write fails, so anything the preferences report after a
// write must come from their own memory.
class RefusingUserDefaults final : public UserDefaults {
public:
    std::optional<PropertyListValue> object(const QString&) const override { return std::nullopt; }
    DefaultsWriteResult set(const QString&, const PropertyListValue&) override
    {
        return DefaultsWriteResult::failure(QStringLiteral("disk full"));
    }
    DefaultsWriteResult remove(const QString&) override { return DefaultsWriteResult::success(); }
};

// preferences and the tests read the same defaults object, so tests can inspect the keys the
// controller writes.
struct FeatureFixture {
    FeatureFixture() { build(); }

    void build()
    {
        controller = HUDFeatureController::create(permission, tap, preferences, poller);
        // Every health report lands in changes; tests clear it to count only the reports that
        // follow.
        healthObservation = controller->observeHealth([this](const HUDHealth& health) { changes.push_back(health); });
    }

    // Advances the manual queue by whole seconds, running any polls that fall due; tick(3) moves
    // it 3000 ms.
    void tick(int seconds = 1) { queue->advance(Milliseconds(1000 * seconds)); }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<FakePermission> permission = std::make_shared<FakePermission>();
    std::shared_ptr<FakeTap> tap = std::make_shared<FakeTap>();
    std::shared_ptr<UserDefaultsHUDFeaturePreferences> preferences
        = std::make_shared<UserDefaultsHUDFeaturePreferences>(defaults);
    std::shared_ptr<CommonModeHUDPermissionPoller> poller = std::make_shared<CommonModeHUDPermissionPoller>(queue);
    std::shared_ptr<HUDFeatureController> controller;
    ObservationTokenPtr healthObservation;
    std::vector<HUDHealth> changes;
};

} // namespace

namespace vexlin {
// Lets gtest print a failing health as its description text.
void PrintTo(const HUDHealth& health, std::ostream* out)
{
    *out << health.description().toStdString();
}
} // namespace vexlin

// With both permissions granted, nothing is requested and the permissionRequested key is never
// written, yet polling still runs so a later withdrawal can be seen.
TEST(HUDFeatureController, EnablingWithBothPermissionsStartsTheTapAtOnce)
{
    FeatureFixture fixture;
    fixture.controller->enable();
    EXPECT_EQ(fixture.controller->health(), HUDHealth::ready());
    EXPECT_TRUE(fixture.tap->running);
    EXPECT_TRUE(fixture.defaults->boolean(QStringLiteral("keyboardHUD.enabled")));
    EXPECT_FALSE(fixture.defaults->object(QStringLiteral("keyboardHUD.permissionRequested")).has_value());
    EXPECT_EQ(fixture.permission->requests, 0);
    EXPECT_TRUE(fixture.controller->isPolling());
}

// The prompt is recorded in defaults, so disabling and enabling again does not ask a second time;
// health is reported only when it changes, and each tick polls the provider.
TEST(HUDFeatureController, AsksForMissingPermissionsOncePerInstallationAndNoticesAGrant)
{
    FeatureFixture fixture;
    fixture.permission->status = {true, false};
    fixture.controller->enable();
    EXPECT_EQ(fixture.permission->requests, 1);
    EXPECT_TRUE(fixture.defaults->boolean(QStringLiteral("keyboardHUD.permissionRequested")));
    EXPECT_EQ(fixture.controller->health(), HUDHealth::needsPermission({true, false}));
    EXPECT_FALSE(fixture.tap->running);

    fixture.controller->disable();
    fixture.controller->enable();
    EXPECT_EQ(fixture.permission->requests, 1);

    fixture.changes.clear();
    fixture.tick(3); // nothing changes: nobody is told
    EXPECT_TRUE(fixture.changes.empty());

    fixture.permission->status = {true, true};
    fixture.tick();
    EXPECT_EQ(fixture.changes, std::vector{HUDHealth::ready()});
    EXPECT_TRUE(fixture.tap->running);

    // A permission withdrawn later is noticed within a tick.
    fixture.permission->status = {false, true};
    fixture.tick();
    EXPECT_EQ(fixture.controller->health(), HUDHealth::needsPermission({false, true}));
    EXPECT_FALSE(fixture.tap->running);
}

// While a runtime failure is latched, a second failure does not replace it and polling does not
// restart the tap (starts stays 1); disabling shows disabled, enabling brings the latch back, and
// only retry clears it and starts the tap again.
TEST(HUDFeatureController, ARuntimeFailureIsLatchedUntilRetry)
{
    FeatureFixture fixture;
    fixture.controller->enable();
    fixture.controller->handleTapFailure(GlobalKeyboardEventTapFailure::repeatedDisable);
    const HUDHealth latched
        = HUDHealth::tapFailure(HUDTapFailure::runtime(GlobalKeyboardEventTapFailure::repeatedDisable));
    EXPECT_EQ(fixture.controller->health(), latched);
    EXPECT_FALSE(fixture.tap->running);

    fixture.controller->handleTapFailure(GlobalKeyboardEventTapFailure::disabledByUserInput);
    EXPECT_EQ(fixture.controller->health(), latched);
    fixture.tick(5);
    EXPECT_EQ(fixture.tap->starts, 1);

    // The latch survives switching the feature off and on.
    fixture.controller->disable();
    EXPECT_EQ(fixture.controller->health(), HUDHealth::disabled());
    fixture.controller->enable();
    EXPECT_EQ(fixture.controller->health(), latched);

    fixture.controller->retry();
    EXPECT_EQ(fixture.controller->health(), HUDHealth::ready());
    EXPECT_EQ(fixture.tap->starts, 2);
}

// A GlobalKeyboardEventTapError becomes creationFailed carrying the same error, and any other
// exception becomes unexpected with its message; after three ticks, each case still has one start
// and one health report.
TEST(HUDFeatureController, AFailedStartIsLatched)
{
    constexpr auto noRawKeys = platform::KeyboardEventSourceRefusal::noRawKeys;
    constexpr auto noSession = platform::KeyboardEventSourceRefusal::noSession;
    struct Case {
        const char* name;
        std::exception_ptr error;
        HUDTapFailure expected;
    };
    const Case cases[] = {
        {"creation failed", std::make_exception_ptr(GlobalKeyboardEventTapError::creationFailed(noRawKeys)),
            HUDTapFailure::creationFailed(GlobalKeyboardEventTapError::creationFailed(noRawKeys))},
        {"no session", std::make_exception_ptr(GlobalKeyboardEventTapError::creationFailed(noSession)),
            HUDTapFailure::creationFailed(GlobalKeyboardEventTapError::creationFailed(noSession))},
        {"anything else", std::make_exception_ptr(std::runtime_error("no display")),
            HUDTapFailure::unexpected(QStringLiteral("no display"))},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        FeatureFixture fixture;
        fixture.tap->startError = row.error;
        fixture.controller->enable();
        EXPECT_EQ(fixture.controller->health(), HUDHealth::tapFailure(row.expected));
        fixture.tick(3);
        EXPECT_EQ(fixture.tap->starts, 1);
        EXPECT_EQ(fixture.changes.size(), 1u);
    }
}

// Nothing stored means the feature stays disabled, reports nothing and does not poll; a stored
// true goes straight to ready without a permission request.
TEST(HUDFeatureController, RestoreFollowsTheStoredSwitch)
{
    FeatureFixture off;
    off.controller->restore();
    EXPECT_EQ(off.controller->health(), HUDHealth::disabled());
    EXPECT_TRUE(off.changes.empty());
    EXPECT_FALSE(off.controller->isPolling());

    FeatureFixture on;
    ASSERT_TRUE(on.defaults->set(QStringLiteral("keyboardHUD.enabled"), PropertyListValue(true)).ok());
    on.controller->restore();
    EXPECT_EQ(on.controller->health(), HUDHealth::ready());
    EXPECT_EQ(on.permission->requests, 0);
}

// Dropping the controller while enabled must stop both the tap and the poller.
TEST(HUDFeatureController, ReleasingItStopsThePollAndTheTap)
{
    FeatureFixture fixture;
    fixture.controller->enable();
    fixture.controller.reset();
    EXPECT_FALSE(fixture.tap->running);
    EXPECT_FALSE(fixture.poller->isRunning());
}

// While running, a second start is ignored, its interval and handler included: 2000 ms ticks over
// 6000 ms fire at 2000, 4000 and 6000, three times. After stop, no live work is left on the queue.
TEST(CommonModeHUDPermissionPoller, TicksUntilStoppedAndKeepsItsFirstHandler)
{
    auto queue = std::make_shared<ManualMainQueue>();
    CommonModeHUDPermissionPoller poller(queue);
    int first = 0;
    int second = 0;
    poller.start(2000ms, [&] { ++first; });
    poller.start(500ms, [&] { ++second; });
    queue->advance(6000ms);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 0);
    poller.stop();
    queue->advance(6000ms);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(queue->livePendingCount(), 0u);
}

// The polls fall on whole seconds of the queue's clock, as the mappings'
// half-second ticks do, so an idle Vexlin wakes for both at once.
TEST(CommonModeHUDPermissionPoller, PollsOnMultiplesOfItsIntervalWheneverItBegan)
{
    auto queue = std::make_shared<ManualMainQueue>();
    // Moves the clock to 1300 ms before the poller exists, so its start does not fall on a whole
    // second.
    queue->advance(1300ms);
    CommonModeHUDPermissionPoller poller(queue);
    std::vector<Milliseconds> polls;
    poller.start(1000ms, [&] { polls.push_back(queue->now()); });
    queue->advance(3000ms);
    // Begun at 1300 ms, the first poll lands at 2000 ms, not 2300 ms, and advancing to 4300 ms
    // gives 2000, 3000 and 4000.
    EXPECT_EQ(polls, (std::vector<Milliseconds>{2000ms, 3000ms, 4000ms}));
    poller.stop();

    // Begun just before a second is full: the first poll comes a second later.
    queue->advance(4900ms - queue->now());
    polls.clear();
    poller.start(1000ms, [&] { polls.push_back(queue->now()); });
    queue->advance(2200ms);
    // From 4900 ms the first poll is at 6000 ms, skipping 5000 ms, and advancing to 7100 ms adds
    // 7000 ms.
    EXPECT_EQ(polls, (std::vector<Milliseconds>{6000ms, 7000ms}));
}

// Both set calls fail, yet the values read back true, so a refused write still holds for the life
// of the object.
TEST(UserDefaultsHUDFeaturePreferences, ARefusedWriteIsKeptForThisRun)
{
    UserDefaultsHUDFeaturePreferences preferences(std::make_shared<RefusingUserDefaults>());
    EXPECT_FALSE(preferences.isEnabled());
    preferences.setEnabled(true);
    preferences.setPermissionRequested(true);
    EXPECT_TRUE(preferences.isEnabled());
    EXPECT_TRUE(preferences.permissionRequested());
}
