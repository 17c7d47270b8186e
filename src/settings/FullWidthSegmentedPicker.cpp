/*
 * Draws segmented-control buttons and lays them out in equal shares of a control's width.
 * SegmentButton and SettingsPushButton both size and paint themselves through the same two
 * helpers, so a lone push button looks like a one-segment picker. FullWidthSegmentedControl keeps
 * its buttons in a vector and also in an exclusive QButtonGroup, where each button's id is its
 * index, so the group's checked id is the selected segment. Each resize lays the buttons out again
 * and then, when a measurement and a reporter are both set, reports the control's frame.
 */
#include "settings/FullWidthSegmentedPicker.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>

namespace vexlin {

namespace {

// A segment's outline and fill, its title and its focus ring. Segments, and
// buttons drawn like them, are as tall as the text plus 10 and as wide as it
// plus 20.
QSize segmentSizeHint(const QAbstractButton& button)
{
    const QFontMetrics metrics = button.fontMetrics();
    return QSize(metrics.horizontalAdvance(button.text()) + 20, metrics.height() + 10);
}

void paintSegment(QAbstractButton& button, SegmentButton::Position position)
{
    QPainter painter(&button);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel outline on pixel centres inside the widget, so the
    // outer edge is not clipped.
    const QRectF box = QRectF(button.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = 6;
    const bool roundsLeading = position == SegmentButton::Position::only || position == SegmentButton::Position::first;
    const bool roundsTrailing = position == SegmentButton::Position::only || position == SegmentButton::Position::last;

    QPainterPath path;
    // The path runs clockwise from the top-left, and only the rounded ends get arcs: a middle
    // segment is a plain rectangle, a first one rounds only its left corners, and an only one
    // rounds all four.
    path.moveTo(box.left() + (roundsLeading ? radius : 0), box.top());
    path.lineTo(box.right() - (roundsTrailing ? radius : 0), box.top());
    if (roundsTrailing) {
        path.arcTo(QRectF(box.right() - 2 * radius, box.top(), 2 * radius, 2 * radius), 90, -90);
        path.lineTo(box.right(), box.bottom() - radius);
        path.arcTo(QRectF(box.right() - 2 * radius, box.bottom() - 2 * radius, 2 * radius, 2 * radius), 0, -90);
    } else {
        path.lineTo(box.right(), box.bottom());
    }
    path.lineTo(box.left() + (roundsLeading ? radius : 0), box.bottom());
    if (roundsLeading) {
        path.arcTo(QRectF(box.left(), box.bottom() - 2 * radius, 2 * radius, 2 * radius), 270, -90);
        path.lineTo(box.left(), box.top() + radius);
        path.arcTo(QRectF(box.left(), box.top(), 2 * radius, 2 * radius), 180, -90);
    } else {
        path.lineTo(box.left(), box.top());
    }
    path.closeSubpath();

    const QPalette& colors = button.palette();
    const bool selected = button.isCheckable() && button.isChecked();
    QColor fill = selected ? colors.color(QPalette::Highlight) : colors.color(QPalette::Button);
    QColor text = selected ? colors.color(QPalette::HighlightedText) : colors.color(QPalette::ButtonText);
    // A disabled button fades its fill and text to 45%. Only an unselected button darkens while
    // pressed, so a checked segment keeps its highlight colour.
    if (!button.isEnabled()) {
        fill.setAlphaF(0.45);
        text.setAlphaF(0.45);
    } else if (button.isDown() && !selected) {
        fill = fill.darker(110);
    }
    painter.setPen(QPen(colors.color(QPalette::Mid), 1));
    painter.setBrush(fill);
    painter.drawPath(path);

    painter.setPen(text);
    // Segments share the width equally whatever their titles, so a long title is inset 4 pixels on
    // each side and elided on the right.
    const QRect textRect = button.rect().adjusted(4, 0, -4, 0);
    painter.drawText(
        textRect, Qt::AlignCenter, button.fontMetrics().elidedText(button.text(), Qt::ElideRight, textRect.width()));
    // The focus ring traces the same outline again in the highlight colour with no brush, so the
    // fill already drawn stays visible.
    if (button.hasFocus()) {
        QPen focus(colors.color(QPalette::Highlight), 1.5);
        painter.setPen(focus);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
}

} // namespace

SegmentButton::SegmentButton(QWidget* parent)
    : QAbstractButton(parent)
{
    // The button must be checkable for the exclusive group to keep one segment checked. With
    // TabFocus, a mouse click does not take focus.
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
}

void SegmentButton::setPosition(Position position)
{
    if (position_ != position) {
        position_ = position;
        update();
    }
}

QSize SegmentButton::sizeHint() const
{
    return segmentSizeHint(*this);
}

void SegmentButton::paintEvent(QPaintEvent*)
{
    paintSegment(*this, position_);
}

SettingsPushButton::SettingsPushButton(QWidget* parent)
    : QPushButton(parent)
{
    setFocusPolicy(Qt::TabFocus);
}

QSize SettingsPushButton::sizeHint() const
{
    return segmentSizeHint(*this);
}

// Returning the full size hint keeps layouts from shrinking the button below the width of its
// title.
QSize SettingsPushButton::minimumSizeHint() const
{
    return sizeHint();
}

void SettingsPushButton::paintEvent(QPaintEvent*)
{
    paintSegment(*this, SegmentButton::Position::only);
}

FullWidthSegmentedControl::FullWidthSegmentedControl(QWidget* parent)
    : QWidget(parent)
    , group_(new QButtonGroup(this))
{
    group_->setExclusive(true);
    // Only a user's click: checking a segment in code announces nothing.
    connect(group_, &QButtonGroup::idClicked, this, &FullWidthSegmentedControl::segmentChosen);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FullWidthSegmentedControl::setSegmentTitles(const QStringList& titles)
{
    const size_t count = static_cast<size_t>(titles.size());
    // Buttons are removed only from the end and added only at the end, so the ids stay 0 to n-1.
    // For example, going from 3 titles to 2 deletes button 2 and keeps ids 0 and 1.
    while (buttons_.size() > count) {
        SegmentButton* button = buttons_.back();
        buttons_.pop_back();
        group_->removeButton(button);
        delete button;
    }
    while (buttons_.size() < count) {
        auto* button = new SegmentButton(this);
        group_->addButton(button, static_cast<int>(buttons_.size()));
        button->show();
        buttons_.push_back(button);
    }
    // Every position is set again because an old last segment can become a middle one.
    for (size_t index = 0; index < count; ++index) {
        SegmentButton* button = buttons_[index];
        button->setText(titles[static_cast<qsizetype>(index)]);
        button->setObjectName(QStringLiteral("segment.%1").arg(index));
        button->setPosition(count == 1 ? SegmentButton::Position::only
                : index == 0           ? SegmentButton::Position::first
                : index + 1 == count   ? SegmentButton::Position::last
                                       : SegmentButton::Position::middle);
    }
    layoutSegments();
    updateGeometry();
}

void FullWidthSegmentedControl::setSelectedSegment(int index)
{
    if (index >= 0 && index < segmentCount()) {
        buttons_[static_cast<size_t>(index)]->setChecked(true);
        return;
    }
    // An exclusive group will not let its checked button be unchecked, so exclusivity is turned
    // off while clearing. Afterwards checkedId returns -1.
    group_->setExclusive(false);
    for (SegmentButton* button : buttons_) {
        button->setChecked(false);
    }
    group_->setExclusive(true);
}

int FullWidthSegmentedControl::selectedSegment() const
{
    return group_->checkedId();
}

std::vector<std::pair<double, double>> FullWidthSegmentedControl::segmentSpans(double width, int count)
{
    std::vector<std::pair<double, double>> spans;
    if (count <= 0) {
        return spans;
    }
    // For example, a width of 300 and a count of 3 give the spans (0,100), (100,100) and
    // (200,100).
    const double each = width / count;
    for (int index = 0; index < count; ++index) {
        spans.emplace_back(each * index, each);
    }
    return spans;
}

void FullWidthSegmentedControl::setLayoutMeasurement(
    std::optional<SettingsLayoutMeasurement> measurement, SettingsLayoutReportingPtr reporting)
{
    layoutMeasurement_ = measurement;
    layoutReporting_ = std::move(reporting);
}

QSize FullWidthSegmentedControl::sizeHint() const
{
    int width = 0;
    // The font-based height is a floor, so a control with no segments still keeps a row's height.
    int height = fontMetrics().height() + 10;
    for (const SegmentButton* button : buttons_) {
        width += button->sizeHint().width();
        height = std::max(height, button->sizeHint().height());
    }
    return QSize(width, height);
}

QSize FullWidthSegmentedControl::minimumSizeHint() const
{
    // A zero minimum width lets the row squeeze the control, and the segment titles elide.
    return QSize(0, sizeHint().height());
}

void FullWidthSegmentedControl::resizeEvent(QResizeEvent*)
{
    layoutSegments();
    reportFrame();
}

void FullWidthSegmentedControl::moveEvent(QMoveEvent*)
{
    // A move changes the frame within the window even when the size stays the same, so it is
    // reported too.
    reportFrame();
}

void FullWidthSegmentedControl::layoutSegments()
{
    const auto spans = segmentSpans(width(), segmentCount());
    for (size_t index = 0; index < spans.size(); ++index) {
        // Both edges are rounded, not the width, so neighbours share an edge with no gap. With a
        // width of 100 and 3 segments, the edges are 0, 33, 67 and 100, giving widths of 33, 34
        // and 33.
        const int left = static_cast<int>(std::lround(spans[index].first));
        const int right = static_cast<int>(std::lround(spans[index].first + spans[index].second));
        buttons_[index]->setGeometry(left, 0, right - left, height());
    }
}

void FullWidthSegmentedControl::reportFrame()
{
    if (!layoutMeasurement_ || !layoutReporting_) {
        return;
    }
    // If frameInWindow yields no frame, nothing is reported.
    if (const std::optional<QRectF> frame = frameInWindow(this)) {
        layoutReporting_->report(*layoutMeasurement_, *frame);
    }
}

} // namespace vexlin
