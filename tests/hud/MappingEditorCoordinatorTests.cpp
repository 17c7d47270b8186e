/*
 * Tests the mapping editor coordinator through a rig of fakes: store, resolver, chooser, focus,
 * move confirmer, icons, window presenter, preferences and a main queue that runs only when told
 * to. Opening a key captures the focus, activates, and presents the window, which the call log
 * records. An unbound letter also starts the chooser on the next queue turn. A chosen application
 * is resolved, may lead to a move question, and is saved; the editor then closes and hands the
 * focus back. The fakes deliver answers synchronously, so each test can check which late answers,
 * clicks and closes the coordinator drops.
 */
#include "MappingEditorTestSupport.h"

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

using Kind = MappingEditorLetterState::Kind;
using SaveKind = MappingEditorSaveState::Kind;

// Letter keys used by the tests below.
const QChar A(QLatin1Char('A'));
const QChar B(QLatin1Char('B'));
const QChar C(QLatin1Char('C'));
const QChar D(QLatin1Char('D'));
const QChar S(QLatin1Char('S'));

// Helpers read everything through the coordinator's model, which is the state the editor window
// shows.
class MappingEditorCoordinatorTest : public ::testing::Test {
protected:
    MappingEditorModel& model() { return *rig.coordinator->model(); }
    SaveKind saveKind() { return model().saveState().kind(); }
    const MappingEditorLetterState* letterState() { return model().content().letterState(); }
    // The pair form that `storedLetters` reports: a letter and the bundle identifier that the
    // rig's bind and install give an application, "com.example." followed by its name.
    std::pair<QChar, QString> stored(QChar letter, const char* name)
    {
        return {letter, QStringLiteral("com.example.") + QLatin1String(name)};
    }

    // Opens the letter and lets the main queue run (an unbound letter's
    // chooser starts there).
    void open(QChar letter)
    {
        rig.coordinator->openLetter(letter);
        rig.queue->runUntilIdle();
    }
    // The Select or Replace button.
    void pressSelect()
    {
        // `selectApplication` can hand the chooser to the queue, so the queue is run before the
        // test checks for a request.
        model().selectApplication();
        rig.queue->runUntilIdle();
    }

    MappingEditorRig rig;
};

