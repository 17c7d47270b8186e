// The mapping editor on a real desktop: it takes the keyboard focus from the
// application in front, the user chooses a bundle in the file dialog with the
// mouse, the letter is saved to the defaults file, and the focus goes back.
#include "catalog/ApplicationResolver.h"
#include "catalog/KeyboardMappingStore.h"
#include "catalog/LetterMappingPersistence.h"
#include "foundation/FileUserDefaults.h"
#include "foundation/PropertyList.h"
#include "foundation/QtMainQueue.h"
#include "hud/MappingEditorCoordinator.h"
#include "hud/SystemApplicationOpenPanel.h"
#include "hud/WorkspaceMappingEditorIconProvider.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/XcbWindowFocus.h"
#include "shell/services/AppPreferencesStore.h"
#include "support/MappingStoreFakes.h"
#include "support/TemporaryDirectory.h"
#include "x11/support/ProbeApplications.h"
#include "x11/support/X11Desktop.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileSystemModel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

template <typename Widget> Widget* visibleTopLevel(const char* name)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String(name) && widget->isVisible()) {
            return qobject_cast<Widget*>(widget);
        }
    }
    return nullptr;
}

ApplicationBundleFileDialog* visibleChooser()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<ApplicationBundleFileDialog*>(widget); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

class MappingEditorFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        desktop = X11Desktop::connect({}, &error);
        ASSERT_TRUE(desktop) << error.toStdString();
        connection = platform::XConnection::open({}, &error);
        ASSERT_TRUE(connection) << error.toStdString();

        applications = folder.filePath(QStringLiteral("Applications"));
        ASSERT_TRUE(QDir().mkpath(applications));
        // The chooser's folder holds one bundle, so nothing moves under the
        // pointer while the dialog fills its list; the others live elsewhere.
        probes = writeProbeBundles(folder.filePath(QStringLiteral("Elsewhere")));
        probes[1] = writeProbeBundle(applications, probes[1].name, probes[1].bundleIdentifier);
        defaultsPath = folder.filePath(QStringLiteral("Preferences/com.plumfern.Vexlin.plist"));
        defaults = FileUserDefaults::open(defaultsPath, queue);

        resolver = makeLiveApplicationResolver(nullptr, std::make_shared<platform::PosixFileSystem>());
        store = KeyboardMappingStore::create(std::make_shared<FakeNumberMappingProvider>(),
            std::make_shared<UserDefaultsMappingPersistence>(defaults), resolver, nullptr, nullptr,
            std::make_shared<RecordingConfigurationReporter>(), [] { return QDateTime::currentDateTimeUtc(); });
        preferences = AppPreferencesStore::create(std::make_shared<UserDefaultsAppPreferencesStorage>(defaults));
        editor = MappingEditorCoordinator::createSystem(
            {store, store, resolver, std::make_shared<WorkspaceMappingEditorIconProvider>(), preferences,
                std::make_shared<SystemWindowPlacementSnapshotProvider>(), queue,
                std::make_shared<platform::XcbWindowFocus>(connection), {applications}});
    }

    void TearDown() override
    {
        editor.reset();
        FileUserDefaults::flushAll();
    }

    // The letters as the defaults file on disk holds them.
    std::vector<LetterMappingRecord> lettersOnDisk()
    {
        FileUserDefaults::flushAll();
        const PropertyList::ParseResult parsed
            = PropertyList::readFile(defaultsPath, PropertyList::kMaximumDomainFileSize);
        const PropertyListValue::Dictionary* domain = parsed.value ? parsed.value->asDictionary() : nullptr;
        if (domain == nullptr || !domain->contains(QStringLiteral("letterMappings.v1"))) {
            return {};
        }
        const QByteArray* data = domain->at(QStringLiteral("letterMappings.v1")).asData();
        return data ? LetterMappingPersistence::decode(*data).value_or(std::vector<LetterMappingRecord>{})
                    : std::vector<LetterMappingRecord>{};
    }

    void clickAt(QWidget* widget, QPoint local)
    {
        const QPoint global = widget->mapToGlobal(local);
        desktop->click(global.x(), global.y());
    }

    TemporaryDirectory folder;
    std::unique_ptr<X11Desktop> desktop;
    std::shared_ptr<platform::XConnection> connection;
    std::shared_ptr<QtMainQueue> queue = std::make_shared<QtMainQueue>();
    QString applications;
    std::vector<ProbeBundle> probes;
    QString defaultsPath;
    std::shared_ptr<FileUserDefaults> defaults;
    std::shared_ptr<WorkspaceApplicationResolver> resolver;
    std::shared_ptr<KeyboardMappingStore> store;
    std::shared_ptr<AppPreferencesStore> preferences;
    std::shared_ptr<MappingEditorCoordinator> editor;
};

