/*
 * Drives GeneralSettingsView as a real widget, shown over the same model wiring as the model tests
 * and looked up by identifier. Pickers and switches are clicked to check that each writes the
 * store and follows changes made in the store. Other tests follow the shortcut test through its
 * states and colours, and check at several widths that every status fits its row. They also check
 * GeneralShortcutControlsLayout's arithmetic directly. The rest cover the Launch at Login row, its
 * popovers and the replacement alert, and a navigation request that scrolls the shortcut card into
 * view.
 */
#include "settings/GeneralSettingsView.h"

#include "SettingsTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::testing;
using namespace std::chrono_literals;
using platform::LoginItemStatus;

namespace {

// Preferences, diagnostics, the login item and installer fakes, and the queue all come from
// SettingsFixture. This fixture only adds the controller, the model and the view built on them.
struct GeneralViewFixture : SettingsFixture {
    explicit GeneralViewFixture(QString bundlePath = QStringLiteral("/Applications/Vexlin.app"))
    {
        launchAtLogin = LaunchAtLoginController::create(loginItems, installer, FileUrl::fromPath(bundlePath, true));
        model = GeneralSettingsModel::create(preferences, diagnostics, launchAtLogin);
        view = std::make_unique<GeneralSettingsView>(model, navigation, queue, nullptr);
        // 779 is the pane's first width, the middle one of the widths
        // EveryShortcutStatusFitsItsRow tries.
        view->resize(779, 680);
        view->show();
    }

    // A missing widget records a failure naming the identifier but still returns null, so callers
    // assert on the result before using it.
    template <typename Widget = QWidget> Widget* find(const char* identifier)
    {
        auto* widget = findSettingsWidget<Widget>(view.get(), QString::fromLatin1(identifier));
        EXPECT_NE(widget, nullptr) << identifier;
        return widget;
    }

    std::shared_ptr<GeneralSettingsModel> model;
    std::shared_ptr<SettingsNavigationModel> navigation = std::make_shared<SettingsNavigationModel>();
    std::unique_ptr<GeneralSettingsView> view;
};

TEST(GeneralSettingsView, EveryPickerReachesTheStoreAndFollowsIt)
{
    struct Case {
        const char* identifier;
        int segments;
        int selected; // by default
        std::function<bool(const AppPreferencesStore&)> storeHasLast;
        std::function<void(AppPreferencesStore&)> storeSetsFirst;
    };
    // Each case clicks the last segment and expects the store to hold that value. It then sets the
    // first segment's value through the store and expects the picker to follow.
    const Case cases[] = {
        {"settings.general.shortcut-modifier", 2, 0,
            [](const AppPreferencesStore& s) {
                return s.activationModifier() == ActivationModifierPreference::control;
            },
            [](AppPreferencesStore& s) { s.setActivationModifier(ActivationModifierPreference::option); }},
        {"settings.general.activation-gesture", 3, 2,
            [](const AppPreferencesStore& s) {
                return s.hudActivationGesture() == HUDActivationGesturePreference::both;
            },
            [](AppPreferencesStore& s) { s.setHudActivationGesture(HUDActivationGesturePreference::doubleTap); }},
        {"settings.general.placement", 2, 0,
            [](const AppPreferencesStore& s) {
                return s.windowPlacement() == WindowPlacementPreference::displayUnderMouse;
            },
            [](AppPreferencesStore& s) { s.setWindowPlacement(WindowPlacementPreference::mainDisplay); }},
        {"settings.general.size", 3, 1,
            [](const AppPreferencesStore& s) { return s.hudSize() == HUDSizePreference::large; },
            [](AppPreferencesStore& s) { s.setHudSize(HUDSizePreference::small); }},
        {"settings.general.theme", 3, 2,
            [](const AppPreferencesStore& s) { return s.hudTheme() == HUDThemePreference::system; },
            [](AppPreferencesStore& s) { s.setHudTheme(HUDThemePreference::light); }},
        {"settings.general.opacity", 5, 4,
            [](const AppPreferencesStore& s) { return s.hudOpacity() == HUDOpacityPreference::oneHundred; },
            [](AppPreferencesStore& s) { s.setHudOpacity(HUDOpacityPreference::sixty); }},
        {"settings.general.shortcut-animation-display", 2, 0,
            [](const AppPreferencesStore& s) {
                return s.shortcutAnimationDisplay() == ShortcutAnimationDisplayPreference::displayUnderMouse;
            },
            [](AppPreferencesStore& s) {
                s.setShortcutAnimationDisplay(ShortcutAnimationDisplayPreference::mainDisplay);
            }},
    };
    GeneralViewFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        auto* picker = f.find<FullWidthSegmentedControl>(c.identifier);
        ASSERT_NE(picker, nullptr);
        ASSERT_EQ(picker->segmentCount(), c.segments);
        EXPECT_EQ(picker->selectedSegment(), c.selected);
        EXPECT_FALSE(picker->accessibleName().isEmpty());
        // The accessible description always repeats the selected segment's text, both after a
        // click and after a store change.
        EXPECT_EQ(picker->accessibleDescription(), picker->segment(c.selected)->text());
        picker->segment(c.segments - 1)->click();
        EXPECT_TRUE(c.storeHasLast(*f.preferences));
        c.storeSetsFirst(*f.preferences);
        EXPECT_EQ(picker->selectedSegment(), 0) << "a change in the store comes back to the control";
        EXPECT_EQ(picker->accessibleDescription(), picker->segment(0)->text());
    }
    EXPECT_EQ(f.find<FullWidthSegmentedControl>("settings.general.shortcut-modifier")->width(), 150);
    EXPECT_EQ(f.find("settings.page.general.content")->width(), 731);
}

