/*
 * Implements the Settings widget kit. Pure geometry helpers (row columns, separator line,
 * height-for-width) feed the page, row and separator widgets, which place their children by hand
 * in resizeEvent and place them again on LayoutRequest. SettingsRow splits its width with
 * SettingsRowColumns, widens the label beside a fixed-size control, and shows either the info
 * button or the attention button. Both buttons build a new SettingsPopover each time they open it.
 * The popover deletes itself on close, which clears the button's QPointer, and while it is open it
 * is refreshed in place when its texts or action change.
 */
#include "settings/SettingsViewKit.h"

#include "settings/SettingsSymbols.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vexlin {

// Splits a row width into label and control columns, with the control flush against the trailing
// inset. Example: width 670 gives available 610, label 150, control 460 and controlX 196 (14 + 150
// + 32); width 400 gives label 120, control 220 and controlX 166.
SettingsRowColumns SettingsRowColumns::forWidth(double width)
{
    // Width minus both 14-point insets and the 32-point gap, never negative, so a width of 0
    // yields zero-width columns.
    const double available = std::max(width - kInset - kInset - kGap, 0.0);
    double label = std::min(available, kMinimumLabelWidth);
    // The label grows past 120 only when the control is already at its 460 maximum; the next line
    // caps it at 150. At width 800, available 740 gives 280, capped to 150, and the spare width
    // widens the gap rather than either column.
    label = std::max(label, available - kMaximumControlWidth);
    label = std::min(label, kMaximumLabelWidth);
    const double control = std::clamp(available - label, 0.0, kMaximumControlWidth);
    // controlX is measured back from the trailing inset. With width 0 this gives max(-14, 14) - 0
    // = 14, so the column never starts before the leading inset.
    return {label, control, std::max(width - kInset, kInset) - control};
}

// Keeps 10 points clear at each end. Example: width 300 gives x 10 and width 280; widths under 20
// give a zero-width line.
SettingsSeparatorLine SettingsSeparatorLine::forWidth(double width)
{
    return {kInset, std::max(width - 2 * kInset, 0.0)};
}

// Asks the widget for its height at this width, falling back on its size hint. The result is
// raised to the minimum hint and minimum height, then capped by maximumHeight, so the maximum wins
// when the two conflict.
int settingsHeightForWidth(const QWidget* widget, int width)
{
    // heightForWidth may return -1 even when it is supported, and that also takes the size-hint
    // fallback.
    int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : -1;
    if (height < 0) {
        height = widget->sizeHint().height();
    }
    height = std::max({height, widget->minimumSizeHint().height(), widget->minimumHeight()});
    return std::min(height, widget->maximumHeight());
}

// The window text colour at 55 percent opacity, so it follows light and dark palettes.
QColor settingsSecondaryTextColor(const QPalette& palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.55);
    return color;
}

// --------------------------------------------------------------------------
// Page

SettingsPageContent::SettingsPageContent(
    QWidget* content, const Options& options, const SettingsLayoutReportingPtr& reporting, QWidget* parent)
    : QWidget(parent)
    , content_(content)
    , options_(options)
{
    // The page takes ownership of the content and places it itself in resizeEvent; the page has no
    // layout of its own.
    content_->setParent(this);
    content_->setObjectName(options_.accessibilityIdentifier);
    settingsLayoutMeasurement(content_, options_.measurement, reporting);
    // Expands sideways but gets its height from heightForWidth, so a scroll area can size it to
    // the viewport width.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Only the page width is used; the content's height comes from its own height-for-width at the
// chosen width. Example: page 800, padding 20, maximum 600, centred: available 760, width 600, x =
// 20 + 80 = 100.
QRect SettingsPageContent::contentGeometry(const QSize& pageSize) const
{
    const int available = std::max(pageSize.width() - 2 * options_.horizontalPadding, 0);
    const int width = options_.contentMaximumWidth ? std::min(available, *options_.contentMaximumWidth) : available;
    int x = options_.horizontalPadding;
    // Centring is checked before right alignment, so a mask with both flags centres. Left
    // alignment adds nothing.
    if (options_.alignment & Qt::AlignHCenter) {
        x += (available - width) / 2;
    } else if (options_.alignment & Qt::AlignRight) {
        x += available - width;
    }
    return QRect(x, kTopPadding, width, settingsHeightForWidth(content_, width));
}

// Prefers the maximum content width when there is one, else the content's own hint width, with
// both paddings added.
QSize SettingsPageContent::sizeHint() const
{
    const int width = options_.contentMaximumWidth ? *options_.contentMaximumWidth : content_->sizeHint().width();
    return QSize(width + 2 * options_.horizontalPadding, heightForWidth(width + 2 * options_.horizontalPadding));
}

QSize SettingsPageContent::minimumSizeHint() const
{
    return QSize(2 * options_.horizontalPadding, kTopPadding + options_.bottomPadding);
}

// The page height is 24 + content height + bottom padding. The zero height passed in is ignored by
// contentGeometry.
int SettingsPageContent::heightForWidth(int width) const
{
    return kTopPadding + contentGeometry(QSize(width, 0)).height() + options_.bottomPadding;
}

void SettingsPageContent::resizeEvent(QResizeEvent*)
{
    content_->setGeometry(contentGeometry(size()));
}

// A layout request here means a child's hint changed. The content is placed again at the current
// size, and updateGeometry lets the enclosing scroll area ask for the new height.
bool SettingsPageContent::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest) {
        content_->setGeometry(contentGeometry(size()));
        updateGeometry();
    }
    return QWidget::event(event);
}

