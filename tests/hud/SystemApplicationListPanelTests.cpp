// The chooser's Linux form: the installed programs by name and icon, found by
// typing a few letters of a name, chosen with Return or the Select button.
#include "hud/SystemApplicationListPanel.h"

#include "catalog/PreparedApplicationIcon.h"
#include "foundation/ManualMainQueue.h"
#include "foundation/ObserverList.h"
#include "platform/linux/LivePlatform.h"
#include "support/TemporaryDirectory.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace vexlin;

namespace {

class FixedListing final : public InstalledApplicationListing {
public:
    std::vector<InstalledApplication> installedApplications() override { return applications; }

    std::vector<InstalledApplication> applications;
};

// Prepares every icon at once, as a solid colour.
class SolidIconLoader final : public ApplicationIconLoading {
public:
    void prepareIcon(const FileUrl& url, PreparedApplicationIconHandler done) override
    {
        requested.push_back(url);
        done(PreparedApplicationIcon{QByteArray(PreparedApplicationIcon::kByteCount, char(0x7f)),
            PreparedApplicationIcon::kCanvasSize, PreparedApplicationIcon::kCanvasSize,
            PreparedApplicationIcon::kBytesPerRow});
    }

    std::vector<FileUrl> requested;
};

// Keeps every request until the test answers it, and tells of another icon
// theme when the test says so.
class HeldIconLoader final : public ApplicationIconLoading {
public:
    struct Request {
        FileUrl url;
        ApplicationIconRequest request;
        PreparedApplicationIconHandler done;

        bool calledOff() const { return request.cancelled && request.cancelled->load(); }
    };

    void prepareIcon(const FileUrl& url, PreparedApplicationIconHandler done) override
    {
        prepareSizedIcon(url, ApplicationIconRequest{}, std::move(done));
    }
    void prepareSizedIcon(
        const FileUrl& url, const ApplicationIconRequest& request, PreparedApplicationIconHandler done) override
    {
        requests.push_back({url, request, std::move(done)});
    }
    ObservationTokenPtr observeIconChanges(std::function<void()> handler) override
    {
        return changes.add(std::move(handler));
    }

    // Answers every request not yet answered with a solid colour at its size
    // (times the scale).
    void answerAll(QColor colour, int scale = 1)
    {
        for (size_t index = answered; index < requests.size(); ++index) {
            const int size = requests[index].request.pixelSize * scale;
            QImage image(size, size, QImage::Format_RGBA8888_Premultiplied);
            image.fill(colour);
            requests[index].done(PreparedApplicationIcon{
                QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()), size, size,
                image.bytesPerLine()});
        }
        answered = requests.size();
    }

    std::vector<FileUrl> urlsAsked(size_t from = 0) const
    {
        std::vector<FileUrl> urls;
        for (size_t index = from; index < requests.size(); ++index) {
            urls.push_back(requests[index].url);
        }
        return urls;
    }

    std::vector<Request> requests;
    size_t answered = 0;
    ObserverList<> changes;
};

// A key typed as the keyboard types it: press and release.
void keyClick(QWidget* widget, int key, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

void keyClicks(QWidget* widget, const QString& text)
{
    for (const QChar letter : text) {
        keyClick(widget, letter.toUpper().unicode(), QString(letter));
    }
}

InstalledApplication application(const char* name, const char* identifier, const char* path)
{
    const QString location = QString::fromUtf8(path);
    return {FileUrl::fromPath(location, !location.endsWith(QLatin1String(".desktop"))), QString::fromUtf8(name),
        QString::fromUtf8(identifier)};
}

class SystemApplicationListPanelTest : public ::testing::Test {
protected:
    SystemApplicationListPanelTest()
    {
        listing->applications = {
            application(
                "Calculator", "org.example.Calculator", "/usr/share/applications/org.example.Calculator.desktop"),
            application("Text Editor", "org.example.Editor", "/usr/share/applications/org.example.Editor.desktop"),
            application("XTerm", "debian-xterm", "/usr/share/applications/debian-xterm.desktop"),
            application("Probe", "com.example.probe", "/Applications/Probe.app"),
        };
    }

    // Opens a panel that lists what the extensions allow.
    ApplicationListDialog& open(const QStringList& extensions = {QStringLiteral("app"), QStringLiteral("desktop")})
    {
        panel = std::make_unique<SystemApplicationListPanel>(listing, icons, queue);
        panel->setTitle(QStringLiteral("Select Application"));
        panel->setPrompt(QStringLiteral("Select"));
        panel->setAllowedContentTypes(extensions);
        panel->begin([this](int response) { responses.push_back(response); });
        queue->runUntilIdle();
        return panel->dialog();
    }

    QPushButton& selectButton(ApplicationListDialog& dialog)
    {
        return *dialog.findChild<QPushButton*>(QStringLiteral("application-chooser.select"));
    }

    std::shared_ptr<FixedListing> listing = std::make_shared<FixedListing>();
    std::shared_ptr<SolidIconLoader> icons = std::make_shared<SolidIconLoader>();
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::unique_ptr<SystemApplicationListPanel> panel;
    std::vector<int> responses;
};

} // namespace

