/*
 * Builds the editor's widget from a MappingEditorModel and keeps it current: the constructor lays
 * out every row once, and refresh, run on each model change and each palette change, shows, hides
 * and refills those rows. A letter gets the unbound note or the application row, its problem or
 * ambiguity notes, its candidate paths and the buttons, while a digit gets only its Dock
 * description. The save state enables the buttons and shows either the saving row or the error.
 * The buttons only call the model's selectApplication and remove actions, so the view never edits
 * a mapping itself.
 */
#include "hud/MappingEditorView.h"

#include "foundation/BoundedText.h"
#include "foundation/Callbacks.h"
#include "foundation/EventLoopBoundary.h"
#include "ui/WrappingTextLabel.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace vexlin {

namespace {

// The text colours of the editor's notes.
const QColor kProblemColor(0xC9, 0x5A, 0x00);
// Problem notes colour a mapping's own state, while this red is kept for the error of a failed
// save or selection.
const QColor kErrorColor(0xD7, 0x00, 0x15);

// Secondary text: the palette's muted colour.
QColor secondaryColor(const QWidget& widget)
{
    // Read from the widget each time, so applyColors picks up the new palette after a light or
    // dark switch.
    return widget.palette().color(QPalette::PlaceholderText);
}

QFont scaledFont(QFont font, double factor, QFont::Weight weight)
{
    // A font set in pixels reports a point size of -1, so its pixel size is scaled instead and
    // kept at least 1: 13 px at 1.3 gives 16.9, stored as 16.
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * factor);
    } else {
        font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * factor)));
    }
    font.setWeight(weight);
    return font;
}

// Paths and candidates: the fixed-pitch font, a size below the body text.
QFont captionMonospacedFont(const QWidget& widget)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont body = widget.font();
    // A body font set in pixels leaves the fixed font at its own size; otherwise a 12 pt body
    // gives a 10.2 pt caption.
    if (body.pointSizeF() > 0) {
        font.setPointSizeF(body.pointSizeF() * 0.85);
    }
    return font;
}

WrappingTextLabel* makeText(const char* objectName, QWidget* parent, bool selectable)
{
    auto* label = new WrappingTextLabel(QString(), parent);
    label->setObjectName(QLatin1String(objectName));
    label->setSelectable(selectable);
    return label;
}

void setText(WrappingTextLabel& label, const QString& text)
{
    // The stored text is compared after shortening, so an unchanged value sets neither text,
    // accessible name nor geometry again; updateGeometry lets the layout take the new wrapped
    // height.
    const QString shown = boundedText(text);
    if (label.text() != shown) {
        label.setPlainText(shown);
        label.setAccessibleName(shown);
        label.updateGeometry();
    }
}

QString pathText(const AppMapping& mapping)
{
    // An invalid or ambiguous mapping has no resolved location, so its last known one is shown
    // instead.
    const FileUrl* resolved = mapping.resolution.resolvedUrl();
    return resolved != nullptr ? resolved->path() : mapping.lastKnownURL.path();
}

} // namespace

