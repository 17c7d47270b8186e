/*
 * Tests a file-dialog panel that picks one application bundle. SetUp fills a temporary folder with
 * two bundles, one with a capital extension, plus a subfolder and a text file. It then sets the
 * panel to allow only the "app" type and single-file choice, and begins it with a completion that
 * records each response. Last, it waits for the dialog's file-system model to list the folder.
 * Tests drive the visible item view with synthetic mouse and key events, or use the line edit and
 * button box, then check the responses, the chosen URL and the dialog's visibility.
 */
#include "hud/SystemApplicationOpenPanel.h"
#include "support/BundleFixture.h"
#include "support/EventLoopWaiter.h"
#include "support/TemporaryDirectory.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

class SystemApplicationOpenPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The spec is reused: only the identifier changes between the two bundles.
        BundleSpec spec;
        spec.bundleIdentifier = QStringLiteral("com.example.alpha");
        alpha = writeBundle(folder.path(), QStringLiteral("Alpha.app"), spec);
        spec.bundleIdentifier = QStringLiteral("com.example.beta");
        // The upper-case ".APP" extension lets a test check that bundle matching ignores case.
        beta = writeBundle(folder.path(), QStringLiteral("Beta.APP"), spec);
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("Tools")));
        // With the Tools folder and this file, the folder holds four entries, the count `listed`
        // waits for.
        writeFile(folder.filePath(QStringLiteral("notes.txt")), "notes");

        panel.setTitle(QStringLiteral("Select Application"));
        panel.setPrompt(QStringLiteral("Select"));
        panel.setDirectoryURL(FileUrl::fromPath(folder.path(), true));
        panel.setAllowedContentTypes({QStringLiteral("app")});
        panel.setCanChooseFiles(true);
        panel.setCanChooseDirectories(false);
        panel.setAllowsMultipleSelection(false);
        // Each response is appended, so a test can tell that the completion ran exactly once.
        panel.begin([this](int response) { responses.push_back(response); });
        // The list or the detail view, whichever the dialog shows.
        for (QAbstractItemView* candidate : panel.dialog().itemViews()) {
            if (candidate->isVisible()) {
                view = candidate;
            }
        }
        ASSERT_NE(view, nullptr);
        // Runs before any test so `item` finds loaded rows with real positions in the view.
        listed(folder.path());
    }

    // Dereferences the first QFileSystemModel child without a check, so the dialog must own one.
    QFileSystemModel& files() { return *panel.dialog().findChild<QFileSystemModel*>(); }

    // Waits until the dialog's model has listed the folder.
    void listed(const QString& path)
    {
        // The handler is connected before the row count is read, so a load that finishes in
        // between still ends the wait.
        EventLoopWaiter waiter;
        const auto connection
            = QObject::connect(&files(), &QFileSystemModel::directoryLoaded, [&](const QString& loaded) {
                  // QDir comparison, not string equality, so two spellings of the same folder
                  // match.
                  if (QDir(loaded) == QDir(path)) {
                      waiter.done();
                  }
              });
        // Four entries are expected; if they are already listed, the load signal may never come
        // again, so waiting is skipped.
        if (files().rowCount(files().index(path)) < 4) {
            waiter.wait();
        }
        QObject::disconnect(connection);
        // Lets the view lay out the new rows before tests read their rectangles.
        QApplication::processEvents();
    }

    QModelIndex item(const QString& name) { return files().index(QDir(folder.path()).filePath(name)); }

    // A press, release and double-click on the item, as a mouse makes them.
    void doubleClick(const QString& name)
    {
        const QPoint point = view->visualRect(item(name)).center();
        // An empty rectangle means the row is not laid out, and its centre would miss the item.
        ASSERT_FALSE(view->visualRect(item(name)).isEmpty()) << name.toStdString();
        // Follows the order a real double-click produces: press, release, double-click, release.
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                 QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            // The left button counts as held on the press and double-click, and as up on each
            // release.
            const bool down = type != QEvent::MouseButtonRelease;
            QMouseEvent event(type, point, view->viewport()->mapToGlobal(point), Qt::LeftButton,
                down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &event);
            // A double-click that chooses a bundle hides the dialog, so the trailing events are
            // not sent to a hidden view.
            if (!panel.dialog().isVisible()) {
                return;
            }
        }
    }

    void pressReturnOn(const QString& name)
    {
        view->setCurrentIndex(item(name));
        QKeyEvent event(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // The key goes to the view itself, not its viewport, and acts on the current index set
        // just above.
        QApplication::sendEvent(view, &event);
    }

    QPushButton* acceptButton()
    {
        // Looks up the button box by its object name and returns its Open-role button, whose text
        // the prompt replaces.
        return panel.dialog().findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Open);
    }

    TemporaryDirectory folder;
    FileUrl alpha;
    FileUrl beta;
    // Members are destroyed in reverse order, so the panel goes before the temporary folder is
    // removed.
    SystemApplicationOpenPanel panel;
    QAbstractItemView* view = nullptr;
    std::vector<int> responses;
};