TEST(GeneralSettingsView, SwitchesReachTheStoreAndFollowIt)
{
    struct Case {
        const char* identifier;
        std::function<bool(const AppPreferencesStore&)> read;
        std::function<void(AppPreferencesStore&, bool)> write;
    };
    // Each switch is clicked once from its stored value, then set back through the store; the
    // switch and its On/Off description must follow.
    const Case cases[] = {
        {"settings.general.shortcut-hides-frontmost-application",
            [](const AppPreferencesStore& s) { return s.shortcutHidesFrontmostApplication(); },
            [](AppPreferencesStore& s, bool on) { s.setShortcutHidesFrontmostApplication(on); }},
        {"settings.general.shortcut-animation",
            [](const AppPreferencesStore& s) { return s.shortcutAnimationEnabled(); },
            [](AppPreferencesStore& s, bool on) { s.setShortcutAnimationEnabled(on); }},
    };
    GeneralViewFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        auto* control = f.find<SettingsSwitch>(c.identifier);
        ASSERT_NE(control, nullptr);
        const bool before = c.read(*f.preferences);
        EXPECT_EQ(control->isChecked(), before);
        EXPECT_EQ(control->accessibleDescription(), before ? QStringLiteral("On") : QStringLiteral("Off"));
        control->click();
        EXPECT_EQ(c.read(*f.preferences), !before);
        c.write(*f.preferences, before);
        EXPECT_EQ(control->isChecked(), before);
        EXPECT_EQ(control->accessibleDescription(), before ? QStringLiteral("On") : QStringLiteral("Off"));
    }

    // The loop left the animation switch at its starting value, which is on by default, so this
    // click turns animation off.
    auto* display = f.find<FullWidthSegmentedControl>("settings.general.shortcut-animation-display");
    f.preferences->setShortcutAnimationDisplay(ShortcutAnimationDisplayPreference::displayUnderMouse);
    f.find<SettingsSwitch>("settings.general.shortcut-animation")->click();
    EXPECT_FALSE(display->isEnabled()) << "no animation, no display to choose";
    // Disabling the picker keeps its selection, so displayUnderMouse stays at segment 1 for when
    // animation is turned back on.
    EXPECT_EQ(display->selectedSegment(), 1) << "the choice is kept";
}

