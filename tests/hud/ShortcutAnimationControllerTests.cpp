/*
 * Tests the pure helpers of the shortcut animation and then the controller that runs it.
 * shortcutLabel turns a modifier and key into a badge text, makeShortcutAnimationScreens marks the
 * primary display, and panelOrigin centres the panel on a chosen display's available area.
 * makeShortcutAnimationGroup turns a timeline into key frames. AnimationRig wires the controller
 * to fakes for panels, screens, motion and icons. A SystemShortcutAnimationScheduler on a
 * ManualMainQueue runs the hide, so advance() moves time forward. A generation counter keeps a
 * stale hide from touching a newer presentation.
 */
#include "HUDTestSupport.h"
#include "hud/ShortcutAnimationController.h"
#include "hud/ShortcutAnimationTimeline.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vexlin;
using namespace vexlin::testing;

namespace {

const QChar A(QLatin1Char('A'));

TEST(ShortcutAnimationLabelTest, BadgesByTrigger)
{
    struct Case {
        const char* name;
        ActivationModifierPreference modifier;
        HUDKey trigger;
        std::optional<QString> label;
    };
    const auto option = ActivationModifierPreference::option;
    // Digits 0 to 9 and plain letters get a label, and a letter is upper-cased; ten, a negative
    // number, an accented letter, Escape and other keys get none.
    const std::vector<Case> cases{
        {"option and a digit", option, HUDKey::number(1), QStringLiteral("Alt+1")},
        {"control and a lower-case letter", ActivationModifierPreference::control, HUDKey::letter(QLatin1Char('a')),
            QStringLiteral("Ctrl+A")},
        {"zero", option, HUDKey::number(0), QStringLiteral("Alt+0")},
        {"ten", option, HUDKey::number(10), std::nullopt},
        {"negative", option, HUDKey::number(-1), std::nullopt},
        {"accented letter", option, HUDKey::letter(QChar(0x00E9)), std::nullopt},
        {"escape", option, HUDKey::escape(), std::nullopt},
        {"other", option, HUDKey::other(), std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(shortcutLabel(test.modifier, test.trigger), test.label);
    }
}

TEST(ShortcutAnimationScreensTest, MarksThePrimaryAndCentresInTheAvailableArea)
{
    // The available area can be smaller than the frame: on the left display its centre y is 70 +
    // 805 / 2 = 472.5.
    const ShortcutAnimationSystemScreen left{QRectF(0, 0, 1440, 900), QRectF(0, 70, 1440, 805)};
    const ShortcutAnimationSystemScreen right{QRectF(1440, 0, 1920, 1080), QRectF(1440, 0, 1920, 1055)};
    const ShortcutAnimationSystemScreen offOrigin{QRectF(-1920, 10, 1920, 1080), QRectF(-1920, 10, 1920, 1080)};

    // The display at the origin is primary even when another one is main.
    auto screens = makeShortcutAnimationScreens({right, left}, 0);
    EXPECT_FALSE(screens[0].isMain);
    EXPECT_TRUE(screens[1].isMain);
    // Without one at the origin: the main one, else the first.
    EXPECT_TRUE(makeShortcutAnimationScreens({offOrigin, right}, 1)[1].isMain);
    EXPECT_TRUE(makeShortcutAnimationScreens({offOrigin, right}, 7)[0].isMain);
    EXPECT_TRUE(makeShortcutAnimationScreens({}, 0).empty());

    const QSizeF panel(168, 168);
    screens = makeShortcutAnimationScreens({left, right}, std::nullopt);
    const auto display = ShortcutAnimationDisplayPreference::displayUnderMouse;
    // mainDisplay ignores the pointer: the left display's available centre (720, 472.5) minus half
    // the 168-point panel, 84, gives (636, 388.5).
    EXPECT_EQ(panelOrigin(ShortcutAnimationDisplayPreference::mainDisplay, screens, QPointF(2000, 5), panel),
        QPointF(720 - 84, 472.5 - 84));
    // The shared edge belongs to the right display.
    EXPECT_EQ(panelOrigin(display, screens, QPointF(1440, 500), panel), QPointF(2400 - 84, 527.5 - 84));
    // Outside every display: the primary.
    EXPECT_EQ(panelOrigin(display, screens, QPointF(1500, 1080), panel), QPointF(720 - 84, 472.5 - 84));
    EXPECT_EQ(panelOrigin(display, {}, QPointF(), panel), std::nullopt);
}

TEST(ShortcutAnimationGroupTest, KeyFramesOfBothTimelines)
{
    // The normal timeline starts at scale 0.85 / 1.5 and opacity 0, is full at 0.18 s, and fades
    // out until 0.55 s.
    const auto normal = makeShortcutAnimationGroup(ShortcutAnimationTimeline::normal());
    ASSERT_EQ(normal.animations.size(), 3u);
    EXPECT_DOUBLE_EQ(normal.duration, 0.55);
    EXPECT_NEAR(normal.frameAt(0).scale, 0.85 / 1.5, 1e-9);
    EXPECT_EQ(normal.frameAt(0).opacity, 0);
    // Eased out: more than half way at half time.
    EXPECT_GT(normal.frameAt(0.09).opacity, 0.5);
    EXPECT_LT(normal.frameAt(0.09).opacity, 1);
    EXPECT_EQ(normal.frameAt(0.18).scale, 1);
    EXPECT_EQ(normal.frameAt(0.18).opacity, 1);
    EXPECT_LT(normal.frameAt(0.5).opacity, 0.2);
    // Removed at the end: the layer's own opacity, 0.
    EXPECT_EQ(normal.frameAt(0.55).opacity, 0);

    // Reduced motion lasts 0.40 s and never scales.
    const auto reduced = makeShortcutAnimationGroup(ShortcutAnimationTimeline::reducedMotion());
    ASSERT_EQ(reduced.animations.size(), 2u);
    EXPECT_DOUBLE_EQ(reduced.duration, 0.40);
    for (const double time : {0.0, 0.1, 0.2, 0.39}) {
        EXPECT_EQ(reduced.frameAt(time).scale, 1);
    }
}

class FakeAnimationPanel final : public ShortcutAnimationPaneling {
public:
    void clearClickHandler() override { ++clearedHandlers; }
    void setFrameOrigin(QPointF value) override { origin = value; }
    void show(const ShortcutAnimationTimeline& timeline) override
    {
        visible = true;
        shownTimelines.push_back(timeline);
    }
    void hide() override { visible = false; }
    void prepareLayout() override { ++layouts; }

    bool visible = false;
    QPointF origin;
    std::vector<ShortcutAnimationTimeline> shownTimelines;
    int clearedHandlers = 0;
    int layouts = 0;
};

struct AnimationRig {
    // The controller owns each panel; the factory keeps only a raw pointer to the last one, so
    // tests can inspect it.
    struct Factory final : ShortcutAnimationPanelCreating {
        std::unique_ptr<ShortcutAnimationPaneling> makePanel(std::shared_ptr<ShortcutAnimationViewModel>) override
        {
            ++made;
            auto created = std::make_unique<FakeAnimationPanel>();
            panel = created.get();
            return created;
        }
        FakeAnimationPanel* panel = nullptr;
        int made = 0;
    };
    // One 1000×800 display with the pointer at (5, 5), so a 168-point panel is centred at (500 −
    // 84, 400 − 84).
    struct Screens final : ShortcutAnimationScreenProviding {
        ShortcutAnimationScreensAndMouse screensAndMouseLocation() override { return current; }
        ShortcutAnimationScreensAndMouse current{
            makeShortcutAnimationScreens({{QRectF(0, 0, 1000, 800), QRectF(0, 0, 1000, 800)}}, std::nullopt),
            QPointF(5, 5)};
    };
    struct Motion final : ShortcutAnimationMotionProviding {
        bool reduceMotion() override { return reduced; }
        bool reduced = false;
    };
    struct Icons final : ShortcutAnimationIconProviding {
        std::optional<QImage> icon(const AppMapping&) override { return image; }
        std::optional<QImage> image;
    };

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<AppPreferencesStore> preferences = inMemoryPreferences();
    std::shared_ptr<Icons> icons = std::make_shared<Icons>();
    std::shared_ptr<Factory> factory = std::make_shared<Factory>();
    std::shared_ptr<Screens> screens = std::make_shared<Screens>();
    std::shared_ptr<Motion> motion = std::make_shared<Motion>();
    std::shared_ptr<ShortcutAnimationController> controller = ShortcutAnimationController::create(
        preferences, icons, factory, screens, motion, std::make_shared<SystemShortcutAnimationScheduler>(queue));
    AppMapping mail = resolvedMapping(QStringLiteral("Mail"), MappingSource::dock(1));

    void present(HUDKey key = HUDKey::number(1))
    {
        controller->present(mail, ActivationModifierPreference::option, key);
    }
    // False until a panel has been made.
    bool visible() const { return factory->panel && factory->panel->visible; }
};

TEST(ShortcutAnimationControllerTest, PrewarmMakesOnePanelLaidOutOnce)
{
    AnimationRig rig;
    rig.controller->prewarm();
    rig.controller->prewarm();
    rig.present();
    // Prewarming twice and then presenting still makes one panel and lays it out once.
    EXPECT_EQ(rig.factory->made, 1);
    EXPECT_EQ(rig.factory->panel->layouts, 1);
}

TEST(ShortcutAnimationControllerTest, ShowsThenHidesAfterTheTimeline)
{
    AnimationRig rig;
    rig.icons->image = solidIcon(Qt::red);
    rig.present();
    EXPECT_TRUE(rig.visible());
    EXPECT_EQ(rig.factory->panel->origin, QPointF(500 - 84, 400 - 84));
    EXPECT_EQ(rig.controller->model()->shortcutLabel(), QStringLiteral("Alt+1"));
    EXPECT_TRUE(rig.controller->model()->icon().has_value());
    EXPECT_GE(rig.factory->panel->clearedHandlers, 1);

    // The 0.55 s normal timeline hides at exactly 550 ms: still shown at 549 ms, gone after one
    // more.
    rig.queue->advance(549ms);
    EXPECT_TRUE(rig.visible());
    rig.queue->advance(1ms);
    EXPECT_FALSE(rig.visible());
}

// Presenting again at 300 ms restarts the timeline, so the hide moves from 550 ms to 300 + 550 =
// 850 ms.
TEST(ShortcutAnimationControllerTest, ALaterPresentationRestartsAndOwnsTheHide)
{
    AnimationRig rig;
    rig.present();
    rig.queue->advance(300ms);
    rig.icons->image = solidIcon(Qt::blue);
    rig.present(HUDKey::letter(A));
    EXPECT_EQ(rig.factory->panel->shownTimelines.size(), 2u);
    EXPECT_EQ(rig.controller->model()->shortcutLabel(), QStringLiteral("Alt+A"));
    rig.queue->advance(300ms);
    EXPECT_TRUE(rig.visible());
    rig.queue->advance(250ms);
    EXPECT_FALSE(rig.visible());
}

TEST(ShortcutAnimationControllerTest, AStaleHideAlreadyOnItsWayDoesNothing)
{
    // A scheduler that runs what it was given even after cancellation, as a
    // work item that had already started would.
    struct StubbornScheduler final : ShortcutAnimationScheduling {
        // Cancelling the returned token does nothing, so every action can still be run by hand.
        AppPreferenceObservationPtr schedule(double, std::function<void()> action) override
        {
            actions.push_back(std::move(action));
            return ObservationToken::make([] {});
        }
        std::vector<std::function<void()>> actions;
    };
    AnimationRig rig;
    auto scheduler = std::make_shared<StubbornScheduler>();
    auto controller = ShortcutAnimationController::create(
        rig.preferences, rig.icons, rig.factory, rig.screens, rig.motion, scheduler);
    controller->present(rig.mail, ActivationModifierPreference::option, HUDKey::number(1));
    controller->hide();
    controller->present(rig.mail, ActivationModifierPreference::option, HUDKey::number(2));
    // The first presentation's hide runs after the second presentation has started; the panel
    // stays visible, so the generation check must reject it.
    scheduler->actions.front()();
    EXPECT_TRUE(rig.factory->panel->visible);
    scheduler->actions.back()();
    EXPECT_FALSE(rig.factory->panel->visible);
}

TEST(ShortcutAnimationControllerTest, ThePreferenceGatesPresentationsAndHidesWhenTurnedOff)
{
    AnimationRig rig;
    rig.present();
    rig.preferences->setShortcutAnimationEnabled(false);
    EXPECT_FALSE(rig.visible());

    rig.present();
    EXPECT_FALSE(rig.visible());
    rig.preferences->setShortcutAnimationEnabled(true);
    EXPECT_FALSE(rig.visible());
    // Escape has no label, so it is never presented.
    rig.present(HUDKey::escape());
    EXPECT_FALSE(rig.visible());
    rig.present();
    EXPECT_TRUE(rig.visible());
}

// With no display, a presentation is ignored: the generation and label stay the same, and the
// first hide still fires at 200 + 350 = 550 ms.
TEST(ShortcutAnimationControllerTest, NoDisplayKeepsTheRunningPresentationAndItsHide)
{
    AnimationRig rig;
    rig.present();
    const uint64_t generation = rig.controller->presentationGeneration();
    rig.screens->current.screens.clear();
    rig.queue->advance(200ms);
    rig.present(HUDKey::number(2));
    EXPECT_EQ(rig.controller->presentationGeneration(), generation);
    EXPECT_EQ(rig.controller->model()->shortcutLabel(), QStringLiteral("Alt+1"));
    rig.queue->advance(350ms);
    EXPECT_FALSE(rig.visible());
}

// The second presentation reads reduced motion and restarts at time 0 with the 0.40 s timeline, so
// it hides at 400 ms.
TEST(ShortcutAnimationControllerTest, ReducedMotionIsReadAtEveryPresentation)
{
    AnimationRig rig;
    rig.present();
    rig.motion->reduced = true;
    rig.present();
    const auto& timelines = rig.factory->panel->shownTimelines;
    EXPECT_EQ(timelines[0], ShortcutAnimationTimeline::normal());
    EXPECT_EQ(timelines[1], ShortcutAnimationTimeline::reducedMotion());
    rig.queue->advance(400ms);
    EXPECT_FALSE(rig.visible());
}

TEST(ShortcutAnimationControllerTest, StopHidesAndEndsThePreferenceObservation)
{
    AnimationRig rig;
    rig.present();
    rig.controller->stop();
    EXPECT_FALSE(rig.visible());
    // Stop leaves no live work in the queue.
    EXPECT_EQ(rig.queue->livePendingCount(), 0u);
    const uint64_t generation = rig.controller->presentationGeneration();
    rig.preferences->setShortcutAnimationEnabled(false);
    // The generation does not change after the preference does, so stop has ended the observation
    // of the preference.
    EXPECT_EQ(rig.controller->presentationGeneration(), generation);
}

} // namespace
