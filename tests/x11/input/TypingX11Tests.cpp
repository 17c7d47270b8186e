// Typing as people type, on a real X server: shortcuts pressed again and
// again, keys held while the server repeats them, keys rolled over, the
// modifier let go before or after the letter, layouts changed while Vexlin
// runs. The digit hot keys and the event tap share one connection and one
// keyboard, as in the program; a probe logs every key that reaches the
// focused window.
#include "input/GlobalKeyboardEventTap.h"
#include "input/OptionDigitHotKeyRegistrar.h"
#include "platform/linux/X11HotKeyCenter.h"
#include "platform/linux/X11Keyboard.h"
#include "platform/linux/X11KeyboardEventSource.h"
#include "platform/linux/X11KeyboardLayout.h"
#include "platform/linux/X11KeyboardState.h"

#include "foundation/QtMainQueue.h"
#include "support/InputFakes.h"
#include "x11/support/ProbeApplications.h"
#include "x11/support/X11ClientsTest.h"
#include "x11/support/X11Desktop.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <string>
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
    void show() override { setVisible(true); }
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
            switches.push_back("other " + action.description().toStdString());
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

class TypingX11Test : public X11ClientsTest {
public:
    void SetUp() override
    {
        X11ClientsTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // A held key repeats soon and often, so a short hold repeats it many
        // times.
        desktop->setAutoRepeat(150ms, 25ms);
        keyboard = platform::X11Keyboard::create(connection);
        center = std::make_shared<platform::X11HotKeyCenter>(connection, keyboard);
        events = std::make_shared<platform::X11KeyboardEventSource>(connection, keyboard);
        events->setReservedCombinations([hotKeys = center](xcb_keycode_t keycode, uint16_t modifiers) {
            return hotKeys->holds(keycode, modifiers);
        });
        mappings->current = SnapshotBuilder().dock(2, kTwo).letter(u'S', kShell).letter(u'A', kAlpha);

        tap = GlobalKeyboardEventTap::make(hud, mappings, preferences, metrics,
            std::make_shared<SettableFrontmostApplication>(),
            {events, std::make_shared<platform::X11KeyboardState>(connection, keyboard),
                std::make_shared<platform::X11KeyboardLayout>(keyboard), QtMainQueue::shared()});
        hud->onVisibilityChanged = [this] { tap->hudVisibilityChanged(); };
        tap->onFailure = [](GlobalKeyboardEventTapFailure) { ADD_FAILURE() << "the tap failed"; };

        registrar = OptionDigitHotKeyRegistrar::create({std::make_shared<CarbonOptionDigitHotKeyBackend>(center),
            mappings, submitter, std::make_shared<RecordingFailureHandler>(),
            std::make_shared<RecordingConfigurationReporter>(), std::make_shared<RecordingShortcutAnimation>(),
            preferences, std::make_shared<SettableFrontmostApplication>(), std::make_shared<RecordingHider>()});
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
            desktop->setLayout({QStringLiteral("us")});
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

    void openHUD()
    {
        desktop->tapKey("Alt_L");
        desktop->tapKey("Alt_L");
        ASSERT_TRUE(waitUntil([&] { return hud->visible; })) << "the HUD did not open";
    }

    std::vector<std::string> switches;
    std::shared_ptr<SwitchingHUD> hud = std::make_shared<SwitchingHUD>(switches);
    std::shared_ptr<platform::X11Keyboard> keyboard;
    std::shared_ptr<platform::X11HotKeyCenter> center;
    std::shared_ptr<platform::X11KeyboardEventSource> events;
    std::shared_ptr<PublishingMappingProvider> mappings = std::make_shared<PublishingMappingProvider>();
    std::shared_ptr<AppPreferencesStore> preferences = makePreferences();
    std::shared_ptr<CountingPresentationMetrics> metrics = std::make_shared<CountingPresentationMetrics>();
    std::shared_ptr<LoggingSubmitter> submitter = std::make_shared<LoggingSubmitter>(switches);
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
};

// A swallowed key is let go at once, so its release reaches the focused
// window; the window never saw its press, and toolkits ignore such a
// release.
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
            {"letter Shell", "letter Shell", "letter Shell"},
            {press("Alt_L"), release("s", "Mod1"), release("s", "Mod1"), release("s", "Mod1"),
                release("Alt_L", "Mod1")}},
        {"a mapped letter three times with other shortcuts between",
            [](TypingX11Test&, X11Desktop& d) {
                d.tapWithAlt("s");
                d.tapWithAlt("2");
                d.tapWithAlt("s");
                d.tapWithAlt("a");
                d.tapWithAlt("s");
            },
            {"letter Shell", "digit Two", "letter Shell", "letter Alpha", "letter Shell"},
            {press("Alt_L"), release("s", "Mod1"), release("Alt_L", "Mod1"), press("Alt_L"), release("2", "Mod1"),
                release("Alt_L", "Mod1"), press("Alt_L"), release("s", "Mod1"), release("Alt_L", "Mod1"),
                press("Alt_L"), release("a", "Mod1"), release("Alt_L", "Mod1"), press("Alt_L"), release("s", "Mod1"),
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
        {"a mapped letter held while a digit shortcut is typed",
            [](TypingX11Test&, X11Desktop& d) {
                d.pressKey("Alt_L");
                d.pressKey("s");
                d.tapKey("2");
                d.releaseKey("s");
                d.releaseKey("Alt_L");
            },
            {"letter Shell", "digit Two"},
            {press("Alt_L"), release("2", "Mod1"), release("s", "Mod1"), release("Alt_L", "Mod1")}},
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
            {press("Alt_L"), release("Alt_L", "Mod1"), press("Alt_L"), release("Alt_L", "Mod1"), release("Escape"),
                press("Alt_L"), release("Alt_L", "Mod1"), press("Alt_L"), release("Alt_L", "Mod1"), release("Escape"),
                press("Alt_L"), release("Alt_L", "Mod1"), press("Alt_L"), release("Alt_L", "Mod1"), release("Escape")}},
        {"a HUD digit twice",
            [](TypingX11Test& t, X11Desktop& d) {
                for (int time = 0; time < 2; ++time) {
                    t.openHUD();
                    d.tapKey("2");
                    EXPECT_TRUE(waitUntil([&] { return !t.hud->visible; })) << "digit " << time + 1;
                }
            },
            {"hud Two", "hud Two"},
            {press("Alt_L"), release("Alt_L", "Mod1"), press("Alt_L"), release("Alt_L", "Mod1"), release("2"),
                press("Alt_L"), release("Alt_L", "Mod1"), press("Alt_L"), release("Alt_L", "Mod1"), release("2")}},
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
                release("Escape"), press("2"), release("2")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const qsizetype start = probe->keyEvents().size();
        const size_t switchesBefore = allSwitches().size();
        row.type(*this, *desktop);
        const QStringList reached = keysSince(start);
        const std::vector<std::string> all = allSwitches();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(switchesBefore), all.end()),
            row.switched);
        EXPECT_EQ(reached.join(QLatin1Char('\n')).toStdString(), row.reached.join(QLatin1Char('\n')).toStdString());
        expectGesturesStillWork();
    }
}

