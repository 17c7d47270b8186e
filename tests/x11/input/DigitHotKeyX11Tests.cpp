// The digit hot keys and the keyboard state on a real X server: passive
// grabs on the root window through Vexlin's own connection, made with the
// keyboard by the program's factory, pressed through XTest from another
// client.
#include "input/OptionDigitHotKeyFeatureController.h"
#include "input/OptionDigitHotKeyRegistrar.h"
#include "platform/linux/x11/X11HotKeyCenter.h"
#include "platform/linux/x11/X11InputPermissions.h"
#include "platform/linux/x11/X11Keyboard.h"
#include "platform/linux/x11/X11KeyboardState.h"
#include "platform/linux/x11/XConnection.h"

#include "support/InputFakes.h"
#include "x11/support/X11Desktop.h"
#include "x11/support/X11KeyboardTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ostream>
#include <vector>

namespace vexlin {

// A health in words in the tests' output.
static inline void PrintTo(const OptionDigitHotKeyHealth& health, std::ostream* out)
{
    *out << health.description().toStdString();
}

} // namespace vexlin

using namespace vexlin;
using namespace vexlin::testing;

namespace {

const QString kThird = QStringLiteral("com.example.Third");
const QString kFifth = QStringLiteral("com.example.Fifth");

// Fixture that wires the digit hot key registrar to the X11 hot key center in `x11.hotKeys`, with
// recording fakes for submissions, failures and animation; each test calls `controller->start()`
// itself.
class DigitHotKeyX11Test : public X11KeyboardTest {
protected:
    void SetUp() override
    {
        X11KeyboardTest::SetUp();
        // If the base fixture failed fatally, `x11` and the connection cannot be used, so nothing
        // is built and `controller` stays null.
        if (HasFatalFailure()) {
            return;
        }
        // Only dock positions 3 and 5 are mapped, so Alt+3 and Alt+5 are the only digits that
        // submit anything, carrying `kThird` and `kFifth`.
        mappings->current = SnapshotBuilder().dock(3, kThird).dock(5, kFifth);
        registrar = OptionDigitHotKeyRegistrar::create({std::make_shared<CarbonOptionDigitHotKeyBackend>(x11.hotKeys),
            mappings, submitter, std::make_shared<RecordingFailureHandler>(),
            std::make_shared<RecordingConfigurationReporter>(), std::make_shared<RecordingShortcutAnimation>(),
            preferences, std::make_shared<SettableFrontmostApplication>(), std::make_shared<RecordingHider>()});
        controller = OptionDigitHotKeyFeatureController::create(registrar, preferences);
    }

    void TearDown() override
    {
        // Guarded because `controller` is null when SetUp returned early; stopping releases the
        // root window grabs so the next test, or another client, can take the digits.
        if (controller) {
            controller->stop();
        }
    }

