// The digit hot keys and the keyboard state on a real X server: passive
// grabs on the root window through Vexlin's own connection, pressed through
// XTest from another client.
#include "input/OptionDigitHotKeyRegistrar.h"
#include "platform/linux/X11HotKeyCenter.h"
#include "platform/linux/X11InputPermissions.h"
#include "platform/linux/X11Keyboard.h"
#include "platform/linux/X11KeyboardState.h"
#include "platform/linux/XConnection.h"

#include "support/InputFakes.h"
#include "x11/support/X11ClientsTest.h"
#include "x11/support/X11Desktop.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

const QString kThird = QStringLiteral("com.example.Third");
const QString kFifth = QStringLiteral("com.example.Fifth");

class DigitHotKeyX11Test : public X11ClientsTest {
protected:
    void SetUp() override
    {
        X11ClientsTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        keyboard = platform::X11Keyboard::create(connection);
        center = std::make_shared<platform::X11HotKeyCenter>(connection, keyboard);
        mappings->current = SnapshotBuilder().dock(3, kThird).dock(5, kFifth);
        registrar = OptionDigitHotKeyRegistrar::create({std::make_shared<CarbonOptionDigitHotKeyBackend>(center),
            mappings, submitter, std::make_shared<RecordingFailureHandler>(),
            std::make_shared<RecordingConfigurationReporter>(), std::make_shared<RecordingShortcutAnimation>(),
            preferences, std::make_shared<SettableFrontmostApplication>(), std::make_shared<RecordingHider>()});
        controller = OptionDigitHotKeyFeatureController::create(registrar, preferences);
    }

    void TearDown() override
    {
        if (controller) {
            controller->stop();
        }
    }

    std::shared_ptr<platform::X11Keyboard> keyboard;
    std::shared_ptr<platform::X11HotKeyCenter> center;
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

    desktop->tapKey("Num_Lock");
    desktop->tapWithAlt("3");
    desktop->tapKey("Num_Lock");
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
    connection->dispatchEvents();
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(submitter->submitted.size(), 2u);
}

TEST_F(DigitHotKeyX11Test, AKeyHeldByAnotherProgramFailsTheWholeRegistration)
{
    platform::XConnection& other = desktop->connection();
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
    EXPECT_EQ(registrar->registeredHotKeyCount(), 0u);
    // The digits registered before 5 were released again.
    EXPECT_TRUE(desktop->canGrabWithAlt("1"));
    EXPECT_TRUE(desktop->canGrabWithAlt("4"));

    xcb_ungrab_key(other.connection(), desktop->keycode("5"), other.rootWindow(), XCB_MOD_MASK_1);
    other.flush();
}

TEST_F(DigitHotKeyX11Test, StopReleasesEveryGrab)
{
    controller->start();
    ASSERT_EQ(controller->health(), OptionDigitHotKeyHealth::ready());
    EXPECT_FALSE(desktop->canGrabWithAlt("9"));
    controller->stop();
    for (const char* digit : {"1", "2", "3", "4", "5", "6", "7", "8", "9"}) {
        EXPECT_TRUE(desktop->canGrabWithAlt(digit)) << digit;
    }
}

TEST_F(DigitHotKeyX11Test, KeyStateAndPermissionsOfTheSession)
{
    platform::X11KeyboardState state(connection, keyboard);
    constexpr platform::KeyPosition kLeftOption = platform::KeyPosition::leftOption;
    desktop->pressKey("Alt_L");
    EXPECT_TRUE(state.isKeyDown(kLeftOption));
    desktop->releaseKey("Alt_L");
    EXPECT_FALSE(state.isKeyDown(kLeftOption));

    platform::X11InputPermissions permissions(connection);
    EXPECT_TRUE(permissions.accessibilityTrusted());
    EXPECT_TRUE(permissions.inputMonitoringGranted());
}

} // namespace