TEST_F(SystemApplicationListPanelTest, TypingAFewLettersFindsAProgramAndReturnChoosesIt)
{
    ApplicationListDialog& dialog = open();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select Application"));
    EXPECT_EQ(selectButton(dialog).text(), QStringLiteral("Select"));
    EXPECT_EQ(dialog.shownNames(),
        (QStringList{QStringLiteral("Calculator"), QStringLiteral("Text Editor"), QStringLiteral("XTerm"),
            QStringLiteral("Probe")}));
    // Every program's icon is asked for once, and shown when it comes.
    EXPECT_EQ(icons->requested.size(), 4u);

    struct Case {
        const char* typed;
        QStringList shown;
    };
    const std::vector<Case> cases = {
        // A name that begins with the text comes before one that merely holds it.
        {"xt", {QStringLiteral("XTerm"), QStringLiteral("Text Editor")}},
        {"xte", {QStringLiteral("XTerm")}},
        {"EDIT", {QStringLiteral("Text Editor")}},
        // The identifier counts as much as the name.
        {"debian", {QStringLiteral("XTerm")}},
        {"nothing like it", {}},
    };
    for (const Case& testCase : cases) {
        dialog.searchField().clear();
        keyClicks(&dialog.searchField(), QString::fromUtf8(testCase.typed));
        EXPECT_EQ(dialog.shownNames(), testCase.shown) << testCase.typed;
        // The first match is selected, so Return chooses it; nothing left,
        // nothing to choose.
        EXPECT_EQ(selectButton(dialog).isEnabled(), !testCase.shown.isEmpty()) << testCase.typed;
        // Nothing found says so, and where a program's entry would go.
        EXPECT_EQ(dialog.showsNoMatch(), testCase.shown.isEmpty()) << testCase.typed;
    }
    EXPECT_TRUE(dialog.noMatchLine().text().contains(QStringLiteral("~/.local/share/applications")));
    EXPECT_TRUE(dialog.noMatchLine().text().contains(QStringLiteral("nothing like it")));
    keyClick(&dialog.searchField(), Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible()) << "Return with nothing shown chooses nothing";

    dialog.searchField().clear();
    keyClicks(&dialog.searchField(), QStringLiteral("t"));
    EXPECT_EQ(dialog.shownNames(),
        (QStringList{QStringLiteral("Text Editor"), QStringLiteral("Calculator"), QStringLiteral("XTerm")}));
    EXPECT_FALSE(dialog.showsNoMatch());
    // The arrow keys move through the list from the search field.
    keyClick(&dialog.searchField(), Qt::Key_Down);
    keyClick(&dialog.searchField(), Qt::Key_Down);
    EXPECT_EQ(dialog.list().currentIndex().data().toString(), QStringLiteral("XTerm"));
    keyClick(&dialog.searchField(), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(responses, std::vector<int>{ApplicationOpenPaneling::okResponse});
    EXPECT_EQ(panel->url(), FileUrl::fromPath(QStringLiteral("/usr/share/applications/debian-xterm.desktop"), false));
}

TEST_F(SystemApplicationListPanelTest, CancelAndTheAllowedKindsOfApplications)
{
    ApplicationListDialog& bundles = open({QStringLiteral("app")});
    EXPECT_EQ(bundles.shownNames(), QStringList{QStringLiteral("Probe")});
    panel->cancel();
    EXPECT_FALSE(bundles.isVisible());
    EXPECT_EQ(responses, std::vector<int>{ApplicationOpenPaneling::cancelResponse});
    EXPECT_EQ(panel->url(), std::nullopt);

    // Activating a program in the list (Return there, or a double click)
    // chooses it.
    ApplicationListDialog& all = open();
    all.list().setCurrentIndex(all.list().model()->index(0, 0));
    keyClick(&all.list(), Qt::Key_Return);
    EXPECT_EQ(responses.back(), ApplicationOpenPaneling::okResponse);
    EXPECT_EQ(panel->url(),
        FileUrl::fromPath(QStringLiteral("/usr/share/applications/org.example.Calculator.desktop"), false));
}

// Return takes the best answer: the exact name first, then names that begin
// with the text, then names with a word that begins with it, then the rest,
// each in the listing's order. Vexlin itself is never offered.
TEST_F(SystemApplicationListPanelTest, TheBestAnswerComesFirstAndVexlinIsNotOffered)
{
    struct Rank {
        const char* name;
        const char* identifier;
        const char* typed;
        std::optional<int> rank;
    };
    const Rank ranks[] = {
        {"XTerm", "debian-xterm", "xterm", 0},
        {"UXTerm", "debian-uxterm", "xterm", 3},
        {"XTerm", "debian-xterm", "XT", 1},
        {"Text Editor", "org.example.Editor", "ed", 2},
        {"GNU Image-Manipulation", "gimp", "manip", 2},
        {"Text Editor", "org.example.Editor", "xt", 3},
        {"Calculator", "org.example.Calculator", "example", 3},
        {"Calculator", "org.example.Calculator", "xterm", std::nullopt},
        {"Calculator", "org.example.Calculator", "", 3},
    };
    for (const Rank& rank : ranks) {
        EXPECT_EQ(applicationSearchRank(
                      QString::fromUtf8(rank.name), QString::fromUtf8(rank.identifier), QString::fromUtf8(rank.typed)),
            rank.rank)
            << rank.name << " / " << rank.typed;
    }

    // Sorted by name, as the listing hands them over.
    listing->applications = {
        application(
            "Editor XTerm", "org.example.EditorXTerm", "/usr/share/applications/org.example.EditorXTerm.desktop"),
        application("UXTerm", "debian-uxterm", "/usr/share/applications/debian-uxterm.desktop"),
        application("Vexlin", "com.plumfern.Vexlin", "/Applications/Vexlin.app"),
        application("XTerm", "debian-xterm", "/usr/share/applications/debian-xterm.desktop"),
        application("XTerm Wide", "org.example.wide", "/usr/share/applications/org.example.wide.desktop"),
    };
    ApplicationListDialog& dialog = open();
    EXPECT_FALSE(dialog.shownNames().contains(QStringLiteral("Vexlin")));
    keyClicks(&dialog.searchField(), QStringLiteral("vexlin"));
    EXPECT_TRUE(dialog.shownNames().isEmpty());
    dialog.searchField().clear();
    keyClicks(&dialog.searchField(), QStringLiteral("xterm"));
    EXPECT_EQ(dialog.shownNames(),
        (QStringList{QStringLiteral("XTerm"), QStringLiteral("XTerm Wide"), QStringLiteral("Editor XTerm"),
            QStringLiteral("UXTerm")}));
    keyClick(&dialog.searchField(), Qt::Key_Return);
    EXPECT_EQ(responses, std::vector<int>{ApplicationOpenPaneling::okResponse});
    EXPECT_EQ(panel->url(), FileUrl::fromPath(QStringLiteral("/usr/share/applications/debian-xterm.desktop"), false));
}

// "Other…", last in the list, picks what the list does not hold through a
// file dialog that starts in the folder given, the application folders in its
// side bar: a bundle chosen whole, or a desktop entry. Cancelling it returns
// to the list. What the dialog keeps of itself goes beside Vexlin's files.
TEST_F(SystemApplicationListPanelTest, OtherPicksABundleOrAnEntryFromAFileDialog)
{
    vexlin::testing::TemporaryDirectory folder;
    const QString vexlinConfig = folder.filePath(QStringLiteral("config/vexlin"));
    platform::LivePlatform::keepToolkitSettingsIn(vexlinConfig);
    const std::vector<FileUrl> places = {
        FileUrl::fromPath(folder.path(), true), FileUrl::fromPath(folder.filePath(QStringLiteral("Downloads")), true)};
    const QString downloads = folder.filePath(QStringLiteral("Downloads"));
    ASSERT_TRUE(QDir().mkpath(downloads + QStringLiteral("/Foo.app/Contents")));
    QFile entry(downloads + QStringLiteral("/hidden.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Hidden\nExec=true\nNoDisplay=true\n");
    entry.close();

    struct Case {
        const char* name;
        QString file; // empty: cancelled
        bool doubleClicked;
        std::optional<FileUrl> chosen;
    };
    const Case cases[] = {
        {"a bundle is chosen, not entered", downloads + QStringLiteral("/Foo.app"), false,
            FileUrl::fromPath(downloads + QStringLiteral("/Foo.app"), true)},
        {"a bundle double-clicked (entered) is chosen too", downloads + QStringLiteral("/Foo.app"), true,
            FileUrl::fromPath(downloads + QStringLiteral("/Foo.app"), true)},
        {"a desktop entry", downloads + QStringLiteral("/hidden.desktop"), false,
            FileUrl::fromPath(downloads + QStringLiteral("/hidden.desktop"), false)},
        {"cancelled: back to the list", QString(), false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        responses.clear();
        panel = std::make_unique<SystemApplicationListPanel>(listing, icons, queue);
        panel->setDirectoryURL(FileUrl::fromPath(folder.path(), true));
        panel->setPlaces(places);
        panel->setAllowedContentTypes({QStringLiteral("app"), QStringLiteral("desktop")});
        panel->begin([this](int response) { responses.push_back(response); });
        ApplicationListDialog& dialog = panel->dialog();
        // Past the last program: "Other…".
        for (int step = 0; step < 5; ++step) {
            keyClick(&dialog.searchField(), Qt::Key_Down);
        }
        EXPECT_EQ(dialog.list().currentIndex().data().toString(), QStringLiteral("Other…"));
        keyClick(&dialog.searchField(), Qt::Key_Return);
        QFileDialog* files = dialog.otherDialog();
        ASSERT_NE(files, nullptr);
        EXPECT_EQ(QDir(files->directory()).canonicalPath(), QDir(folder.path()).canonicalPath());
        EXPECT_EQ(files->sidebarUrls(),
            (QList<QUrl>{QUrl::fromLocalFile(places[0].path()), QUrl::fromLocalFile(places[1].path())}));
        EXPECT_EQ(files->nameFilters(), QStringList{QStringLiteral("Applications (*.app *.desktop)")});
        if (c.file.isEmpty()) {
            files->reject();
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_TRUE(responses.empty());
            panel->cancel();
            continue;
        }
        if (c.doubleClicked) {
            // What a double click on a folder does: enter it, and say so.
            files->setDirectory(c.file);
            Q_EMIT files->directoryEntered(c.file);
        } else {
            files->setDirectory(downloads);
            files->selectFile(c.file);
            // The Open button: the dialog's own accept, reached as any dialog's.
            static_cast<QDialog*>(files)->accept();
        }
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(responses, std::vector<int>{ApplicationOpenPaneling::okResponse});
        EXPECT_EQ(panel->url(), c.chosen);
    }
    panel.reset();
    EXPECT_TRUE(QFile::exists(vexlinConfig + QStringLiteral("/QtProject.conf")));
    platform::LivePlatform::keepToolkitSettingsIn(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

namespace {

// The colour in the middle of a shown program's icon.
QColor iconColour(const ApplicationListDialog& dialog, const QString& name)
{
    const QAbstractItemModel* model = dialog.list().model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data().toString() == name) {
            const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
            const int size = ApplicationListDialog::kIconSize;
            return icon.pixmap(QSize(size, size)).toImage().pixelColor(size / 2, size / 2);
        }
    }
    return {};
}

} // namespace

// With thousands of programs, icons are made for the rows the list shows, at
// the list's size: scrolling asks for the rows that come into view and calls
// off those that left it before their turn, a row drawn once is not asked
// again, another icon theme asks for the rows shown anew (they keep their
// icons meanwhile), and closing calls off all that is still asked.
TEST_F(SystemApplicationListPanelTest, IconsAreMadeForTheRowsShownAtTheListsSize)
{
    listing->applications.clear();
    for (int n = 0; n < 2000; ++n) {
        const QByteArray number = QByteArray::number(n).rightJustified(4, '0');
        listing->applications.push_back(
            application(("Program " + number).constData(), ("org.example.P" + number).constData(),
                ("/usr/share/applications/org.example.P" + number + ".desktop").constData()));
    }
    const auto urlsOf = [&](const std::vector<int>& rows) {
        std::vector<FileUrl> urls;
        for (const int row : rows) {
            urls.push_back(listing->applications[static_cast<size_t>(row)].url);
        }
        return urls;
    };
    auto held = std::make_shared<HeldIconLoader>();
    panel = std::make_unique<SystemApplicationListPanel>(listing, held, queue);
    panel->setAllowedContentTypes({QStringLiteral("app"), QStringLiteral("desktop")});
    panel->begin([this](int response) { responses.push_back(response); });
    queue->runUntilIdle();
    ApplicationListDialog& dialog = panel->dialog();

    const std::vector<int> top = dialog.shownRows();
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(top.front(), 0);
    EXPECT_LT(top.size(), 40u);
    EXPECT_EQ(held->urlsAsked(), urlsOf(top));
    for (const HeldIconLoader::Request& request : held->requests) {
        EXPECT_EQ(request.request.pixelSize, dialog.iconPixelSize());
    }

    // Scrolled to the end before any icon came.
    const size_t topAsked = held->requests.size();
    dialog.list().scrollToBottom();
    queue->runUntilIdle();
    for (size_t index = 0; index < topAsked; ++index) {
        EXPECT_TRUE(held->requests[index].calledOff()) << qPrintable(held->requests[index].url.path());
    }
    const std::vector<int> bottom = dialog.shownRows();
    ASSERT_FALSE(bottom.empty());
    EXPECT_EQ(bottom.back(), 1999);
    EXPECT_EQ(held->urlsAsked(topAsked), urlsOf(bottom));
    held->answerAll(Qt::red);
    queue->runUntilIdle();
    EXPECT_EQ(iconColour(dialog, QStringLiteral("Program 1999")), QColor(Qt::red));
    EXPECT_NE(iconColour(dialog, QStringLiteral("Program 0000")), QColor(Qt::red)) << "its answer came called off";

    // Back at the top the rows never drawn are asked again; at the end
    // again, nothing more is asked.
    dialog.list().scrollToTop();
    queue->runUntilIdle();
    EXPECT_EQ(held->urlsAsked(topAsked + bottom.size()), urlsOf(top));
    held->answerAll(Qt::red);
    queue->runUntilIdle();
    EXPECT_EQ(iconColour(dialog, QStringLiteral("Program 0000")), QColor(Qt::red));
    const size_t drawn = held->requests.size();
    dialog.list().scrollToBottom();
    queue->runUntilIdle();
    dialog.list().scrollToTop();
    queue->runUntilIdle();
    EXPECT_EQ(held->requests.size(), drawn);

    // Another icon theme.
    held->changes.notify();
    queue->runUntilIdle();
    EXPECT_EQ(held->urlsAsked(drawn), urlsOf(top));
    EXPECT_EQ(iconColour(dialog, QStringLiteral("Program 0000")), QColor(Qt::red));
    held->answerAll(Qt::blue);
    queue->runUntilIdle();
    EXPECT_EQ(iconColour(dialog, QStringLiteral("Program 0000")), QColor(Qt::blue));

    // Closed with icons still asked for: all are called off, and what comes
    // after is dropped on the loader's side.
    dialog.list().scrollToBottom();
    queue->runUntilIdle();
    const size_t unanswered = held->answered;
    ASSERT_LT(unanswered, held->requests.size());
    panel->cancel();
    queue->runUntilIdle();
    EXPECT_EQ(responses, std::vector<int>{ApplicationOpenPaneling::cancelResponse});
    for (size_t index = unanswered; index < held->requests.size(); ++index) {
        EXPECT_TRUE(held->requests[index].calledOff());
    }
    held->answerAll(Qt::green);
    EXPECT_EQ(queue->livePendingCount(), 0u);
    // A theme change after the close asks for nothing.
    held->changes.notify();
    queue->runUntilIdle();
    EXPECT_EQ(held->requests.size(), held->answered);
}

// Where the list draws each row's icon, in device pixels: the box of the
// pixels of that colour within the row.
QRect drawnIconBox(const QImage& drawn, QRect row, QColor colour)
{
    QRect box;
    for (int y = row.top(); y <= row.bottom() && y < drawn.height(); ++y) {
        for (int x = row.left(); x <= row.right() && x < drawn.width(); ++x) {
            if (drawn.pixelColor(x, y) == colour) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// Square icons are drawn square, at the list's icon size, in rows tall
// enough for them, at a scale of 1 and of 2 (icons made at twice the pixels,
// drawn on a device of twice the pixels), whichever row the list measures
// its rows by ("Other…", last, has no icon of its own).
TEST_F(SystemApplicationListPanelTest, IconsKeepTheirShapeAtTheRowsSize)
{
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        auto held = std::make_shared<HeldIconLoader>();
        panel = std::make_unique<SystemApplicationListPanel>(listing, held, queue);
        panel->setAllowedContentTypes({QStringLiteral("app"), QStringLiteral("desktop")});
        panel->begin([](int) {});
        queue->runUntilIdle();
        ApplicationListDialog& dialog = panel->dialog();
        held->answerAll(Qt::red, scale);
        queue->runUntilIdle();
        // Drawn unselected, in the icons' own colour.
        dialog.list().clearSelection();
        dialog.list().setCurrentIndex(QModelIndex());

        QWidget* viewport = dialog.list().viewport();
        QImage drawn(viewport->size() * scale, QImage::Format_ARGB32_Premultiplied);
        drawn.setDevicePixelRatio(scale);
        drawn.fill(Qt::white);
        viewport->render(&drawn);

        const int side = ApplicationListDialog::kIconSize;
        const QAbstractItemModel* model = dialog.list().model();
        ASSERT_EQ(model->rowCount(), 5);
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            SCOPED_TRACE(index.data().toString().toStdString());
            const QRect rect = dialog.list().visualRect(index);
            EXPECT_GE(rect.height(), side) << "a row lower than its icon";
            if (row == model->rowCount() - 1) {
                continue;
            }
            const QRect box = drawnIconBox(drawn, QRect(rect.topLeft() * scale, rect.size() * scale), QColor(Qt::red));
            EXPECT_EQ(box.size(), QSize(side, side) * scale);
        }
        panel->cancel();
    }
}

// The chooser opens within its screen, its buttons in reach: a window larger
// than the screen leaves (as 440 × 520 points are on a 1024 × 768 screen at
// twice the scale) is made smaller, down to its minimum; one that fits keeps
// its size.
TEST_F(SystemApplicationListPanelTest, TheChooserOpensWithinItsScreen)
{
    struct Case {
        const char* name;
        QSize before;
        bool fits;
    };
    const Case cases[] = {
        {"larger than the screen", QSize(4000, 3000), false},
        {"taller than the screen", QSize(440, 3000), false},
        {"its own size", QSize(440, 520), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panel = std::make_unique<SystemApplicationListPanel>(listing, icons, queue);
        ApplicationListDialog& dialog = panel->dialog();
        dialog.resize(c.before);
        panel->begin([](int) {});
        queue->runUntilIdle();
        const QRect available = dialog.screen()->availableGeometry();
        ASSERT_TRUE(available.width() >= 440 && available.height() >= 520) << "the screen holds the chooser's own size";
        EXPECT_LE(dialog.width(), available.width());
        EXPECT_LT(dialog.height(), available.height()) << "room for the title bar";
        EXPECT_GE(dialog.width(), dialog.minimumWidth());
        EXPECT_GE(dialog.height(), dialog.minimumHeight());
        if (c.fits) {
            EXPECT_EQ(dialog.size(), c.before);
        }
        panel->cancel();
    }
}