MappingEditorView::MappingEditorView(std::shared_ptr<MappingEditorModel> model, QWidget* parent)
    : QWidget(parent)
    , model_(std::move(model))
{
    setObjectName(QStringLiteral("mapping-editor"));
    setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    heading_ = new QLabel(this);
    heading_->setObjectName(QStringLiteral("mapping-editor.heading"));
    heading_->setTextFormat(Qt::PlainText);
    heading_->setFont(scaledFont(font(), 1.3, QFont::DemiBold));
    layout->addWidget(heading_);

    // Selectable, so the Dock description and its paths can be copied.
    dockSlot_ = makeText("mapping-editor.dock-slot", this, true);
    layout->addWidget(dockSlot_);

    //% "No application is assigned."
    unbound_ = new QLabel(qtTrId("mapping-editor.letter.unbound"), this);
    unbound_->setObjectName(QStringLiteral("mapping-editor.unbound"));
    unbound_->setTextFormat(Qt::PlainText);
    unbound_->setAccessibleName(unbound_->text());
    layout->addWidget(unbound_);

    applicationRow_ = new QWidget(this);
    applicationRow_->setObjectName(QStringLiteral("mapping-editor.application"));
    auto* row = new QHBoxLayout(applicationRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    icon_ = new QLabel(applicationRow_);
    icon_->setObjectName(QStringLiteral("mapping-editor.application.icon"));
    // A fixed square, so the row keeps its place when a real icon replaces the placeholder.
    icon_->setFixedSize(kIconSide, kIconSide);
    icon_->setAlignment(Qt::AlignCenter);
    row->addWidget(icon_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    name_ = new QLabel(applicationRow_);
    name_->setObjectName(QStringLiteral("mapping-editor.application.name"));
    // Names and paths come from bundles on disk: shown as text, never markup.
    name_->setTextFormat(Qt::PlainText);
    name_->setFont(scaledFont(font(), 1.0, QFont::Bold));
    texts->addWidget(name_);
    path_ = makeText("mapping-editor.application.path", applicationRow_, true);
    path_->setFont(captionMonospacedFont(*this));
    texts->addWidget(path_);
    row->addLayout(texts, 1);
    layout->addWidget(applicationRow_);

    problem_ = makeText("mapping-editor.problem", this, false);
    problem_->setTextColor(kProblemColor);
    layout->addWidget(problem_);

    ambiguous_ = makeText("mapping-editor.ambiguous", this, false);
    ambiguous_->setTextColor(kProblemColor);
    //% "Multiple installed copies match this application."
    setText(*ambiguous_, qtTrId("mapping-editor.letter.ambiguous"));
    layout->addWidget(ambiguous_);

    candidates_ = new QWidget(this);
    candidates_->setObjectName(QStringLiteral("mapping-editor.candidates"));
    candidateLines_ = new QVBoxLayout(candidates_);
    candidateLines_->setContentsMargins(0, 0, 0, 0);
    candidateLines_->setSpacing(4);
    layout->addWidget(candidates_);

    buttonRow_ = new QWidget(this);
    auto* buttons = new QHBoxLayout(buttonRow_);
    buttons->setContentsMargins(0, 0, 0, 0);
    primary_ = new QPushButton(buttonRow_);
    primary_->setObjectName(QStringLiteral("mapping-editor.action.primary"));
    // The default button, so Enter selects or replaces.
    primary_->setDefault(true);
    buttons->addWidget(primary_);
    //: Button that clears the application mapped to a key.
    //% "Remove"
    remove_ = new QPushButton(qtTrId("mapping-editor.action.remove"), buttonRow_);
    remove_->setObjectName(QStringLiteral("mapping-editor.action.remove"));
    buttons->addWidget(remove_);
    buttons->addStretch(1);
    layout->addWidget(buttonRow_);
    // The model may be replaced or gone by the time a click arrives: the
    // actions are read at the click.
    connect(primary_, &QPushButton::clicked, this, [this] {
        runAtEventLoopBoundary("mapping editor: select", [this] { invokeCopy(model_->selectApplication); });
    });
    connect(remove_, &QPushButton::clicked, this,
        [this] { runAtEventLoopBoundary("mapping editor: remove", [this] { invokeCopy(model_->remove); }); });

    savingRow_ = new QWidget(this);
    savingRow_->setObjectName(QStringLiteral("mapping-editor.saving"));
    auto* saving = new QHBoxLayout(savingRow_);
    saving->setContentsMargins(0, 0, 0, 0);
    saving->setSpacing(8);
    auto* spinner = new QProgressBar(savingRow_);
    // A range of 0 to 0 makes the bar an indeterminate busy indicator.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 12);
    saving->addWidget(spinner, 0, Qt::AlignVCenter);
    //% "Saving…"
    savingText_ = new QLabel(qtTrId("mapping-editor.saving"), savingRow_);
    saving->addWidget(savingText_, 0, Qt::AlignVCenter);
    saving->addStretch(1);
    // Both the row and the bar carry the text as their accessible name, so assistive tools
    // announce the save.
    savingRow_->setAccessibleName(savingText_->text());
    spinner->setAccessibleName(savingText_->text());
    layout->addWidget(savingRow_);

    error_ = makeText("mapping-editor.error", this, true);
    error_->setTextColor(kErrorColor);
    layout->addWidget(error_);

    // Shorter content sits at the top of the window.
    layout->addStretch(1);

    // The observer is not called at registration, so refresh runs once by hand to show the model's
    // state at construction.
    applyColors();
    observation_ = model_->observe([this](MappingEditorModel::Property) { refresh(); });
    refresh();
}

MappingEditorView::~MappingEditorView() = default;

void MappingEditorView::applyColors()
{
    const QColor secondary = secondaryColor(*this);
    dockSlot_->setTextColor(secondary);
    path_->setTextColor(secondary);
    // Plain labels take the colour through their palette, while the wrapping labels have their own
    // text colour.
    for (QLabel* label : {unbound_, savingText_}) {
        QPalette muted = label->palette();
        muted.setColor(QPalette::WindowText, secondary);
        label->setPalette(muted);
    }
    // Candidate lines made later get the colour in refreshCandidates; the existing ones are
    // recoloured here.
    for (WrappingTextLabel* line : candidates_->findChildren<WrappingTextLabel*>()) {
        line->setTextColor(secondary);
    }
}

void MappingEditorView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The desktop switched between light and dark: the muted texts and the
    // placeholder icon are made again in its colours.
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
        // The placeholder icon is drawn in the disabled mode from the current style, so it is
        // painted again in the new colours.
        refresh();
    }
}

