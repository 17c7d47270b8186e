/*
 * Tests KeyboardHUDController over the rig's fakes. It covers showing and dismissing, where and at
 * what size the panel goes, how each HUD action and click is carried out, the fade that replaces
 * changed mappings, and when preferences, running applications and icons reach the panel. Each
 * test starts from a snapshot with Mail on Dock position 1 and Safari on letter S. Time passes
 * only through the rig's manual queue, and completions, draw-ahead preparations and post-switch
 * steps run only when a test calls them, so the test sets every ordering.
 */
#include "HUDTestSupport.h"
#include "hud/KeyboardHUDController.h"
#include "hud/KeyboardHUDKeyPresentation.h"
#include "hud/KeyboardHUDLayout.h"
#include "support/MappingStoreFakes.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vexlin;
using namespace vexlin::testing;

namespace {

using Phase = KeyboardHUDContentAnimationPhase;
using Calls = std::vector<std::string>;

const QChar S(QLatin1Char('S'));

class KeyboardHUDControllerTest : public ::testing::Test {
protected:
    // The controller makes its panel while it is created, so panel is read from the factory right
    // after makeController.
    KeyboardHUDControllerTest()
    {
        mail = resolvedMapping(QStringLiteral("Mail"), MappingSource::dock(1));
        safari = resolvedMapping(QStringLiteral("Safari"), MappingSource::letter(S));
        rig.mappings->current = snapshotWith({{1, NumberMappingEntry::mapped(mail)}}, {safari});
        hud = rig.makeController();
        panel = rig.factory.panel;
    }

    KeyboardHUDViewModel& model() { return *hud->model(); }
    Phase phase() { return model().contentAnimationPhase(); }

