// Typing as people type, on a real X server: shortcuts pressed again and
// again, keys held while the server repeats them, keys rolled over, the
// modifier let go before or after the letter, layouts changed while Vexlin
// runs. The digit hot keys and the event tap share one connection and one
// keyboard, made by the program's own factory; a probe logs every key that
// reaches the focused window.
#include "input/GlobalKeyboardEventTap.h"
#include "input/OptionDigitHotKeyRegistrar.h"
#include "platform/linux/x11/X11HotKeyCenter.h"
#include "platform/linux/x11/X11Keyboard.h"
#include "platform/linux/x11/X11KeyboardEventSource.h"
#include "platform/linux/x11/X11KeyboardLayout.h"
#include "platform/linux/x11/X11KeyboardState.h"
#include "preferences/ConfigurationFailureReporting.h"

#include "foundation/QtMainQueue.h"
#include "support/InputFakes.h"
#include "support/LogCapture.h"
#include "x11/support/ProbeApplications.h"
#include "x11/support/X11Desktop.h"
#include "x11/support/X11KeyboardTest.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <variant>
#include <vector>

using namespace vexlin;
using namespace vexlin::testing;
using namespace std::chrono_literals;

namespace {

const QString kShell = QStringLiteral("com.example.Shell");
const QString kAlpha = QStringLiteral("com.example.Alpha");
const QString kTwo = QStringLiteral("com.example.Two");

// The keyboard HUD as the controller behaves: a switch from it closes it,
// and every change of its visibility is told, as the program wires it.
class SwitchingHUD final : public KeyboardHUDRouting {
public:
    bool isVisible() const override { return visible; }
    void show() override
    {
        if (!visible) {
            ++shows;
        }
        setVisible(true);
    }
    void dismiss() override { setVisible(false); }
    void perform(const HUDKeyboardAction& action) override
    {
        if (const auto* execute = action.as<HUDKeyboardAction::Execute>()) {
            const AppMapping& mapping = execute->mapping;
            switches.push_back(
                (visible ? "hud " : "letter ") + mapping.bundleIdentifier.section(QLatin1Char('.'), -1).toStdString());
            setVisible(false);
        } else if (action.is<HUDKeyboardAction::Dismiss>()) {
            setVisible(false);
        } else {
            switches.push_back("other " + action.description().section(QLatin1Char('('), 0, 0).toStdString());
        }
    }

    void setVisible(bool shown)
    {
        if (shown == visible) {
            return;
        }
        visible = shown;
        if (onVisibilityChanged) {
            onVisibilityChanged();
        }
    }

    bool visible = false;
    // Times it appeared.
    int shows = 0;
    std::vector<std::string>& switches;
    std::function<void()> onVisibilityChanged;