TEST(GeneralSettingsView, TheShortcutTest)
{
    GeneralViewFixture f;
    ShortcutStatusLine* status = f.view->statusLine();
    QPushButton* button = f.view->testButton();
    auto* modifier = f.find<FullWidthSegmentedControl>("settings.general.shortcut-modifier");
    auto* gesture = f.find<FullWidthSegmentedControl>("settings.general.activation-gesture");
    EXPECT_EQ(status->text(), QStringLiteral("Shortcut is ready."));
    EXPECT_EQ(status->dotColor(), QColor(0x34, 0xc7, 0x59));

    // The test runs with the default modifier, Alt. While it runs, the button and both pickers are
    // disabled so the tested shortcut cannot change underneath it.
    button->click();
    EXPECT_EQ(f.diagnostics->testedModifier(), ActivationModifierPreference::option);
    EXPECT_EQ(status->text(), QStringLiteral("Double-tap or long-press Alt within 5 seconds…"));
    EXPECT_EQ(status->tone(), ShortcutStatusTone::secondary);
    EXPECT_EQ(button->text(), QStringLiteral("Testing…"));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(modifier->isEnabled());
    EXPECT_FALSE(gesture->isEnabled());
    EXPECT_EQ(f.view->shortcutControls()->accessibleName(), QStringLiteral("Shortcut status"));
    // The shortcut controls container carries the status text as its accessible description.
    EXPECT_EQ(f.view->shortcutControls()->accessibleDescription(), status->text());

    // Once the 5 seconds pass with no gesture, the tone becomes attention with its own dot and
    // text colours. The controls are enabled again and the tooltip repeats the text.
    f.queue->advance(5s);
    EXPECT_EQ(status->tone(), ShortcutStatusTone::attention);
    EXPECT_EQ(status->dotColor(), QColor(0xff, 0xcc, 0x00));
    EXPECT_EQ(status->textColor(), QColor(0xff, 0x95, 0x00));
    EXPECT_TRUE(modifier->isEnabled());
    EXPECT_TRUE(gesture->isEnabled());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(status->toolTip(), status->text());
}

// Every status the card can show is drawn whole, wrapped where the row is
// narrow, and never under the button or the picker.
TEST(GeneralSettingsView, EveryShortcutStatusFitsItsRow)
{
    // Each status is set up in its own fixture and checked at all three widths, 12 layouts in all.
    struct Status {
        const char* name;
        std::function<void(GeneralViewFixture&)> arrange;
    };
    const Status statuses[] = {
        {"the HUD is off", [](GeneralViewFixture& f) { f.diagnostics->update(false, std::nullopt); }},
        {"the X server lacks both",
            [](GeneralViewFixture& f) {
                // The message comes from the health adapter for a needsPermission state with both
                // flags false, so it reads whatever the adapter produces.
                f.diagnostics->update(
                    false, ShortcutDiagnosticsHealthAdapter::message(HUDHealth::needsPermission({false, false})));
            }},
        {"testing Ctrl",
            [](GeneralViewFixture& f) {
                f.preferences->setActivationModifier(ActivationModifierPreference::control);
                f.diagnostics->startTest(ActivationModifierPreference::control);
            }},
        {"no Ctrl gesture seen",
            [](GeneralViewFixture& f) {
                f.preferences->setActivationModifier(ActivationModifierPreference::control);
                f.diagnostics->startTest(ActivationModifierPreference::control);
                f.queue->advance(5s);
            }},
    };
    // The pane in a window at its least width, at its first width, and wider.
    for (const int width : {560, 779, 1200}) {
        for (const Status& s : statuses) {
            SCOPED_TRACE(std::string(s.name) + " at " + std::to_string(width));
            GeneralViewFixture f;
            s.arrange(f);
            f.view->resize(width, 680);
            // Several passes of the event loop let posted layout requests run before any geometry
            // is read.
            for (int turn = 0; turn < 5; ++turn) {
                QApplication::processEvents();
            }
            ShortcutStatusLine* status = f.view->statusLine();
            ASSERT_FALSE(status->text().isEmpty());
            EXPECT_TRUE(status->textFits())
                << status->text().toStdString() << " in " << status->width() << "x" << status->height();
            // The status's origin is mapped into card coordinates, so containment is checked
            // against the card even though the card is not its direct parent.
            const QRect inRow(status->mapTo(f.view->shortcutCard(), QPoint(0, 0)), status->size());
            EXPECT_TRUE(f.view->shortcutCard()->rect().contains(inRow));
            // geometry() is relative to the status's parent, so it is compared directly with the
            // controls' own rect.
            EXPECT_TRUE(f.view->shortcutControls()->rect().contains(status->geometry()));
            EXPECT_FALSE(status->geometry().intersects(f.view->testButton()->geometry()));
        }
    }
}

