// The mapping editor on a real desktop: it takes the keyboard focus from the
// application in front, the user finds a program in the chooser by typing a
// few letters of its name, the letter is saved to the defaults file, and the
// focus goes back.
#include "catalog/ApplicationBundleReader.h"
#include "catalog/ApplicationResolver.h"
#include "catalog/InstalledApplicationListing.h"
#include "catalog/KeyboardMappingStore.h"
#include "catalog/LetterMappingPersistence.h"
#include "catalog/SystemApplicationBundleFileInspector.h"
#include "catalog/WorkspaceApplicationIconLoader.h"
#include "foundation/PropertyList.h"
#include "foundation/QtMainQueue.h"
#include "hud/AlertBindingMoveConfirmer.h"
#include "hud/MappingEditorCoordinator.h"
#include "hud/SystemApplicationListPanel.h"
#include "hud/SystemApplicationPicker.h"
#include "hud/SystemMappingEditorFocusManager.h"
#include "hud/SystemMappingEditorWindowPresenter.h"
#include "hud/WorkspaceMappingEditorIconProvider.h"
#include "platform/ApplicationCatalogUnion.h"
#include "platform/linux/applications/ApplicationFolderIndex.h"
#include "platform/linux/applications/DesktopEntryIndex.h"
#include "platform/linux/files/PosixDefaultsFileStorage.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "platform/linux/x11/X11WindowFocus.h"
#include "preferences/AppPreferencesStore.h"
#include "preferences/FileUserDefaults.h"
#include "support/BundleFixture.h"
#include "support/MappingStoreFakes.h"
#include "x11/support/X11ClientsTest.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

// Returns the first visible top-level widget whose object name matches, looked up by name rather
// than by type; the result is null when none matches or when the match is not a Widget, because
// qobject_cast yields null on a failed cast.
template <typename Widget> Widget* visibleTopLevel(const char* name)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String(name) && widget->isVisible()) {
            return qobject_cast<Widget*>(widget);
        }
    }
    return nullptr;
}

// Unlike visibleTopLevel, the chooser is found by its type, so its object name plays no part; a
// hidden chooser is skipped, which lets callers wait for it to disappear by polling for null.
ApplicationListDialog* visibleChooser()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<ApplicationListDialog*>(widget); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// Builds the one- or two-name list that shownNames() is compared against; QStringList equality
// depends on order, so names("Field Notes", "Probe Beta") matches only when the chooser lists them
// in that order.
QStringList names(const char* a, const char* b = nullptr)
{
    QStringList list{QString::fromUtf8(a)};
    if (b != nullptr) {
        list.append(QString::fromUtf8(b));
    }
    return list;
}