// The pane must not already have a layout, because the new QVBoxLayout is installed on it
// directly.
QScrollArea* installSettingsScrollArea(QWidget* pane, SettingsPageContent* page, const QString& objectName)
{
    auto* scrollArea = new QScrollArea(pane);
    scrollArea->setObjectName(objectName);
    scrollArea->setFrameShape(QFrame::NoFrame);
    // A resizable widget keeps the page as wide as the viewport, so with the horizontal bar off,
    // only vertical scrolling remains.
    scrollArea->setWidgetResizable(true);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setWidget(page);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollArea);
    return scrollArea;
}

SettingsPageTitle::SettingsPageTitle(const QString& title, SettingsLayoutMeasurement measurement,
    const SettingsLayoutReportingPtr& reporting, QWidget* parent)
    : QLabel(title, parent)
{
    // Plain text keeps a title containing markup characters from being read as rich text.
    setTextFormat(Qt::PlainText);
    setFont(settingsFont(font(), SettingsTextStyle::largeTitle));
    settingsLayoutMeasurement(this, measurement, reporting);
}

SettingsSectionTitle::SettingsSectionTitle(const QString& title, QWidget* parent)
    : QLabel(title, parent)
{
    setTextFormat(Qt::PlainText);
    setFont(settingsFont(font(), SettingsTextStyle::title3));
}

// --------------------------------------------------------------------------
// Group and separator

SettingsGroup::SettingsGroup(const SettingsLayoutReportingPtr& reporting, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    settingsRenderedElement(this, SettingsRenderedElement::settingsGroupCard(), reporting);
}

// Relies on the QVBoxLayout set up in the constructor; rows stack with no spacing or margins.
void SettingsGroup::addRow(QWidget* row)
{
    static_cast<QVBoxLayout*>(layout())->addWidget(row);
}

void SettingsGroup::addSeparator()
{
    static_cast<QVBoxLayout*>(layout())->addWidget(new SettingsRowSeparator(this));
}

QColor SettingsGroup::fillColor(const QPalette& palette)
{
    // A quaternary tint of the text colour at 35 percent.
    QColor color = palette.color(QPalette::WindowText);
    // 0.18 × 0.35 gives about 0.063 opacity of the window text colour.
    color.setAlphaF(0.18 * 0.35);
    return color;
}

// Fills the whole widget rect with a 12-point rounded rectangle and no pen; the rows paint over
// it.
void SettingsGroup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor(palette()));
    painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
}

// A 1-point strip that stretches across the group's width.
SettingsRowSeparator::SettingsRowSeparator(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(1);
}

// Reports the ideal row width of 670 so a lone separator does not narrow the group.
QSize SettingsRowSeparator::sizeHint() const
{
    return QSize(static_cast<int>(SettingsRowColumns::kIdealWidth), 1);
}

void SettingsRowSeparator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor color = palette().color(QPalette::WindowText);
    color.setAlphaF(0.12);
    const SettingsSeparatorLine line = SettingsSeparatorLine::forWidth(width());
    // Text colour at 12 percent opacity, drawn across the line span that SettingsSeparatorLine
    // gives for this width.
    painter.fillRect(QRectF(line.x, 0, line.width, height()), color);
}

// --------------------------------------------------------------------------
// Popovers and their buttons