void MappingEditorView::refresh()
{
    const MappingEditorContent& content = model_->content();
    heading_->setText(model_->heading());
    heading_->setAccessibleName(heading_->text());

    const MappingEditorLetterState* letter = content.letterState();
    // A digit shows only its heading, its description and the save-state rows; the buttons are
    // hidden, so a digit is never edited here.
    dockSlot_->setVisible(letter == nullptr);
    if (letter == nullptr) {
        setText(*dockSlot_, model_->dockSlotDescription().value_or(QString()));
        for (QWidget* widget : {static_cast<QWidget*>(unbound_), applicationRow_, static_cast<QWidget*>(problem_),
                 static_cast<QWidget*>(ambiguous_), candidates_, buttonRow_}) {
            widget->setVisible(false);
        }
    } else {
        refreshLetter(*letter);
    }

    const MappingEditorSaveState& state = model_->saveState();
    const bool busy = state.isBusy();
    // Both buttons are off while a selection or a save runs, so no second one can start; after an
    // error they work again for a retry.
    primary_->setEnabled(!busy);
    remove_->setEnabled(!busy);
    savingRow_->setVisible(state.kind() == MappingEditorSaveState::Kind::saving);
    error_->setVisible(state.kind() == MappingEditorSaveState::Kind::error);
    // The message is empty outside the error state, so the hidden label is cleared as well.
    setText(*error_, state.message());
}

void MappingEditorView::refreshLetter(const MappingEditorLetterState& letter)
{
    using Kind = MappingEditorLetterState::Kind;
    const AppMapping* mapping = letter.mapping();
    unbound_->setVisible(letter.kind() == Kind::unbound);
    applicationRow_->setVisible(mapping != nullptr);
    if (mapping != nullptr) {
        refreshApplicationRow(*mapping);
    }

    std::optional<QString> problem;
    // The resolver's own problem text is preferred, with a general sentence when it has none.
    if (letter.kind() == Kind::invalid && mapping != nullptr) {
        const std::optional<ApplicationResolutionProblem> resolutionProblem = mapping->resolution.problem();
        //% "The application is unavailable."
        problem = resolutionProblem ? resolutionProblem->message() : qtTrId("mapping-editor.unavailable");
    }
    problem_->setVisible(problem.has_value());
    setText(*problem_, problem.value_or(QString()));

    const bool ambiguous = letter.kind() == Kind::ambiguous;
    ambiguous_->setVisible(ambiguous);
    candidates_->setVisible(ambiguous);
    // An empty list clears the lines of a letter that is no longer ambiguous; refreshCandidates
    // keeps the lines untouched when the list is unchanged.
    refreshCandidates(ambiguous ? letter.candidates() : std::vector<FileUrl>{});

    buttonRow_->setVisible(true);
    // A letter with no application gets "Select Application…", and any letter with a mapping gets
    // "Replace…".
    primary_->setText(model_->actionTitle().value_or(qtTrId("mapping-editor.action.select")));
    // Remove is offered for every state with a mapping, invalid and ambiguous included.
    remove_->setVisible(mapping != nullptr);
}