// Each test gets a coordinator wired to the real file system, the real X11 focus and a defaults
// file inside the fixture's folder; only the number provider and the configuration reporter are
// fakes.
class MappingEditorFlowTest : public X11ClientsTest {
protected:
    void SetUp() override
    {
        X11ClientsTest::SetUp();
        // An ASSERT inside the base SetUp only returns from that call, so this check stops the
        // wiring below from running on a broken desktop.
        ASSERT_FALSE(HasFatalFailure());

        applications = folder.filePath(QStringLiteral("Applications"));
        ASSERT_TRUE(QDir().mkpath(applications));
        // The application folder holds one bundle; the others live elsewhere.
        probes = writeProbeBundles(folder.filePath(QStringLiteral("Elsewhere")));
        // Only the second probe is rewritten into the indexed folder; the first and third stay in
        // Elsewhere, so the bundle index offers just "Probe Beta", and the first test's list of
        // two names depends on that.
        probes[1] = writeProbeBundle(applications, probes[1].name, probes[1].bundleIdentifier);
        // Two desktop entries, one of them not to be offered.
        const QString entries = folder.filePath(QStringLiteral("share/applications"));
        notesEntry = entries + QStringLiteral("/org.example.Notes.desktop");
        // The entry's file name is what the third test expects back as the saved identifier,
        // org.example.Notes, while its Name line is what the chooser shows and what typing
        // searches.
        writeFile(notesEntry, "[Desktop Entry]\nType=Application\nName=Field Notes\nExec=true\n");
        // NoDisplay=true is the reason "Hidden Notes" must not appear in the chooser's list in the
        // first test.
        writeFile(entries + QStringLiteral("/org.example.Hidden.desktop"),
            "[Desktop Entry]\nType=Application\nName=Hidden Notes\nExec=true\nNoDisplay=true\n");
        defaultsPath = folder.filePath(QStringLiteral("Preferences/com.plumfern.Vexlin.plist"));
        // The defaults are written through the queue, which is why TearDown and lettersOnDisk
        // flush before anything on disk is trusted.
        defaults = FileUserDefaults::open(
            defaultsPath, queue, std::make_shared<vexlin::platform::PosixDefaultsFileStorage>());

        const auto files = std::make_shared<platform::PosixFileSystem>();
        const auto bundles = platform::ApplicationFolderIndex::create({applications}, queue);
        const auto desktopEntries = platform::DesktopEntryIndex::create({entries}, queue);
        // Each index fills both slots of its Part, and the union merges bundles and desktop
        // entries into one catalog for the resolver and the listing.
        const auto installed = std::make_shared<platform::ApplicationCatalogUnion>(
            std::vector<platform::ApplicationCatalogUnion::Part>{{bundles, bundles}, {desktopEntries, desktopEntries}});
        // Started before the resolver and the listing are built on it, so both see the union's
        // contents from the first query.
        installed->start();
        resolver = makeLiveApplicationResolver(installed, files, bundles, desktopEntries);
        const auto listing = std::make_shared<WorkspaceInstalledApplicationListing>(installed,
            std::make_shared<BundleApplicationMetadataReader>(
                std::make_shared<SystemApplicationBundleFileInspector>(files)),
            desktopEntries);
        const auto icons = std::make_shared<WorkspaceApplicationIconLoader>(files);
        // The clock reads real UTC time; the persistence writes through the same defaults object
        // that lettersOnDisk later flushes and reads back.
        store = KeyboardMappingStore::create({
            .numberProvider = std::make_shared<FakeNumberMappingProvider>(),
            .persistence = std::make_shared<UserDefaultsMappingPersistence>(defaults),
            .resolver = resolver,
            .configurationReporter = std::make_shared<RecordingConfigurationReporter>(),
            .clock = [] { return QDateTime::currentDateTimeUtc(); },
        });
        preferences = AppPreferencesStore::create(std::make_shared<UserDefaultsAppPreferencesStorage>(defaults));
        // The editor with the program's own chooser, window, question and
        // focus handling.
        const auto focus = std::make_shared<platform::X11WindowFocus>(connection);
        // The presenter and the focus manager share one X11WindowFocus on the fixture's
        // connection, so both raise and hand back focus through the same client.
        const auto window = SystemMappingEditorWindowPresenter::create(
            preferences, std::make_shared<SystemWindowPlacementSnapshotProvider>(), queue, focus);
        editor = MappingEditorCoordinator::create({
            .mappings = store,
            .editor = store,
            .resolver = resolver,
            .picker = SystemApplicationPicker::create(
                queue,
                [listing, icons, this] { return std::make_unique<SystemApplicationListPanel>(listing, icons, queue); },
                {applications}, QDir::homePath(), std::make_shared<platform::PosixFileSystem>()),
            .focusManager = SystemMappingEditorFocusManager::make(focus),
            .moveConfirmer = AlertBindingMoveConfirmer::create(queue, [window] { return window->window(); }),
            .iconProvider
            = std::make_shared<WorkspaceMappingEditorIconProvider>(std::make_shared<platform::PosixFileSystem>()),
            .windowPresenter = window,
            .preferences = preferences,
            .queue = queue,
        });
    }

