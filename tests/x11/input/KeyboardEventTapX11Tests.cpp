// The keyboard event tap on a real X server: raw XInput 2 events to see every
// key, synchronous grabs to swallow the keys it acts on, against a probe
// window that logs what reaches it. The tap's source, key state and layout,
// and the hot keys beside it, come from the program's factory.
#include "input/GlobalKeyboardEventTap.h"
#include "input/OptionDigitHotKeyRegistrar.h"
#include "platform/linux/LivePlatform.h"
#include "platform/linux/x11/X11HotKeyCenter.h"
#include "platform/linux/x11/X11KeyboardEventSource.h"
#include "platform/linux/x11/X11KeyboardLayout.h"
#include "platform/linux/x11/X11KeyboardState.h"
#include "platform/linux/x11/XConnection.h"
#include "platform/linux/x11/XInputGlobalMouseDownEvents.h"

#include "foundation/QtMainQueue.h"
#include "support/InputFakes.h"
#include "support/TemporaryDirectory.h"
#include "x11/support/ProbeApplications.h"
#include "x11/support/X11Desktop.h"
#include "x11/support/X11KeyboardTest.h"
#include "x11/support/X11Session.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

class KeyboardEventTapX11Test : public X11KeyboardTest {
protected:
    void SetUp() override
    {
        X11KeyboardTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        mappings->current = SnapshotBuilder().letter(u'S', QStringLiteral("com.example.Shell"));
        tap = GlobalKeyboardEventTap::make(hud, mappings, makePreferences(), metrics,
            std::make_shared<SettableFrontmostApplication>(),
            {x11.events, x11.state, x11.layout, QtMainQueue::shared()});
        tap->onFailure = [this](GlobalKeyboardEventTapFailure failure) { failures.push_back(failure); };
        probes = writeProbeBundles(folder.path());
    }

    void TearDown() override
    {
        if (tap) {
            tap->stop();
        }
    }

    std::unique_ptr<ProbeProcess> startActiveProbe()
    {
        auto probe = ProbeProcess::start(probes[0], folder.filePath(QStringLiteral("probe.log")));
        if (!probe) {
            return nullptr;
        }
        EXPECT_TRUE(waitUntil([&] {
            const xcb_window_t window = desktop->findWindowOfProcess(probe->pid());
            return window != XCB_WINDOW_NONE && desktop->activeWindow() == window && desktop->inputFocus() == window;
        }));
        return probe;
    }

    std::vector<ProbeBundle> probes;
    std::shared_ptr<RecordingHUD> hud = std::make_shared<RecordingHUD>();
    std::shared_ptr<PublishingMappingProvider> mappings = std::make_shared<PublishingMappingProvider>();
    std::shared_ptr<CountingPresentationMetrics> metrics = std::make_shared<CountingPresentationMetrics>();
    std::shared_ptr<GlobalKeyboardEventTap> tap;
    std::vector<GlobalKeyboardEventTapFailure> failures;
};

TEST_F(KeyboardEventTapX11Test, SwallowsTheMappedShortcutAndNothingElse)
{
    const auto probe = startActiveProbe();
    ASSERT_TRUE(probe);
    tap->start();
    settle();
    ASSERT_TRUE(tap->isRunning());

    desktop->tapKey("a");
    desktop->pressKey("Alt_L");
    // Mapped: swallowed, the HUD asked to switch. The grab lasts until the
    // key's release, which is swallowed too: the window sees neither.
    desktop->tapKey("s");
    desktop->tapKey("q"); // not mapped: typed
    desktop->releaseKey("Alt_L");
    desktop->tapKey("s"); // plain typing
    const QStringList expected = {
        QStringLiteral("press a mods=none"),
        QStringLiteral("release a mods=none"),
        QStringLiteral("press Alt_L mods=none"),
        QStringLiteral("press q mods=Mod1"),
        QStringLiteral("release q mods=Mod1"),
        QStringLiteral("release Alt_L mods=Mod1"),
        QStringLiteral("press s mods=none"),
        QStringLiteral("release s mods=none"),
    };
    EXPECT_TRUE(waitUntil([&] { return probe->keyEvents().size() >= expected.size(); }));
    EXPECT_EQ(probe->keyEvents(), expected);
    ASSERT_EQ(hud->performed.size(), 1u);
    EXPECT_EQ(hud->performed.front(),
        HUDKeyboardAction::execute(
            resolvedMapping(MappingSource::letter(u'S'), QStringLiteral("com.example.Shell")), HUDKey::letter(u'S')));
    EXPECT_TRUE(failures.empty());
}

TEST_F(KeyboardEventTapX11Test, RecognisesADoubleTapAndALongPressOfAlt)
{
    tap->start();
    settle();
    desktop->tapKey("Alt_L");
    desktop->tapKey("Alt_L");
    EXPECT_TRUE(waitUntil([&] { return hud->visible; }));
    EXPECT_EQ(hud->log, std::vector<std::string>{"show"});

    desktop->tapKey("Alt_L");
    desktop->tapKey("Alt_L");
    EXPECT_TRUE(waitUntil([&] { return !hud->visible; }));

    desktop->pressKey("Alt_L");
    EXPECT_TRUE(waitUntil([&] { return hud->visible; }));
    desktop->releaseKey("Alt_L");
    EXPECT_TRUE(waitUntil([&] { return !hud->visible; }));
    EXPECT_EQ(hud->log, (std::vector<std::string>{"show", "dismiss", "show", "dismiss"}));
    EXPECT_EQ(metrics->recognitions, 2);
}