    std::shared_ptr<PublishingMappingProvider> mappings = std::make_shared<PublishingMappingProvider>();
    std::shared_ptr<RecordingSubmitter> submitter = std::make_shared<RecordingSubmitter>();
    std::shared_ptr<AppPreferencesStore> preferences = makePreferences();
    std::shared_ptr<OptionDigitHotKeyRegistrar> registrar;
    std::shared_ptr<OptionDigitHotKeyFeatureController> controller;
};

TEST_F(DigitHotKeyX11Test, AltDigitSwitchesWhateverLockIsOn)
{
    controller->start();
    ASSERT_EQ(controller->health(), OptionDigitHotKeyHealth::ready());

    // Each lock is tapped on, used, then tapped off again, so the Caps Lock step starts with Num
    // Lock off and only one lock is active at a time.
    desktop->tapKey("Num_Lock");
    desktop->tapWithAlt("3");
    desktop->tapKey("Num_Lock");
    // The submission arrives only after the server delivers the grabbed key to the program's
    // connection, so the test polls instead of checking at once.
    ASSERT_TRUE(waitUntil([&] { return submitter->submitted.size() == 1; }));
    EXPECT_EQ(submitter->submitted.front().bundleIdentifier, kThird);

    desktop->tapKey("Caps_Lock");
    desktop->tapWithAlt("5");
    desktop->tapKey("Caps_Lock");
    ASSERT_TRUE(waitUntil([&] { return submitter->submitted.size() == 2; }));
    EXPECT_EQ(submitter->submitted.back().bundleIdentifier, kFifth);

    // Control is not the modifier: nothing is grabbed for it.
    desktop->pressKey("Control_L");
    desktop->tapKey("3");
    desktop->releaseKey("Control_L");
    // Pending events are dispatched, then the never-true predicate turns `waitUntil` into a 200 ms
    // pause, giving any stray Control+3 time to arrive before the count is checked.
    connection->dispatchEvents();
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(submitter->submitted.size(), 2u);
}

TEST_F(DigitHotKeyX11Test, AKeyHeldByAnotherProgramFailsTheWholeRegistration)
{
    platform::XConnection& other = desktop->connection();
    // `check` returns an error only when the grab is refused, so `ASSERT_FALSE` confirms the other
    // client now owns Alt+5 before the controller starts.
    ASSERT_FALSE(other.check(xcb_grab_key_checked(other.connection(), 1, other.rootWindow(), XCB_MOD_MASK_1,
        desktop->keycode("5"), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));

    controller->start();
    EXPECT_EQ(controller->health(),
        OptionDigitHotKeyHealth::registrationFailed(OptionDigitHotKeyError::registerFailed(
            ActivationModifierPreference::option, 5, platform::HotKeyRefusal::heldElsewhere())));
    ASSERT_NE(controller->health().error(), nullptr);
    EXPECT_EQ(controller->health().error()->description(),
        QStringLiteral(
            "Alt+5 is held by another program, and the X server gives a key combination to one program only."));
    // Registration is all or nothing: one refused digit leaves zero hot keys registered.
    EXPECT_EQ(registrar->registeredHotKeyCount(), 0u);
    // The digits registered before 5 were released again.
    EXPECT_TRUE(desktop->canGrabWithAlt("1"));
    EXPECT_TRUE(desktop->canGrabWithAlt("4"));

    // `xcb_ungrab_key` is unchecked and only queued, so `flush` sends it now and frees Alt+5 for
    // the tests that follow.
    xcb_ungrab_key(other.connection(), desktop->keycode("5"), other.rootWindow(), XCB_MOD_MASK_1);
    other.flush();
}

// The server's modifier mapping, one row of key codes per modifier bit
// (Shift, Lock, Control, Mod1 … Mod5).
using ModifierRows = std::array<std::vector<xcb_keycode_t>, 8>;

// Reads the server's mapping as `keycodes_per_modifier` slots per modifier and drops zero slots;
// with 2 slots per modifier, row 4 slot 1 is `keycodes[9]`. A failed reply yields eight empty
// rows.
ModifierRows modifierRows(platform::XConnection& x)
{
    ModifierRows rows;
    const platform::XOwned<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(x.connection(), xcb_get_modifier_mapping(x.connection()), nullptr));
    if (!reply) {
        return rows;
    }
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(reply.get());
    for (size_t row = 0; row < rows.size(); ++row) {
        for (int slot = 0; slot < reply->keycodes_per_modifier; ++slot) {
            if (const xcb_keycode_t keycode = keycodes[row * reply->keycodes_per_modifier + slot]; keycode != 0) {
                rows[row].push_back(keycode);
            }
        }
    }
    return rows;
}

bool setModifierRows(platform::XConnection& x, const ModifierRows& rows)
{
    // The width is the longest row and at least 1, and shorter rows are padded with key code 0;
    // with a longest row of 2, row 4 is copied starting at index 8.
    size_t width = 1;
    for (const auto& row : rows) {
        width = std::max(width, row.size());
    }
    std::vector<xcb_keycode_t> keycodes(width * rows.size(), 0);
    for (size_t row = 0; row < rows.size(); ++row) {
        std::copy(rows[row].begin(), rows[row].end(), keycodes.begin() + static_cast<std::ptrdiff_t>(row * width));
    }
    const platform::XOwned<xcb_set_modifier_mapping_reply_t> reply(xcb_set_modifier_mapping_reply(x.connection(),
        xcb_set_modifier_mapping(x.connection(), static_cast<uint8_t>(width), keycodes.data()), nullptr));
    // Any status other than success, such as busy, counts as a failure.
    return reply && reply->status == XCB_MAPPING_STATUS_SUCCESS;
}

// Puts the modifier mapping back however the test ends.
struct RestoredModifierRows {
    // `x` is declared before `saved`, so the reference is already bound when `saved` is read from
    // it at construction.
    platform::XConnection& x;
    ModifierRows saved = modifierRows(x);
    // The destructor writes the saved mapping back and records a test failure if the server
    // refuses it.
    ~RestoredModifierRows() { EXPECT_TRUE(setModifierRows(x, saved)); }
};

TEST_F(DigitHotKeyX11Test, AKeyTakenByAnotherProgramAfterAKeymapChangeFailsTheRegistrationUntilARetry)
{
    controller->start();
    ASSERT_EQ(controller->health(), OptionDigitHotKeyHealth::ready());
    platform::XConnection& other = desktop->connection();
    // The original lock mask is kept so the end of the test can wait until the program's keyboard
    // has seen the mapping restored.
    const uint16_t locks = x11.keyboard->lockMask();
    const RestoredModifierRows restored{other};
    const ModifierRows& saved = restored.saved;
    const xcb_keycode_t numLock = desktop->keycode("Num_Lock");
    ASSERT_NE(numLock, 0);
    // Row 4 is Mod2 (Shift, Lock, Control, Mod1, Mod2), so this checks that Num Lock starts on
    // Mod2 and that the Mod3 row is empty.
    ASSERT_TRUE(std::find(saved[4].begin(), saved[4].end(), numLock) != saved[4].end()) << "Num Lock is not Mod2";
    ASSERT_TRUE(saved[5].empty()) << "Mod3 is taken";
    // Another program holds Alt+5 with Mod3, which stands for nothing yet.
    const uint8_t five = desktop->keycode("5");
    // This grab succeeds because no modifier yet maps to Mod3, so nothing else holds Alt+Mod3+5.
    ASSERT_FALSE(other.check(xcb_grab_key_checked(other.connection(), 1, other.rootWindow(),
        XCB_MOD_MASK_1 | XCB_MOD_MASK_3, five, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));

    // Num Lock moves to Mod3: every digit is grabbed again with it, and
    // Alt+5 is refused.
    ModifierRows moved = saved;
    std::erase(moved[4], numLock);
    moved[5].push_back(numLock);
    // With Num Lock on Mod3, the lock mask now includes Mod3, so re-registration asks for
    // Alt+Mod3+5, which the other client holds.
    ASSERT_TRUE(setModifierRows(other, moved));
    // The mapping change reaches the controller through server events, so the test waits for its
    // health to leave ready.
    EXPECT_TRUE(waitUntil([&] { return controller->health() != OptionDigitHotKeyHealth::ready(); }));
    EXPECT_EQ(controller->health(),
        OptionDigitHotKeyHealth::registrationFailed(OptionDigitHotKeyError::registerFailed(
            ActivationModifierPreference::option, 5, platform::HotKeyRefusal::heldElsewhere())));
    // None of the nine stays: the others are free for anyone.
    EXPECT_EQ(registrar->registeredHotKeyCount(), 0u);
    EXPECT_TRUE(desktop->canGrabWithAlt("1"));
    EXPECT_TRUE(desktop->canGrabWithAlt("9"));

    // Once the other program lets go, the status menu's retry works.
    xcb_ungrab_key(other.connection(), five, other.rootWindow(), XCB_MOD_MASK_1 | XCB_MOD_MASK_3);
    other.flush();
    // A second `start()` registers the digits again, the same way the status menu's retry does.
    controller->start();
    EXPECT_EQ(controller->health(), OptionDigitHotKeyHealth::ready());
    desktop->tapWithAlt("5");
    EXPECT_TRUE(waitUntil([&] { return submitter->submitted.size() == 1; }));

    ASSERT_TRUE(setModifierRows(other, saved));
    // Restoring explicitly and waiting for the program's lock mask to match puts the keyboard back
    // in its original state before TearDown; the guard's later restore then writes the same
    // mapping again.
    EXPECT_TRUE(waitUntil([&] { return x11.keyboard->lockMask() == locks; }));
}

TEST_F(DigitHotKeyX11Test, StopReleasesEveryGrab)
{
    controller->start();
    ASSERT_EQ(controller->health(), OptionDigitHotKeyHealth::ready());
    // Before `stop`, Alt+9 is refused to the other client, so the loop that follows shows that
    // `stop` released the grabs.
    EXPECT_FALSE(desktop->canGrabWithAlt("9"));
    controller->stop();
    for (const char* digit : {"1", "2", "3", "4", "5", "6", "7", "8", "9"}) {
        EXPECT_TRUE(desktop->canGrabWithAlt(digit)) << digit;
    }
}

TEST_F(DigitHotKeyX11Test, KeyStateAndPermissionsOfTheSession)
{
    platform::X11KeyboardState& state = *x11.state;
    // Pressing Alt_L on the server is read back by the program's keyboard state as the left Option
    // position.
    constexpr platform::KeyPosition kLeftOption = platform::KeyPosition::leftOption;
    desktop->pressKey("Alt_L");
    EXPECT_TRUE(state.isKeyDown(kLeftOption));
    desktop->releaseKey("Alt_L");
    EXPECT_FALSE(state.isKeyDown(kLeftOption));

    platform::X11InputPermissions& permissions = *x11.permissions;
    EXPECT_TRUE(permissions.accessibilityTrusted());
    EXPECT_TRUE(permissions.inputMonitoringGranted());
}

} // namespace