SettingsPopover::SettingsPopover(QWidget* anchor, int width, int spacing)
    : QFrame(anchor, Qt::Popup)
    , anchor_(anchor)
{
    // Closing deletes the popover, so the QPointer held by the opening button becomes null and
    // each opening builds a new popover.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(spacing);
    // No alignment for the layout itself: an aligned layout is given its
    // size hint, and the wrapped labels would be laid out narrower, and so
    // taller, than the height the popover has for them.
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(settingsFont(font(), SettingsTextStyle::headline));
    title_->setWordWrap(true);
    message_ = new QLabel(this);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    layout->addWidget(title_);
    layout->addWidget(message_);
    // The width is fixed and only the height is fitted, so wrapped labels reflow at a known width.
    setFixedWidth(width);
}

void SettingsPopover::setTexts(const QString& title, const QString& message)
{
    title_->setText(title);
    message_->setText(message);
    fitToText();
}

// Builds the button once, on the first call; later calls only change its text, its enabled state
// and the stored action.
void SettingsPopover::setAction(const QString& title, bool enabled, std::function<void()> action)
{
    if (!actionButton_) {
        actionButton_ = new QPushButton(this);
        actionButton_->setObjectName(QStringLiteral("settings.popover.action"));
        layout()->addWidget(actionButton_);
        layout()->setAlignment(actionButton_, Qt::AlignLeft);
        connect(actionButton_, &QPushButton::clicked, this, [this] {
            // The popover closes first, then the action runs.
            const std::function<void()> run = action_;
            close();
            if (run) {
                run();
            }
        });
    }
    actionButton_->setText(title);
    actionButton_->setEnabled(enabled);
    action_ = std::move(action);
    fitToText();
}

// Takes the height from the layout's height-for-width. When that returns -1, the minimum size hint
// height is used instead.
void SettingsPopover::fitToText()
{
    // As tall as the wrapped texts need at the popover's fixed width.
    resize(width(), std::max(heightForWidth(width()), minimumSizeHint().height()));
}

// Sizes the popover first, because the placement below uses its final size.
void SettingsPopover::present()
{
    fitToText();
    const QSize size = this->size();
    // With no anchor, or an anchor already deleted, the popover shows wherever it already is.
    if (!anchor_) {
        show();
        return;
    }
    const QRect anchorRect(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
    const QScreen* screen = anchor_->screen();
    // When the anchor has no screen, a 1280×800 area stands in for the available geometry.
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    int x = anchorRect.right() + 6;
    // Opens 6 points right of the anchor, and flips to the left only when the right side overflows
    // and the left has room. Example: anchor spanning 1184–1199, width 300, screen right edge
    // 1279: 1206 + 300 overflows, so x = 1184 - 6 - 300 = 878.
    if (x + size.width() > available.right() && anchorRect.left() - 6 - size.width() >= available.left()) {
        x = anchorRect.left() - 6 - size.width();
    }
    // Centred on the anchor, then clamped on screen. Example: centre 790, height 200, bottom 799
    // gives y 690, clamped to 599. A popover taller than the screen pins to the top, because the
    // upper bound never drops below it.
    int y = anchorRect.center().y() - size.height() / 2;
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() - size.height()));
    move(x, y);
    show();
}

// A popup also receives presses outside its own rect; only those that land on the anchor's global
// rect suppress the replay.
void SettingsPopover::mousePressEvent(QMouseEvent* event)
{
    // A press on the anchor closes the popover and goes no further, so the
    // anchor's own toggle does not open it again at once.
    if (anchor_ && !rect().contains(event->position().toPoint())) {
        const QRect anchorRect(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
        if (anchorRect.contains(event->globalPosition().toPoint())) {
            setAttribute(Qt::WA_NoMouseReplay);
        }
    }
    QFrame::mousePressEvent(event);
}

// Emits on every hide, including close(), after the base class has handled the event.
void SettingsPopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    emit closed();
}

// The icon and its size are set before setInfo and the click connection, so the button looks right
// from the start.
SettingsInfoButton::SettingsInfoButton(const SettingsInfo& info, QWidget* parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
    // Tab focus only, so clicking the button does not move keyboard focus onto it.
    setFocusPolicy(Qt::TabFocus);
    setIcon(settingsSymbolIcon(SettingsSymbol::infoCircle, settingsSecondaryTextColor(palette())));
    setIconSize(QSize(16, 16));
    setInfo(info);
    connect(this, &QToolButton::clicked, this, &SettingsInfoButton::toggle);
}

void SettingsInfoButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    // The symbol is drawn in the secondary text colour of the desktop's
    // light or dark palette.
    if (event->type() == QEvent::PaletteChange) {
        setIcon(settingsSymbolIcon(SettingsSymbol::infoCircle, settingsSecondaryTextColor(palette())));
    }
}

// Stores the info even while hidden. An open popover picks up the new texts at once; a closed one
// gets them when it next opens.
void SettingsInfoButton::setInfo(const SettingsInfo& info)
{
    info_ = info;
    // The object name is built from the info id, and toggle() adds ".popover" to it for the
    // popover.
    setObjectName(QStringLiteral("settings.info.") + info.id);
    //: Screen reader label for the info button beside a settings row. %1 is that row's title.
    //% "More information about %1"
    setAccessibleName(qtTrId("settings.info-button.a11y-label").arg(info.title));
    if (popover_) {
        popover_->setTexts(info_.title, info_.message);
    }
}

// Closes the open popover, or builds a new 300-point-wide one with 8-point spacing. A popover that
// has closed but not yet been deleted counts as not presented.
void SettingsInfoButton::toggle()
{
    if (isPresented()) {
        popover_->close();
        return;
    }
    popover_ = new SettingsPopover(this, 300, 8);
    popover_->setObjectName(objectName() + QStringLiteral(".popover"));
    popover_->setTexts(info_.title, info_.message);
    popover_->present();
}

// Uses a fixed yellow symbol colour, which does not follow the palette.
SettingsAttentionButton::SettingsAttentionButton(QWidget* parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
    setIcon(settingsSymbolIcon(SettingsSymbol::exclamationCircleFill, QColor(0xff, 0xcc, 0x00)));
    setIconSize(QSize(16, 16));
    setObjectName(QStringLiteral("settings.attention"));
    connect(this, &QToolButton::clicked, this, &SettingsAttentionButton::toggle);
}

// Stores every argument before refreshing, so a popover opened later shows the same texts and
// action. actionTitle, when given, overrides the attention's own action title.
void SettingsAttentionButton::setAttention(const SettingsAttention& attention, bool isActionEnabled,
    const std::optional<QString>& actionTitle, std::function<void()> action)
{
    attention_ = attention;
    isActionEnabled_ = isActionEnabled;
    actionTitle_ = actionTitle;
    action_ = std::move(action);
    setAccessibleName(attention_.title);
    updatePopover();
}

// Same toggle as the info button, but 320 points wide with 12-point spacing.
void SettingsAttentionButton::toggle()
{
    if (isPresented()) {
        popover_->close();
        return;
    }
    popover_ = new SettingsPopover(this, 320, 12);
    popover_->setObjectName(objectName() + QStringLiteral(".popover"));
    updatePopover();
    popover_->present();
}

// Does nothing while no popover is open.
void SettingsAttentionButton::updatePopover()
{
    if (!popover_) {
        return;
    }
    popover_->setTexts(attention_.title, attention_.message);
    // The popover stores a call back into the button rather than the action itself, so runAction
    // checks the current enabled flag and action when it is clicked.
    popover_->setAction(actionTitle_.value_or(attention_.actionTitle), isActionEnabled_, [this] { runAction(); });
}

// Runs nothing when the action is disabled, even if the popover's button was enabled at some
// earlier point.
void SettingsAttentionButton::runAction()
{
    if (!isActionEnabled_) {
        return;
    }
    // Copied before the call, so the action may call setAttention and replace action_ while it is
    // still running.
    const std::function<void()> action = action_;
    if (action) {
        action();
    }
}

// --------------------------------------------------------------------------
// Row

namespace {

// A row's title: as wide as its text on one line when the column has the
// room (a wrapping label would otherwise ask for a narrower guess and wrap
// beside empty space), wrapping when it has not.
class RowTitleLabel final : public QLabel {
public:
    RowTitleLabel(const QString& text, QWidget* parent)
        : QLabel(text, parent)
    {
    }

    // Reports the width of the whole text on one line plus the margins, and the wrapped height at
    // that width.
    QSize sizeHint() const override
    {
        const QMargins margins = contentsMargins();
        const int width = fontMetrics().horizontalAdvance(text()) + 2 * margin() + margins.left() + margins.right() + 1;
        return QSize(width, heightForWidth(width));
    }
};

} // namespace

