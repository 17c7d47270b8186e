/*
 * Checks MappingEditorView against a real MappingEditorModel. The fixture builds a 420-point-wide
 * view bound to the model and shows it. Each test changes the model and then inspects child
 * widgets found by their "mapping-editor.*" object names: whether they are visible within the
 * view, their text, whether buttons are enabled, palette colours and the icon pixmap. One test
 * calls the static iconPixmap directly, and paintedArea reduces any pixmap to the rectangle its
 * opaque pixels cover in device pixels.
 */
#include "HUDTestSupport.h"
#include "hud/MappingEditorView.h"
#include "support/DesktopPalette.h"
#include "support/MappingStoreFakes.h"
#include "ui/WrappingTextLabel.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

const QChar A(QLatin1Char('A'));

// The smallest rectangle holding every pixel that is not transparent.
QRect paintedArea(const QImage& image)
{
    // Starts as a null rectangle, and uniting with a null rectangle yields the other one, so an
    // image with no opaque pixel returns a null QRect. Opaque pixels at (7,7) and (36,36) give
    // QRect(7, 7, 30, 30).
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() > 0) {
                area |= QRect(x, y, 1, 1);
            }
        }
    }
    return area;
}

class MappingEditorViewTest : public ::testing::Test {
protected:
    MappingEditorViewTest()
    {
        // Every test starts from this 420-point width; the wrapping test resizes it only in
        // height.
        view.resize(420, 600);
        view.show();
    }

    template <typename Widget> Widget* find(const char* name)
    {
        // findChild searches all descendants; a missing name records a failure and returns
        // nullptr, which shown() checks before use.
        Widget* widget = view.findChild<Widget*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    bool shown(const char* name)
    {
        QWidget* widget = find<QWidget>(name);
        // isVisibleTo asks whether the widget would be visible whenever the view is, so it
        // reflects only the view's own hiding of its children.
        return widget != nullptr && widget->isVisibleTo(&view);
    }
    QString text(const char* name) { return find<WrappingTextLabel>(name)->text(); }
    QStringList candidateLines()
    {
        QStringList lines;
        for (auto* line : view.findChildren<WrappingTextLabel*>(QStringLiteral("mapping-editor.candidate"))) {
            // Candidate labels that exist but are hidden are left out, so the list holds only the
            // rows the current state shows.
            if (line->isVisibleTo(&view)) {
                lines.push_back(line->text());
            }
        }
        return lines;
    }
    // The visible buttons' titles, in order, with their enabled state.
    QStringList buttons()
    {
        QStringList titles;
        // Always primary first, then remove; a hidden button is omitted and a disabled one gets "
        // (off)", e.g. "Replace… (off)".
        for (const char* name : {"mapping-editor.action.primary", "mapping-editor.action.remove"}) {
            auto* button = find<QPushButton>(name);
            if (button->isVisibleTo(&view)) {
                titles.push_back(button->text() + (button->isEnabled() ? QString() : QStringLiteral(" (off)")));
            }
        }
        return titles;
    }

    // Declared before view because view is constructed from it and members are built in
    // declaration order.
    std::shared_ptr<MappingEditorModel> model = std::make_shared<MappingEditorModel>();
    MappingEditorView view{model};
};

TEST_F(MappingEditorViewTest, EachLetterStateShowsItsRowNotesAndButtons)
{
    const FileUrl first = applicationUrl(QStringLiteral("/Applications/Mail.app"));
    const FileUrl second = applicationUrl(QStringLiteral("/Opt/Mail.app"));
    const FileUrl third = applicationUrl(QStringLiteral("/Volumes/Backup/Mail.app"));
    const AppMapping bound = resolvedMapping(QStringLiteral("Mail"), MappingSource::letter(A));
    const AppMapping gone
        = unresolvedMapping(QStringLiteral("Mail"), MappingSource::letter(A), ApplicationResolution::notFound());
    const AppMapping twice = unresolvedMapping(
        QStringLiteral("Mail"), MappingSource::letter(A), ApplicationResolution::ambiguous({first, second, third}));
    const QString replace = QStringLiteral("Replace…");
    const QString remove = QStringLiteral("Remove");
    struct Case {
        const char* name;
        MappingEditorLetterState state;
        bool unboundNote;
        bool applicationRow;
        std::optional<QString> problem;
        bool ambiguousNote;
        QStringList candidates;
        QStringList buttons;
    };
    // "marked invalid but resolved" takes the generic problem text, while the notFound mapping
    // takes the path-specific one. Every row that shows an application expects the same path,
    // "/Applications/Mail.app".
    const Case cases[] = {
        {"unbound", MappingEditorLetterState::unbound(A), true, false, std::nullopt, false, {},
            {QStringLiteral("Select Application…")}},
        {"bound", MappingEditorLetterState::bound(A, bound), false, true, std::nullopt, false, {}, {replace, remove}},
        {"invalid", MappingEditorLetterState::invalid(A, gone), false, true,
            QStringLiteral("The last-known path is no longer valid and no installed copy could be found. Select the "
                           "application again."),
            false, {}, {replace, remove}},
        {"marked invalid but resolved", MappingEditorLetterState::invalid(A, bound), false, true,
            QStringLiteral("The application is unavailable."), false, {}, {replace, remove}},
        {"ambiguous", MappingEditorLetterState::ambiguous(A, twice, {first, second, third}), false, true, std::nullopt,
            true,
            {QStringLiteral("/Applications/Mail.app"), QStringLiteral("/Opt/Mail.app"),
                QStringLiteral("/Volumes/Backup/Mail.app")},
            {replace, remove}},
    };
    // One view runs through all rows, so each case also checks that widgets shown by the previous
    // state are hidden again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->setContent(MappingEditorContent::letter(c.state));

        EXPECT_EQ(find<QLabel>("mapping-editor.heading")->text(), QStringLiteral("Alt+A"));
        EXPECT_EQ(find<QLabel>("mapping-editor.heading")->accessibleName(), QStringLiteral("Alt+A"));
        // The dock-slot text belongs to digits only; for any letter it must be hidden.
        EXPECT_FALSE(shown("mapping-editor.dock-slot"));
        EXPECT_EQ(shown("mapping-editor.unbound"), c.unboundNote);
        EXPECT_EQ(shown("mapping-editor.application"), c.applicationRow);
        if (c.applicationRow) {
            EXPECT_EQ(find<QLabel>("mapping-editor.application.name")->text(), QStringLiteral("Mail"));
            EXPECT_EQ(text("mapping-editor.application.path"), QStringLiteral("/Applications/Mail.app"));
        }
        EXPECT_EQ(shown("mapping-editor.problem"), c.problem.has_value());
        if (c.problem) {
            EXPECT_EQ(text("mapping-editor.problem"), *c.problem);
        }
        EXPECT_EQ(shown("mapping-editor.ambiguous"), c.ambiguousNote);
        EXPECT_EQ(candidateLines(), c.candidates);
        EXPECT_EQ(buttons(), c.buttons);
        EXPECT_FALSE(shown("mapping-editor.saving"));
        EXPECT_FALSE(shown("mapping-editor.error"));
    }
}

