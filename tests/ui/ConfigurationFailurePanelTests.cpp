/*
 * Checks the configuration-failure panel at three levels. The presenter keeps one panel at a time:
 * it closes the panel on screen before making and showing the next, and closes the panel it holds
 * when it is released. The system panel is a fixed-size, always-on-top tool window centred on the
 * primary screen, closed by Return, Enter, Escape or Ctrl+W. The view shows title, message and id
 * as plain text that follows the desktop palette, wraps without cutting anything and is bounded in
 * length. RecordingPanelFactory logs the presenter's calls, and windowOf reaches a real panel's Qt
 * window.
 */
#include "foundation/BoundedText.h"
#include "preferences/ConfigurationFailurePanelPresenter.h"
#include "support/DesktopPalette.h"
#include "ui/ConfigurationFailureView.h"
#include "ui/SystemConfigurationFailurePanel.h"

#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QScreen>
#include <QTextDocument>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

using namespace vexlin;

namespace {

// Fields in order: id, title, message.
const ConfigurationFailure kDockFailure{QStringLiteral("switch.configuration.dock.3.empty-position"),
    QStringLiteral("Dock position 3 is empty"), QStringLiteral("Pin an application at this position in the Dock.")};
const ConfigurationFailure kMappingFailure{QStringLiteral("mapping.persistence.corrupt"),
    QStringLiteral("Letter mappings were reset"), QStringLiteral("The stored letter mappings could not be read.")};

// Records what the presenter asks of the panels it makes, in one log.
class RecordingPanelFactory final : public ConfigurationFailurePanelMaking {
public:
    // Logs show and close with its id into the factory's log. It holds that log by reference, so
    // the factory must outlive its panels, as the shared factory does here.
    class Panel final : public ConfigurationFailurePanelPresenting {
    public:
        Panel(QString id, std::vector<QString>& log)
            : id_(std::move(id))
            , log_(log)
        {
        }
        void show() override { log_.push_back("show " + id_); }
        void close() override { log_.push_back("close " + id_); }

    private:
        QString id_;
        std::vector<QString>& log_;
    };

    // Logs the make before the panel exists, so the log reads make, show, then close for each
    // panel.
    std::shared_ptr<ConfigurationFailurePanelPresenting> makePanel(const ConfigurationFailure& failure) override
    {
        log.push_back("make " + failure.id);
        return std::make_shared<Panel>(failure.id, log);
    }

    std::vector<QString> log;
};

// Returns null for any panel that is not a SystemConfigurationFailurePanel, such as the recording
// one. Callers assert on that before use.
QWidget* windowOf(const std::shared_ptr<ConfigurationFailurePanelPresenting>& panel)
{
    auto* system = dynamic_cast<SystemConfigurationFailurePanel*>(panel.get());
    return system != nullptr ? system->window() : nullptr;
}

} // namespace

TEST(ConfigurationFailurePanelPresenter, ANewFailureClosesThePanelOnScreenFirst)
{
    auto factory = std::make_shared<RecordingPanelFactory>();
    {
        // The inner scope ends the presenter's life, so the close its release causes can be seen
        // below.
        SystemConfigurationFailurePanelPresenter presenter(factory);
        presenter.present(kDockFailure);
        presenter.present(kMappingFailure);
        EXPECT_EQ(factory->log,
            (std::vector<QString>{"make switch.configuration.dock.3.empty-position",
                "show switch.configuration.dock.3.empty-position", "close switch.configuration.dock.3.empty-position",
                "make mapping.persistence.corrupt", "show mapping.persistence.corrupt"}));
        // Cleared so that only what the release does is left to compare.
        factory->log.clear();
    }
    EXPECT_EQ(factory->log, std::vector<QString>{"close mapping.persistence.corrupt"})
        << "releasing the presenter closes the panel it holds";
}