    // The editor goes first, so its windows and its captured references to the fixture are
    // released before the defaults are flushed; defaults can still be null if SetUp stopped early,
    // hence the check.
    void TearDown() override
    {
        editor.reset();
        if (defaults) {
            [[maybe_unused]] const DefaultsWriteResult flushed = defaults->flush();
        }
    }

    // The letters as the defaults file on disk holds them.
    std::vector<LetterMappingRecord> lettersOnDisk()
    {
        // Writes still queued would otherwise be missing from the file read just below; the flush
        // result itself is not checked.
        [[maybe_unused]] const DefaultsWriteResult flushed = defaults->flush();
        const PropertyList::ParseResult parsed = PropertyList::readFile(
            vexlin::platform::PosixFileSystem(), defaultsPath, PropertyList::kMaximumDomainFileSize);
        // A parse failure, a missing key, a value that is not data, or a failed decode each yields
        // an empty vector, so the callers' size assertions fail plainly instead of crashing.
        const PropertyListValue::Dictionary* domain = parsed.value ? parsed.value->asDictionary() : nullptr;
        if (domain == nullptr || !domain->contains(QStringLiteral("letterMappings.v1"))) {
            return {};
        }
        const QByteArray* data = domain->at(QStringLiteral("letterMappings.v1")).asData();
        return data ? LetterMappingPersistence::decode(*data).value_or(std::vector<LetterMappingRecord>{})
                    : std::vector<LetterMappingRecord>{};
    }

    // Starts the probe and waits until its window is the active one.
    std::unique_ptr<ProbeProcess> startActiveProbe(const ProbeBundle& bundle, xcb_window_t& window)
    {
        // The probe's log goes into the fixture folder, named after its executable, e.g. the
        // executable name followed by ".log".
        auto probe = ProbeProcess::start(bundle, folder.filePath(bundle.executableName + QStringLiteral(".log")));
        window = XCB_WINDOW_NONE;
        // EXPECT rather than ASSERT, since an ASSERT cannot be used in a function that returns a
        // value; the window is looked up again on every poll, and the wait succeeds only once the
        // process has a window and the window manager reports it active.
        EXPECT_TRUE(probe && waitUntil([&] {
            window = desktop->findWindowOfProcess(probe->pid());
            return window != XCB_WINDOW_NONE && desktop->activeWindow() == window;
        })) << bundle.name.toStdString()
            << " never became active";
        return probe;
    }