// The view is left on ambiguous content so that candidate rows exist, and both palettes are tried
// in turn.
TEST_F(MappingEditorViewTest, FollowsTheDesktopBetweenLightAndDark)
{
    const FileUrl first = applicationUrl(QStringLiteral("/Applications/Mail.app"));
    const FileUrl second = applicationUrl(QStringLiteral("/Opt/Mail.app"));
    const AppMapping twice = unresolvedMapping(
        QStringLiteral("Mail"), MappingSource::letter(A), ApplicationResolution::ambiguous({first, second}));
    model->setContent(MappingEditorContent::letter(MappingEditorLetterState::ambiguous(A, twice, {first, second})));
    DesktopPalette desktop;
    for (const QPalette& palette : {DesktopPalette::dark(), DesktopPalette::light()}) {
        desktop.switchTo(palette);
        // Read after the switch, so this checks that the view took up the new desktop palette
        // rather than keeping the old one.
        const QColor muted = view.palette().color(QPalette::PlaceholderText);
        SCOPED_TRACE(muted.name().toStdString());
        EXPECT_EQ(muted, palette.color(QPalette::PlaceholderText));
        std::vector<WrappingTextLabel*> mutedTexts{find<WrappingTextLabel>("mapping-editor.application.path"),
            find<WrappingTextLabel>("mapping-editor.dock-slot")};
        for (auto* line : view.findChildren<WrappingTextLabel*>(QStringLiteral("mapping-editor.candidate"))) {
            mutedTexts.push_back(line);
        }
        // Two fixed labels plus one candidate line for each of the two ambiguous paths gives 4;
        // the dock-slot label counts though it is hidden for a letter.
        EXPECT_EQ(mutedTexts.size(), 4u);
        for (WrappingTextLabel* text : mutedTexts) {
            EXPECT_EQ(text->palette().color(QPalette::Text), muted) << text->objectName().toStdString();
        }
        EXPECT_EQ(find<QLabel>("mapping-editor.unbound")->palette().color(QPalette::WindowText), muted);
        // The application name keeps the ordinary text colour, not the muted one.
        EXPECT_EQ(find<QLabel>("mapping-editor.application.name")->palette().color(QPalette::WindowText),
            palette.color(QPalette::WindowText));
        // Notes keep their own colour whatever the palette.
        EXPECT_EQ(find<WrappingTextLabel>("mapping-editor.ambiguous")->palette().color(QPalette::Text),
            QColor(0xC9, 0x5A, 0x00));
    }
}