    explicit SwitchingHUD(std::vector<std::string>& log)
        : switches(log)
    {
    }
};

// The digit keys' switches, in the same log as the HUD's, in order.
class LoggingSubmitter final : public AppSwitchCommandSubmitting {
public:
    explicit LoggingSubmitter(std::vector<std::string>& log)
        : switches(log)
    {
    }
    void submit(const AppMapping& mapping) override
    {
        switches.push_back("digit " + mapping.bundleIdentifier.section(QLatin1Char('.'), -1).toStdString());
    }
    std::vector<std::string>& switches;
};

// A configuration failure reporter that notes whether the keyboard still
// waited for the press when the report came: it shows a panel, which takes
// its time.
class KeyboardWatchingReporter final : public ConfigurationFailureReporting {
public:
    void report(const ConfigurationFailure& failure) override
    {
        ids.push_back(failure.id);
        reportedWhileTheKeyboardWaited
            = reportedWhileTheKeyboardWaited || (keyboard && keyboard->isDecidingGrabbedPress());
    }
    std::shared_ptr<platform::X11Keyboard> keyboard;
    std::vector<QString> ids;
    bool reportedWhileTheKeyboardWaited = false;
};

// A client that holds the keyboard and the pointer over a full-screen window
// of its own, as a screen locker does, and keeps the keys it is given.
class ScreenLocker {
public:
    static std::unique_ptr<ScreenLocker> lock()
    {
        QString error;
        std::shared_ptr<platform::XConnection> connection = platform::XConnection::open({}, &error);
        if (!connection) {
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        std::unique_ptr<ScreenLocker> locker(new ScreenLocker(std::move(connection)));
        return locker->grab() ? std::move(locker) : nullptr;
    }

    ~ScreenLocker()
    {
        xcb_connection_t* c = connection_->connection();
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        xcb_destroy_window(c, window_);
        connection_->check(xcb_no_operation_checked(c));
    }

    // "press <key code>" and "release <key code>", in order.
    const QStringList& keys() const { return keys_; }

private:
    explicit ScreenLocker(std::shared_ptr<platform::XConnection> connection)
        : connection_(std::move(connection))
    {
        xcb_connection_t* c = connection_->connection();
        const xcb_screen_t& screen = connection_->screen();
        window_ = xcb_generate_id(c);
        const uint32_t values[] = {screen.black_pixel, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, screen.root, 0, 0, screen.width_in_pixels,
            screen.height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
            XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        selection_ = connection_->selectEvents(window_, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE);
        observation_ = connection_->observeWindowEvents(window_, [this](const xcb_generic_event_t& event) {
            const uint8_t type = event.response_type & 0x7F;
            if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(event);
                keys_.push_back(QStringLiteral("%1 %2")
                                    .arg(type == XCB_KEY_PRESS ? QStringLiteral("press") : QStringLiteral("release"))
                                    .arg(key.detail));
            }
        });
        xcb_map_window(c, window_);
        connection_->flush();
    }

    // Both grabs, once the window is on screen.
    bool grab()
    {
        xcb_connection_t* c = connection_->connection();
        const bool grabbed = waitUntil([&] {
            const platform::XOwned<xcb_grab_keyboard_reply_t> keyboard(xcb_grab_keyboard_reply(c,
                xcb_grab_keyboard(c, 0, window_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr));
            const platform::XOwned<xcb_grab_pointer_reply_t> pointer(xcb_grab_pointer_reply(c,
                xcb_grab_pointer(
                    c, 0, window_, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, window_, XCB_NONE, XCB_CURRENT_TIME),
                nullptr));
            return keyboard && keyboard->status == XCB_GRAB_STATUS_SUCCESS && pointer
                && pointer->status == XCB_GRAB_STATUS_SUCCESS;
        });
        EXPECT_TRUE(grabbed) << "the locker could not grab the keyboard and the pointer";
        return grabbed;
    }

    std::shared_ptr<platform::XConnection> connection_;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    ObservationTokenPtr selection_;
    ObservationTokenPtr observation_;
    QStringList keys_;
};

class TypingX11Test : public X11KeyboardTest {
public:
    void SetUp() override
    {
        X11KeyboardTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // A held key repeats soon and often, so a short hold repeats it many
        // times. Not sooner: the server's repeat timer runs while the
        // keyboard is frozen on a grabbed press, so a press decided later
        // than the delay (a busy two-core machine) comes back as a repeat
        // played after its release.
        desktop->setAutoRepeat(300ms, 25ms);
        mappings->current = SnapshotBuilder().dock(2, kTwo).letter(u'S', kShell).letter(u'A', kAlpha);

        tap = GlobalKeyboardEventTap::make(hud, mappings, preferences, metrics,
            std::make_shared<SettableFrontmostApplication>(),
            {x11.events, x11.state, x11.layout, QtMainQueue::shared()});
        hud->onVisibilityChanged = [this] { tap->hudVisibilityChanged(); };
        tap->onFailure = [](GlobalKeyboardEventTapFailure) { ADD_FAILURE() << "the tap failed"; };

        reporter->keyboard = x11.keyboard;
        registrar = OptionDigitHotKeyRegistrar::create({std::make_shared<CarbonOptionDigitHotKeyBackend>(x11.hotKeys),
            mappings, submitter, std::make_shared<RecordingFailureHandler>(), reporter,
            std::make_shared<RecordingShortcutAnimation>(), preferences, frontmost, hider, QtMainQueue::shared(), tap});
        registrar->registerHotKeys(ActivationModifierPreference::option);
        tap->start();
        ASSERT_TRUE(tap->isRunning());

        xcb_window_t window = XCB_WINDOW_NONE;
        probe = startActiveProbe(writeProbeBundles(folder.path())[0], QStringLiteral("probe.log"), window);
        ASSERT_TRUE(probe);
    }

    void TearDown() override
    {
        if (registrar) {
            registrar->unregisterAll();
        }
        if (tap) {
            tap->stop();
        }
        if (desktop) {
            desktop->setLayout({QStringLiteral("-option"), QString(), QStringLiteral("-layout"), QStringLiteral("us")});
            desktop->setAutoRepeat(660ms, 40ms);
        }
    }

    // Every switch asked for so far, from the tap and from the digit keys.
    std::vector<std::string> allSwitches() const { return switches; }

    // Waits until everything typed so far has reached the probe and Vexlin:
    // a key typed last comes after all of it, on both sides.
    QStringList keysSince(qsizetype start)
    {
        desktop->tapKey("F9");
        EXPECT_TRUE(waitUntil([&] {
            return probe->keyEvents().mid(start).contains(QStringLiteral("release F9 mods=none"));
        })) << "the probe never got the closing key";
        settle();
        // What the events set off on the main queue runs too.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QStringList keys = probe->keyEvents().mid(start);
        keys.removeAll(QStringLiteral("press F9 mods=none"));
        keys.removeAll(QStringLiteral("release F9 mods=none"));
        return keys;
    }

    // Both gestures still work and leave nothing behind: no key is held or
    // taken for a repeat after whatever came before.
    void expectGesturesStillWork()
    {
        const size_t before = allSwitches().size();
        desktop->tapKey("Alt_L");
        desktop->tapKey("Alt_L");
        EXPECT_TRUE(waitUntil([&] { return hud->visible; })) << "a double-tap of Alt no longer opens the HUD";
        settle();
        desktop->tapKey("Escape");
        EXPECT_TRUE(waitUntil([&] { return !hud->visible; })) << "Escape no longer closes the HUD";
        desktop->pressKey("Alt_L");
        EXPECT_TRUE(waitUntil([&] { return hud->visible; })) << "a long press of Alt no longer opens the HUD";
        desktop->releaseKey("Alt_L");
        EXPECT_TRUE(waitUntil([&] { return !hud->visible; })) << "releasing Alt no longer closes the HUD";
        EXPECT_EQ(allSwitches().size(), before);
        // Everything typed here has arrived before the next keys are typed.
        keysSince(probe->keyEvents().size());
    }

    // Alt held while the keys are tapped, let go once Vexlin has seen them
    // all and no long press can come of it any more: a key ended it, or it
    // engaged.
    void holdAltOver(std::initializer_list<const char*> keys)
    {
        desktop->pressKey("Alt_L");
        for (const char* key : keys) {
            desktop->tapKey(key);
        }
        settle();
        EXPECT_TRUE(waitUntil([&] {
            return !std::holds_alternative<ModifierLongPressRecognizer::Pending>(tap->gestures().longPress().state);
        }));
        desktop->releaseKey("Alt_L");
    }

    void openHUD()
    {
        desktop->tapKey("Alt_L");
        desktop->tapKey("Alt_L");
        ASSERT_TRUE(waitUntil([&] { return hud->visible; })) << "the HUD did not open";
        // The HUD's keys are asked for on the way to its first frame, and
        // the server takes them while it draws: a user sees the HUD only
        // then. This HUD is visible at once, so the keys are waited for.
        settle();
    }

    std::vector<std::string> switches;
    std::shared_ptr<SwitchingHUD> hud = std::make_shared<SwitchingHUD>(switches);
    std::shared_ptr<PublishingMappingProvider> mappings = std::make_shared<PublishingMappingProvider>();
    std::shared_ptr<AppPreferencesStore> preferences = makePreferences();
    std::shared_ptr<CountingPresentationMetrics> metrics = std::make_shared<CountingPresentationMetrics>();
    std::shared_ptr<LoggingSubmitter> submitter = std::make_shared<LoggingSubmitter>(switches);
    std::shared_ptr<SettableFrontmostApplication> frontmost = std::make_shared<SettableFrontmostApplication>();
    std::shared_ptr<RecordingHider> hider = std::make_shared<RecordingHider>();
    std::shared_ptr<KeyboardWatchingReporter> reporter = std::make_shared<KeyboardWatchingReporter>();
    std::shared_ptr<GlobalKeyboardEventTap> tap;
    std::shared_ptr<OptionDigitHotKeyRegistrar> registrar;
    std::unique_ptr<ProbeProcess> probe;
};

QString press(const char* key, const char* mods = "none")
{
    return QStringLiteral("press %1 mods=%2").arg(QLatin1String(key), QLatin1String(mods));
}
QString release(const char* key, const char* mods = "none")
{
    return QStringLiteral("release %1 mods=%2").arg(QLatin1String(key), QLatin1String(mods));
}

struct Row {
    const char* name;
    std::function<void(TypingX11Test&, X11Desktop&)> type;
    // What switched, in order.
    std::vector<std::string> switched;
    // What reached the focused window, in order.
    QStringList reached;
    // Times the HUD appeared.
    int shown = 0;
};

// Alt and the key go down, Alt goes up first, and the key stays down past
// the server's repeat delay (about twenty repeats at the session's rate)
// before it goes up. Vexlin runs on this thread: held, it handles what comes
// meanwhile; stalled, nothing of Vexlin's runs, as when its main thread
// stalls, and the server holds the keyboard for the press's answer while it
// repeats the key. Either way the shortcut acts once, and the window sees
// Alt and nothing else.
Row heldPastAlt(const char* name, const char* key, bool stalled, std::string switched)
{
    return {name,
        [key, stalled](TypingX11Test&, X11Desktop& d) {
            d.pressKey("Alt_L");
            d.pressKey(key);
            d.releaseKey("Alt_L");
            if (stalled) {
                std::this_thread::sleep_for(600ms);
            } else {
                waitUntil([] { return false; }, 600ms);
            }
            d.releaseKey(key);
        },
        {std::move(switched)}, {press("Alt_L"), release("Alt_L", "Mod1")}};
}

// A swallowed key keeps Vexlin's grab until it is released, so its release
// is swallowed too: the focused window never gets a release of a key it did
// not see go down. Only when another key's event goes on to the window while
// it is held (Alt let go first, another letter typed) does the grab go, and
// the release with it.
TEST_F(TypingX11Test, EveryShortcutWorksEveryTimeAndEveryOtherKeyArrives)
{
    const Row rows[] = {
        {"a mapped letter three times, Alt held throughout",
            [](TypingX11Test&, X11Desktop& d) {
                d.pressKey("Alt_L");
                d.tapKey("s");
                d.tapKey("s");
                d.tapKey("s");
                d.releaseKey("Alt_L");
            },
            {"letter Shell", "letter Shell", "letter Shell"}, {press("Alt_L"), release("Alt_L", "Mod1")}},
        {"a mapped letter three times with other shortcuts between",
            [](TypingX11Test&, X11Desktop& d) {
                d.tapWithAlt("s");
                d.tapWithAlt("2");
                d.tapWithAlt("s");
                d.tapWithAlt("a");
                d.tapWithAlt("s");
            },
            {"letter Shell", "digit Two", "letter Shell", "letter Alpha", "letter Shell"},
            {press("Alt_L"), release("Alt_L", "Mod1"), press("Alt_L"), release("Alt_L", "Mod1"), press("Alt_L"),
                release("Alt_L", "Mod1"), press("Alt_L"), release("Alt_L", "Mod1"), press("Alt_L"),
                release("Alt_L", "Mod1")}},
        {"Alt released before the letter, three times",
            [](TypingX11Test&, X11Desktop& d) {
                for (int time = 0; time < 3; ++time) {
                    d.pressKey("Alt_L");
                    d.pressKey("s");
                    d.releaseKey("Alt_L");
                    d.releaseKey("s");
                }
            },
            {"letter Shell", "letter Shell", "letter Shell"},
            {press("Alt_L"), release("Alt_L", "Mod1"), release("s"), press("Alt_L"), release("Alt_L", "Mod1"),
                release("s"), press("Alt_L"), release("Alt_L", "Mod1"), release("s")}},
        {"a mapped letter held while another key is typed",
            [](TypingX11Test&, X11Desktop& d) {
                d.pressKey("Alt_L");
                d.pressKey("s");
                d.pressKey("x");
                d.releaseKey("s");
                d.releaseKey("x");
                d.releaseKey("Alt_L");
            },
            {"letter Shell"},
            {press("Alt_L"), press("x", "Mod1"), release("s", "Mod1"), release("x", "Mod1"), release("Alt_L", "Mod1")}},
        {"Alt held, a digit shortcut and a letter shortcut rolled: 2 down, S down, 2 up, S up",
            [](TypingX11Test&, X11Desktop& d) {
                d.pressKey("Alt_L");
                d.pressKey("2");
                d.pressKey("s");
                d.releaseKey("2");
                d.releaseKey("s");
                d.releaseKey("Alt_L");
            },
            {"digit Two", "letter Shell"}, {press("Alt_L"), release("Alt_L", "Mod1")}},
        {"Alt held, a letter shortcut and a digit shortcut rolled: S down, 2 down, S up, 2 up",
            [](TypingX11Test&, X11Desktop& d) {
                d.pressKey("Alt_L");
                d.pressKey("s");
                d.pressKey("2");
                d.releaseKey("s");
                d.releaseKey("2");
                d.releaseKey("Alt_L");
            },
            {"letter Shell", "digit Two"}, {press("Alt_L"), release("Alt_L", "Mod1")}},
        {"Alt held, 2, S and 2 again rolled",
            [](TypingX11Test&, X11Desktop& d) {
                d.pressKey("Alt_L");
                d.pressKey("2");
                d.pressKey("s");
                d.releaseKey("2");
                d.pressKey("2");
                d.releaseKey("s");
                d.releaseKey("2");
                d.releaseKey("Alt_L");
            },
            {"digit Two", "letter Shell", "digit Two"}, {press("Alt_L"), release("Alt_L", "Mod1")}},
        {"two shortcuts rolled, Alt let go before both: their releases reach the window, as Alt's went there",
            [](TypingX11Test&, X11Desktop& d) {
                d.pressKey("Alt_L");
                d.pressKey("2");
                d.pressKey("s");
                d.releaseKey("Alt_L");
                d.releaseKey("2");
                d.releaseKey("s");
            },
            {"digit Two", "letter Shell"}, {press("Alt_L"), release("Alt_L", "Mod1"), release("2"), release("s")}},
        {"a mapped letter held while a digit shortcut is typed",
            [](TypingX11Test&, X11Desktop& d) {
                d.pressKey("Alt_L");
                d.pressKey("s");
                d.tapKey("2");
                d.releaseKey("s");
                d.releaseKey("Alt_L");
            },
            {"letter Shell", "digit Two"}, {press("Alt_L"), release("Alt_L", "Mod1")}},
        {"typing at speed with Alt pressed and released between letters",
            [](TypingX11Test&, X11Desktop& d) {
                d.tapKey("h");
                d.pressKey("Alt_L");
                d.pressKey("s");
                d.releaseKey("Alt_L");
                d.pressKey("e");
                d.releaseKey("s");
                d.releaseKey("e");
                d.tapWithAlt("x");
                d.tapKey("s");
            },
            {"letter Shell"},
            {press("h"), release("h"), press("Alt_L"), release("Alt_L", "Mod1"), press("e"), release("s"), release("e"),
                press("Alt_L"), press("x", "Mod1"), release("x", "Mod1"), release("Alt_L", "Mod1"), press("s"),
                release("s")}},
        {"Escape closes the HUD three times in a row",
            [](TypingX11Test& t, X11Desktop& d) {
                for (int time = 0; time < 3; ++time) {
                    t.openHUD();
                    d.tapKey("Escape");
                    EXPECT_TRUE(waitUntil([&] { return !t.hud->visible; })) << "Escape " << time + 1;
                }
            },
            {},
            {press("Alt_L"), release("Alt_L", "Mod1"), press("Alt_L"), release("Alt_L", "Mod1"), press("Alt_L"),
                release("Alt_L", "Mod1"), press("Alt_L"), release("Alt_L", "Mod1"), press("Alt_L"),
                release("Alt_L", "Mod1"), press("Alt_L"), release("Alt_L", "Mod1")},
            3},
        {"a HUD digit twice",
            [](TypingX11Test& t, X11Desktop& d) {
                for (int time = 0; time < 2; ++time) {
                    t.openHUD();
                    d.tapKey("2");
                    EXPECT_TRUE(waitUntil([&] { return !t.hud->visible; })) << "digit " << time + 1;
                }
            },
            {"hud Two", "hud Two"},
            {press("Alt_L"), release("Alt_L", "Mod1"), press("Alt_L"), release("Alt_L", "Mod1"), press("Alt_L"),
                release("Alt_L", "Mod1"), press("Alt_L"), release("Alt_L", "Mod1")},
            2},
        {"the HUD closed by a click, then Escape and a digit reach the window",
            [](TypingX11Test& t, X11Desktop& d) {
                t.openHUD();
                // As a click outside the panel closes it.
                t.hud->dismiss();
                d.tapKey("Escape");
                d.tapKey("2");
            },
            {},
            {press("Alt_L"), release("Alt_L", "Mod1"), press("Alt_L"), release("Alt_L", "Mod1"), press("Escape"),
                release("Escape"), press("2"), release("2")},
            1},
        {"keys typed with Shift or Control while the HUD shows reach it, and none types",
            [](TypingX11Test& t, X11Desktop& d) {
                const std::pair<const char*, const char*> typed[]
                    = {{"Shift_L", "Escape"}, {"Control_L", "2"}, {"Shift_L", "s"}, {"Alt_L", "s"}};
                for (const auto& [modifier, key] : typed) {
                    t.openHUD();
                    d.pressKey(modifier);
                    d.tapKey(key);
                    d.releaseKey(modifier);
                    EXPECT_TRUE(waitUntil([&] { return !t.hud->visible; })) << modifier << "+" << key;
                }
            },
            {"hud Two", "hud Shell", "hud Shell"},
            {press("Alt_L"), release("Alt_L", "Mod1"), press("Alt_L"), release("Alt_L", "Mod1"), press("Shift_L"),
                release("Shift_L", "Shift"), press("Alt_L"), release("Alt_L", "Mod1"), press("Alt_L"),
                release("Alt_L", "Mod1"), press("Control_L"), release("Control_L", "Control"), press("Alt_L"),
                release("Alt_L", "Mod1"), press("Alt_L"), release("Alt_L", "Mod1"), press("Shift_L"),
                release("Shift_L", "Shift"), press("Alt_L"), release("Alt_L", "Mod1"), press("Alt_L"),
                release("Alt_L", "Mod1"), press("Alt_L"), release("Alt_L", "Mod1")},
            4},
        {"once the HUD has closed, Alt+digit and Alt+letter switch and the plain keys type",
            [](TypingX11Test& t, X11Desktop& d) {
                t.openHUD();
                d.tapKey("Escape");
                EXPECT_TRUE(waitUntil([&] { return !t.hud->visible; }));
                d.tapWithAlt("2");
                d.tapWithAlt("s");
                d.tapKey("2");
                d.tapKey("s");
                d.tapKey("Escape");
            },
            {"digit Two", "letter Shell"},
            {press("Alt_L"), release("Alt_L", "Mod1"), press("Alt_L"), release("Alt_L", "Mod1"), press("Alt_L"),
                release("Alt_L", "Mod1"), press("Alt_L"), release("Alt_L", "Mod1"), press("2"), release("2"),
                press("s"), release("s"), press("Escape"), release("Escape")},
            1},
        {"Alt tapped, then held again over a key that is no shortcut (Alt+Q): the HUD the second press opened goes",
            [](TypingX11Test& t, X11Desktop& d) {
                d.tapKey("Alt_L");
                d.pressKey("Alt_L");
                EXPECT_TRUE(waitUntil([&] { return t.hud->visible; })) << "the second press opened no HUD";
                d.tapKey("q");
                EXPECT_TRUE(waitUntil([&] { return !t.hud->visible; })) << "the HUD stayed";
                d.releaseKey("Alt_L");
            },
            {},
            {press("Alt_L"), release("Alt_L", "Mod1"), press("Alt_L"), press("q", "Mod1"), release("q", "Mod1"),
                release("Alt_L", "Mod1")},
            1},
        {"Alt tapped, then held again over a digit: the HUD's digit",
            [](TypingX11Test& t, X11Desktop& d) {
                d.tapKey("Alt_L");
                d.pressKey("Alt_L");
                EXPECT_TRUE(waitUntil([&] { return t.hud->visible; })) << "the second press opened no HUD";
                d.tapKey("2");
                EXPECT_TRUE(waitUntil([&] { return !t.hud->visible; })) << "the HUD stayed";
                d.releaseKey("Alt_L");
            },
            {"hud Two"}, {press("Alt_L"), release("Alt_L", "Mod1"), press("Alt_L"), release("Alt_L", "Mod1")}, 1},
        {"Alt+Left twice, as back, back in a browser: no double-tap",
            [](TypingX11Test&, X11Desktop& d) {
                d.tapWithAlt("Left");
                d.tapWithAlt("Left");
            },
            {},
            {press("Alt_L"), press("Left", "Mod1"), release("Left", "Mod1"), release("Alt_L", "Mod1"), press("Alt_L"),
                press("Left", "Mod1"), release("Left", "Mod1"), release("Alt_L", "Mod1")}},
        {"Alt held over End, F5, a keypad key and a volume key: no long press",
            [](TypingX11Test& t, X11Desktop&) {
                t.holdAltOver({"End", "F5", "KP_1", "XF86AudioRaiseVolume"});
            },
            {},
            {press("Alt_L"), press("End", "Mod1"), release("End", "Mod1"), press("F5", "Mod1"), release("F5", "Mod1"),
                press("KP_End", "Mod1"), release("KP_End", "Mod1"), press("XF86AudioRaiseVolume", "Mod1"),
                release("XF86AudioRaiseVolume", "Mod1"), release("Alt_L", "Mod1")}},
        {"Alt held over AltGr alone: no long press",
            [](TypingX11Test& t, X11Desktop&) { t.holdAltOver({"ISO_Level3_Shift"}); }, {},
            {press("Alt_L"), press("ISO_Level3_Shift", "Mod1"), release("ISO_Level3_Shift", "Mod1+Mod5"),
                release("Alt_L", "Mod1")}},
        heldPastAlt("Alt let go before the digit, the digit held while the server repeats it", "2", false, "digit Two"),
        heldPastAlt("a stall before the digit's answer, Alt let go first, the digit held past the repeat delay", "2",
            true, "digit Two"),
        heldPastAlt("a stall before the letter's answer, Alt let go first, the letter held past the repeat delay", "s",
            true, "letter Shell"),
        {"Alt+digit with the HUD open goes through the HUD, even for the program in front with hiding on",
            [](TypingX11Test& t, X11Desktop& d) {
                t.preferences->setShortcutHidesFrontmostApplication(true);
                t.frontmost->bundleIdentifier = kTwo;
                t.openHUD();
                d.tapWithAlt("2");
                EXPECT_TRUE(waitUntil([&] { return !t.hud->visible; })) << "the HUD stayed open";
                EXPECT_TRUE(t.hider->hidden.empty());
                t.preferences->setShortcutHidesFrontmostApplication(false);
                t.frontmost->bundleIdentifier.reset();
            },
            {"hud Two"},
            {press("Alt_L"), release("Alt_L", "Mod1"), press("Alt_L"), release("Alt_L", "Mod1"), press("Alt_L"),
                release("Alt_L", "Mod1")},
            1},
        {"Alt+digit on an empty position with the HUD open: the HUD's answer, no failure panel",
            [](TypingX11Test& t, X11Desktop& d) {
                t.openHUD();
                d.tapWithAlt("5");
                EXPECT_TRUE(waitUntil([&] { return !t.hud->visible; })) << "the HUD stayed open";
            },
            {"other openNumericInfo"},
            {press("Alt_L"), release("Alt_L", "Mod1"), press("Alt_L"), release("Alt_L", "Mod1"), press("Alt_L"),
                release("Alt_L", "Mod1")},
            1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const qsizetype start = probe->keyEvents().size();
        const size_t switchesBefore = allSwitches().size();
        const int shownBefore = hud->shows;
        row.type(*this, *desktop);
        const QStringList reached = keysSince(start);
        const std::vector<std::string> all = allSwitches();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(switchesBefore), all.end()),
            row.switched);
        EXPECT_EQ(hud->shows - shownBefore, row.shown);
        EXPECT_EQ(reached.join(QLatin1Char('\n')).toStdString(), row.reached.join(QLatin1Char('\n')).toStdString());
        expectGesturesStillWork();
    }
}

TEST_F(TypingX11Test, AHeldShortcutSwitchesOnceWhileTheServerRepeatsIt)
{
    // A held key that is no shortcut repeats into the window: the server
    // does repeat. Held until the window has had its repeats, however
    // slowly a busy server makes them.
    desktop->pressKey("Alt_L");
    desktop->pressKey("q");
    EXPECT_TRUE(waitUntil([&] { return probe->keyEvents().count(press("q", "Mod1")) >= 5; }))
        << probe->keyEvents().join(QLatin1Char('\n')).toStdString();
    desktop->releaseKey("q");
    desktop->releaseKey("Alt_L");
    QStringList reached = keysSince(0);
    EXPECT_GE(reached.count(press("q", "Mod1")), 5) << reached.join(QLatin1Char('\n')).toStdString();

    struct Case {
        const char* name;
        std::function<void(TypingX11Test&, X11Desktop&)> type;
        std::string switched;
    };
    const Case cases[] = {
        {"Alt+2 held",
            [](TypingX11Test&, X11Desktop& d) { d.pressKey("Alt_L"), d.holdKey("2", 600ms), d.releaseKey("Alt_L"); },
            "digit Two"},
        {"Alt+S held",
            [](TypingX11Test&, X11Desktop& d) { d.pressKey("Alt_L"), d.holdKey("s", 600ms), d.releaseKey("Alt_L"); },
            "letter Shell"},
        {"a digit held in the HUD",
            [](TypingX11Test& t, X11Desktop& d) {
                t.openHUD();
                d.holdKey("2", 600ms);
            },
            "hud Two"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype start = probe->keyEvents().size();
        const size_t before = allSwitches().size();
        c.type(*this, *desktop);
        reached = keysSince(start);
        const std::vector<std::string> all = allSwitches();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
            std::vector<std::string>{c.switched});
        // Not one repeated press reached the window.
        for (const QString& line : reached) {
            EXPECT_FALSE(line.startsWith(QStringLiteral("press 2")) || line.startsWith(QStringLiteral("press s")))
                << line.toStdString();
        }
        expectGesturesStillWork();
    }
}

TEST_F(TypingX11Test, TheGrabsFollowTheLayoutWhileVexlinRuns)
{
    // X key codes: the keys the US layout has A and Q on.
    constexpr uint8_t kUSAKey = 38;
    constexpr uint8_t kUSQKey = 24;
    struct Case {
        const char* name;
        QStringList layout;
        std::optional<uint8_t> group;
    };
    // Both type A on the US Q key and Q on the US A key.
    const Case cases[] = {
        {"us, then fr", {QStringLiteral("fr")}, std::nullopt},
        {"the French group of a two-group keymap", {QStringLiteral("us,fr")}, uint8_t(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(desktop->setLayout({QStringLiteral("us")}));
        ASSERT_TRUE(waitUntil([&] { return x11.events->intercepts(kUSAKey, x11.keyboard->altMask()); }));
        ASSERT_TRUE(desktop->setLayout(c.layout));
        if (c.group) {
            desktop->lockGroup(*c.group);
        }
        ASSERT_TRUE(waitUntil([&] {
            return x11.events->intercepts(kUSQKey, x11.keyboard->altMask())
                && !x11.events->intercepts(kUSAKey, x11.keyboard->altMask());
        })) << "the grabs did not move with the letter";

        const qsizetype start = probe->keyEvents().size();
        const size_t before = allSwitches().size();
        desktop->pressKey("Alt_L");
        desktop->tapKeycode(kUSQKey); // types A: switches
        desktop->tapKeycode(kUSAKey); // types Q: reaches the window
        desktop->releaseKey("Alt_L");
        const QStringList reached = keysSince(start);
        EXPECT_EQ(allSwitches().size(), before + 1);
        EXPECT_EQ(allSwitches().back(), "letter Alpha");
        EXPECT_EQ(
            reached, (QStringList{press("Alt_L"), press("q", "Mod1"), release("q", "Mod1"), release("Alt_L", "Mod1")}));
        expectGesturesStillWork();
    }
}

// Recognising a gesture asks whether another program holds the keyboard;
// asking takes nothing from it. A key typed at that very moment, a few
// milliseconds after the gesture by the server's own clock, reaches the
// window (or, as a shortcut, switches), and is never lost.
TEST_F(TypingX11Test, AKeyTypedAsAGestureIsRecognisedIsNeverLost)
{
    for (const int delay : {0, 1, 2, 4}) {
        SCOPED_TRACE(delay);
        const qsizetype start = probe->keyEvents().size();
        desktop->tapKey("Alt_L");
        desktop->tapKey("Alt_L");
        desktop->typeKeyAfter("x", std::chrono::milliseconds(delay));
        EXPECT_TRUE(waitUntil([&] { return hud->visible; })) << "the double-tap did not open the HUD";
        EXPECT_TRUE(waitUntil([&] { return probe->keyEvents().mid(start).contains(release("x")); }));
        QStringList reached = keysSince(start);
        EXPECT_EQ(reached.count(press("x")), 1) << reached.join(QLatin1Char('|')).toStdString();
        desktop->tapKey("Escape");
        ASSERT_TRUE(waitUntil([&] { return !hud->visible; }));

        // A mapped letter as the long press engages: it switches, through
        // the HUD or as Alt+S, and is never typed.
        const size_t before = allSwitches().size();
        const qsizetype held = probe->keyEvents().size();
        desktop->pressKey("Alt_L");
        desktop->typeKeyAfter("s", std::chrono::milliseconds(400 + delay));
        EXPECT_TRUE(waitUntil([&] { return allSwitches().size() > before; })) << "Alt+S neither switched nor typed";
        desktop->releaseKey("Alt_L");
        reached = keysSince(held);
        ASSERT_EQ(allSwitches().size(), before + 1);
        EXPECT_TRUE(allSwitches().back() == "letter Shell" || allSwitches().back() == "hud Shell")
            << allSwitches().back();
        for (const QString& line : reached) {
            EXPECT_FALSE(line.startsWith(QStringLiteral("press s"))) << line.toStdString();
        }
        if (hud->visible) {
            desktop->tapKey("Escape");
            ASSERT_TRUE(waitUntil([&] { return !hud->visible; }));
        }
    }
    expectGesturesStillWork();
}

// Keys that are no gesture of Alt alone, though the server tells the tap
// only of a modifier: Shift with Alt switching the layout group, and a key
// held down (repeating, with no event the tap sees) through the taps or the
// hold.
TEST_F(TypingX11Test, ALayoutSwitchOrAHeldKeyIsNoGesture)
{
    ASSERT_TRUE(desktop->setLayout({QStringLiteral("-layout"), QStringLiteral("us,ru"), QStringLiteral("-option"),
        QStringLiteral("grp:alt_shift_toggle")}));
    // Vexlin has read the new keymap before the first switch: read later, it
    // would already have the switched group as its own.
    keysSince(probe->keyEvents().size());
    struct Case {
        const char* name;
        std::function<void(X11Desktop&)> type;
    };
    const Case cases[] = {
        {"two Alt+Shift switches 100 ms apart",
            [](X11Desktop& d) {
                for (int time = 0; time < 2; ++time) {
                    d.pressKey("Alt_L");
                    d.tapKey("Shift_L");
                    d.releaseKey("Alt_L");
                    waitUntil([] { return false; }, 100ms);
                }
            }},
        {"Alt+Shift held half a second",
            [](X11Desktop& d) {
                d.pressKey("Alt_L");
                d.pressKey("Shift_L");
                waitUntil([] { return false; }, 500ms);
                d.releaseKey("Shift_L");
                d.releaseKey("Alt_L");
            }},
        {"Left held through a long press of Alt",
            [](X11Desktop& d) {
                d.pressKey("Left");
                d.pressKey("Alt_L");
                waitUntil([] { return false; }, 600ms);
                d.releaseKey("Alt_L");
                d.releaseKey("Left");
            }},
        {"BackSpace held through a double-tap of Alt",
            [](X11Desktop& d) {
                d.pressKey("BackSpace");
                d.tapKey("Alt_L");
                d.tapKey("Alt_L");
                waitUntil([] { return false; }, 300ms);
                d.releaseKey("BackSpace");
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.type(*desktop);
        keysSince(probe->keyEvents().size());
        EXPECT_EQ(hud->shows, 0);
    }
    ASSERT_TRUE(
        desktop->setLayout({QStringLiteral("-option"), QString(), QStringLiteral("-layout"), QStringLiteral("us")}));
    expectGesturesStillWork();
}

// An empty Dock position is explained in a panel, which takes its time to
// build: the keyboard has the press's answer first.
TEST_F(TypingX11Test, AnEmptyPositionIsReportedOnlyOnceThePressIsAnswered)
{
    desktop->tapWithAlt("5");
    EXPECT_TRUE(waitUntil([&] { return !reporter->ids.empty(); }));
    EXPECT_EQ(reporter->ids, std::vector<QString>{QStringLiteral("switch.configuration.dock.5.empty-position")});
    EXPECT_FALSE(reporter->reportedWhileTheKeyboardWaited);
    EXPECT_EQ(keysSince(0), (QStringList{press("Alt_L"), release("Alt_L", "Mod1")}));
}

TEST_F(TypingX11Test, AltGrTypesCharactersAndIsNoAlt)
{
    ASSERT_TRUE(desktop->setLayout({QStringLiteral("de")}));
    ASSERT_NE(desktop->keycode("ISO_Level3_Shift"), 0);
    ASSERT_TRUE(
        waitUntil([&] { return x11.keyboard->keyPosition(desktop->keycode("ISO_Level3_Shift")) == std::nullopt; }));

    const qsizetype start = probe->keyEvents().size();
    desktop->pressKey("ISO_Level3_Shift");
    desktop->tapKey("q");
    desktop->releaseKey("ISO_Level3_Shift");
    EXPECT_EQ(keysSince(start),
        (QStringList{press("ISO_Level3_Shift"), press("at", "Mod5"), release("at", "Mod5"),
            release("ISO_Level3_Shift", "Mod5")}));

    // Held alone, it shows no HUD, and two taps are no double-tap.
    desktop->pressKey("ISO_Level3_Shift");
    EXPECT_FALSE(waitUntil([&] { return hud->visible; }, 700ms));
    desktop->releaseKey("ISO_Level3_Shift");
    desktop->tapKey("ISO_Level3_Shift");
    desktop->tapKey("ISO_Level3_Shift");
    EXPECT_FALSE(waitUntil([&] { return hud->visible; }, 300ms));

    // A character typed with AltGr between two taps of Alt ends the double-tap.
    desktop->tapKey("Alt_L");
    desktop->pressKey("ISO_Level3_Shift");
    desktop->tapKey("e");
    desktop->releaseKey("ISO_Level3_Shift");
    desktop->tapKey("Alt_L");
    EXPECT_FALSE(waitUntil([&] { return hud->visible; }, 300ms));
    EXPECT_TRUE(allSwitches().empty());
    expectGesturesStillWork();
}

} // namespace

namespace {

TEST_F(TypingX11Test, GesturesShowNothingWhileAScreenLockerHoldsTheKeyboard)
{
    LogCapture log;
    {
        const auto locker = ScreenLocker::lock();
        ASSERT_TRUE(locker);
        // Everything typed has reached the locker, and Vexlin has seen it.
        const auto allSeen = [&](qsizetype keys) {
            EXPECT_TRUE(waitUntil([&] { return locker->keys().size() >= keys; }));
            settle();
        };
        desktop->tapKey("Alt_L");
        desktop->tapKey("Alt_L");
        allSeen(4);
        desktop->pressKey("Alt_L");
        // The long press is recognised, and refused.
        EXPECT_TRUE(waitUntil([&] {
            return std::holds_alternative<ModifierLongPressRecognizer::Engaged>(tap->gestures().longPress().state);
        }));
        desktop->releaseKey("Alt_L");
        // Typed over the locker, a letter shortcut does nothing either.
        desktop->tapWithAlt("s");
        allSeen(10);
        EXPECT_EQ(hud->shows, 0);
        EXPECT_TRUE(allSwitches().empty());
        EXPECT_EQ(metrics->recognitions, 0);
        int ignored = 0;
        for (const LogCapture::Message& message : log.messages()) {
            ignored += message.text.contains(QStringLiteral("another program holds the keyboard")) ? 1 : 0;
        }
        EXPECT_EQ(ignored, 2) << "the double-tap and the long press";
    }
    // Unlocked: nothing was left behind.
    EXPECT_TRUE(probe->keyEvents().isEmpty()) << probe->keyEvents().join(QLatin1Char('|')).toStdString();
    expectGesturesStillWork();
}

TEST_F(TypingX11Test, ALetterAnotherProgramHoldsStaysThatProgramsAndIsNamedOnce)
{
    LogCapture log;
    // Another program takes Alt+S first, as a window manager's binding would,
    // and Super+S, which no shortcut of Vexlin's uses.
    tap->stop();
    platform::XConnection& other = desktop->connection();
    const uint8_t keyS = desktop->keycode("s");
    ASSERT_FALSE(other.check(xcb_grab_key_checked(
        other.connection(), 1, other.rootWindow(), XCB_MOD_MASK_1, keyS, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    ASSERT_FALSE(other.check(xcb_grab_key_checked(
        other.connection(), 1, other.rootWindow(), XCB_MOD_MASK_4, keyS, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    tap->start();
    // The HUD opened and closed: the grabs are asked for again.
    openHUD();
    desktop->tapKey("Escape");
    ASSERT_TRUE(waitUntil([&] { return !hud->visible; }));

    const qsizetype start = probe->keyEvents().size();
    desktop->tapWithAlt("s");
    desktop->tapWithAlt("s");
    desktop->tapWithAlt("a");
    const QStringList reached = keysSince(start);
    // Alt+S went to the program that holds it alone; Alt+A is still Vexlin's.
    EXPECT_EQ(allSwitches(), std::vector<std::string>{"letter Alpha"});
    for (const QString& line : reached) {
        EXPECT_FALSE(line.startsWith(QStringLiteral("press s"))) << line.toStdString();
    }
    int named = 0;
    for (const LogCapture::Message& message : log.messages()) {
        named += message.text.startsWith(QStringLiteral("Alt+S is held by another program")) ? 1 : 0;
        // The HUD takes S with every modifier only so that it never types:
        // losing Super+S changes no shortcut, and is not worth a line.
        EXPECT_FALSE(message.text.contains(QStringLiteral("Super+S"))) << message.text.toStdString();
    }
    EXPECT_EQ(named, 1);

    xcb_ungrab_key(other.connection(), keyS, other.rootWindow(), XCB_MOD_MASK_1);
    xcb_ungrab_key(other.connection(), keyS, other.rootWindow(), XCB_MOD_MASK_4);
    other.flush();
}

} // namespace

namespace {

// A program that held Alt+S when Vexlin started, and quits: Alt+S becomes
// Vexlin's shortcut again without a restart, and the change is said once.
TEST_F(TypingX11Test, ACombinationAnotherProgramLetsGoIsTakenWhenItIsFree)
{
    LogCapture log;
    tap->stop();
    platform::XConnection& other = desktop->connection();
    const uint8_t keyS = desktop->keycode("s");
    ASSERT_FALSE(other.check(xcb_grab_key_checked(
        other.connection(), 1, other.rootWindow(), XCB_MOD_MASK_1, keyS, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    tap->start();
    // Asked for without waiting: the server's answer lets it go.
    settle();
    ASSERT_FALSE(x11.events->intercepts(keyS, x11.keyboard->altMask()));

    ASSERT_FALSE(other.check(xcb_ungrab_key_checked(other.connection(), keyS, other.rootWindow(), XCB_MOD_MASK_1)));
    // Until the server has answered, the grab is only asked for: keys typed
    // meanwhile may reach it first (a busy machine) and go to the probe.
    const auto freed = [&] {
        return std::ranges::any_of(log.messages(), [](const LogCapture::Message& message) {
            return message.text.startsWith(QStringLiteral("Alt+S is no longer held by another program"));
        });
    };
    EXPECT_TRUE(waitUntil([&] { return freed() && x11.events->intercepts(keyS, x11.keyboard->altMask()); }))
        << "the free combination was never taken";
    const qsizetype start = probe->keyEvents().size();
    desktop->tapWithAlt("s");
    EXPECT_EQ(keysSince(start), (QStringList{press("Alt_L"), release("Alt_L", "Mod1")}));
    EXPECT_EQ(allSwitches(), std::vector<std::string>{"letter Shell"});
    int held = 0;
    int free = 0;
    for (const LogCapture::Message& message : log.messages()) {
        held += message.text.startsWith(QStringLiteral("Alt+S is held by another program")) ? 1 : 0;
        free += message.text.startsWith(QStringLiteral("Alt+S is no longer held by another program")) ? 1 : 0;
    }
    EXPECT_EQ(held, 1);
    EXPECT_EQ(free, 1);
}

} // namespace

namespace {

// The HUD's keys are asked for on the way to its first frame, waiting for the
// server only the first time a key is taken with any modifiers: a
// combination another program holds counts as the HUD's until the server's
// answer is read, then it is let go of and named once, while the rest of the
// HUD's keys stay Vexlin's.
TEST_F(TypingX11Test, AHUDKeyAnotherProgramHoldsIsLetGoOnceTheServerRefusesIt)
{
    LogCapture log;
    tap->stop();
    platform::XConnection& other = desktop->connection();
    const uint8_t escape = desktop->keycode("Escape");
    ASSERT_FALSE(other.check(xcb_grab_key_checked(
        other.connection(), 1, other.rootWindow(), 0, escape, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    tap->start();
    const uint16_t shift = XCB_MOD_MASK_SHIFT;

    for (int show = 0; show < 2; ++show) {
        SCOPED_TRACE(show);
        hud->show();
        if (show > 0) {
            // Asked for combination by combination, its answer still to come.
            EXPECT_TRUE(x11.events->intercepts(escape, 0));
        }
        EXPECT_TRUE(waitUntil([&] { return !x11.events->intercepts(escape, 0); }))
            << "the refused grab was never let go of";
        EXPECT_TRUE(x11.events->intercepts(escape, shift)) << "a grab the server gave was let go of too";
        hud->dismiss();
        settle();
    }
    int named = 0;
    for (const LogCapture::Message& message : log.messages()) {
        named += message.text.startsWith(QStringLiteral("Escape is held by another program")) ? 1 : 0;
    }
    EXPECT_EQ(named, 1);

    // Stopped while the answers are on their way: they change nothing, and
    // the tap starts again whole.
    hud->show();
    tap->stop();
    settle();
    QCoreApplication::processEvents();
    EXPECT_FALSE(x11.events->intercepts(escape, shift));
    xcb_ungrab_key(other.connection(), escape, other.rootWindow(), 0);
    other.flush();
    hud->dismiss();
    tap->start();
    ASSERT_TRUE(tap->isRunning());
    expectGesturesStillWork();
    EXPECT_TRUE(allSwitches().empty());
}

} // namespace

namespace {

// Another program holds a HUD key with one modifier: the key cannot be the
// HUD's with every modifier at once, so it is taken one combination at a
// time, and with the HUD open it is the HUD's alone and with the other
// modifiers. Once the HUD has closed, the digit hot key on the same key still
// switches and the plain key types.
TEST_F(TypingX11Test, AHUDKeyAnotherProgramHoldsWithOneModifierIsTheHUDsWithTheOthers)
{
    struct Case {
        const char* key;
        uint16_t heldElsewhere;
        const char* otherModifier;
        std::vector<std::string> switched;
    };
    const Case cases[] = {
        {"Escape", XCB_MOD_MASK_CONTROL, "Shift_L", {"digit Two"}},
        {"2", XCB_MOD_MASK_SHIFT, "Control_L", {"hud Two", "hud Two", "hud Two", "digit Two"}},
    };
    platform::XConnection& other = desktop->connection();
    for (const Case& held : cases) {
        SCOPED_TRACE(held.key);
        tap->stop();
        const uint8_t keycode = desktop->keycode(held.key);
        ASSERT_FALSE(other.check(xcb_grab_key_checked(other.connection(), 1, other.rootWindow(), held.heldElsewhere,
            keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        tap->start();
        const qsizetype start = probe->keyEvents().size();
        const size_t switchesBefore = allSwitches().size();

        // Typed the moment the HUD first appears, before the event loop can
        // have read the server's refusal of the whole key, it is the HUD's.
        const std::function<void()> told = hud->onVisibilityChanged;
        bool typed = false;
        hud->onVisibilityChanged = [&] {
            told();
            if (hud->visible && !std::exchange(typed, true)) {
                desktop->tapKey(held.key);
            }
        };
        desktop->tapKey("Alt_L");
        desktop->tapKey("Alt_L");
        EXPECT_TRUE(waitUntil([&] { return typed && !hud->visible; })) << "the key typed at once did not reach the HUD";
        hud->onVisibilityChanged = told;

        // Alone and with another modifier, the key reaches the HUD.
        openHUD();
        // The server's refusal is read, and the key's combinations asked for.
        settle();
        EXPECT_TRUE(x11.events->intercepts(keycode, 0));
        EXPECT_FALSE(x11.events->intercepts(keycode, held.heldElsewhere));
        desktop->tapKey(held.key);
        EXPECT_TRUE(waitUntil([&] { return !hud->visible; })) << "the key alone did not reach the HUD";
        openHUD();
        settle();
        desktop->pressKey(held.otherModifier);
        desktop->tapKey(held.key);
        desktop->releaseKey(held.otherModifier);
        EXPECT_TRUE(waitUntil([&] { return !hud->visible; })) << "the key with a modifier did not reach the HUD";

        // Closed: the hot key and the plain key are as before.
        desktop->tapWithAlt("2");
        desktop->tapKey(held.key);
        const QStringList reached = keysSince(start);
        const std::vector<std::string> all = allSwitches();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(switchesBefore), all.end()),
            held.switched);
        // Only the last press of the key typed.
        EXPECT_EQ(reached.count(press(held.key)), 1) << reached.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(reached.last(), release(held.key));

        xcb_ungrab_key(other.connection(), keycode, other.rootWindow(), held.heldElsewhere);
        other.flush();
        expectGesturesStillWork();
    }
}

} // namespace

namespace {

// The HUD's keys are let go of as it closes, and the shortcuts on the same
// keys are Vexlin's again with no instant between: Alt+2 and Alt+S typed
// after every write Vexlin sends as the HUD closes, once the server has
// handled that write, switch every time and never reach the window.
TEST_F(TypingX11Test, AShortcutTypedTheInstantTheHUDClosesSwitches)
{
    struct Case {
        const char* name;
        std::function<void(TypingX11Test&, X11Desktop&)> close;
    };
    const Case cases[] = {
        {"closed by a click", [](TypingX11Test& t, X11Desktop&) { t.hud->dismiss(); }},
        {"closed by Escape", [](TypingX11Test&, X11Desktop& d) { d.tapKey("Escape"); }},
        {"closed by a double-tap of Alt",
            [](TypingX11Test&, X11Desktop& d) {
                d.tapKey("Alt_L");
                d.tapKey("Alt_L");
            }},
    };
    platform::XConnection& vexlin = *x11.connection;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openHUD();
        const qsizetype start = probe->keyEvents().size();
        const size_t before = allSwitches().size();
        int typed = 0;
        vexlin.watchFlushes([&] {
            if (hud->visible || typed == 4) {
                return;
            }
            ++typed;
            // Everything sent so far is in force on the server.
            vexlin.check(xcb_no_operation_checked(vexlin.connection()));
            desktop->tapWithAlt("2");
            desktop->tapWithAlt("s");
        });
        c.close(*this, *desktop);
        EXPECT_TRUE(waitUntil([&] { return !hud->visible; })) << "the HUD stayed open";
        vexlin.watchFlushes(nullptr);
        const QStringList reached = keysSince(start);
        EXPECT_GT(typed, 0);
        const std::vector<std::string> all = allSwitches();
        std::vector<std::string> expected;
        for (int time = 0; time < typed; ++time) {
            expected.insert(expected.end(), {"digit Two", "letter Shell"});
        }
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), expected);
        for (const QString& line : reached) {
            EXPECT_TRUE(
                line.startsWith(QStringLiteral("press Alt_L")) || line.startsWith(QStringLiteral("release Alt_L")))
                << line.toStdString();
        }
        expectGesturesStillWork();
    }
}

} // namespace

namespace {

// openbox binds Alt+Escape: the HUD cannot hear Escape with Alt held, and the
// log says so once, as it says of every HUD key another program holds with
// the activation modifier.
TEST_F(TypingX11Test, TheWindowManagersAltEscapeIsNamedOnce)
{
    LogCapture log;
    openHUD();
    desktop->tapKey("Escape");
    ASSERT_TRUE(waitUntil([&] { return !hud->visible; }));
    desktop->pressKey("Alt_L");
    ASSERT_TRUE(waitUntil([&] { return hud->visible; })) << "the long press did not open the HUD";
    settle();
    desktop->releaseKey("Alt_L");
    ASSERT_TRUE(waitUntil([&] { return !hud->visible; }));
    int named = 0;
    for (const LogCapture::Message& message : log.messages()) {
        named += message.text
                == QStringLiteral(
                    "Alt+Escape is held by another program (often the window manager): the HUD cannot use it.")
            ? 1
            : 0;
    }
    EXPECT_EQ(named, 1);
}

} // namespace