    // The close button in the window's title bar, as the window manager
    // carries it out.
    void closeAsTheUserDoes(QWidget* window)
    {
        platform::XConnection& x = desktop->connection();
        // Zero-initialized, so the timestamp slot data32[0] stays 0 and only the source slot is
        // set below.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = static_cast<xcb_window_t>(window->winId());
        message.type = x.atom("_NET_CLOSE_WINDOW");
        message.data.data32[1] = 2; // a pager's request, on the user's behalf
        // Sent to the root window with the substructure masks, so the window manager receives the
        // request and closes the editor itself, as if its title-bar button had been used;
        // propagate is 0.
        xcb_send_event(x.connection(), 0, x.rootWindow(),
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&message));
        // Without the flush the request could sit in the client's buffer while the caller is
        // already waiting for the window to close.
        x.flush();
    }

    // Converts a widget-local point to screen coordinates and has the desktop click there, so the
    // click takes the same path through the X server as a real pointer.
    void clickAt(QWidget* widget, QPoint local)
    {
        const QPoint global = widget->mapToGlobal(local);
        desktop->click(global.x(), global.y());
    }

    // Types the text into whatever has the keyboard focus, key by key.
    void type(const char* text)
    {
        // Each character is sent as a keysym name of one letter, e.g. "bet" taps "b", "e" and "t"
        // in turn; a space has to be named "space" because " " is not a keysym name.
        for (const char* letter = text; *letter != '\0'; ++letter) {
            const char keysym[2] = {*letter, '\0'};
            desktop->tapKey(*letter == ' ' ? "space" : keysym);
        }
    }

    // Waits for the chooser to be in front with the keyboard focus in its
    // search field: a key typed before that would go elsewhere, as it would
    // for any user.
    ApplicationListDialog* chooserInFront()
    {
        ApplicationListDialog* chooser = nullptr;
        // All four must hold together: the window manager's active window, the server's input
        // focus, Qt's active window and the search field's focus; any one of them alone can be
        // true before a typed key would reach the field.
        const bool ready = waitUntil([&] {
            chooser = visibleChooser();
            return chooser != nullptr && desktop->activeWindow() == chooser->winId()
                && desktop->inputFocus() == chooser->winId() && QApplication::activeWindow() == chooser
                && chooser->searchField().hasFocus();
        });
        return ready ? chooser : nullptr;
    }

    // Created as a member initializer, so the queue already exists when SetUp hands it to the
    // defaults, the indexes and the editor.
    std::shared_ptr<QtMainQueue> queue = std::make_shared<QtMainQueue>();
    QString applications;
    QString notesEntry;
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
    // Giving A an existing mapping first is why the editor opens on its own window with a Replace…
    // button instead of going straight to the chooser.
    store->setMapping(QStringLiteral("A"), gamma.url);

    xcb_window_t alphaWindow = XCB_WINDOW_NONE;
    const auto probe = startActiveProbe(alpha, alphaWindow);
    ASSERT_TRUE(probe && alphaWindow != XCB_WINDOW_NONE);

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
    // Space activates the focused push button, so this checks that the keyboard reaches the editor
    // and not the probe.
    desktop->tapKey("space");

    ApplicationListDialog* chooser = chooserInFront();
    ASSERT_TRUE(chooser) << "the chooser never opened in front with its search field focused";
    // Every program offered, by name; the entry with NoDisplay is not.
    EXPECT_EQ(chooser->shownNames(), names("Field Notes", "Probe Beta"));

    // A few letters find the bundle, and Return chooses it.
    type("bet");
    // The list narrows only after the typed keys are handled, so it is polled; "bet" matches
    // "Probe Beta" but not "Field Notes".
    ASSERT_TRUE(waitUntil([&] { return chooser->shownNames() == names("Probe Beta"); }))
        << chooser->shownNames().join(QLatin1Char(',')).toStdString();
    desktop->tapKey("Return");

    // Return both chooses and saves; the editor then hides and the probe must be active again, and
    // the failure message reports the save state to tell a failed save apart from a failed
    // hand-back.
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible() && desktop->activeWindow() == alphaWindow; }))
        << "the focus did not go back to the probe: editor visible " << window->isVisible() << ", chooser "
        << (visibleChooser() != nullptr) << ", active " << desktop->activeWindow() << " (probe " << alphaWindow
        << "), state " << int(editor->model()->saveState().kind()) << " "
        << editor->model()->saveState().message().toStdString();
    EXPECT_EQ(visibleChooser(), nullptr);
    const std::vector<LetterMappingRecord> saved = lettersOnDisk();
    // A single record means the choice replaced the earlier gamma mapping for A instead of adding
    // a second one.
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front().letter, QStringLiteral("A"));
    EXPECT_EQ(saved.front().bundleIdentifier, beta.bundleIdentifier);
    EXPECT_EQ(saved.front().lastKnownURL, beta.url);
}

