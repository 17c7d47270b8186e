// The chooser's Linux form: the installed programs by name and icon, found by
// typing a few letters of a name, chosen with Return or the Select button.
#include "hud/SystemApplicationListPanel.h"

#include "catalog/PreparedApplicationIcon.h"
#include "foundation/ManualMainQueue.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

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
        {"xt", {QStringLiteral("Text Editor"), QStringLiteral("XTerm")}},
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
    }
    keyClick(&dialog.searchField(), Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible()) << "Return with nothing shown chooses nothing";

    dialog.searchField().clear();
    keyClicks(&dialog.searchField(), QStringLiteral("t"));
    EXPECT_EQ(dialog.shownNames(),
        (QStringList{QStringLiteral("Calculator"), QStringLiteral("Text Editor"), QStringLiteral("XTerm")}));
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