TEST(ConfigurationFailurePanelPresenter, ShowsTheNewestFailureInAFloatingWindow)
{
    SystemConfigurationFailurePanelPresenter presenter(std::make_shared<SystemConfigurationFailurePanelFactory>());
    presenter.present(kDockFailure);
    // Kept as a shared pointer, so the first window outlives its replacement and its visibility
    // can still be read.
    const auto first = presenter.panel();
    QWidget* firstWindow = windowOf(first);
    ASSERT_NE(firstWindow, nullptr);
    EXPECT_TRUE(firstWindow->isVisible());
    EXPECT_EQ(firstWindow->windowTitle(), kDockFailure.title);

    presenter.present(kMappingFailure);
    EXPECT_FALSE(firstWindow->isVisible()) << "the first panel was closed";
    QWidget* second = windowOf(presenter.panel());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, firstWindow);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->windowTitle(), kMappingFailure.title);
    QApplication::processEvents(); // activation arrives as a window-system event
    EXPECT_EQ(QApplication::activeWindow(), second) << "the new panel is brought to the front";

    // A panel the user closes stays held and is not deleted.
    second->close();
    // The presenter still returns the same window after the user closed it.
    EXPECT_EQ(windowOf(presenter.panel()), second);
    EXPECT_FALSE(second->isVisible());
}

TEST(SystemConfigurationFailurePanel, IsAFixedFloatingPanelCentredOnThePrimaryScreen)
{
    SystemConfigurationFailurePanel panel(kDockFailure);
    QWidget* window = panel.window();
    EXPECT_FALSE(window->isVisible()) << "made, not yet shown";

    const Qt::WindowFlags flags = window->windowFlags();
    // A tool window that stays on top, with a title and a close button but no minimize or
    // maximize. Without delete-on-close, the window survives a close and can be shown again below.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(window->testAttribute(Qt::WA_DeleteOnClose));

    // Equal minimum and maximum sizes make 360 × 150 fixed.
    EXPECT_EQ(window->minimumSize(), QSize(360, 150));
    EXPECT_EQ(window->maximumSize(), QSize(360, 150)) << "not resizable";
    const QPoint screenCentre = QApplication::primaryScreen()->availableGeometry().center();
    // Up to 2 pixels of distance is allowed between the window's centre and the screen's, for
    // rounding when halving sizes.
    EXPECT_LE((window->geometry().center() - screenCentre).manhattanLength(), 2);

    panel.show();
    EXPECT_TRUE(window->isVisible());
    panel.close();
    EXPECT_FALSE(window->isVisible());
    panel.show();
    EXPECT_TRUE(window->isVisible()) << "a closed panel can be shown again";
}

// Shown, the panel takes the focus, and the keys that dismiss a message or
// close a window close it, from its selected text too.
TEST(SystemConfigurationFailurePanel, ReturnEscapeAndControlWCloseIt)
{
    // One key press and whether it should close the panel.
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool closes;
    };
    const Case cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, true},
        {"Enter on the keypad", Qt::Key_Enter, Qt::KeypadModifier, true},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, true},
        {"Ctrl+W", Qt::Key_W, Qt::ControlModifier, true},
        {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, false},
        {"a letter", Qt::Key_C, Qt::NoModifier, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SystemConfigurationFailurePanel panel(kDockFailure);
        panel.show();
        QWidget* window = panel.window();
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), window) << "the panel takes the focus";
        auto* view = window->findChild<ConfigurationFailureView*>();
        ASSERT_NE(view, nullptr);
        // The key goes to the message label with focus on it, so the panel must close from its
        // text, not only from the window.
        view->messageLabel()->setFocus();
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QApplication::sendEvent(view->messageLabel(), &press);
        EXPECT_EQ(window->isVisible(), !c.closes);
    }
}