TEST_F(TypingX11Test, AHeldShortcutSwitchesOnceWhileTheServerRepeatsIt)
{
    // A held key that is no shortcut repeats into the window: the server
    // does repeat.
    desktop->pressKey("Alt_L");
    desktop->holdKey("q", 400ms);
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
        ASSERT_TRUE(waitUntil([&] { return events->intercepts(kUSAKey, keyboard->altMask()); }));
        ASSERT_TRUE(desktop->setLayout(c.layout));
        if (c.group) {
            desktop->lockGroup(*c.group);
        }
        ASSERT_TRUE(waitUntil([&] {
            return events->intercepts(kUSQKey, keyboard->altMask())
                && !events->intercepts(kUSAKey, keyboard->altMask());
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
        EXPECT_EQ(reached,
            (QStringList{press("Alt_L"), release("a", "Mod1"), press("q", "Mod1"), release("q", "Mod1"),
                release("Alt_L", "Mod1")}));
        expectGesturesStillWork();
    }
}

TEST_F(TypingX11Test, AltGrTypesCharactersAndIsNoAlt)
{
    ASSERT_TRUE(desktop->setLayout({QStringLiteral("de")}));
    ASSERT_NE(desktop->keycode("ISO_Level3_Shift"), 0);
    ASSERT_TRUE(waitUntil([&] { return keyboard->keyPosition(desktop->keycode("ISO_Level3_Shift")) == std::nullopt; }));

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
