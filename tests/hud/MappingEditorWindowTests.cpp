/*
 * Tests three parts of the mapping editor, each driven by fakes that record what they are asked.
 * The window presenter builds one window, centres it on a display picked by the placement
 * preference, and raises it through the window-focus fake. It reports a user's close to its
 * handler only once the ManualMainQueue is drained. The focus manager remembers which application
 * was frontmost, then hands focus back to it, and each step shows up as a string in a log. The
 * binding-move confirmer asks its question without blocking, and answers once, also from the
 * drained queue.
 */
#include "HUDTestSupport.h"
#include "hud/AlertBindingMoveConfirmer.h"
#include "hud/SystemMappingEditorFocusManager.h"
#include "hud/SystemMappingEditorWindowPresenter.h"
#include "ui/GlobalScreenCoordinates.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

// A desktop's focus the test arranges; it records what it was asked.
class FakeWindowFocus final : public platform::WindowFocus {
public:
    // Whatever the test put in `active`; with nothing set, frontmostFocusTarget yields no target
    // at all.
    std::optional<platform::ActiveWindow> activeWindow() override { return active; }
    // A window counts as gone only once its id is in `destroyed`, which is how a focus target's
    // isTerminated turns true.
    bool windowExists(platform::WindowId window) override { return !destroyed.contains(window); }
    // Always succeeds and logs the id, so tests can assert exactly which windows were raised and
    // in what order.
    bool activateWindow(platform::WindowId window) override
    {
        activated.push_back(window);
        return true;
    }

    std::optional<platform::ActiveWindow> active;
    std::set<platform::WindowId> destroyed;
    std::vector<platform::WindowId> activated;
};

class SystemMappingEditorWindowPresenterTest : public ::testing::Test {
protected:
    SystemMappingEditorWindowPresenterTest()
    {
        // The counter lets tests tell the presenter's own close, which reports nothing, from a
        // user's close, which reports once.
        presenter->setCloseHandler([this] { ++closeHandlerCalls; });
    }

    // Where a window of this frame size lands on a display, in Qt's coordinates.
    static QPoint centredOn(const QRectF& display, QSize size)
    {
        // Converts the display into Qt's coordinates first, then centres the frame; lround turns a
        // half-pixel origin such as 510.5 into 511.
        const QPointF origin = centeredOrigin(GlobalScreenCoordinates::current().toQt(display), QSizeF(size));
        return {static_cast<int>(std::lround(origin.x())), static_cast<int>(std::lround(origin.y()))};
    }

    // Deferred work waits here until the test calls runUntilIdle, so a report can be checked both
    // before and after it is delivered.
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<AppPreferencesStore> preferences = inMemoryPreferences();
    std::shared_ptr<FakePlacement> placement = std::make_shared<FakePlacement>();
    std::shared_ptr<FakeWindowFocus> focus = std::make_shared<FakeWindowFocus>();
    std::shared_ptr<SystemMappingEditorWindowPresenter> presenter
        = SystemMappingEditorWindowPresenter::create(preferences, placement, queue, focus);
    std::shared_ptr<MappingEditorModel> model = std::make_shared<MappingEditorModel>();
    int closeHandlerCalls = 0;
};

TEST_F(SystemMappingEditorWindowPresenterTest, TheWindowIsBuiltOnceAndCentredOnTheChosenDisplayEachTime)
{
    const QRectF main(0, 0, 1440, 900);
    const QRectF second(1440, 0, 1920, 1080);
    // The pointer at x 2000 lies inside the second display (x 1440 to 3360), so only the
    // under-mouse preference picks it.
    placement->current = {{main, second}, std::nullopt, QPointF(2000, 50)};

    presenter->present(model);
    MappingEditorWindow* window = presenter->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vexlin Mapping"));
    EXPECT_EQ(window->size(), QSize(420, 280));
    EXPECT_EQ(window->minimumSize(), QSize(360, 220));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->frameGeometry().topLeft(), centredOn(main, window->frameGeometry().size()));
    // The first presentation raises exactly one window, the editor's own.
    EXPECT_EQ(focus->activated, (std::vector<platform::WindowId>{window->winId()}));
    EXPECT_EQ(presenter->view()->model(), model);

    // The user resizes it and closes it; the next key opens it under the pointer.
    window->resize(500, 400);
    // The presenter's own close hides the window; the preference change then applies to the next
    // presentation.
    presenter->close();
    preferences->setWindowPlacement(WindowPlacementPreference::displayUnderMouse);
    presenter->present(model);

    // The same window object comes back, keeping the user's 500×400 size; only its position is
    // worked out again.
    EXPECT_EQ(presenter->window(), window);
    EXPECT_EQ(window->size(), QSize(500, 400));
    EXPECT_EQ(window->frameGeometry().topLeft(), centredOn(second, window->frameGeometry().size()));
}