TEST_F(MappingEditorFlowTest, AnUnboundLetterOpensTheChooserInFrontAndClosingTheEditorGivesTheFocusBack)
{
    xcb_window_t alphaWindow = XCB_WINDOW_NONE;
    const auto probe = startActiveProbe(probes[0], alphaWindow);
    ASSERT_TRUE(probe && alphaWindow != XCB_WINDOW_NONE);

    // B has no mapping yet, so the chooser opens at once, with no Replace… step in between.
    editor->openLetter(QLatin1Char('B'));
    // Ready for a key: the window manager names it active, the server's
    // keyboard focus is on it and the toolkit has taken that focus in. The
    // window manager says "active" before the focus has moved, and a key
    // typed in between goes to the editor, as it would for any user.
    ApplicationListDialog* chooser = chooserInFront();
    ASSERT_TRUE(chooser) << "the chooser never opened in front";
    QWidget* window = visibleTopLevel<QWidget>("mapping-editor.window");
    ASSERT_TRUE(window);

    // Escape cancels the chooser; the editor stays, with nothing chosen.
    const auto describe = [&] {
        QWidget* active = QApplication::activeWindow();
        QWidget* focus = QApplication::focusWidget();
        return std::string("chooser visible ") + std::to_string(visibleChooser() != nullptr) + ", state "
            + std::to_string(int(editor->model()->saveState().kind())) + ", Qt active "
            + (active ? active->metaObject()->className() : "none") + ", focus "
            + (focus ? focus->metaObject()->className() + std::string(" ") + focus->objectName().toStdString()
                     : std::string("none"))
            + ", X focus " + std::to_string(desktop->inputFocus()) + " (chooser " + std::to_string(chooser->winId())
            + ")";
    };
    const std::string before = describe();
    desktop->tapKey("Escape");
    ASSERT_TRUE(waitUntil([&] {
        // Idle confirms that cancelling saved nothing and left the coordinator waiting, not merely
        // that the chooser is hidden.
        return visibleChooser() == nullptr && editor->model()->saveState().kind() == MappingEditorSaveState::Kind::idle;
    })) << "the chooser did not close: before Escape "
        << before << "; after " << describe();
    EXPECT_TRUE(window->isVisible());

    // Goes through the window manager rather than hide() or close(), so the editor's own close
    // handling is what returns the focus.
    closeAsTheUserDoes(window);
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible() && desktop->activeWindow() == alphaWindow; }))
        << "the focus did not go back to the probe";
    // The coordinator is told once the close has finished.
    EXPECT_TRUE(waitUntil([&] { return !editor->isEditorVisible(); }));
    // The cancelled choice and the close leave the store without any letter mapping.
    EXPECT_TRUE(store->snapshot().letterMappings.empty());
}

TEST_F(MappingEditorFlowTest, ADesktopEntryIsFoundByItsNameAndSavedByItsId)
{
    xcb_window_t alphaWindow = XCB_WINDOW_NONE;
    const auto probe = startActiveProbe(probes[0], alphaWindow);
    ASSERT_TRUE(probe && alphaWindow != XCB_WINDOW_NONE);

    editor->openLetter(QLatin1Char('n'));
    ApplicationListDialog* chooser = chooserInFront();
    ASSERT_TRUE(chooser) << "the chooser never opened in front";
    // Letters from the middle of the name find it too.
    type("otes");
    ASSERT_TRUE(waitUntil([&] { return chooser->shownNames() == names("Field Notes"); }))
        << chooser->shownNames().join(QLatin1Char(',')).toStdString();
    desktop->tapKey("Return");
    // Looked up after Return, so the editor may already be gone; the wait below therefore accepts
    // a null window as closed.
    QWidget* window = visibleTopLevel<QWidget>("mapping-editor.window");
    ASSERT_TRUE(waitUntil([&] { return (!window || !window->isVisible()) && desktop->activeWindow() == alphaWindow; }))
        << "the editor did not close and hand the focus back";

    const std::vector<LetterMappingRecord> saved = lettersOnDisk();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front().letter, QStringLiteral("N"));
    EXPECT_EQ(saved.front().bundleIdentifier, QStringLiteral("org.example.Notes"));
    EXPECT_EQ(saved.front().displayName, QStringLiteral("Field Notes"));
    // The stored URL points at the .desktop file itself, the same path written in SetUp.
    EXPECT_EQ(saved.front().lastKnownURL, FileUrl::fromPath(notesEntry, false));
    // at() throws if N was never stored, which fails the test instead of reading a missing
    // mapping.
    const AppMapping mapping = store->snapshot().letterMappings.at(QLatin1Char('N'));
    ASSERT_TRUE(mapping.resolution.resolvedUrl());
    EXPECT_EQ(*mapping.resolution.resolvedUrl(), FileUrl::fromPath(notesEntry, false));
}

} // namespace