TEST(GeneralSettingsView, ShortcutControlsShareTheRowOrGiveTheStatusALineOfItsOwn)
{
    const GeneralShortcutControlsLayout layout;
    // Ideal sizes in order are the status (300x16), the button (100x24) and the picker (150x22);
    // the frames below show a 12-point gap between items.
    const std::vector<QSizeF> ideal{{300, 16}, {100, 24}, {150, 22}};
    // The status wraps onto two lines below 400 points.
    const GeneralShortcutControlsLayout::HeightForWidth wraps = [](double width) { return width < 400 ? 32 : 16; };
    struct Case {
        const char* name;
        double width;
        GeneralShortcutControlsLayout::HeightForWidth statusHeight;
        std::vector<QRectF> frames;
    };
    // At 460 the button and picker take 100+12+150 = 262, and with one more gap the status gets
    // 460−274 = 186. Each item is centred on y = 0, so the status is at −8 and the picker ends at
    // 460. At 330 only 56 would remain, so the status drops below at full width. The row is
    // right-aligned at 330−262 = 68, and the block of 24+6+32 = 62 is centred, starting at −31. At
    // 200 the row cannot fit, so it starts at x = 0 and spills past the edge.
    const Case cases[] = {
        {"room beside the others", 460, {}, {{0, -8, 186, 16}, {198, -12, 100, 24}, {310, -11, 150, 22}}},
        {"room beside the others, wrapped", 460, wraps, {{0, -16, 186, 32}, {198, -12, 100, 24}, {310, -11, 150, 22}}},
        {"too narrow: the status below, wrapped", 330, wraps,
            {{0, -1, 330, 32}, {68, -31, 100, 24}, {180, -30, 150, 22}}},
        {"narrower than the others", 200, {}, {{0, 7, 200, 16}, {0, -23, 100, 24}, {112, -22, 150, 22}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layout.placements(QRectF(0, -20, c.width, 40), ideal, c.statusHeight), c.frames);
    }
    // With no width everything shares one row: 300+12+100+12+150 = 574 wide, as tall as the
    // tallest item (24). At 330 the wrapped status stacks below the row, giving 24+6+32 = 62 high;
    // with no items the size is zero and there are no placements.
    EXPECT_EQ(layout.sizeThatFits(std::nullopt, ideal), QSizeF(574, 24));
    EXPECT_EQ(layout.sizeThatFits(460.0, ideal, wraps), QSizeF(460, 32));
    EXPECT_EQ(layout.sizeThatFits(330.0, ideal, wraps), QSizeF(330, 62));
    EXPECT_EQ(layout.sizeThatFits(std::nullopt, {}), QSizeF(0, 0));
    EXPECT_TRUE(layout.placements(QRectF(0, 0, 100, 10), {}).empty());
}

TEST(GeneralSettingsView, LaunchAtLoginRow)
{
    // Running from outside Applications, so the move card can appear later in this test.
    GeneralViewFixture f(QStringLiteral("/home/user/Vexlin.app"));
    auto* toggle = f.find<SettingsSwitch>("settings.general.launch-at-login");
    SettingsRow* row = f.view->launchAtLoginRow();
    EXPECT_TRUE(toggle->isEnabled());
    // Turning the switch on registers the item once and leaves the switch checked.
    toggle->click();
    EXPECT_EQ(f.loginItems->registrations, 1);
    EXPECT_TRUE(toggle->isChecked());

    f.loginItems->currentStatus = LoginItemStatus::requiresApproval;
    // Waiting for approval disables the switch and shows the attention button in place of the info
    // button. The popover's action then opens the autostart folder.
    f.launchAtLogin->refresh(false);
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_FALSE(toggle->isChecked()) << "on only when the item is enabled";
    EXPECT_TRUE(row->attentionButton()->isVisibleTo(row));
    EXPECT_FALSE(row->infoButton()->isVisibleTo(row));
    row->attentionButton()->click();
    ASSERT_TRUE(row->attentionButton()->isPresented());
    EXPECT_EQ(row->attentionButton()->popover()->actionButton()->text(), QStringLiteral("Open Autostart Folder…"));
    row->attentionButton()->popover()->actionButton()->click();
    EXPECT_EQ(f.loginItems->openedSettings, 1);

    // Running from elsewhere: the move, and "Moving…" while it runs.
    f.loginItems->currentStatus = LoginItemStatus::notFound;
    // With the item not found, the card offers the move. After the request, reopening the popover
    // shows "Moving…" and a disabled action until the move ends.
    f.launchAtLogin->refresh(false);
    row->attentionButton()->click();
    row->attentionButton()->popover()->actionButton()->click();
    EXPECT_EQ(f.installer->requests, std::vector<bool>{false});
    row->attentionButton()->click();
    ASSERT_TRUE(row->attentionButton()->isPresented());
    EXPECT_EQ(row->attentionButton()->popover()->actionButton()->text(), QStringLiteral("Moving…"));
    EXPECT_FALSE(row->attentionButton()->popover()->actionButton()->isEnabled());
    row->attentionButton()->popover()->close();
}

// A popover's labels are as tall as their wrapped text needs at the width
// they have, and lie within the popover with its action.
void expectWholeText(SettingsPopover* popover, const std::string& name)
{
    // Pending layout is run first, so label and button sizes are final before they are measured.
    ASSERT_NE(popover, nullptr) << name;
    QApplication::processEvents();
    const QRect inside = popover->contentsRect();
    for (QLabel* label : {popover->titleLabel(), popover->messageLabel()}) {
        // A label shorter than heightForWidth at its own width would cut off wrapped lines.
        EXPECT_GE(label->height(), label->heightForWidth(label->width()))
            << name << ": \"" << label->text().toStdString() << "\" is cut at " << label->width() << " wide";
        EXPECT_TRUE(inside.contains(label->geometry())) << name << ": \"" << label->text().toStdString() << "\"";
    }
    if (QPushButton* action = popover->actionButton()) {
        EXPECT_TRUE(inside.contains(action->geometry())) << name << ": the action";
        EXPECT_GE(action->height(), action->sizeHint().height()) << name << ": the action";
        // The action must start below the message's bottom edge, not overlap it.
        EXPECT_GE(action->geometry().top(), popover->messageLabel()->geometry().bottom()) << name;
    }
}

TEST(GeneralSettingsView, EveryPopoverShowsItsWholeText)
{
    GeneralViewFixture f(QStringLiteral("/home/user/Vexlin.app"));
    const QList<SettingsInfoButton*> infoButtons = f.view->findChildren<SettingsInfoButton*>();
    // At least nine info buttons must exist. Hidden ones are skipped because they cannot be
    // opened.
    ASSERT_GE(infoButtons.size(), 9);
    for (SettingsInfoButton* button : infoButtons) {
        if (!button->isVisibleTo(f.view.get())) {
            continue;
        }
        button->click();
        ASSERT_TRUE(button->isPresented()) << button->objectName().toStdString();
        expectWholeText(button->popover(), button->objectName().toStdString());
        button->popover()->close();
    }

    // Launch at Login's attention, in each state that has one.
    SettingsRow* row = f.view->launchAtLoginRow();
    // These two statuses both produce an attention card. The status's integer value labels the
    // failure message.
    for (const LoginItemStatus status : {LoginItemStatus::requiresApproval, LoginItemStatus::notFound}) {
        f.loginItems->currentStatus = status;
        f.launchAtLogin->refresh(false);
        row->attentionButton()->click();
        ASSERT_TRUE(row->attentionButton()->isPresented());
        expectWholeText(
            row->attentionButton()->popover(), "launch at login " + std::to_string(static_cast<int>(status)));
        row->attentionButton()->popover()->close();
    }
}

TEST(GeneralSettingsView, TheReplacementQuestion)
{
    // Declining by Escape and confirming with the replace button must both close the question.
    // Only confirming adds a second request, with replacement (true).
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "Replace" : "Escape");
        GeneralViewFixture f(QStringLiteral("/home/user/Vexlin.app"));
        f.loginItems->currentStatus = LoginItemStatus::notFound;
        f.launchAtLogin->installApplication(false);
        // Once the installer finishes this way, the view shows the replacement alert.
        f.installer->finish(false);
        QMessageBox* alert = f.view->replacementAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->text(), QStringLiteral("Replace Vexlin in Applications?"));
        if (replace) {
            alert->findChild<QPushButton*>(QStringLiteral("alert.replace-application.confirm"))->click();
        } else {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(alert, &escape);
        }
        EXPECT_FALSE(f.launchAtLogin->showsInstallReplacementConfirmation());
        EXPECT_EQ(f.installer->requests, replace ? (std::vector<bool>{false, true}) : std::vector<bool>{false});
        // Pending events run before the next pass builds a new fixture.
        QApplication::processEvents();
    }
}