TEST_F(SystemMappingEditorWindowPresenterTest, OnlyAUsersCloseIsReportedAndOnlyAfterTheWindowHasGone)
{
    presenter->present(model);
    presenter->close();
    // Draining the queue shows that a close started by the presenter never reaches the handler.
    queue->runUntilIdle();
    EXPECT_FALSE(presenter->window()->isVisible());
    EXPECT_EQ(closeHandlerCalls, 0);

    presenter->present(model);
    // Closing the window directly stands for the user's close; its report waits in the queue.
    presenter->window()->close();
    EXPECT_EQ(closeHandlerCalls, 0);
    queue->runUntilIdle();
    EXPECT_EQ(closeHandlerCalls, 1);

    // Shown again before the report went out: nothing was closed after all.
    presenter->present(model);
    presenter->window()->close();
    // Presenting again before the queue runs withdraws the pending report.
    presenter->present(model);
    queue->runUntilIdle();
    EXPECT_EQ(closeHandlerCalls, 1);

    // A presenter gone before the report makes none.
    presenter->window()->close();
    // With the presenter gone, the queued report must come to nothing.
    presenter.reset();
    queue->runUntilIdle();
    EXPECT_EQ(closeHandlerCalls, 1);
}

// Escape and Ctrl+W close the editor as its close button does, from whichever
// control has the focus; other keys do not.
TEST_F(SystemMappingEditorWindowPresenterTest, EscapeAndControlWCloseTheWindowAsTheCloseButtonDoes)
{
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool closes;
    };
    const Case cases[] = {
        {"Escape", Qt::Key_Escape, Qt::NoModifier, true},
        {"Ctrl+W", Qt::Key_W, Qt::ControlModifier, true},
        {"W alone", Qt::Key_W, Qt::NoModifier, false},
        {"Shift+Escape", Qt::Key_Escape, Qt::ShiftModifier, false},
    };
    int closes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter->present(model);
        // The key goes to a button inside the window, so the shortcut has to work from a child
        // control, not only from the window.
        auto* button = presenter->window()->findChild<QPushButton*>(QStringLiteral("mapping-editor.action.primary"));
        ASSERT_NE(button, nullptr);
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QApplication::sendEvent(button, &press);
        queue->runUntilIdle();
        EXPECT_EQ(presenter->window()->isVisible(), !c.closes);
        // A running total: after Escape it is 1, after Ctrl+W 2, and the last two cases leave it
        // at 2.
        closes += c.closes ? 1 : 0;
        EXPECT_EQ(closeHandlerCalls, closes);
    }
}

// A frontmost application the test describes.
struct Frontmost {
    int64_t pid;
    ApplicationActivationPolicy policy;
    bool terminated = false;
};

class SystemMappingEditorFocusManagerTest : public ::testing::Test {
protected:
    // A frontmost application with this pid is the editor itself.
    static constexpr int64_t kOwnPid = 42;

    // Each callback captures the pid and writes to `log`, so the manager's calls on the target
    // appear there as "yield 7", "activate 7" and so on.
    std::optional<ApplicationFocusTarget> frontmost()
    {
        if (!current) {
            return std::nullopt;
        }
        const int64_t pid = current->pid;
        ApplicationFocusTarget target;
        target.processIdentifier = pid;
        target.activationPolicy = current->policy;
        // The set is read at call time, so marking a pid terminated after capture still changes
        // what restore does.
        target.isTerminated = [this, pid] { return terminated.contains(pid); };
        target.yieldActivation = [this, pid] { log.push_back("yield " + std::to_string(pid)); };
        target.activate = [this, pid] {
            log.push_back("activate " + std::to_string(pid));
            return true;
        };
        return target;
    }