// The row has no layout; resizeEvent places the label column and the control.
SettingsRow::SettingsRow(const QString& title, const std::optional<SettingsInfo>& info, QWidget* control,
    const SettingsLayoutReportingPtr& reporting, QWidget* parent)
    : QWidget(parent)
    , title_(title)
    , info_(info)
    , control_(control)
{
    // The label column lays out the title, then the info button, then the attention button, with
    // trailing stretch that keeps them packed to the left.
    labelColumn_ = new QWidget(this);
    auto* labelLayout = new QHBoxLayout(labelColumn_);
    labelLayout->setContentsMargins(0, 0, 0, 0);
    labelLayout->setSpacing(6);
    titleLabel_ = new RowTitleLabel(title, labelColumn_);
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setWordWrap(true);
    // At most two lines.
    titleLabel_->setMaximumHeight(titleLabel_->fontMetrics().lineSpacing() * 2 + 2);
    // The info button always exists, with empty info when none is given; updateButtons decides
    // whether it is shown.
    infoButton_ = new SettingsInfoButton(info.value_or(SettingsInfo{}), labelColumn_);
    attentionButton_ = new SettingsAttentionButton(labelColumn_);
    labelLayout->addWidget(titleLabel_);
    labelLayout->addWidget(infoButton_);
    labelLayout->addWidget(attentionButton_);
    labelLayout->addStretch(1);
    // The row takes ownership of the control and places it itself.
    control_->setParent(this);
    updateButtons();

    // Expanding width and a height from heightForWidth, so the group can ask for the row's height
    // at its actual width.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    settingsRenderedElement(this, SettingsRenderedElement::settingsRow(title), reporting);
}

void SettingsRow::setLabelMeasurement(
    SettingsLayoutMeasurement measurement, const SettingsLayoutReportingPtr& reporting)
{
    settingsLayoutMeasurement(labelColumn_, measurement, reporting);
}

// Clearing the info leaves the button's old info in place, but updateButtons hides the button.
void SettingsRow::setInfo(const std::optional<SettingsInfo>& info)
{
    info_ = info;
    if (info_) {
        infoButton_->setInfo(*info_);
    }
    updateButtons();
}

void SettingsRow::setAttention(const std::optional<SettingsAttention>& attention, bool isActionEnabled,
    const std::optional<QString>& actionTitle, std::function<void()> action)
{
    hasAttention_ = attention.has_value();
    if (attention) {
        attentionButton_->setAttention(*attention, isActionEnabled, actionTitle, std::move(action));
    } else if (attentionButton_->popover()) {
        attentionButton_->popover()->close();
    }
    updateButtons();
}

// Runs after every info or attention change, so at most one of the two buttons is visible.
void SettingsRow::updateButtons()
{
    attentionButton_->setVisible(hasAttention_);
    // Info shows only without an attention; a hidden info button's open popover is closed.
    const bool showsInfo = !hasAttention_ && info_.has_value();
    if (!showsInfo && infoButton_->popover()) {
        infoButton_->popover()->close();
    }
    infoButton_->setVisible(showsInfo);
}

int SettingsRow::labelHeight(int width) const
{
    return settingsHeightForWidth(labelColumn_, width);
}

int SettingsRow::controlHeight(int width) const
{
    return settingsHeightForWidth(control_, width);
}

QSize SettingsRow::sizeHint() const
{
    const int width = static_cast<int>(SettingsRowColumns::kIdealWidth);
    return QSize(width, heightForWidth(width));
}

QSize SettingsRow::minimumSizeHint() const
{
    return QSize(0, kMinimumHeight);
}

// The label is measured at its possibly widened width, and the control at its column width.
// Example: a one-line label of 17 beside a 22-point switch gives 22 + 12 = 34, raised to the
// 44-point minimum.
int SettingsRow::heightForWidth(int width) const
{
    const SettingsRowColumns columns = SettingsRowColumns::forWidth(width);
    const int label = labelHeight(labelWidth(width));
    const int control = controlHeight(static_cast<int>(columns.controlWidth));
    return std::max(std::max(label, control) + 2 * kVerticalPadding, kMinimumHeight);
}

// A control counts as growing when its horizontal policy is Expanding or MinimumExpanding (both
// carry ExpandFlag), or Ignored.
bool SettingsRow::controlGrows() const
{
    const QSizePolicy::Policy policy = control_->sizePolicy().horizontalPolicy();
    return (policy & QSizePolicy::ExpandFlag) != 0 || policy == QSizePolicy::Ignored;
}

// The size hint raised to the minimum width and capped by the maximum width.
int SettingsRow::controlPreferredWidth() const
{
    const int preferred = std::max(control_->sizeHint().width(), control_->minimumWidth());
    return std::min(preferred, control_->maximumWidth());
}