TEST(ConfigurationFailureView, ShowsTitleMessageAndSelectableId)
{
    ConfigurationFailureView view(kDockFailure);
    // The view is 340 wide, narrower than the 360-wide panel that holds it.
    EXPECT_EQ(view.width(), 340);
    EXPECT_EQ(view.titleLabel()->text(), kDockFailure.title);
    EXPECT_EQ(view.messageLabel()->text(), kDockFailure.message);
    EXPECT_EQ(view.idLabel()->text(), kDockFailure.id);

    EXPECT_TRUE(view.titleLabel()->font().bold());
    EXPECT_TRUE(QFontInfo(view.idLabel()->font()).fixedPitch());
    // The title cannot be selected, while message and id can.
    EXPECT_EQ(view.titleLabel()->textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_TRUE(view.messageLabel()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_TRUE(view.idLabel()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_TRUE(view.messageLabel()->isReadOnly());
    // The id is compared with the message's text colour, so an id drawn in the ordinary text
    // colour fails here.
    EXPECT_NE(view.idLabel()->palette().color(QPalette::Active, QPalette::Text),
        view.messageLabel()->palette().color(QPalette::Active, QPalette::Text))
        << "the id is drawn in the secondary colour";
}

TEST(ConfigurationFailureView, FollowsTheDesktopBetweenLightAndDark)
{
    ConfigurationFailureView view(kDockFailure);
    vexlin::testing::DesktopPalette desktop;
    // Each palette in turn goes through the desktop, so the labels must follow a change after the
    // view was built.
    for (const QPalette& palette :
        {vexlin::testing::DesktopPalette::dark(), vexlin::testing::DesktopPalette::light()}) {
        desktop.switchTo(palette);
        const QColor text = palette.color(QPalette::WindowText);
        SCOPED_TRACE(text.name().toStdString());
        EXPECT_EQ(view.titleLabel()->palette().color(QPalette::Active, QPalette::Text), text);
        EXPECT_EQ(view.messageLabel()->palette().color(QPalette::Active, QPalette::Text), text);
        // The id takes the view's disabled window-text colour, which is the secondary colour.
        EXPECT_EQ(view.idLabel()->palette().color(QPalette::Active, QPalette::Text),
            view.palette().color(QPalette::Disabled, QPalette::WindowText));
        // A transparent base, so the read-only message label shows no field behind its text.
        EXPECT_EQ(view.messageLabel()->palette().color(QPalette::Base).alpha(), 0) << "no field behind the text";
    }
}

TEST(ConfigurationFailureView, TextsAreShownAsTheyStand)
{
    // Markup and an entity in every field. Each must come back exactly as given, with no tag or
    // entity turned into formatting.
    const ConfigurationFailure failure{QStringLiteral("switch.configuration.<b>x</b>.not-found"),
        QStringLiteral("<i>Title</i>"), QStringLiteral("Line &amp; <br>break")};
    ConfigurationFailureView view(failure);
    EXPECT_EQ(view.titleLabel()->text(), failure.title) << "never read as markup";
    EXPECT_EQ(view.messageLabel()->text(), failure.message);
    EXPECT_EQ(view.idLabel()->text(), failure.id);
}

// The whole of every text is visible, however long: words wrap, and a word
// wider than the line (a dotted id has no break in it) wraps inside itself.
TEST(ConfigurationFailureView, NoTextIsCutOff)
{
    const QString bundleIdentifier = QStringLiteral("org.example.PhotoLibraryMaintenanceAssistant.Indexers");
    // 21 characters of prefix, 53 of bundle identifier and 12 of suffix make 86. The assertion
    // keeps the case as long as intended.
    const QString longId = QStringLiteral("switch.configuration.") + bundleIdentifier + QStringLiteral(".invalid-url");
    ASSERT_EQ(longId.size(), 86);
    struct Case {
        const char* name;
        ConfigurationFailure failure;
    };
    // Rows go from short, to one long dotted id, to long unbroken words in all three texts.
    const std::vector<Case> cases = {
        {"a short failure", kDockFailure},
        {"a long dotted id",
            {longId, QStringLiteral("Application Location Is Invalid"),
                QStringLiteral("The stored location of the application is not a usable application bundle.")}},
        {"long words everywhere",
            {longId + longId, bundleIdentifier + bundleIdentifier,
                QStringLiteral("Nothing was found at ") + QStringLiteral("/Applications/").repeated(8)
                    + QStringLiteral(" so ") + QString(QStringLiteral("the mapping cannot be used. ")).repeated(12)}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        SystemConfigurationFailurePanel panel(test.failure);
        panel.show();
        QWidget* window = panel.window();
        const auto* view = window->findChild<ConfigurationFailureView*>();
        ASSERT_NE(view, nullptr);
        // Width stays 360 while the height may grow past 150 to fit the text.
        EXPECT_EQ(window->width(), 360) << "the panel keeps its width and grows in height";
        EXPECT_GE(window->height(), 150);
        EXPECT_TRUE(window->rect().contains(view->geometry()));

        for (WrappingTextLabel* label : {view->titleLabel(), view->messageLabel(), view->idLabel()}) {
            SCOPED_TRACE(label->objectName().toStdString());
            EXPECT_TRUE(view->rect().contains(label->geometry()));
            // 340 less a 14-pixel margin on each side gives 312.
            EXPECT_EQ(label->width(), 340 - 2 * 14);
            const QTextDocument* text = label->document();
            // The laid-out text is no wider and no taller than the label's viewport, so nothing is
            // clipped.
            EXPECT_LE(text->idealWidth(), label->viewport()->width()) << "no line runs past the label";
            EXPECT_LE(text->size().height(), label->viewport()->height()) << "no line is below the label";
        }

        // Wrapping changes nothing that is copied.
        view->idLabel()->selectAll();
        // The selected id equals the original, so wrapping inserted no breaks or characters.
        EXPECT_EQ(view->idLabel()->textCursor().selectedText(), test.failure.id);
    }
}

// A Dock tile may name an application of any length: the panel shows a few
// hundred characters of each text, their beginnings and ends, and stays
// within the screen.
TEST(ConfigurationFailureView, TextsFromFilesAreBounded)
{
    // One hundred thousand characters, far beyond what the panel may show.
    const QString identifier = QStringLiteral("com.example.") + QString(100000, QLatin1Char('x'));
    const ConfigurationFailure failure{
        QStringLiteral("switch.configuration.") + identifier + QStringLiteral(".not-found"),
        QStringLiteral("Application Mapping Needs Attention"),
        QString(QStringLiteral("Name ")).repeated(20000) + QStringLiteral(": No application with the identifier ")
            + identifier + QStringLiteral(" is installed.")};
    SystemConfigurationFailurePanel panel(failure);
    panel.show();
    QWidget* window = panel.window();
    const auto* view = window->findChild<ConfigurationFailureView*>();
    ASSERT_NE(view, nullptr);
    // However long the texts, the window fits the primary screen's available height.
    EXPECT_LE(window->height(), QApplication::primaryScreen()->availableGeometry().height());
    for (WrappingTextLabel* label : {view->titleLabel(), view->messageLabel(), view->idLabel()}) {
        SCOPED_TRACE(label->objectName().toStdString());
        // Each label's text is cut to at most kMaximumShownTextLength characters.
        EXPECT_LE(label->text().size(), kMaximumShownTextLength);
        EXPECT_LE(label->document()->size().height(), label->viewport()->height()) << "no line is below the label";
    }
    EXPECT_EQ(view->titleLabel()->text(), failure.title);
    // The id keeps both its beginning and its end, and the message keeps both too, while the
    // middle is cut.
    EXPECT_TRUE(view->idLabel()->text().startsWith(QStringLiteral("switch.configuration.com.example.xxx")));
    EXPECT_TRUE(view->idLabel()->text().endsWith(QStringLiteral("xxx.not-found")));
    EXPECT_TRUE(view->messageLabel()->text().startsWith(QStringLiteral("Name Name")));
    EXPECT_TRUE(view->messageLabel()->text().endsWith(QStringLiteral(" is installed.")));
}