    std::optional<Frontmost> current;
    std::set<int64_t> terminated;
    std::vector<std::string> log;
    // The manager gets its own pid, the frontmost provider, and callbacks that log activating and
    // deactivating the editor's own application.
    SystemMappingEditorFocusManager manager{kOwnPid, [this] { return frontmost(); },
        [this] { log.push_back("activate self"); }, [this] { log.push_back("deactivate self"); }};
};

TEST_F(SystemMappingEditorFocusManagerTest, ARegularApplicationGetsTheFocusBackAndOthersAreNotRemembered)
{
    struct Case {
        const char* name;
        std::optional<Frontmost> front;
        std::vector<std::string> restore;
    };
    const Case cases[] = {
        {"regular", Frontmost{7, ApplicationActivationPolicy::regular}, {"yield 7", "activate 7", "deactivate self"}},
        {"accessory", Frontmost{8, ApplicationActivationPolicy::accessory}, {"deactivate self"}},
        {"prohibited", Frontmost{9, ApplicationActivationPolicy::prohibited}, {"deactivate self"}},
        {"none", std::nullopt, {"deactivate self"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        current = c.front;
        log.clear();
        manager.capturePriorApplication();
        manager.activateCurrentApplication();
        manager.restorePriorApplication();
        // Activating the editor always logs first, so it is checked and removed before the restore
        // steps are compared.
        EXPECT_EQ(log.front(), "activate self");
        log.erase(log.begin());
        EXPECT_EQ(log, c.restore);
        // A restore always forgets the remembered application, whatever the case.
        EXPECT_FALSE(manager.hasPriorApplication());
    }
}

TEST_F(SystemMappingEditorFocusManagerTest, ReopeningOverItsOwnWindowKeepsTheFirstAndAQuitApplicationIsNotActivated)
{
    current = Frontmost{7, ApplicationActivationPolicy::regular};
    manager.capturePriorApplication();
    current = Frontmost{kOwnPid, ApplicationActivationPolicy::accessory};
    // The editor's own pid is frontmost here, as when it reopens over its own window; the earlier
    // pid 7 must survive this capture.
    manager.capturePriorApplication();
    EXPECT_EQ(manager.priorProcessIdentifier(), 7);

    terminated.insert(7);
    manager.restorePriorApplication();
    // Pid 7 is terminated by now, so it is neither yielded to nor activated.
    EXPECT_EQ(log, (std::vector<std::string>{"deactivate self"}));
    EXPECT_FALSE(manager.hasPriorApplication());

    // Terminated already when the editor opens: nothing is remembered.
    current = Frontmost{7, ApplicationActivationPolicy::regular};
    // Pid 7 is still in `terminated`, so this capture records nothing.
    manager.capturePriorApplication();
    EXPECT_FALSE(manager.hasPriorApplication());
}

TEST(FrontmostFocusTargetTest, TheActiveWindowStandsForItsApplication)
{
    const auto focus = std::make_shared<FakeWindowFocus>();
    // No active window gives no target.
    EXPECT_FALSE(SystemMappingEditorFocusManager::frontmostFocusTarget(focus).has_value());

    focus->active = platform::ActiveWindow{0x400007, 1234, true};
    std::optional<ApplicationFocusTarget> target = SystemMappingEditorFocusManager::frontmostFocusTarget(focus);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->processIdentifier, 1234);
    // With the third field true the target is regular; with it false it is accessory, as the last
    // case checks.
    EXPECT_EQ(target->activationPolicy, ApplicationActivationPolicy::regular);
    EXPECT_FALSE(target->isTerminated());
    target->yieldActivation();
    EXPECT_TRUE(target->activate());
    // Activating the target raises the window it came from.
    EXPECT_EQ(focus->activated, (std::vector<platform::WindowId>{0x400007}));
    focus->destroyed.insert(0x400007);
    EXPECT_TRUE(target->isTerminated());

    // A panel or the desktop; a window that names no process.
    focus->active = platform::ActiveWindow{0x500001, std::nullopt, false};
    target = SystemMappingEditorFocusManager::frontmostFocusTarget(focus);
    EXPECT_EQ(target->activationPolicy, ApplicationActivationPolicy::accessory);
    // A window with no process id gives process identifier 0.
    EXPECT_EQ(target->processIdentifier, 0);
}

class AlertBindingMoveConfirmerTest : public ::testing::Test {
protected:
    // The parent is shown so that a window-modal box has a visible window to attach to.
    AlertBindingMoveConfirmerTest() { parent.show(); }

    void ask()
    {
        // Asks to move Safari from B to A under the control modifier; each answer is appended to
        // `answers`.
        confirmer->confirmMove(QStringLiteral("Safari"), QLatin1Char('B'), QLatin1Char('A'),
            ActivationModifierPreference::control, [this](bool confirmed) { answers.push_back(confirmed); });
    }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    QWidget parent;
    std::shared_ptr<AlertBindingMoveConfirmer> confirmer
        = AlertBindingMoveConfirmer::create(queue, [this] { return &parent; });
    std::vector<bool> answers;
};

TEST_F(AlertBindingMoveConfirmerTest, TheQuestionNamesBothKeyCombinationsAndIsModalForTheEditorOnly)
{
    ask();
    QMessageBox* box = confirmer->messageBox();
    ASSERT_NE(box, nullptr);
    // It returned at once, the question still open: no nested event loop.
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(answers.empty());
    // The control modifier is spelled "Ctrl+" in both key combinations.
    EXPECT_EQ(box->text(), QStringLiteral("Move Safari from Ctrl+B to Ctrl+A?"));
    EXPECT_EQ(box->informativeText(),
        QStringLiteral("Safari is already assigned to Ctrl+B. Assigning it to Ctrl+A will remove the old binding."));
    // Plain text, so an application name is shown as typed and never read as markup.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    // Window-modal blocks only the parent window, not the rest of the application.
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->parentWidget(), &parent);
    EXPECT_EQ(confirmer->moveButton()->text(), QStringLiteral("Move"));
    EXPECT_EQ(confirmer->cancelButton()->text(), QStringLiteral("Cancel"));
    // Return picks Move and Escape picks Cancel, which the Return and Escape cases of the next
    // test rely on.
    EXPECT_EQ(box->defaultButton(), confirmer->moveButton());
    EXPECT_EQ(box->escapeButton(), confirmer->cancelButton());
}