TEST_F(SystemApplicationOpenPanelTest, ADoubleClickOnABundleChoosesItInsteadOfOpeningIt)
{
    EXPECT_EQ(panel.dialog().windowTitle(), QStringLiteral("Select Application"));
    // Requires the non-native dialog, since the tests reach into its child widgets.
    EXPECT_TRUE(panel.dialog().testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(panel.dialog().isVisible());

    doubleClick(QStringLiteral("Alpha.app"));

    // One OK response, the URL of the bundle, and a hidden dialog show the bundle was chosen, not
    // entered.
    EXPECT_EQ(responses, std::vector<int>{ApplicationOpenPaneling::okResponse});
    EXPECT_EQ(panel.url(), alpha);
    EXPECT_FALSE(panel.dialog().isVisible());
}

TEST_F(SystemApplicationOpenPanelTest, ReturnOnABundleWithACapitalExtensionChoosesIt)
{
    pressReturnOn(QStringLiteral("Beta.APP"));
    EXPECT_EQ(responses, std::vector<int>{ApplicationOpenPaneling::okResponse});
    EXPECT_EQ(panel.url(), beta);
}

TEST_F(SystemApplicationOpenPanelTest, OtherFoldersOpenAndPlainFilesAreNoAnswer)
{
    doubleClick(QStringLiteral("Tools"));
    EXPECT_TRUE(responses.empty());
    // A plain folder is entered like any directory, and no response is recorded.
    EXPECT_EQ(QDir(panel.dialog().directory()), QDir(folder.filePath(QStringLiteral("Tools"))));

    // Typed by name: a file of another kind is refused.
    panel.dialog().setDirectory(folder.path());
    // Typing the name makes the text file the selection, which the next line confirms.
    panel.dialog().findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("notes.txt"));
    ASSERT_EQ(panel.dialog().selectedFiles(), QStringList{folder.filePath(QStringLiteral("notes.txt"))});
    panel.dialog().accept();
    EXPECT_TRUE(responses.empty());
    // Accepting a disallowed type leaves the dialog open with no response and no URL.
    EXPECT_TRUE(panel.dialog().isVisible());
    EXPECT_FALSE(panel.url().has_value());
}

TEST_F(SystemApplicationOpenPanelTest, TheConfirmingButtonKeepsThePromptAndChoosesTheSelectedBundle)
{
    // A single click selects.
    view->selectionModel()->setCurrentIndex(
        item(QStringLiteral("Alpha.app")), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Lets the dialog update its button after the selection changed.
    QApplication::processEvents();
    EXPECT_EQ(acceptButton()->text(), QStringLiteral("Select"));
    EXPECT_TRUE(acceptButton()->isEnabled());

    acceptButton()->click();

    EXPECT_EQ(responses, std::vector<int>{ApplicationOpenPaneling::okResponse});
    EXPECT_EQ(panel.url(), alpha);
}

TEST_F(SystemApplicationOpenPanelTest, CancelClosesThePanelAsTheCancelButtonDoes)
{
    panel.cancel();
    EXPECT_EQ(responses, std::vector<int>{ApplicationOpenPaneling::cancelResponse});
    EXPECT_FALSE(panel.dialog().isVisible());
    EXPECT_FALSE(panel.url().has_value());
    // A second cancel on a closed panel adds no response.
    panel.cancel();
    EXPECT_EQ(responses.size(), 1u);
}

} // namespace