void MappingEditorView::refreshApplicationRow(const AppMapping& mapping)
{
    // One line: a name of any length would widen the window past the screen.
    const QString name = boundedText(mapping.displayName, kMaximumShownNameLength, kMaximumShownNameLength);
    name_->setText(name);
    name_->setAccessibleName(name);
    setText(*path_, pathText(mapping));
    const std::optional<QImage>& image = model_->icon();
    QIcon placeholder;
    // An absent icon and a null image both get the themed executable icon, or the style's file
    // icon when the theme lacks it.
    if (!image || image->isNull()) {
        placeholder
            = QIcon::fromTheme(QStringLiteral("application-x-executable"), style()->standardIcon(QStyle::SP_FileIcon));
    }
    icon_->setPixmap(iconPixmap(image, placeholder, devicePixelRatioF()));
}

QPixmap MappingEditorView::iconPixmap(
    const std::optional<QImage>& image, const QIcon& placeholder, qreal devicePixelRatio)
{
    // A ratio of zero or less counts as 1; at ratio 1.5 a side of 32 becomes a 48-pixel bitmap.
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    const int side = static_cast<int>(std::ceil(kIconSide * ratio));
    QPixmap pixmap(side, side);
    pixmap.setDevicePixelRatio(ratio);
    // Transparent, so the corners beside a non-square icon show the window behind.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (image && !image->isNull()) {
        // Scaled in device pixels, so nothing is stretched on screen.
        QImage scaled = image->scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // The leftover space is halved and turned back into logical units: a 48 by 24 image in a
        // 48-pixel box at ratio 1.5 sits 8 units down.
        const QPointF origin((side - scaled.width()) / (2 * ratio), (side - scaled.height()) / (2 * ratio));
        scaled.setDevicePixelRatio(ratio);
        painter.drawImage(origin, scaled);
    } else if (!placeholder.isNull()) {
        // Stretched over the box: QIcon::paint would leave an icon that has
        // only small sizes small in the middle of it.
        const int inner = kIconSide - 2 * kPlaceholderInset;
        // The disabled mode greys the placeholder, so it cannot be taken for the application's own
        // icon.
        const QPixmap drawn = placeholder.pixmap(QSize(inner, inner), ratio, QIcon::Disabled);
        painter.drawPixmap(QRect(kPlaceholderInset, kPlaceholderInset, inner, inner), drawn);
    }
    // Painting is finished before the pixmap is handed back.
    painter.end();
    return pixmap;
}

void MappingEditorView::refreshCandidates(const std::vector<FileUrl>& candidates)
{
    if (candidates == shownCandidates_) {
        return;
    }
    shownCandidates_ = candidates;
    // takeAt returns null once the layout is empty; each line's widget and its layout item are
    // deleted.
    while (QLayoutItem* item = candidateLines_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const FileUrl& candidate : candidates) {
        WrappingTextLabel* line = makeText("mapping-editor.candidate", candidates_, true);
        line->setFont(captionMonospacedFont(*this));
        line->setTextColor(secondaryColor(*this));
        setText(*line, candidate.path());
        candidateLines_->addWidget(line);
        // A child added to a parent that is already shown stays hidden until shown.
        line->show();
    }
}

} // namespace vexlin