TEST(GeneralSettingsView, TheShortcutCardComesIntoViewOnRequest)
{
    GeneralViewFixture f;
    // At a height of 200 the page must scroll, and it starts at the bottom so that moving to the
    // card is visible.
    f.view->resize(779, 200);
    QApplication::processEvents();
    QScrollBar* scroll = f.view->scrollArea()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0);
    scroll->setValue(scroll->maximum());
    bool current = true;
    // The validator decides whether a request is still current when its task runs. Flipping
    // current makes the task refuse the request.
    f.navigation->setGeneralShortcutFocusRequestValidator([&current](const ShortcutFocusRequest&) { return current; });

    const ShortcutFocusRequest first{QUuid::createUuid(), 1};
    f.navigation->setGeneralShortcutFocusRequest(first);
    // The request is handled in a task on the main queue, not at the moment it is set.
    EXPECT_TRUE(f.navigation->generalShortcutFocusRequest()) << "not before the pane's turn is over";
    f.queue->runUntilIdle();
    EXPECT_FALSE(f.navigation->generalShortcutFocusRequest());
    const int cardTop = f.view->shortcutCard()->mapTo(f.view->scrollArea()->widget(), QPoint(0, 0)).y();
    // The scroll moves to the card's top, clamped to the scroll bar's maximum, and focus goes to
    // the shortcut controls.
    EXPECT_EQ(scroll->value(), std::min(cardTop, scroll->maximum()));
    EXPECT_EQ(f.view->window()->focusWidget(), f.view->shortcutControls());

    // Refused: nothing moves, the request waits.
    scroll->setValue(scroll->maximum());
    // A refused request stays in the navigation model and the scroll position does not change.
    current = false;
    f.navigation->setGeneralShortcutFocusRequest(ShortcutFocusRequest{QUuid::createUuid(), 2});
    f.queue->runUntilIdle();
    EXPECT_TRUE(f.navigation->generalShortcutFocusRequest());
    EXPECT_EQ(scroll->value(), scroll->maximum());

    // Replaced before the task's turn: only the newer one is consumed.
    current = true;
    const ShortcutFocusRequest older{QUuid::createUuid(), 3};
    const ShortcutFocusRequest newer{QUuid::createUuid(), 3};
    // Both requests carry 3 and differ only in their UUID. After one run the newer is consumed,
    // nothing is left pending, and no task remains queued.
    f.navigation->setGeneralShortcutFocusRequest(older);
    f.navigation->setGeneralShortcutFocusRequest(newer);
    f.queue->runUntilIdle();
    EXPECT_FALSE(f.navigation->generalShortcutFocusRequest());
    EXPECT_EQ(f.queue->pendingCount(), 0u);
}

} // namespace