TEST_F(KeyboardEventTapX11Test, KeepsHearingKeysWhileMouseDownsAreObservedOnTheSameConnection)
{
    tap->start();
    settle();
    // The HUD watches for clicks outside it while it shows.
    const auto mouseDowns = platform::XInputGlobalMouseDownEvents::create(connection);
    const ObservationTokenPtr clicks = mouseDowns->observe([](const platform::GlobalMouseDown&) {});
    desktop->tapKey("Alt_L");
    desktop->tapKey("Alt_L");
    EXPECT_TRUE(waitUntil([&] { return hud->visible; })) << "the taps of Alt went unheard";
}

TEST_F(KeyboardEventTapX11Test, StopReleasesEveryGrab)
{
    tap->start();
    // The grabs asked for have their answers.
    settle();
    platform::XConnection& other = desktop->connection();
    const auto grabAltS = [&] {
        const auto error = other.check(xcb_grab_key_checked(other.connection(), 1, other.rootWindow(), XCB_MOD_MASK_1,
            desktop->keycode("s"), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (!error) {
            xcb_ungrab_key(other.connection(), desktop->keycode("s"), other.rootWindow(), XCB_MOD_MASK_1);
            other.flush();
        }
        return !error;
    };
    EXPECT_FALSE(grabAltS());
    tap->stop();
    EXPECT_TRUE(grabAltS());
}

TEST_F(KeyboardEventTapX11Test, TheHotKeysKeepTheirCombinationsWhileTheHUDIsOpen)
{
    auto submitter = std::make_shared<RecordingSubmitter>();
    mappings->current = SnapshotBuilder().dock(3, QStringLiteral("com.example.Third"));
    tap->applyMappingSnapshot(mappings->current);
    auto preferences = makePreferences();
    auto registrar = OptionDigitHotKeyRegistrar::create({std::make_shared<CarbonOptionDigitHotKeyBackend>(x11.hotKeys),
        mappings, submitter, std::make_shared<RecordingFailureHandler>(),
        std::make_shared<RecordingConfigurationReporter>(), std::make_shared<RecordingShortcutAnimation>(), preferences,
        std::make_shared<SettableFrontmostApplication>(), std::make_shared<RecordingHider>()});
    registrar->registerHotKeys(ActivationModifierPreference::option);
    tap->start();
    settle();

    // Open the HUD: the tap now grabs the digits, except Alt with a digit.
    desktop->tapKey("Alt_L");
    desktop->tapKey("Alt_L");
    ASSERT_TRUE(waitUntil([&] { return hud->visible; }));
    // A user sees the HUD once the server drew it, after it took its keys;
    // this one is visible at once.
    settle();
    desktop->tapKey("3");
    ASSERT_TRUE(waitUntil([&] { return hud->performed.size() == 1; }));
    desktop->pressKey("Alt_L");
    desktop->tapKey("3");
    desktop->releaseKey("Alt_L");
    ASSERT_TRUE(waitUntil([&] { return submitter->submitted.size() == 1; }));
    EXPECT_EQ(hud->performed.size(), 1u);
    // The hot keys held the digit whole while it was down; once it is up
    // and they let go, it is the HUD's again.
    const xcb_keycode_t three = desktop->keycode("3");
    ASSERT_TRUE(waitUntil([&] { return !x11.hotKeys->holds(three, 0); }));
    settle();
    desktop->tapKey("3");
    ASSERT_TRUE(waitUntil([&] { return hud->performed.size() == 2; })) << "the HUD lost its digit to the hot keys";

    // Closing the HUD releases the tap's digit grabs and leaves the hot keys'.
    desktop->tapKey("Escape");
    ASSERT_TRUE(waitUntil([&] { return !hud->visible; }));
    desktop->pressKey("Alt_L");
    desktop->tapKey("3");
    desktop->releaseKey("Alt_L");
    EXPECT_TRUE(waitUntil([&] { return submitter->submitted.size() == 2; }));
    // The hot key's digit ends the tap of Alt: Alt+3 twice in quick
    // succession is no double-tap.
    desktop->pressKey("Alt_L");
    desktop->tapKey("3");
    desktop->releaseKey("Alt_L");
    EXPECT_TRUE(waitUntil([&] { return submitter->submitted.size() == 3; }));
    EXPECT_FALSE(waitUntil([&] { return hud->visible; }, std::chrono::milliseconds(500)));
    EXPECT_EQ(std::count(hud->log.begin(), hud->log.end(), "show"), 1);
    registrar->unregisterAll();
}

TEST(KeyboardEventTapX11, ALostConnectionIsReportedAsATapFailure)
{
    QString error;
    auto session = X11Session::start({.windowManager = false}, &error);
    ASSERT_TRUE(session) << error.toStdString();
    const auto x11 = platform::LivePlatform::DisplayKeyboard::open(session->display(), &error);
    ASSERT_TRUE(x11) << error.toStdString();
    auto mappings = std::make_shared<PublishingMappingProvider>();
    auto tap = GlobalKeyboardEventTap::make(std::make_shared<RecordingHUD>(), mappings, makePreferences(),
        std::make_shared<CountingPresentationMetrics>(), nullptr,
        {x11->events, x11->state, x11->layout, QtMainQueue::shared()});
    std::vector<GlobalKeyboardEventTapFailure> failures;
    tap->onFailure = [&](GlobalKeyboardEventTapFailure failure) { failures.push_back(failure); };
    tap->start();
    ASSERT_TRUE(tap->isRunning());

    session->killServer();
    ASSERT_TRUE(waitUntil([&] { return !failures.empty(); }));
    EXPECT_EQ(failures, std::vector{GlobalKeyboardEventTapFailure::timeoutRecoveryFailed});
    EXPECT_FALSE(tap->isRunning());
}

} // namespace