TEST_F(MappingEditorFlowTest, TheEditorTakesTheFocusTheChosenBundleIsSavedAndTheFocusGoesBack)
{
    const ProbeBundle& alpha = probes[0];
    const ProbeBundle& beta = probes[1];
    const ProbeBundle& gamma = probes[2];
    store->setMapping(QStringLiteral("A"), gamma.url);

    const auto probe = ProbeProcess::start(alpha, folder.filePath(QStringLiteral("alpha.log")));
    ASSERT_TRUE(probe);
    xcb_window_t alphaWindow = XCB_WINDOW_NONE;
    ASSERT_TRUE(waitUntil([&] {
        alphaWindow = desktop->findWindowOfProcess(probe->pid());
        return alphaWindow != XCB_WINDOW_NONE && desktop->activeWindow() == alphaWindow;
    })) << "the probe never became active";

    // As a click on the HUD's A key does.
    editor->openLetter(QLatin1Char('a'));
    QWidget* window = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        window = visibleTopLevel<QWidget>("mapping-editor.window");
        return window != nullptr && desktop->activeWindow() == window->winId();
    })) << "the editor never became the active window";
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vexlin Mapping"));

    // The keyboard reaches it: space presses the focused Replace… button.
    auto* replace = window->findChild<QPushButton*>(QStringLiteral("mapping-editor.action.primary"));
    ASSERT_TRUE(replace);
    EXPECT_EQ(replace->text(), QStringLiteral("Replace…"));
    ASSERT_TRUE(waitUntil([&] { return replace->hasFocus(); }))
        << "focus is on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
    desktop->tapKey("space");

    ApplicationBundleFileDialog* chooser = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        chooser = visibleChooser();
        return chooser != nullptr && desktop->activeWindow() == chooser->winId();
    })) << "the chooser never opened in front";
    EXPECT_EQ(QDir(chooser->directory()), QDir(applications));

    // A click selects the bundle (once the window manager has placed the
    // dialog, so the click is retried until it lands), and Return chooses
    // it instead of opening it.
    // The list or the detail view, whichever the dialog shows.
    QAbstractItemView* view = nullptr;
    for (QAbstractItemView* candidate : chooser->itemViews()) {
        if (candidate->isVisible()) {
            view = candidate;
        }
    }
    auto* files = chooser->findChild<QFileSystemModel*>();
    ASSERT_TRUE(view && files);
    QRect item;
    ASSERT_TRUE(waitUntil([&] {
        const QModelIndex index = files->index(beta.url.path());
        item = view->visualRect(index);
        return !item.isEmpty() && view->indexAt(item.center()) == index;
    })) << "the chooser never listed "
        << beta.name.toStdString();
    const QModelIndex betaIndex = files->index(beta.url.path());
    ASSERT_TRUE(waitUntil([&] {
        if (!view->selectionModel()->isSelected(betaIndex)) {
            clickAt(view->viewport(), item.center());
        }
        return view->selectionModel()->isSelected(betaIndex) && view->hasFocus();
    })) << "the bundle could not be selected";
    desktop->tapKey("Return");

    ASSERT_TRUE(waitUntil([&] { return !window->isVisible() && desktop->activeWindow() == alphaWindow; }))
        << "the focus did not go back to the probe: editor visible " << window->isVisible() << ", chooser "
        << (visibleChooser() != nullptr) << ", active " << desktop->activeWindow() << " (probe " << alphaWindow
        << "), state " << int(editor->model()->saveState().kind()) << " "
        << editor->model()->saveState().message().toStdString();
    EXPECT_EQ(visibleChooser(), nullptr);
    const std::vector<LetterMappingRecord> saved = lettersOnDisk();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front().letter, QStringLiteral("A"));
    EXPECT_EQ(saved.front().bundleIdentifier, beta.bundleIdentifier);
    EXPECT_EQ(saved.front().lastKnownURL, beta.url);
}

} // namespace