TEST_F(AlertBindingMoveConfirmerTest, EachWayOfClosingTheQuestionAnswersOnceFromTheMainQueue)
{
    struct Case {
        const char* name;
        std::function<void(AlertBindingMoveConfirmer&)> close;
        bool expected;
    };
    const Case cases[] = {
        {"Move", [](AlertBindingMoveConfirmer& c) { c.moveButton()->click(); }, true},
        {"Cancel", [](AlertBindingMoveConfirmer& c) { c.cancelButton()->click(); }, false},
        {"Escape",
            [](AlertBindingMoveConfirmer& c) {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(c.messageBox(), &escape);
            },
            false},
        {"Return",
            [](AlertBindingMoveConfirmer& c) {
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(c.messageBox(), &enter);
            },
            true},
        {"taken away", [](AlertBindingMoveConfirmer& c) { c.dismiss(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        ask();
        ASSERT_NE(confirmer->messageBox(), nullptr);
        c.close(*confirmer);
        // No answer arrives until the queue runs, whichever way the box was closed.
        EXPECT_TRUE(answers.empty());
        queue->runUntilIdle();
        EXPECT_EQ(answers, std::vector<bool>{c.expected});
    }
}

TEST_F(AlertBindingMoveConfirmerTest, ANewQuestionTakesTheOpenOneAway)
{
    ask();
    QPointer<QMessageBox> first = confirmer->messageBox();
    ask();
    queue->runUntilIdle();
    // The first question is answered false once the second one replaces it.
    EXPECT_EQ(answers, std::vector<bool>{false});
    // QPointer becomes null if the first box was deleted; a hidden box also passes.
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    EXPECT_TRUE(confirmer->messageBox()->isVisible());
}

} // namespace