TEST_F(
    MappingEditorCoordinatorTest, OpeningALetterShowsItsStateRemembersTheFocusFirstAndStartsTheChooserOnlyWhenUnbound)
{
    // B resolves and has a red icon, C's application is uninstalled so it is invalid, and D
    // resolves to two copies so it is ambiguous.
    rig.bind(B, QStringLiteral("Bound"));
    rig.bind(C, QStringLiteral("Gone"));
    rig.resolver->uninstall(QStringLiteral("com.example.Gone"));
    rig.bind(D, QStringLiteral("Twice"));
    const std::vector<FileUrl> copies
        = {applicationUrl(QStringLiteral("/Applications/Twice.app")), applicationUrl(QStringLiteral("/Opt/Twice.app"))};
    rig.resolver->setResolution(QStringLiteral("com.example.Twice"), ApplicationResolution::ambiguous(copies));
    rig.icons->icons[QStringLiteral("com.example.Bound")] = solidIcon(Qt::red);

    struct Case {
        const char* name;
        QChar key;
        Kind kind;
        bool hasIcon;
        size_t choosers;
    };
    const Case cases[] = {
        {"unbound, lower case", QLatin1Char('a'), Kind::unbound, false, 1},
        {"bound", B, Kind::bound, true, 0},
        {"invalid", C, Kind::invalid, false, 0},
        {"ambiguous", D, Kind::ambiguous, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh coordinator over the same fakes, with the log and chooser requests
        // cleared. The old coordinator is released first, so its own close does not land in the
        // new row's log.
        rig.coordinator.reset();
        rig.log->clear();
        rig.picker->requests.clear();
        rig.coordinator = MappingEditorCoordinator::create({rig.store, rig.store, rig.resolver, rig.picker, rig.focus,
            rig.confirmer, rig.icons, rig.presenter, rig.preferences, rig.queue});

        rig.coordinator->openLetter(c.key);
        EXPECT_TRUE(rig.picker->requests.empty()) << "the chooser waits for the next turn";
        rig.queue->runUntilIdle();

        ASSERT_NE(letterState(), nullptr);
        EXPECT_EQ(letterState()->kind(), c.kind);
        // The lower-case 'a' row is shown as 'A': the letter is stored upper-cased.
        EXPECT_EQ(letterState()->letter(), c.key.toUpper());
        EXPECT_EQ(model().icon().has_value(), c.hasIcon);
        // Focus is captured before the editor activates and is presented, the same for every kind
        // of letter.
        EXPECT_EQ(*rig.log, (CallLog{"capture", "activate", "present"}));
        EXPECT_TRUE(rig.coordinator->isEditorVisible());
        EXPECT_EQ(rig.picker->requests.size(), c.choosers);
        // The save state shows a choice in progress exactly when a chooser was started.
        EXPECT_EQ(saveKind(), c.choosers == 1 ? SaveKind::selectingApplication : SaveKind::idle);
    }
    // After the loop the model shows D, whose candidates are both copies in the order the resolver
    // gave them.
    EXPECT_EQ(letterState()->candidates(), copies);
}

TEST_F(MappingEditorCoordinatorTest, KeysThatAreNotOneLetterAToZOpenNothing)
{
    // Each key is a single character but not A to Z: a digit, an accented letter, a space and a
    // dotted capital I. Generation 0 means no chooser was ever counted.
    for (const QChar key : {QChar(u'1'), QChar(0x00E9), QChar(u' '), QChar(0x0130)}) {
        SCOPED_TRACE(QString(key).toStdString());
        rig.coordinator->openLetter(key);
        rig.queue->runUntilIdle();
    }
    EXPECT_TRUE(rig.log->empty());
    EXPECT_FALSE(rig.coordinator->isEditorVisible());
    EXPECT_EQ(rig.coordinator->pickerGeneration(), 0u);
}

TEST_F(MappingEditorCoordinatorTest, ADigitShowsTheGivenDockEntryReadOnly)
{
    const AppMapping dockApp = resolvedMapping(QStringLiteral("Dock3"), MappingSource::dock(3));
    rig.icons->icons[dockApp.bundleIdentifier] = solidIcon(Qt::blue);
    // A digit's entry is given by the caller rather than read from the store.
    rig.coordinator->openNumber(3, NumberMappingEntry::mapped(dockApp));
    rig.queue->runUntilIdle();

    EXPECT_EQ(model().content(), MappingEditorContent::number(3, NumberMappingEntry::mapped(dockApp)));
    EXPECT_TRUE(model().icon().has_value());
    EXPECT_EQ(*rig.log, (CallLog{"capture", "activate", "present"}));
    EXPECT_TRUE(rig.picker->requests.empty());

    // Nothing on a digit can be changed.
    pressSelect();
    // Neither button reaches the chooser or the save state while a digit is shown.
    model().remove();
    EXPECT_TRUE(rig.picker->requests.empty());
    EXPECT_EQ(saveKind(), SaveKind::idle);

    // With no entry, the digit shows as empty and has no icon.
    rig.coordinator->openNumber(5, std::nullopt);
    EXPECT_EQ(model().content(), MappingEditorContent::number(5, std::nullopt));
    EXPECT_FALSE(model().icon().has_value());
}

// An icon that comes while the editor shows its key (a load that was not
// over, or the same icon drawn anew in another icon theme) is drawn at once,
// for a letter and a digit alike; a closed editor is left alone.
TEST_F(MappingEditorCoordinatorTest, IconsThatComeOrChangeWhileTheKeyShowsAreDrawn)
{
    rig.bind(B, QStringLiteral("Bound"));
    const QString bound = QStringLiteral("com.example.Bound");
    open(B);
    EXPECT_FALSE(model().icon().has_value());
    // The icon arrives after opening, and the change notice alone redraws it. A second notice with
    // a new colour replaces it.
    rig.icons->icons[bound] = solidIcon(Qt::red);
    rig.icons->changes.notify();
    ASSERT_TRUE(model().icon().has_value());
    EXPECT_EQ(model().icon()->pixelColor(0, 0), QColor(Qt::red));
    rig.icons->icons[bound] = solidIcon(Qt::blue);
    rig.icons->changes.notify();
    EXPECT_EQ(model().icon()->pixelColor(0, 0), QColor(Qt::blue));

    const AppMapping dockApp = resolvedMapping(QStringLiteral("Dock3"), MappingSource::dock(3));
    rig.coordinator->openNumber(3, NumberMappingEntry::mapped(dockApp));
    EXPECT_FALSE(model().icon().has_value());
    rig.icons->icons[dockApp.bundleIdentifier] = solidIcon(Qt::green);
    rig.icons->changes.notify();
    ASSERT_TRUE(model().icon().has_value());
    EXPECT_EQ(model().icon()->pixelColor(0, 0), QColor(Qt::green));

    // Once closed, a change notice leaves the last icon as it was, still green.
    rig.coordinator->close();
    rig.icons->icons[dockApp.bundleIdentifier] = solidIcon(Qt::red);
    rig.icons->changes.notify();
    EXPECT_EQ(model().icon()->pixelColor(0, 0), QColor(Qt::green));
}

TEST_F(MappingEditorCoordinatorTest, AChosenApplicationIsSavedAndTheEditorClosesAndHandsTheFocusBack)
{
    const FileUrl mail = rig.install(QStringLiteral("Mail"));
    open(A);
    rig.log->clear();

    // The chooser's answer arrives at once: the choice is saved, the window is closed and the
    // focus is restored, in that order.
    rig.picker->answer(mail);

    EXPECT_EQ(rig.storedLetters(), (std::vector{stored(A, "Mail")}));
    EXPECT_EQ(letterState()->kind(), Kind::bound);
    EXPECT_EQ(saveKind(), SaveKind::idle);
    EXPECT_FALSE(rig.coordinator->isEditorVisible());
    EXPECT_EQ(*rig.log, (CallLog{"close", "restore"}));
    // No chooser generation is active after a save, so a stray answer would match nothing.
    EXPECT_FALSE(rig.coordinator->activePickerGeneration().has_value());
}

TEST_F(MappingEditorCoordinatorTest, ABoundLetterWaitsForReplaceAndTheSameApplicationAgainAsksNothing)
{
    rig.bind(S, QStringLiteral("Safari"));
    open(S);
    EXPECT_TRUE(rig.picker->requests.empty());

    pressSelect();
    ASSERT_EQ(rig.picker->requests.size(), 1u);
    EXPECT_EQ(saveKind(), SaveKind::selectingApplication);
    pressSelect(); // a second press while choosing opens nothing more
    EXPECT_EQ(rig.picker->requests.size(), 1u);

    // Choosing the application the letter already has asks no move question, and it still saves
    // and closes.
    rig.picker->answer(rig.install(QStringLiteral("Safari")));

    EXPECT_TRUE(rig.confirmer->questions.empty());
    EXPECT_EQ(rig.storedLetters(), (std::vector{stored(S, "Safari")}));
    EXPECT_FALSE(rig.coordinator->isEditorVisible());
}

TEST_F(MappingEditorCoordinatorTest, CancellingTheChooserLeavesTheEditorOpenAndIdle)
{
    open(A);
    // An answer of nothing means the user cancelled.
    rig.picker->answer(std::nullopt);

    EXPECT_EQ(saveKind(), SaveKind::idle);
    EXPECT_TRUE(rig.coordinator->isEditorVisible());
    EXPECT_EQ(letterState()->kind(), Kind::unbound);
    EXPECT_TRUE(rig.storedLetters().empty());
}

TEST_F(MappingEditorCoordinatorTest, MovingAnApplicationFromAnotherLetterIsAskedAndHappensOnlyWhenConfirmed)
{
    // The modifier preference is passed on into the move question.
    rig.preferences->setActivationModifier(ActivationModifierPreference::control);
    // The same application, its identifier written in other letter case.
    const FileUrl copy = applicationUrl(QStringLiteral("/Opt/Safari.app"));
    rig.resolver->install(QStringLiteral("COM.EXAMPLE.SAFARI"), copy, QStringLiteral("Safari Copy"));
    // B holds a copy whose identifier is written in upper case, and the question treats it as the
    // same application as Safari.
    rig.store->setMapping(QStringLiteral("B"), copy);
    const FileUrl safari = rig.install(QStringLiteral("Safari"));

    // The first round declines, so B keeps the mapping; the second round confirms the move.
    for (const bool confirmed : {false, true}) {
        SCOPED_TRACE(confirmed ? "confirmed" : "declined");
        open(A);
        rig.picker->answer(safari);

        ASSERT_EQ(rig.confirmer->questions.size(), 1u);
        const FakeMoveConfirmer::Question& question = rig.confirmer->questions.front();
        EXPECT_EQ(question.applicationName, QStringLiteral("Safari Copy"));
        EXPECT_EQ(question.from, B);
        EXPECT_EQ(question.to, A);
        EXPECT_EQ(question.modifier, ActivationModifierPreference::control);
        EXPECT_EQ(saveKind(), SaveKind::selectingApplication) << "the buttons stay off while the question is open";

        rig.confirmer->answer(confirmed);
        // Cleared so that the next round again expects exactly one question.
        rig.confirmer->questions.clear();
        if (!confirmed) {
            EXPECT_EQ(saveKind(), SaveKind::idle);
            EXPECT_TRUE(rig.coordinator->isEditorVisible());
            EXPECT_EQ(rig.storedLetters(), (std::vector{std::pair(B, QStringLiteral("COM.EXAMPLE.SAFARI"))}));
        }
    }
    // The store took it off B.
    EXPECT_EQ(rig.storedLetters(), (std::vector{stored(A, "Safari")}));
    EXPECT_FALSE(rig.coordinator->isEditorVisible());
}

// A chosen application that cannot be read is refused in the words of its
// kind: a bundle's, an entry's, and for an entry outside the applications
// folders, where it would have to be.
TEST_F(MappingEditorCoordinatorTest, AnApplicationThatCannotBeUsedIsRefusedInWordsOfItsKind)
{
    // A coordinator given two applications folders, the second written with a trailing slash. The
    // ".." path below begins with that folder's text but leads outside it, and is refused as
    // outside.
    rig.coordinator = MappingEditorCoordinator::create({rig.store, rig.store, rig.resolver, rig.picker, rig.focus,
        rig.confirmer, rig.icons, rig.presenter, rig.preferences, rig.queue,
        {QStringLiteral("/home/me/.local/share/applications"), QStringLiteral("/usr/share/applications/")}});
    struct Case {
        QString path;
        QString words;
    };
    const Case cases[] = {
        {QStringLiteral("/Downloads/Broken.app"), QStringLiteral("Broken.app is not a readable application bundle.")},
        {QStringLiteral("/home/me/Downloads/xeyes.desktop"),
            QStringLiteral("xeyes.desktop is not in an applications folder: Vexlin takes desktop entries from those "
                           "folders only. Move it to ~/.local/share/applications and choose it there.")},
        {QStringLiteral("/usr/share/applications/../../local/xeyes.desktop"),
            QStringLiteral("xeyes.desktop is not in an applications folder: Vexlin takes desktop entries from those "
                           "folders only. Move it to ~/.local/share/applications and choose it there.")},
        {QStringLiteral("/usr/share/applications/kde/broken.desktop"),
            QStringLiteral("broken.desktop is not a desktop entry Vexlin can use: it must describe a program "
                           "(Type=Application, its TryExec program installed), be the first of its name in the "
                           "applications folders, and be one no other user may change.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        open(A);
        // The flag passed is true only for the ".app" path.
        rig.picker->answer(FileUrl::fromPath(c.path, c.path.endsWith(QLatin1String(".app"))));

        EXPECT_EQ(model().saveState(), MappingEditorSaveState::error(c.words));
        EXPECT_TRUE(rig.coordinator->isEditorVisible());
        EXPECT_TRUE(rig.storedLetters().empty());

        // The error stays until the next try, which starts afresh.
        pressSelect();
        EXPECT_EQ(saveKind(), SaveKind::selectingApplication);
        // Cancelling ends this chooser, so the next row's open starts one of its own.
        rig.picker->answer(std::nullopt);
    }
}

TEST_F(MappingEditorCoordinatorTest, ARefusedSaveShowsTheStoresErrorAndKeepsThePreviousBinding)
{
    rig.bind(A, QStringLiteral("Mail"));
    // The binding before the failed save, kept to compare against.
    const AppMapping previous = rig.mappingOf(A);
    const FileUrl notes = rig.install(QStringLiteral("Notes"));
    open(A);
    pressSelect();
    // The refusal is set after the chooser opened, so only the write fails.
    rig.writeRefusal = QStringLiteral("The disk is full.");

    rig.picker->answer(notes);

    EXPECT_EQ(saveKind(), SaveKind::error);
    EXPECT_TRUE(model().saveState().message().contains(QStringLiteral("The disk is full.")))
        << model().saveState().message().toStdString();
    EXPECT_EQ(rig.storedLetters(), (std::vector{stored(A, "Mail")}));
    // The editor keeps showing the old binding rather than the choice the store refused.
    EXPECT_EQ(model().content(), MappingEditorContent::letter(MappingEditorLetterState::bound(A, previous)));
    EXPECT_TRUE(rig.coordinator->isEditorVisible());

    // Once the disk takes it, the same choice goes through.
    rig.writeRefusal.reset();
    // The error clears on the next press, and the same choice now saves.
    pressSelect();
    rig.picker->answer(notes);
    EXPECT_EQ(rig.storedLetters(), (std::vector{stored(A, "Notes")}));
}

TEST_F(MappingEditorCoordinatorTest, RemovingShowsTheLetterUnboundAndKeepsTheEditorOpen)
{
    rig.bind(A, QStringLiteral("Mail"));
    rig.bind(B, QStringLiteral("Gone"));
    rig.resolver->uninstall(QStringLiteral("com.example.Gone"));

    // Removing also works on an invalid binding, and leaves A's binding alone.
    open(B);
    model().remove();
    EXPECT_EQ(letterState()->kind(), Kind::unbound);
    EXPECT_TRUE(rig.coordinator->isEditorVisible());
    EXPECT_EQ(rig.storedLetters(), (std::vector{stored(A, "Mail")}));

    // Unbound now: a second press does nothing.
    model().remove();
    EXPECT_EQ(saveKind(), SaveKind::idle);

    // A refused removal shows the store's message and keeps the letter bound.
    open(A);
    rig.writeRefusal = QStringLiteral("Permission denied.");
    model().remove();
    EXPECT_EQ(saveKind(), SaveKind::error);
    EXPECT_TRUE(model().saveState().message().contains(QStringLiteral("Permission denied.")));
    EXPECT_EQ(letterState()->kind(), Kind::bound);

    // Not while choosing.
    rig.writeRefusal.reset();
    // While the chooser is open, remove is ignored and A keeps Mail.
    pressSelect();
    model().remove();
    EXPECT_EQ(rig.storedLetters(), (std::vector{stored(A, "Mail")}));
}

TEST_F(MappingEditorCoordinatorTest, AChoiceArrivingAfterTheEditorMovedToAnotherKeyIsDropped)
{
    rig.bind(B, QStringLiteral("Bound"));
    const FileUrl mail = rig.install(QStringLiteral("Mail"));
    // A's chooser is still open when the editor moves to B and then to C.
    open(A);
    ASSERT_EQ(rig.picker->requests.size(), 1u);

    open(B);
    EXPECT_EQ(letterState()->letter(), B);
    EXPECT_EQ(saveKind(), SaveKind::selectingApplication) << "the open chooser still owns the buttons";
    // An unbound key opened now still starts no second chooser.
    open(C);
    EXPECT_EQ(rig.picker->requests.size(), 1u);

    // The answer was asked for A, but C is shown, so it is dropped: nothing is saved for A or C.
    // The buttons are freed and the window stays open.
    rig.picker->answer(mail);

    EXPECT_EQ(saveKind(), SaveKind::idle);
    EXPECT_EQ(letterState()->letter(), C);
    EXPECT_EQ(rig.storedLetters(), (std::vector{stored(B, "Bound")}));
    EXPECT_TRUE(rig.coordinator->isEditorVisible());
    EXPECT_FALSE(rig.coordinator->activePickerGeneration().has_value());
}

TEST_F(MappingEditorCoordinatorTest, AChoiceArrivingAfterTheEditorClosedIsDropped)
{
    const FileUrl mail = rig.install(QStringLiteral("Mail"));
    open(A);
    rig.coordinator->close();
    EXPECT_EQ(saveKind(), SaveKind::idle);

    // Closing freed the buttons. The choice that comes after the close stores nothing and does not
    // reopen the window.
    rig.picker->answer(mail);
    EXPECT_TRUE(rig.storedLetters().empty());
    EXPECT_FALSE(rig.coordinator->isEditorVisible());
    EXPECT_EQ(rig.log->back(), "restore") << "the chooser was left to finish, not waited for";
}

TEST_F(MappingEditorCoordinatorTest, APressThatReachesTheQueueAfterAReopenStartsNoChooser)
{
    rig.bind(A, QStringLiteral("Mail"));
    rig.bind(B, QStringLiteral("Notes"));
    open(A);
    // The press is queued, and the reopen comes before the queue runs, so the queued press starts
    // no chooser for B. The same holds for a press followed by a close.
    model().selectApplication();
    rig.coordinator->openLetter(B);
    rig.queue->runUntilIdle();
    EXPECT_TRUE(rig.picker->requests.empty());

    model().selectApplication();
    rig.coordinator->close();
    rig.queue->runUntilIdle();
    EXPECT_TRUE(rig.picker->requests.empty());
}

TEST_F(MappingEditorCoordinatorTest, ClosingTheWindowDuringAChoiceHandsTheFocusBackOnlyOnceTheChooserHasClosed)
{
    open(A);
    rig.log->clear();

    // The user closes the window while choosing. The chooser is asked to cancel, but the focus is
    // not restored yet.
    rig.presenter->userCloses();
    EXPECT_FALSE(rig.coordinator->isEditorVisible());
    EXPECT_EQ(saveKind(), SaveKind::idle);
    ASSERT_EQ(rig.picker->cancellations.size(), 1u);
    EXPECT_TRUE(rig.log->empty());

    // The focus comes back once the cancellation finishes, and a late empty answer adds nothing
    // more.
    rig.picker->finishCancellation();
    EXPECT_EQ(*rig.log, (CallLog{"restore"}));
    rig.picker->answer(std::nullopt);
    EXPECT_EQ(*rig.log, (CallLog{"restore"}));

    // Opened again before the chooser closed: the focus stays with the editor.
    open(A);
    rig.presenter->userCloses();
    // Reopened before the chooser finished closing, so the finished cancellation restores nothing.
    open(B);
    rig.log->clear();
    rig.picker->finishCancellation();
    EXPECT_TRUE(rig.log->empty());
    EXPECT_TRUE(rig.coordinator->isEditorVisible());
}

TEST_F(MappingEditorCoordinatorTest, ClosesWithoutAChooserHandTheFocusBackAtOnceAndOnlyOnce)
{
    rig.bind(A, QStringLiteral("Mail"));
    open(A);
    rig.log->clear();
    // With no chooser open, the focus is restored at once and no cancellation is asked for.
    rig.presenter->userCloses();
    EXPECT_EQ(*rig.log, (CallLog{"restore"}));
    EXPECT_TRUE(rig.picker->cancellations.empty());

    // Closing what is closed does nothing, from either side.
    rig.presenter->userCloses();
    rig.coordinator->close();
    EXPECT_EQ(*rig.log, (CallLog{"restore"}));

    // A close that leads back into close() does nothing more.
    open(A);
    rig.log->clear();
    // The presenter's close calls back into close(), yet the log shows a single close and a single
    // restore.
    rig.presenter->onClose = [this] { rig.coordinator->close(); };
    rig.coordinator->close();
    EXPECT_EQ(*rig.log, (CallLog{"close", "restore"}));
}

TEST_F(MappingEditorCoordinatorTest, TheHeadingFollowsTheModifierPreferenceWhileOpen)
{
    open(A);
    // The default modifier gives "Alt", and the heading follows the preference at once while the
    // editor is open.
    EXPECT_EQ(model().heading(), QStringLiteral("Alt+A"));
    rig.preferences->setActivationModifier(ActivationModifierPreference::control);
    EXPECT_EQ(model().heading(), QStringLiteral("Ctrl+A"));
}

TEST_F(MappingEditorCoordinatorTest, AMoveAnsweredAfterTheEditorMovedOnIsDroppedAndItsQuestionTakenAway)
{
    rig.bind(B, QStringLiteral("Safari"));
    const FileUrl safari = rig.install(QStringLiteral("Safari"));
    open(A);
    rig.picker->answer(safari);
    ASSERT_EQ(rig.confirmer->questions.size(), 1u);

    // Opening C while the move question is open takes the question away and starts no chooser.
    const int dismissalsBefore = rig.confirmer->dismissals;
    open(C);
    EXPECT_GT(rig.confirmer->dismissals, dismissalsBefore);
    EXPECT_TRUE(rig.picker->requests.empty()) << "no chooser while the question is still open";

    // A dismissed question answers no.
    rig.confirmer->answer(false);
    EXPECT_EQ(saveKind(), SaveKind::idle);
    EXPECT_EQ(rig.storedLetters(), (std::vector{stored(B, "Safari")}));
    EXPECT_EQ(letterState()->letter(), C);
    // Nothing holds the buttons any more.
    pressSelect();
    EXPECT_EQ(rig.picker->requests.size(), 1u);
}

TEST_F(MappingEditorCoordinatorTest, AMoveRereadsTheMappingsBeforeSavingAndAsksAgainAboutABindingItDidNotShow)
{
    rig.bind(B, QStringLiteral("Safari"));
    const FileUrl safari = rig.install(QStringLiteral("Safari"));
    open(A);
    rig.picker->answer(safari);
    ASSERT_EQ(rig.confirmer->questions.size(), 1u);

    // While the question is open, Safari moves from B to D.
    rig.store->setMapping(QStringLiteral("D"), safari);
    // Confirming rereads the store and finds Safari on D, which the user never saw. Nothing is
    // saved, the question is asked again about D, and the buttons stay taken.
    rig.confirmer->answer(true);

    EXPECT_EQ(rig.storedLetters(), (std::vector{stored(D, "Safari")})) << "D was never shown to the user";
    ASSERT_EQ(rig.confirmer->questions.size(), 2u);
    EXPECT_EQ(rig.confirmer->questions.back().from, D);
    EXPECT_EQ(saveKind(), SaveKind::selectingApplication);

    // Meanwhile it is removed from D altogether: nothing is left to ask about.
    rig.store->removeMapping(QStringLiteral("D"));
    // This time the reread finds no other letter, so Safari is saved on A with no third question,
    // and the editor closes.
    rig.confirmer->answer(true);
    EXPECT_EQ(rig.storedLetters(), (std::vector{stored(A, "Safari")}));
    EXPECT_EQ(rig.confirmer->questions.size(), 2u);
    EXPECT_FALSE(rig.coordinator->isEditorVisible());
}

TEST_F(MappingEditorCoordinatorTest, ReleasingTheCoordinatorClosesTheWindowWithoutHandingTheFocusBack)
{
    open(A);
    rig.log->clear();
    // The button's function is copied out before release, to press it afterwards.
    const std::function<void()> select = rig.coordinator->model()->selectApplication;
    // Releasing the coordinator closes the window but does not restore the focus.
    rig.coordinator.reset();

    EXPECT_EQ(*rig.log, (CallLog{"close"}));
    // Late answers and clicks find nothing to act on.
    rig.picker->answer(rig.install(QStringLiteral("Mail")));
    // A late close from the window and a late click run after release, and they neither save nor
    // log anything.
    rig.presenter->closeHandler();
    select();
    rig.queue->runUntilIdle();
    EXPECT_TRUE(rig.storedLetters().empty());
    EXPECT_EQ(*rig.log, (CallLog{"close"}));
}

} // namespace