// Example: row 670, label column 150, 38-point switch: room = 610 - 38 = 572. A 200-point title
// gets 200, a 700-point title gets 572, and a 100-point title keeps the column's 150.
int SettingsRow::labelWidth(int rowWidth) const
{
    const SettingsRowColumns columns = SettingsRowColumns::forWidth(rowWidth);
    const int column = static_cast<int>(std::round(columns.labelWidth));
    // A growing control takes its whole column, so the label stays in its own column.
    if (controlGrows()) {
        return column;
    }
    // A switch beside a title of two lines would leave most of the row empty.
    int title = titleLabel_->sizeHint().width();
    // isHidden reads the explicit visibility set by updateButtons, so the width is right even
    // before the row is shown.
    for (const QWidget* button :
        {static_cast<const QWidget*>(infoButton_), static_cast<const QWidget*>(attentionButton_)}) {
        if (!button->isHidden()) {
            title += labelColumn_->layout()->spacing() + button->sizeHint().width();
        }
    }
    // With the widened label, the 32-point gap to a right-aligned control of preferred width
    // remains: 14 + 572 = 586, and the control starts at 656 - 38 = 618.
    const double available = rowWidth - 2 * SettingsRowColumns::kInset - SettingsRowColumns::kGap;
    const int room = static_cast<int>(std::floor(available)) - controlPreferredWidth();
    return std::max(column, std::min(title, room));
}

QRect SettingsRow::controlGeometry(const QRect& column) const
{
    // A control that can grow fills the column; one of a fixed size sits
    // flush against its trailing edge.
    const bool grows = controlGrows();
    const int preferred = controlPreferredWidth();
    // Example: a 38×22 switch in the column (196, 6, 460, 32) gets x = 655 + 1 - 38 = 618 and y =
    // 6 + 5 = 11.
    const int width = grows ? std::min(column.width(), control_->maximumWidth()) : std::min(column.width(), preferred);
    const int height = std::min(column.height(), controlHeight(width));
    return QRect(column.right() + 1 - width, column.top() + (column.height() - height) / 2, width, height);
}

// The argument is never read, so event() can call this with nullptr.
void SettingsRow::resizeEvent(QResizeEvent*)
{
    const SettingsRowColumns columns = SettingsRowColumns::forWidth(width());
    const int inner = height() - 2 * kVerticalPadding;
    const int labelW = labelWidth(width());
    // The label is centred vertically in the padded height, and never taller than that height.
    const int labelH = std::min(inner, labelHeight(labelW));
    labelColumn_->setGeometry(
        static_cast<int>(SettingsRowColumns::kInset), kVerticalPadding + (inner - labelH) / 2, labelW, labelH);
    // The control column comes from the rounded SettingsRowColumns values, not from the possibly
    // widened label width.
    const QRect column(static_cast<int>(std::round(columns.controlX)), kVerticalPadding,
        static_cast<int>(std::round(columns.controlWidth)), inner);
    control_->setGeometry(controlGeometry(column));
}

// A layout request means a child's hint changed. updateGeometry tells the group that the row's
// height may differ, and the children are placed again at the current size.
bool SettingsRow::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        resizeEvent(nullptr);
    }
    return QWidget::event(event);
}

// --------------------------------------------------------------------------
// Switch

SettingsSwitch::SettingsSwitch(QWidget* parent)
    : QAbstractButton(parent)
{
    // Checkable, so clicking flips isChecked and the paint follows it.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Fixed in both directions, so the row treats it as a control that does not grow and sets it
    // flush right.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
}

QSize SettingsSwitch::sizeHint() const
{
    return QSize(38, 22);
}

// At the 38×22 hint: track 36×20 with radius 10, knob 16, at x 3 when off and 19 when on.
void SettingsSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 1-point inset leaves room for the focus ring drawn half a point outside the track.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = track.height() / 2;
    QColor fill = isChecked() ? palette().color(QPalette::Highlight) : palette().color(QPalette::Mid);
    if (!isEnabled()) {
        fill.setAlphaF(0.4);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);
    const double knob = track.height() - 4;
    // The knob sits 2 points inside the track end, on the right when checked and on the left when
    // not.
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(isEnabled() ? QColor(Qt::white) : QColor(0xf0, 0xf0, 0xf0));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    // The focus ring is drawn only while the switch has focus, in the highlight colour, and does
    // not fill the track.
    if (hasFocus()) {
        QPen focus(palette().color(QPalette::Highlight), 1.5);
        painter.setPen(focus);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), radius, radius);
    }
}

} // namespace vexlin