// A digit with no entry: both buttons and every letter-only widget must be hidden.
TEST_F(MappingEditorViewTest, ADigitShowsItsDockTextAndNoButtons)
{
    model->setActivationModifier(ActivationModifierPreference::control);
    model->setContent(MappingEditorContent::number(3, std::nullopt));

    EXPECT_EQ(find<QLabel>("mapping-editor.heading")->text(), QStringLiteral("Ctrl+3"));
    EXPECT_TRUE(shown("mapping-editor.dock-slot"));
    // The view shows the model's own description verbatim, here the "no entry" text for position
    // 3.
    EXPECT_EQ(text("mapping-editor.dock-slot"), *model->dockSlotDescription());
    EXPECT_TRUE(buttons().isEmpty());
    for (const char* hidden : {"mapping-editor.unbound", "mapping-editor.application", "mapping-editor.problem",
             "mapping-editor.ambiguous", "mapping-editor.candidates"}) {
        EXPECT_FALSE(shown(hidden)) << hidden;
    }
}

// Choosing disables both buttons without progress; saving disables them and shows progress; an
// error re-enables them and shows its text. Idle comes last, so it also checks that the previous
// error is hidden again.
TEST_F(MappingEditorViewTest, TheSaveStateTurnsTheButtonsOffShowsProgressAndTheError)
{
    model->setContent(MappingEditorContent::letter(
        MappingEditorLetterState::bound(A, resolvedMapping(QStringLiteral("Mail"), MappingSource::letter(A)))));
    struct Case {
        const char* name;
        MappingEditorSaveState state;
        bool enabled;
        bool progress;
        std::optional<QString> error;
    };
    const Case cases[] = {
        {"choosing", MappingEditorSaveState::selectingApplication(), false, false, std::nullopt},
        {"saving", MappingEditorSaveState::saving(), false, true, std::nullopt},
        {"failed", MappingEditorSaveState::error(QStringLiteral("The disk is full.")), true, false,
            QStringLiteral("The disk is full.")},
        {"idle", MappingEditorSaveState::idle(), true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->setSaveState(c.state);
        EXPECT_EQ(find<QPushButton>("mapping-editor.action.primary")->isEnabled(), c.enabled);
        EXPECT_EQ(find<QPushButton>("mapping-editor.action.remove")->isEnabled(), c.enabled);
        EXPECT_EQ(shown("mapping-editor.saving"), c.progress);
        if (c.progress) {
            EXPECT_EQ(find<QWidget>("mapping-editor.saving")->accessibleName(), QStringLiteral("Saving…"));
        }
        EXPECT_EQ(shown("mapping-editor.error"), c.error.has_value());
        if (c.error) {
            EXPECT_EQ(text("mapping-editor.error"), *c.error);
            EXPECT_EQ(find<QWidget>("mapping-editor.error")->accessibleName(), *c.error);
        }
    }
}

TEST_F(MappingEditorViewTest, ButtonsRunTheModelsActionsAndTheModifierChangesOnlyTheHeading)
{
    model->setContent(MappingEditorContent::letter(
        MappingEditorLetterState::bound(A, resolvedMapping(QStringLiteral("Mail"), MappingSource::letter(A)))));
    std::vector<std::string> pressed;
    // Assigned after the view was built, yet the clicks reach these lambdas, so the view calls the
    // model's action members at click time.
    model->selectApplication = [&] { pressed.push_back("select"); };
    model->remove = [&] { pressed.push_back("remove"); };
    find<QPushButton>("mapping-editor.action.primary")->click();
    find<QPushButton>("mapping-editor.action.remove")->click();
    EXPECT_EQ(pressed, (std::vector<std::string>{"select", "remove"}));

    // Changing the modifier rewrites the heading but leaves both button titles and their enabled
    // state unchanged.
    model->setActivationModifier(ActivationModifierPreference::control);
    EXPECT_EQ(find<QLabel>("mapping-editor.heading")->text(), QStringLiteral("Ctrl+A"));
    EXPECT_EQ(buttons(), (QStringList{QStringLiteral("Replace…"), QStringLiteral("Remove")}));
}

// The icon is drawn at the box's size in device pixels: a placeholder that
// has only small sizes fills its 30 points, and nothing is stretched at a
// device-pixel ratio of 2.
TEST(MappingEditorViewIcon, DrawnAtTheBoxSizeAndTheDevicePixelRatio)
{
    // The placeholder's only pixmap is 18 pixels, smaller than the 30 points it must fill.
    QPixmap small(18, 18);
    small.fill(Qt::blue);
    const QIcon placeholder(small);
    // A 1:2 image, used to check that the aspect ratio is kept and the result centred.
    QImage tall(64, 128, QImage::Format_ARGB32_Premultiplied);
    tall.fill(Qt::red);
    struct Case {
        const char* name;
        std::optional<QImage> image;
        qreal ratio;
        QRect painted; // in device pixels
    };
    // The box is 44 points. At ratio 2 that is 88 pixels, and the 30-point placeholder is inset
    // (44-30)/2 = 7 points, 14 pixels. The tall image fits 88 high, so it is 44 wide and sits at
    // (88-44)/2 = 22. At ratio 1.5 the icon fills 66 pixels.
    const Case cases[] = {
        {"placeholder at 1", std::nullopt, 1, QRect(7, 7, 30, 30)},
        {"placeholder at 2", std::nullopt, 2, QRect(14, 14, 60, 60)},
        {"an icon at 2", solidIcon(Qt::red, 512), 2, QRect(0, 0, 88, 88)},
        {"a tall icon at 2, centred", tall, 2, QRect(22, 0, 44, 88)},
        {"an icon at 1.5", solidIcon(Qt::red, 512), 1.5, QRect(0, 0, 66, 66)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPixmap pixmap = MappingEditorView::iconPixmap(c.image, placeholder, c.ratio);
        EXPECT_EQ(pixmap.devicePixelRatio(), c.ratio);
        EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(44, 44));
        EXPECT_EQ(paintedArea(pixmap.toImage()), c.painted);
    }
}

TEST_F(MappingEditorViewTest, TheIconBoxShowsTheIconOrAPlaceholderAndLongTextWrapsWithinTheWidth)
{
    // 300 repeated characters make a path far longer than one line at 420 points, so it must wrap.
    const QString longPath = QStringLiteral("/Applications/") + QString(300, QLatin1Char('x')) + QStringLiteral(".app");
    AppMapping mapping = resolvedMapping(QStringLiteral("Mail"), MappingSource::letter(A));
    mapping.resolution = ApplicationResolution::resolved(applicationUrl(longPath));
    model->setContent(MappingEditorContent::letter(MappingEditorLetterState::bound(A, mapping)));
    auto* icon = find<QLabel>("mapping-editor.application.icon");
    EXPECT_EQ(icon->size(), QSize(44, 44));
    ASSERT_FALSE(icon->pixmap().isNull());
    EXPECT_EQ(icon->pixmap().deviceIndependentSize(), QSizeF(44, 44));
    EXPECT_TRUE(QRect(7, 7, 30, 30).contains(paintedArea(icon->pixmap().toImage())))
        << "the placeholder sits inside the box";

    model->setIcon(solidIcon(Qt::red, 128));
    // (20,20) lies inside the box whether the pixmap has 44 or 88 pixels per side, and a square
    // icon fills the whole box in both cases.
    EXPECT_EQ(icon->pixmap().toImage().pixelColor(20, 20), QColor(Qt::red));

    view.adjustSize();
    // QWidget::heightForWidth returns -1 when the layout has no height-for-width answer, so the
    // size hint's height is the fallback.
    view.resize(420, view.heightForWidth(420) > 0 ? view.heightForWidth(420) : view.sizeHint().height());
    auto* path = find<WrappingTextLabel>("mapping-editor.application.path");
    EXPECT_EQ(path->text(), longPath);
    EXPECT_LE(path->geometry().right(), view.width());
    // Needing more than one line's spacing at its own width shows the label wraps rather than
    // overflowing the view.
    EXPECT_GT(path->heightForWidth(path->width()), path->fontMetrics().lineSpacing()) << "the path wraps";
}

} // namespace