    HUDControllerRig rig;
    AppMapping mail;
    AppMapping safari;
    std::shared_ptr<KeyboardHUDController> hud;
    FakePanel* panel = nullptr;
};

TEST_F(KeyboardHUDControllerTest, ShowPresentsOnceCentredAndCounted)
{
    rig.preferences->setHudSize(HUDSizePreference::large);
    rig.preferences->setHudOpacity(HUDOpacityPreference::seventy);
    rig.placement->current = {{QRectF(0, 0, 1440, 900), QRectF(1440, 0, 1920, 1080)}, std::nullopt, QPointF(2000, 50)};
    rig.preferences->setWindowPlacement(WindowPlacementPreference::displayUnderMouse);

    hud->show();
    // A second show of a visible HUD presents nothing new and counts nothing.
    hud->show();

    EXPECT_TRUE(hud->isVisible());
    EXPECT_EQ(panel->presentCount, 1);
    EXPECT_EQ(rig.usage->hudActivations, 1);
    EXPECT_EQ(rig.running->refreshCount, 1);
    // Large is 1230 × 585. The mouse at (2000, 50) lies on the second screen, which runs from 1440
    // to 3360 with centre (2400, 540); stepping half the panel back from there gives the origin
    // (1785, 247.5).
    EXPECT_EQ(panel->size, QSizeF(1230, 585));
    EXPECT_EQ(panel->alpha, 0.7);
    EXPECT_EQ(panel->origin, QPointF(1440 + 960 - 615, 540 - 292.5));
    EXPECT_EQ(hud->presentationTargetFrame(), QRectF(1440, 0, 1920, 1080));
    // show records no begin; the expected calls start once the snapshot is applied.
    EXPECT_EQ(rig.metrics->calls, (Calls{"snapshotApplied", "panelOrdered"}));
    EXPECT_EQ(rig.outsideClicks->startCount, 1);
    EXPECT_EQ(model().current().snapshot, rig.mappings->current);
}

TEST_F(KeyboardHUDControllerTest, FirstFrameCountsOnlyForItsOwnPresentation)
{
    int presented = 0;
    hud->onFirstFramePresented = [&] { ++presented; };
    hud->show();
    const auto firstCompletion = panel->completions.back();
    hud->dismiss();
    hud->show();
    // The first presentation's completion, run after a dismiss and a new show, belongs to an old
    // presentation and must not count.
    firstCompletion();
    EXPECT_EQ(presented, 0);

    panel->completions.back()();
    EXPECT_EQ(presented, 1);
    // The dismiss cancels the first measurement; only the second presentation commits its frame.
    EXPECT_EQ(rig.metrics->calls,
        (Calls{"snapshotApplied", "panelOrdered", "cancel", "snapshotApplied", "panelOrdered", "firstFrameCommitted"}));
}

TEST_F(KeyboardHUDControllerTest, DismissOfAHiddenHUDOnlyStopsTheClickMonitor)
{
    const uint64_t generation = hud->presentationGeneration();
    const uint64_t contentGeneration = hud->contentAnimationGeneration();
    // Nothing was shown, so the generations stay the same and nothing is ordered out or measured;
    // only the monitor is stopped.
    hud->dismiss();
    EXPECT_EQ(rig.outsideClicks->stopCount, 1);
    EXPECT_EQ(hud->presentationGeneration(), generation);
    EXPECT_EQ(hud->contentAnimationGeneration(), contentGeneration);
    EXPECT_EQ(panel->orderOutCount, 0);
    EXPECT_TRUE(rig.metrics->calls.empty());
}

TEST_F(KeyboardHUDControllerTest, APanelThatStaysHiddenClosesTheMeasurementButStillCounts)
{
    panel->becomesVisible = false;
    int presented = 0;
    hud->onFirstFramePresented = [&] { ++presented; };
    hud->show();
    // The completion finds the panel hidden, so the measurement is cancelled, the click monitor
    // dropped and onFirstFramePresented never called; the activation was already counted at show.
    panel->completions.back()();

    EXPECT_FALSE(hud->isVisible());
    EXPECT_EQ(rig.usage->hudActivations, 1);
    EXPECT_EQ(rig.outsideClicks->handler, nullptr);
    EXPECT_EQ(hud->presentationTargetFrame(), std::nullopt);
    EXPECT_EQ(rig.metrics->calls, (Calls{"snapshotApplied", "panelOrdered", "cancel"}));
    EXPECT_EQ(presented, 0);
}

TEST_F(KeyboardHUDControllerTest, ClicksOutsideThePanelDismissWithAnyButton)
{
    for (const HUDMouseButton button : {HUDMouseButton::left, HUDMouseButton::right, HUDMouseButton::other}) {
        hud->show();
        const QRectF frame = panel->frame();
        // The centre and the top-left corner both count as inside.
        rig.outsideClicks->click(frame.center(), button);
        rig.outsideClicks->click(frame.topLeft(), button);
        EXPECT_TRUE(hud->isVisible());
        // The far edges belong to the outside.
        rig.outsideClicks->click(QPointF(frame.right(), frame.center().y()), button);
        EXPECT_FALSE(hud->isVisible());
    }
}

// One row of the table: the action built from the fixture's mappings, and what each collaborator
// should have recorded afterwards. submitted also counts the expected animations, since each
// switch animates once its held step runs.
struct ActionCase {
    const char* name;
    std::function<HUDKeyboardAction(const AppMapping& mail, const AppMapping& safari)> action;
    bool staysVisible;
    size_t submitted;
    std::vector<QChar> letters;
    std::vector<int> numbers;
    std::vector<bool> settings;
    size_t hidden;
};

TEST_F(KeyboardHUDControllerTest, PerformsEveryAction)
{
    const AppMapping ambiguousLetter = unresolvedMapping(QStringLiteral("Twin"), MappingSource::letter(S),
        ApplicationResolution::ambiguous({applicationUrl(QStringLiteral("/a/Twin.app"))}));
    const AppMapping missingDigit
        = unresolvedMapping(QStringLiteral("Gone"), MappingSource::dock(1), ApplicationResolution::notFound());
    const auto problem = ApplicationResolutionProblem::notFound();
    const std::vector<ActionCase> cases{
        {"switch", [](auto& m, auto&) { return HUDKeyboardAction::execute(m, HUDKey::number(1)); }, false, 1, {}, {},
            {}, 0},
        {"switch to an ambiguous letter opens its editor",
            [&](auto&, auto&) { return HUDKeyboardAction::execute(ambiguousLetter, HUDKey::letter(S)); }, false, 0, {S},
            {}, {}, 0},
        {"switch to a missing digit opens the Dock slot",
            [&](auto&, auto&) { return HUDKeyboardAction::execute(missingDigit, HUDKey::number(1)); }, false, 0, {},
            {1}, {}, 0},
        {"hide", [](auto&, auto& s) { return HUDKeyboardAction::hideApplication(s); }, false, 0, {}, {}, {}, 1},
        {"Dock problem",
            [&](auto&, auto&) {
                return HUDKeyboardAction::openNumericInfo(
                    4, HUDNumericMappingProblem::unavailable(NumberMappingProblem::emptyDockPosition()));
            },
            false, 0, {}, {4}, {}, 0},
        {"letter problem", [&](auto&, auto&) { return HUDKeyboardAction::openLetterEditor(S, problem); }, false, 0, {S},
            {}, {}, 0},
        {"none", [](auto&, auto&) { return HUDKeyboardAction::none(); }, true, 0, {}, {}, {}, 0},
        {"dismiss", [](auto&, auto&) { return HUDKeyboardAction::dismiss(); }, false, 0, {}, {}, {}, 0},
        {"settings", [](auto&, auto&) { return HUDKeyboardAction::openSettings(); }, false, 0, {}, {}, {true}, 0},
    };
    for (const ActionCase& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh rig per case, given the fixture's snapshot, so one case's recordings never mix
        // with another's.
        HUDControllerRig actionRig;
        actionRig.mappings->current = rig.mappings->current;
        auto controller = actionRig.makeController();
        controller->show();
        controller->perform(test.action(mail, safari));

        EXPECT_EQ(controller->isVisible(), test.staysVisible);
        EXPECT_EQ(actionRig.switches->submitted.size(), test.submitted);
        // The animations wait for the held post-request steps, so they are counted only after
        // runHeld.
        actionRig.switches->runHeld();
        EXPECT_EQ(actionRig.animation->presentations.size(), test.submitted);
        EXPECT_EQ(actionRig.editor->letters, test.letters);
        std::vector<int> numbers;
        // Only positions are compared here; the entries are checked by
        // DigitClicksAndInfoCarryTheEntryOfTheShownSnapshot.
        for (const auto& [position, entry] : actionRig.editor->numbers) {
            numbers.push_back(position);
        }
        EXPECT_EQ(numbers, test.numbers);
        EXPECT_EQ(actionRig.settings->shows, test.settings);
        EXPECT_EQ(actionRig.hider->hiddenMappings.size(), test.hidden);
    }
}

// With Settings' "Reset usage" alert open, Settings waits for its answer: a
// HUD key or click that would open or change one of Vexlin's windows brings
// the alert forward instead, and the HUD goes. A switch to another program
// is no window of Vexlin's and goes ahead.
TEST_F(KeyboardHUDControllerTest, AnOpenModalAlertComesForwardInsteadOfAWindow)
{
    // Each of the six presses below would open one of the program's windows; each is expected to
    // bring the alert forward once and dismiss the HUD.
    rig.modalAlert->open = true;
    const std::vector<std::function<void()>> windowKeys{
        [&] { hud->perform(HUDKeyboardAction::openSettings()); },
        [&] {
            hud->perform(HUDKeyboardAction::openNumericInfo(
                4, HUDNumericMappingProblem::unavailable(NumberMappingProblem::emptyDockPosition())));
        },
        [&] { hud->perform(HUDKeyboardAction::openLetterEditor(S, ApplicationResolutionProblem::notFound())); },
        [&] { model().onLetterClicked(S); },
        [&] { model().onNumberClicked(1); },
        [&] { model().onSettingsClicked(); },
    };
    for (const auto& press : windowKeys) {
        // Shown again before each press, since every press dismisses the HUD.
        hud->show();
        press();
        EXPECT_FALSE(hud->isVisible());
    }
    // One forward per press, so 6.
    EXPECT_EQ(rig.modalAlert->forwarded, 6);
    EXPECT_TRUE(rig.editor->letters.empty());
    EXPECT_TRUE(rig.editor->numbers.empty());
    EXPECT_TRUE(rig.settings->shows.empty());

    hud->show();
    // A switch goes to another program, so it is submitted even with the alert open.
    hud->perform(HUDKeyboardAction::execute(mail, HUDKey::number(1)));
    EXPECT_EQ(rig.switches->submitted.size(), 1u);

    rig.modalAlert->open = false;
    hud->show();
    hud->perform(HUDKeyboardAction::openSettings());
    EXPECT_EQ(rig.settings->shows, std::vector<bool>{true});
}

TEST_F(KeyboardHUDControllerTest, ASwitchAnimatesWithTheCurrentModifierAndTheKey)
{
    rig.preferences->setActivationModifier(ActivationModifierPreference::control);
    hud->show();
    hud->perform(HUDKeyboardAction::execute(safari, HUDKey::letter(S)));
    // The modifier of the moment, shown once the switch was asked for.
    rig.preferences->setActivationModifier(ActivationModifierPreference::option);
    // Nothing yet, because the animation waits for the switch's held step.
    EXPECT_TRUE(rig.animation->presentations.empty());
    rig.switches->runHeld();
    ASSERT_EQ(rig.animation->presentations.size(), 1u);
    // control, the modifier when perform ran, not option, which was set afterwards.
    EXPECT_EQ(rig.animation->presentations[0].modifier, ActivationModifierPreference::control);
    EXPECT_EQ(rig.animation->presentations[0].trigger, HUDKey::letter(S));
    EXPECT_EQ(rig.switches->submitted, std::vector{safari});
}

TEST_F(KeyboardHUDControllerTest, DigitClicksAndInfoCarryTheEntryOfTheShownSnapshot)
{
    hud->show();
    // Clicking digit 1 carries Mail's mapped entry from the shown snapshot.
    model().onNumberClicked(1);
    hud->show();
    // Info for position 9 carries the unavailable entry built into the action.
    hud->perform(HUDKeyboardAction::openNumericInfo(
        9, HUDNumericMappingProblem::unavailable(NumberMappingProblem::emptyDockPosition())));
    // The snapshot of the shown HUD has no entry for 0.
    hud->show();
    model().onNumberClicked(0);

    ASSERT_EQ(rig.editor->numbers.size(), 3u);
    EXPECT_EQ(rig.editor->numbers[0].second, NumberMappingEntry::mapped(mail));
    EXPECT_EQ(
        rig.editor->numbers[1].second, NumberMappingEntry::unavailable(NumberMappingProblem::emptyDockPosition()));
    EXPECT_EQ(rig.editor->numbers[2].second, std::nullopt);
    // Each of these opens an editor and dismisses the HUD, so it is hidden at the end.
    EXPECT_FALSE(hud->isVisible());
}

TEST_F(KeyboardHUDControllerTest, TheGearOpensSettingsOnlyWhenThereIsAPresenter)
{
    hud->show();
    model().onSettingsClicked();
    EXPECT_EQ(rig.settings->shows, std::vector{true});
    EXPECT_FALSE(hud->isVisible());

    HUDControllerRig bare;
    // Set before makeController, since dependencies() reads the field when the controller is made.
    bare.settings = nullptr;
    auto controller = bare.makeController();
    controller->show();
    controller->model()->onSettingsClicked();
    controller->show();
    controller->perform(HUDKeyboardAction::openSettings());
    // With no presenter, both the click and the action still dismiss the HUD, and nothing is
    // shown.
    EXPECT_FALSE(controller->isVisible());
}

TEST_F(KeyboardHUDControllerTest, AMappingChangeFadesOutRebuildsAndFadesIn)
{
    hud->show();
    // Revision 2 with Dock position 1 removed, so it differs from the shown snapshot.
    const auto changed = snapshotWith({}, {safari}, 2);
    rig.mappings->publish(changed);
    EXPECT_EQ(phase(), Phase::fadingOut);
    EXPECT_NE(model().current().snapshot, changed);

    // Fading out lasts 120 ms. At 119 ms the old content still shows; at 120 ms the new snapshot
    // is applied and fading in begins; 180 ms later the HUD is visible with no step left pending.
    rig.queue->advance(119ms);
    EXPECT_EQ(phase(), Phase::fadingOut);
    rig.queue->advance(1ms);
    EXPECT_EQ(phase(), Phase::fadingIn);
    EXPECT_EQ(model().current().snapshot, changed);
    rig.queue->advance(180ms);
    EXPECT_EQ(phase(), Phase::visible);
    EXPECT_EQ(rig.queue->livePendingCount(), 0u);
}

TEST_F(KeyboardHUDControllerTest, OnlyTheLastOfQuickMappingChangesIsApplied)
{
    hud->show();
    int rebuilds = 0;
    auto token = model().observe([&](KeyboardHUDViewModel::Property property) {
        rebuilds += property == KeyboardHUDViewModel::Property::current;
    });
    rig.mappings->publish(snapshotWith({}, {}, 2));
    // The second change, 50 ms in, restarts the 120 ms fade-out. Nothing is rebuilt 169 ms after
    // the first change, and one rebuild, with the last snapshot, follows 120 ms after the second.
    rig.queue->advance(50ms);
    const auto last = snapshotWith({}, {safari}, 3);
    rig.mappings->publish(last);
    rig.queue->advance(119ms);
    EXPECT_EQ(rebuilds, 0);
    rig.queue->advance(1ms);
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(model().current().snapshot, last);

    // A change while fading in starts over from fading out.
    rig.mappings->publish(snapshotWith({}, {}, 4));
    EXPECT_EQ(phase(), Phase::fadingOut);
    // At 180 ms the 120 ms fade-out is over, so the HUD is fading in; another 180 ms completes it.
    rig.queue->advance(180ms);
    EXPECT_EQ(phase(), Phase::fadingIn);
    rig.queue->advance(180ms);
    EXPECT_EQ(phase(), Phase::visible);
}

TEST_F(KeyboardHUDControllerTest, AStaleContentStepNeverTouchesANewPresentation)
{
    hud->show();
    rig.mappings->publish(snapshotWith({}, {}, 2));
    hud->dismiss();
    // Dismissing resets the phase to visible at once, though a fade-out step was still scheduled.
    EXPECT_EQ(phase(), Phase::visible);
    rig.mappings->current = snapshotWith({{1, NumberMappingEntry::mapped(mail)}}, {safari}, 5);
    hud->show();
    // A whole second passes, yet the stale step from before the dismiss changes nothing; the show
    // read revision 5 afresh.
    rig.queue->advance(1s);
    EXPECT_EQ(phase(), Phase::visible);
    EXPECT_EQ(model().current().snapshot.revision, 5u);

    // Hidden: a change is dropped; the next show reads afresh.
    hud->dismiss();
    rig.mappings->publish(snapshotWith({}, {}, 6));
    EXPECT_EQ(model().current().snapshot.revision, 5u);
    // Hidden, so the change schedules no fade.
    EXPECT_EQ(rig.queue->livePendingCount(), 0u);
}

TEST_F(KeyboardHUDControllerTest, ASizeChangeKeepsTheHUDOnTheDisplayItWasShownOn)
{
    rig.placement->current = {{QRectF(0, 0, 1440, 900), QRectF(1440, 0, 1920, 1080)}, std::nullopt, QPointF(2000, 50)};
    rig.preferences->setWindowPlacement(WindowPlacementPreference::displayUnderMouse);
    hud->show();
    // The mouse moves to the first screen after the show; the resize must not follow it.
    rig.placement->current.mouseLocation = QPointF(10, 10);

    rig.preferences->setHudSize(HUDSizePreference::large);
    EXPECT_EQ(panel->size, QSizeF(1230, 585));
    // Large, recentred on the second screen's centre (2400, 540), where the HUD was shown.
    EXPECT_EQ(panel->frame().center(), QPointF(2400, 540));
    EXPECT_EQ(model().hudSize(), HUDSizePreference::large);

    hud->dismiss();
    const QPointF origin = panel->origin;
    // Hidden, so the size is still applied but the panel keeps its origin until the next show.
    rig.preferences->setHudSize(HUDSizePreference::small);
    EXPECT_EQ(panel->size, QSizeF(820, 390));
    EXPECT_EQ(panel->origin, origin);
}

// A HUD never reaches past its screen's work area: the chosen size where it
// fits, scaled down to fit where it does not, and moved clear of the
// desktop's panels; keys are hit where they are drawn at that scale.
TEST_F(KeyboardHUDControllerTest, TheHUDFitsTheWorkAreaOfItsScreen)
{
    // One screen per case; an empty workArea means the whole screen is usable.
    struct Case {
        const char* name;
        HUDSizePreference size;
        QRectF screen;
        QRectF workArea; // empty: none known
        QSizeF panelSize;
        QPointF origin;
    };
    // Each scaled size keeps the 820 × 390 proportion. On 1024 × 768 the panel is 1024 wide and
    // 390 × 1024 / 820 ≈ 487.0 tall, centred at y ≈ 140.5. On 800 × 600 with the work area
    // starting at y 30, the 380.5-tall panel still fits while centred on the screen at y ≈ 109.8.
    const Case cases[] = {
        {"large on 1440 × 900: as chosen, centred", HUDSizePreference::large, QRectF(0, 0, 1440, 900), QRectF(),
            QSizeF(1230, 585), QPointF(105, 157.5)},
        {"large on 1024 × 768: as wide as the screen", HUDSizePreference::large, QRectF(0, 0, 1024, 768), QRectF(),
            QSizeF(1024, 390 * 1024.0 / 820), QPointF(0, (768 - 390 * 1024.0 / 820) / 2)},
        {"standard on 1024 × 768 fits within a pixel", HUDSizePreference::standard, QRectF(0, 0, 1024, 768), QRectF(),
            QSizeF(1024, 390 * 1024.0 / 820), QPointF(0, (768 - 390 * 1024.0 / 820) / 2)},
        {"small on 800 × 600: smaller than small", HUDSizePreference::small, QRectF(0, 0, 800, 600), QRectF(),
            QSizeF(800, 390 * 800.0 / 820), QPointF(0, (600 - 390 * 800.0 / 820) / 2)},
        {"large on 800 × 600 with a 30-pixel panel at the bottom", HUDSizePreference::large, QRectF(0, 0, 800, 600),
            QRectF(0, 30, 800, 570), QSizeF(800, 390 * 800.0 / 820), QPointF(0, (600 - 390 * 800.0 / 820) / 2)},
        {"small on 1024 × 768 with a 300-pixel panel on the left: moved clear of it", HUDSizePreference::small,
            QRectF(0, 0, 1024, 768), QRectF(300, 0, 724, 768), QSizeF(724, 390 * 724.0 / 820),
            QPointF(300, (768 - 390 * 724.0 / 820) / 2)},
        {"the second screen's own work area", HUDSizePreference::large, QRectF(1440, 0, 800, 600),
            QRectF(1440, 0, 800, 560), QSizeF(800, 390 * 800.0 / 820), QPointF(1440, (600 - 390 * 800.0 / 820) / 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.preferences->setHudSize(c.size);
        rig.preferences->setWindowPlacement(WindowPlacementPreference::displayUnderMouse);
        // Two screens and their work areas, with the case's screen second and the mouse at its
        // centre, so displayUnderMouse picks it.
        rig.placement->current = {{QRectF(0, 0, 1440, 900), c.screen}, std::nullopt, c.screen.center(),
            {QRectF(0, 0, 1440, 900), c.workArea.isEmpty() ? c.screen : c.workArea}};
        // A case screen at x 0 would overlap the default 1440 × 900 one, so that default screen
        // and its work area are removed, leaving only the case's.
        if (c.screen.x() == 0) {
            rig.placement->current.screenFrames.erase(rig.placement->current.screenFrames.begin());
            rig.placement->current.workAreas.erase(rig.placement->current.workAreas.begin());
        }
        hud->show();
        EXPECT_NEAR(panel->size.width(), c.panelSize.width(), 1e-9);
        EXPECT_NEAR(panel->size.height(), c.panelSize.height(), 1e-9);
        EXPECT_NEAR(panel->origin.x(), c.origin.x(), 1e-9);
        EXPECT_NEAR(panel->origin.y(), c.origin.y(), 1e-9);
        const QRectF area = c.workArea.isEmpty() ? c.screen : c.workArea;
        // The 1e-9 margin allows for floating-point error in the scaled size.
        EXPECT_TRUE(area.adjusted(-1e-9, -1e-9, 1e-9, 1e-9).contains(panel->frame())) << "past the work area";
        // The keys are drawn, and hit, at the panel's own scale.
        EXPECT_DOUBLE_EQ(model().scale(), c.panelSize.width() / KeyboardHUDLayout::panelWidth);
        EXPECT_EQ(model().hudSize(), c.size);
        hud->dismiss();
    }

    // A larger size chosen while the HUD shows on a small screen fits it too.
    rig.preferences->setHudSize(HUDSizePreference::small);
    rig.placement->current = {{QRectF(0, 0, 800, 600)}, std::nullopt, QPointF(10, 10), {}};
    hud->show();
    // Changing to large while shown on 800 × 600 refits the panel to the full 800 width at x 0.
    rig.preferences->setHudSize(HUDSizePreference::large);
    EXPECT_EQ(panel->size.width(), 800);
    EXPECT_EQ(panel->origin.x(), 0);
}

TEST_F(KeyboardHUDControllerTest, OpacityWaitsForTheNextShowWhileThemeAppliesAtOnce)
{
    // Writes are counted from here, so any made while the controller was created do not matter.
    const int writes = panel->alphaWrites;
    // Hidden, so opacity waits for the next show, while the theme reaches the panel's appearance
    // and the model at once.
    rig.preferences->setHudOpacity(HUDOpacityPreference::sixty);
    EXPECT_EQ(panel->alphaWrites, writes);
    rig.preferences->setHudTheme(HUDThemePreference::dark);
    EXPECT_EQ(panel->appearances, std::vector<std::optional<ColorScheme>>{ColorScheme::dark});
    EXPECT_EQ(model().hudTheme(), HUDThemePreference::dark);

    hud->show();
    EXPECT_EQ(panel->alpha, 0.6);
    rig.preferences->setHudOpacity(HUDOpacityPreference::ninety);
    // Shown, so opacity now applies at once.
    EXPECT_EQ(panel->alpha, 0.9);
}

TEST_F(KeyboardHUDControllerTest, AnOpacityTheWindowRoundsIsAppliedOnceNotAtEveryShow)
{
    panel->keepsEightBits = true;
    for (const HUDOpacityPreference opacity : {HUDOpacityPreference::seventy, HUDOpacityPreference::ninety}) {
        SCOPED_TRACE(rawValue(opacity));
        rig.preferences->setHudOpacity(opacity);
        hud->show();
        hud->dismiss();
        const int writes = panel->alphaWrites;
        // With only eight bits kept, 0.7 reads back as 178 / 255 ≈ 0.698 and 0.9 as 229 / 255 ≈
        // 0.898.
        EXPECT_NE(panel->alpha, rawValue(opacity) / 100.0) << "the window rounds it";
        for (int show = 0; show < 3; ++show) {
            hud->show();
            hud->dismiss();
        }
        // No further writes across three shows, even though the panel's alpha never equals the
        // chosen value.
        EXPECT_EQ(panel->alphaWrites, writes);
    }
}

TEST_F(KeyboardHUDControllerTest, RunningAppsAndIconsRefreshOnlyTheVisibleHUD)
{
    rig.running->change({QStringLiteral("com.example.Mail")});
    // Hidden, so the running change does not reach the model.
    EXPECT_TRUE(model().current().runningBundleIdentifiers.empty());

    hud->show();
    rig.running->change({QStringLiteral("com.example.Safari")});
    EXPECT_TRUE(KeyboardHUDKeyPresentation::make(HUDKey::letter(S), model().current()).isRunning);

    rig.icons->store(QStringLiteral("com.example.Mail"), solidIcon(Qt::green));
    // An icon stored while shown turns Mail's key to cachedIcon.
    EXPECT_EQ(KeyboardHUDKeyPresentation::make(HUDKey::number(1), model().current()).visualState,
        KeyboardHUDKeyVisualState::cachedIcon);
}

TEST_F(KeyboardHUDControllerTest, TheHiddenPanelDrawsTheCurrentContentAheadOfTheNextShow)
{
    // Asked once the controller exists; the preparation sets what a show
    // would, without reading the process list again.
    EXPECT_EQ(panel->drawAheadRequests, 1);
    rig.running->change({QStringLiteral("com.example.Mail")});
    const int refreshes = rig.running->refreshCount;
    ASSERT_TRUE(panel->drawAheadPreparation);
    // Runs the held preparation once and clears it, so a later request can be told apart.
    std::exchange(panel->drawAheadPreparation, nullptr)();
    EXPECT_EQ(model().current().snapshot, rig.mappings->current);
    EXPECT_TRUE(KeyboardHUDKeyPresentation::make(HUDKey::number(1), model().current()).isRunning);
    // The preparation used the running set as it stood, without a refresh.
    EXPECT_EQ(rig.running->refreshCount, refreshes);

    // A mapping or an icon that changes while the HUD is hidden asks again.
    const KeyboardMappingSnapshot changed = snapshotWith({}, {safari}, 9);
    rig.mappings->publish(changed);
    rig.icons->store(QStringLiteral("com.example.Safari"), solidIcon(Qt::green));
    // One request at construction, one for the mapping change and one for the icon, so 3.
    EXPECT_EQ(panel->drawAheadRequests, 3);
    std::exchange(panel->drawAheadPreparation, nullptr)();
    EXPECT_EQ(model().current().snapshot, changed);
    EXPECT_EQ(KeyboardHUDKeyPresentation::make(HUDKey::letter(S), model().current()).visualState,
        KeyboardHUDKeyVisualState::cachedIcon);

    // A preparation that comes after the HUD showed leaves its content alone,
    // and nothing is asked while it shows.
    rig.mappings->publish(snapshotWith({{1, NumberMappingEntry::mapped(mail)}}, {}, 10));
    const std::function<void()> late = std::exchange(panel->drawAheadPreparation, nullptr);
    hud->show();
    const KeyboardMappingSnapshot shown = model().current().snapshot;
    rig.mappings->current = snapshotWith({}, {}, 11);
    // Run after the show, the stale preparation leaves the shown snapshot alone, though the
    // provider now holds revision 11.
    late();
    EXPECT_EQ(model().current().snapshot, shown);
    rig.icons->store(QStringLiteral("com.example.Mail"), solidIcon(Qt::red));
    // Still 4: the publish at revision 10 asked once while hidden, and the icon stored while shown
    // asks nothing.
    EXPECT_EQ(panel->drawAheadRequests, 4);
}

TEST_F(KeyboardHUDControllerTest, CallbacksOutlivingTheControllerDoNothing)
{
    hud->show();
    auto model = hud->model();
    auto onLetter = model->onLetterClicked;
    const int stops = rig.outsideClicks->stopCount;
    // Destroying the controller stops the click monitor.
    hud.reset();
    EXPECT_GT(rig.outsideClicks->stopCount, stops);

    // Each callback the controller left behind now does nothing: the model's letter click, the
    // running handler, the mapping observer and the size preference.
    onLetter(S);
    rig.running->change({QStringLiteral("x")});
    rig.mappings->publish(snapshotWith({}, {}, 9));
    rig.preferences->setHudSize(HUDSizePreference::small);
    EXPECT_TRUE(rig.editor->letters.empty());
}

} // namespace
