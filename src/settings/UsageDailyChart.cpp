/*
 * Lays out, draws and exposes to assistive technologies a stacked bar chart of the last 90 days of
 * usage counts per category, with its legend. layoutUsageDailyChart is pure: it buckets the rows
 * into day slots, chooses a rounded axis step, places the plot area after the widest count label,
 * then builds the bars, grid marks and month rules. The view caches that layout until the model's
 * chart revision or the widget size changes. It derives accessible elements from the layout and
 * registers one interface per element only when asked, deleting them all on invalidation. A
 * factory installed once maps the view to UsageChartAccessible, whose children are those elements.
 */
#include "settings/UsageDailyChart.h"

#include "settings/SettingsViewKit.h"
#include "usage/StoredUsageState.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace vexlin {

namespace {

// A step of 1, 2 or 5 times a power of ten, at least 1, that divides the
// largest total into about four intervals.
double niceStep(double maximum)
{
    if (maximum <= 0) {
        return 1;
    }
    const double rough = maximum / 4;
    // Examples: a maximum of 37 gives rough 9.25, magnitude 1 and residual 9.25, so the step is
    // 10. A maximum of 130 gives rough 32.5, magnitude 10 and residual 3.25, so the step is 50.
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    const double residual = rough / magnitude;
    double step = 10 * magnitude;
    if (residual <= 1) {
        step = magnitude;
    } else if (residual <= 2) {
        step = 2 * magnitude;
    } else if (residual <= 5) {
        step = 5 * magnitude;
    }
    // Small maxima round below 1. Example: a maximum of 3 gives 0.75 → 1 × 0.1 = 0.1, which is
    // raised to 1.
    return std::max(step, 1.0);
}

QString countLabel(double value, const QLocale& locale)
{
    // No decimals, with the locale's digit grouping.
    return locale.toString(value, 'f', 0);
}

QString axisValue(const QString& axis, const QString& value)
{
    //: How a screen reader reads one value of the Daily Activity chart. %1 is the name of the chart's axis or
    //: series ("Date", "Count", "Category", "Month"), %2 the value.
    //% "%1: %2"
    return qtTrId("settings.usage.chart.a11y.value").arg(axis, value);
}

// One element of the chart as assistive technologies see it: a month rule
// or a bar segment. Made when asked for and kept by the chart until its
// elements change.
class UsageChartElementAccessible final : public QAccessibleInterface {
public:
    // Only the index is kept, so the element read is always the chart's current element at that
    // place.
    UsageChartElementAccessible(UsageDailyChartView* chart, int index)
        : chart_(chart)
        , index_(index)
    {
    }

    // False once the chart is destroyed, which the QPointer clears, or once the element list is
    // shorter than the index.
    bool isValid() const override { return chart_ && index_ < static_cast<int>(chart_->accessibleElements().size()); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return chart_ ? chart_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        // The chart's own interface, built by the factory below.
        return chart_ ? QAccessible::queryAccessibleInterface(chart_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QString text(QAccessible::Text type) const override
    {
        // Only the name is given; every other text type is empty.
        return type == QAccessible::Name && isValid() ? element().name : QString();
    }
    void setText(QAccessible::Text, const QString&) override { }

    QRect rect() const override
    {
        if (!isValid()) {
            return {};
        }
        // Element rectangles are in chart coordinates. Assistive technologies expect screen
        // coordinates, so the top-left corner is mapped to global.
        const QRect local = element().rect.toAlignedRect();
        return QRect(chart_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Graphic; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        // Hidden whenever the chart is gone or not visible.
        state.invisible = !chart_ || !chart_->isVisible();
        return state;
    }

private:
    const UsageDailyChartAccessibleElement& element() const
    {
        // Called only after isValid, which keeps index_ inside the list.
        return chart_->accessibleElements()[static_cast<size_t>(index_)];
    }

    QPointer<UsageDailyChartView> chart_;
    int index_;
};

// The chart for assistive technologies: a chart whose children are its
// month rules and bar segments.
class UsageChartAccessible final : public QAccessibleWidget {
public:
    explicit UsageChartAccessible(UsageDailyChartView* chart)
        : QAccessibleWidget(chart, QAccessible::Chart)
    {
    }

    int childCount() const override { return static_cast<int>(chart()->accessibleElements().size()); }
    // The chart registers the interface on first request and returns the same one afterwards.
    QAccessibleInterface* child(int index) const override { return chart()->accessibleElement(index); }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Pointer comparison works because accessibleElement hands out one cached interface per
        // index until the ids are dropped.
        for (int index = 0; index < childCount(); ++index) {
            if (chart()->accessibleElement(index) == child) {
                return index;
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Qt passes screen coordinates. Month rules come first in the list, so a rule over a bar
        // wins the hit test.
        const QPoint point = chart()->mapFromGlobal(QPoint(x, y));
        const auto& elements = chart()->accessibleElements();
        for (size_t index = 0; index < elements.size(); ++index) {
            if (elements[index].rect.contains(point)) {
                return chart()->accessibleElement(static_cast<int>(index));
            }
        }
        return nullptr;
    }

private:
    UsageDailyChartView* chart() const { return static_cast<UsageDailyChartView*>(widget()); }
};

QAccessibleInterface* usageChartAccessibility(const QString& className, QObject* object)
{
    // Every other object gets nullptr, leaving it to Qt's other factories.
    if (className == QLatin1String("vexlin::UsageDailyChartView") && object->isWidgetType()) {
        return new UsageChartAccessible(static_cast<UsageDailyChartView*>(object));
    }
    return nullptr;
}

} // namespace

QColor usageChartCategoryColor(UsageChartCategory category)
{
    switch (category) {
    case UsageChartCategory::hud:
        return QColor(0x00, 0x7a, 0xff);
    case UsageChartCategory::optionDigit:
        return QColor(0x34, 0xc7, 0x59);
    case UsageChartCategory::optionLetter:
        return QColor(0xff, 0x95, 0x00);
    }
    // Reached only for a value outside the enum: an invalid colour.
    return QColor();
}

std::vector<UsageDailyLegendEntry> usageDailyLegendEntries()
{
    std::vector<UsageDailyLegendEntry> entries;
    // One entry per category, in the order of kAllUsageCategories.
    for (const UsageChartCategory category : kAllUsageCategories) {
        entries.push_back({category, usageChartCategoryColor(category), usageChartCategoryTitle(category)});
    }
    return entries;
}

UsageDailyChartLayout layoutUsageDailyChart(const std::vector<UsageDailyChartRow>& rows, const UsageDateRange& domain,
    const UsageCalendar& calendar, const QSizeF& size, const QLocale& locale, const QFontMetricsF& metrics)
{
    constexpr int days = UsageDailyChartLayout::kDays;
    constexpr size_t categories = kAllUsageCategories.size();
    UsageDailyChartLayout layout;
    layout.legend = usageDailyLegendEntries();

    // The 90 days ending at the domain's last day, whatever the rows hold.
    const QDateTime last = calendar.startOfDay(domain.upper);
    std::vector<QDateTime> dayStarts;
    dayStarts.reserve(days);
    std::unordered_map<qint64, size_t> slotByDay;
    for (int index = 0; index < days; ++index) {
        // Slot 0 is 89 days before the last day. If adding days fails, the day falls back to the
        // last day.
        const QDateTime day = calendar.startOfDay(calendar.addingDays(last, index - (days - 1)).value_or(last));
        dayStarts.push_back(day);
        // emplace keeps the first slot for a day that is already present, so a repeated day start
        // maps to its earlier slot.
        slotByDay.emplace(day.toMSecsSinceEpoch(), static_cast<size_t>(index));
    }
    std::vector<std::array<int64_t, categories>> counts(days, std::array<int64_t, categories>{});
    for (const UsageDailyChartRow& row : rows) {
        // Rows are matched by the start of their day, so any time within a day lands in that day's
        // slot. Rows outside the 90 days are dropped.
        const auto slot = slotByDay.find(calendar.startOfDay(row.day).toMSecsSinceEpoch());
        if (slot == slotByDay.end()) {
            continue;
        }
        int64_t& count = counts[slot->second][static_cast<size_t>(row.category)];
        // Negative counts add nothing.
        count = saturatingAdd(count, std::max<int64_t>(row.count, 0));
    }

    double maximum = 0;
    for (const auto& day : counts) {
        double total = 0;
        for (const int64_t count : day) {
            // Totals are summed as doubles, since only their size is needed for the axis.
            total += static_cast<double>(count);
        }
        maximum = std::max(maximum, total);
    }
    const double step = niceStep(maximum);
    // The axis top is the maximum rounded up to a step. Example: 37 with a step of 10 gives 40; no
    // counts gives max(1, 0) = 1.
    layout.axisMaximum = std::max(step, std::ceil(maximum / step) * step);

    // The axis labels on the leading side decide where the plot begins.
    std::vector<double> markValues;
    // The small tolerance keeps the top mark despite rounding in the sums; there are at most 64
    // marks. Example: an axis of 40 with a step of 10 gives 0, 10, 20, 30, 40.
    for (double value = 0; value <= layout.axisMaximum * (1 + 1e-9) && markValues.size() < 64; value += step) {
        markValues.push_back(value);
    }
    double labelWidth = 0;
    for (const double value : markValues) {
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(countLabel(value, locale)));
    }
    const double lineHeight = metrics.height();
    // Padding, the widest count label, and a 6-point gap before the plot.
    const double left = UsageDailyChartLayout::kHorizontalPadding + labelWidth + 6;
    // right and bottom never fall below left and top, so the plot area is never negative in size.
    const double right = std::max(left, size.width() - UsageDailyChartLayout::kHorizontalPadding);
    // Half a line on top, so the label of the top grid line is not cut off; a line plus 6 below,
    // for the month labels.
    const double top = std::ceil(lineHeight / 2);
    const double bottom = std::max(top, size.height() - lineHeight - 6);
    layout.plotArea = QRectF(left, top, right - left, bottom - top);

    // Example: a 630-wide plot gives 7-point slots and 4.9-point bars, each inset by 1.05.
    const double slotWidth = layout.plotArea.width() / days;
    const double barWidth = slotWidth * UsageDailyChartLayout::kBarFraction;
    const double plotHeight = layout.plotArea.height();
    layout.bars.reserve(days);
    for (int index = 0; index < days; ++index) {
        UsageDailyChartLayout::Bar bar;
        bar.day = dayStarts[static_cast<size_t>(index)];
        const double x = left + index * slotWidth + (slotWidth - barWidth) / 2;
        double stacked = 0;
        for (const UsageChartCategory category : kAllUsageCategories) {
            const int64_t count = counts[static_cast<size_t>(index)][static_cast<size_t>(category)];
            bar.total = saturatingAdd(bar.total, count);
            // Segments stack upward from the plot's bottom in series order. A zero count still
            // adds a zero-high segment.
            const double height = static_cast<double>(count) / layout.axisMaximum * plotHeight;
            const double y = bottom - stacked - height;
            bar.segments.push_back({category, count, QRectF(x, y, barWidth, height)});
            stacked += height;
        }
        layout.bars.push_back(std::move(bar));
    }

    for (const double value : markValues) {
        // Value 0 sits on the bottom edge and axisMaximum on the top edge.
        const double y = bottom - value / layout.axisMaximum * plotHeight;
        const QString label = countLabel(value, locale);
        const double width = metrics.horizontalAdvance(label);
        // The label ends 6 points before the plot and is centred on its grid line.
        layout.axisMarks.push_back({value, y, label, QRectF(left - 6 - width, y - lineHeight / 2, width, lineHeight)});
    }

    for (const QDateTime& start : usageMonthStarts(UsageDateRange{dayStarts.front(), last}, calendar)) {
        const auto slot = slotByDay.find(calendar.startOfDay(start).toMSecsSinceEpoch());
        if (slot == slotByDay.end()) {
            continue;
        }
        // The rule sits on the left edge of the month's first day slot, not on the bar.
        const double x = left + static_cast<double>(slot->second) * slotWidth;
        // Short month name for the label under the plot.
        const QString label = locale.toString(start.date(), QStringLiteral("MMM"));
        layout.monthMarks.push_back(
            {start, x, label, QRectF(x + 2, bottom + 4, metrics.horizontalAdvance(label), lineHeight)});
    }
    return layout;
}

std::vector<UsageDailyChartAccessibleElement> usageDailyChartAccessibleElements(
    const UsageDailyChartLayout& layout, const QLocale& locale)
{
    //: The name of the chart's month rules, read by screen readers.
    //% "Month"
    const QString month = qtTrId("settings.usage.chart.axis.month");
    //: The name of the chart's horizontal axis, the days, read by screen readers.
    //% "Date"
    const QString date = qtTrId("settings.usage.chart.axis.date");
    //: The name of the chart's vertical axis, the number of switches, read by screen readers.
    //% "Count"
    const QString count = qtTrId("settings.usage.chart.axis.count");
    //: The name of the chart's series (HUD, Digit Shortcuts, Letter Shortcuts), read by screen readers.
    //% "Category"
    const QString category = qtTrId("settings.usage.chart.axis.category");

    std::vector<UsageDailyChartAccessibleElement> elements;
    for (const auto& mark : layout.monthMarks) {
        // A 2-wide strip centred on the rule, the full plot height, named by month and year.
        elements.push_back({axisValue(month, locale.toString(mark.start.date(), QStringLiteral("MMMM yyyy"))),
            QRectF(mark.x - 1, layout.plotArea.top(), 2, layout.plotArea.height())});
    }
    for (const auto& bar : layout.bars) {
        const QString day = axisValue(date, locale.toString(bar.day.date(), QLocale::LongFormat));
        for (const auto& segment : bar.segments) {
            // One element per segment, zero-count segments included, each naming the day, the
            // count and the category.
            elements.push_back({QStringList{day, axisValue(count, locale.toString(segment.count)),
                                    axisValue(category, usageChartCategoryTitle(segment.category))}
                                    .join(QStringLiteral(", ")),
                segment.rect});
        }
    }
    return elements;
}

UsageDailyChartView::UsageDailyChartView(QWidget* parent)
    : QWidget(parent)
{
    // A function-local static, so the factory is installed only once, by the first view built.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(usageChartAccessibility);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

UsageDailyChartView::~UsageDailyChartView()
{
    // Removes this chart's element interfaces from Qt's cache together with the chart.
    dropAccessibleElements();
}

void UsageDailyChartView::setModel(const UsageSettingsModel* model)
{
    model_ = model;
    // Resetting the revision makes the refresh below rebuild even when the new model's revision
    // matches the old one.
    revision_ = UINT64_MAX;
    refreshFromModel();
}

void UsageDailyChartView::refreshFromModel()
{
    if (!model_ || model_->chartRevision() == revision_) {
        return;
    }
    revision_ = model_->chartRevision();
    // The layout is rebuilt lazily at the next paint or accessibility query.
    invalidateLayout();
    QWidget::update();
}

void UsageDailyChartView::invalidateLayout()
{
    layoutValid_ = false;
    // Interfaces are registered only after the elements are built, so unbuilt elements mean there
    // is nothing to drop or announce.
    if (!accessibleElementsValid_) {
        return;
    }
    accessibleElementsValid_ = false;
    dropAccessibleElements();
    if (QAccessible::isActive()) {
        // Tells assistive technologies that the chart's children changed.
        QAccessibleEvent changed(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&changed);
    }
}

void UsageDailyChartView::dropAccessibleElements()
{
    for (const QAccessible::Id id : accessibleElementIds_) {
        // Id 0 marks an element whose interface was never requested.
        if (id != 0) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }
    accessibleElementIds_.clear();
}

const std::vector<UsageDailyChartAccessibleElement>& UsageDailyChartView::accessibleElements()
{
    if (!accessibleElementsValid_) {
        // Built from the cached layout. Without a model there are no elements.
        accessibleElements_ = model_ ? usageDailyChartAccessibleElements(chartLayout(), model_->locale())
                                     : std::vector<UsageDailyChartAccessibleElement>{};
        accessibleElementsValid_ = true;
    }
    return accessibleElements_;
}

QAccessibleInterface* UsageDailyChartView::accessibleElement(int index)
{
    const auto& elements = accessibleElements();
    if (index < 0 || static_cast<size_t>(index) >= elements.size()) {
        return nullptr;
    }
    // Existing ids survive, and new places start at 0.
    accessibleElementIds_.resize(elements.size(), 0);
    QAccessible::Id& id = accessibleElementIds_[static_cast<size_t>(index)];
    if (id == 0) {
        // Registered interfaces belong to Qt's cache until they are deleted.
        id = QAccessible::registerAccessibleInterface(new UsageChartElementAccessible(this, index));
    }
    return QAccessible::accessibleInterface(id);
}

const UsageDailyChartLayout& UsageDailyChartView::chartLayout()
{
    // Uses the widget's size and font at the moment of the call.
    if (!layoutValid_ && model_) {
        layout_ = layoutUsageDailyChart(model_->dailyChartRows(), model_->dailyDomain(), model_->calendar(),
            QSizeF(size()), model_->locale(), QFontMetricsF(font()));
        layoutValid_ = true;
    }
    return layout_;
}

QSize UsageDailyChartView::sizeHint() const
{
    // A width of 600 is only a hint; the height is fixed by the constructor.
    return QSize(600, kHeight);
}

void UsageDailyChartView::resizeEvent(QResizeEvent*)
{
    // A new size moves everything, so both the layout and the accessible elements are remade.
    invalidateLayout();
}

void UsageDailyChartView::paintEvent(QPaintEvent*)
{
    if (!model_) {
        return;
    }
    const UsageDailyChartLayout& layout = chartLayout();
    QPainter painter(this);
    const QColor secondary = settingsSecondaryTextColor(palette());
    QColor grid = palette().color(QPalette::WindowText);
    // Grid lines are the text colour at 12% opacity.
    grid.setAlphaF(0.12);

    for (const auto& mark : layout.axisMarks) {
        painter.setPen(QPen(grid, 1));
        painter.drawLine(QPointF(layout.plotArea.left(), mark.y), QPointF(layout.plotArea.right(), mark.y));
        painter.setPen(secondary);
        // Right-aligned, so labels end at the plot's leading edge.
        painter.drawText(mark.labelRect, Qt::AlignRight | Qt::AlignVCenter, mark.label);
    }

    QColor rule = secondary;
    // Month rules are dashed, in the secondary colour at 25% opacity.
    rule.setAlphaF(0.25);
    QPen dashed(rule, 1);
    dashed.setDashPattern({4, 4});
    for (const auto& mark : layout.monthMarks) {
        painter.setPen(dashed);
        painter.drawLine(QPointF(mark.x, layout.plotArea.top()), QPointF(mark.x, layout.plotArea.bottom()));
        painter.setPen(secondary);
        painter.drawText(mark.labelRect, Qt::AlignLeft | Qt::AlignVCenter, mark.label);
    }

    painter.setPen(Qt::NoPen);
    for (const auto& bar : layout.bars) {
        for (const auto& segment : bar.segments) {
            // Zero-high segments are not painted.
            if (segment.rect.height() > 0) {
                painter.fillRect(segment.rect, usageChartCategoryColor(segment.category));
            }
        }
    }
}

UsageDailyLegend::UsageDailyLegend(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (const UsageDailyLegendEntry& entry : usageDailyLegendEntries()) {
        auto* item = new QWidget(this);
        auto* itemLayout = new QHBoxLayout(item);
        itemLayout->setContentsMargins(0, 0, 0, 0);
        itemLayout->setSpacing(6);
        auto* dot = new QLabel(item);
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(entry.color);
        painter.drawEllipse(QRectF(0, 0, 16, 16));
        painter.end();
        // A 16-pixel image at ratio 2 shows an 8-point dot, drawn sharp on high-density screens.
        pixmap.setDevicePixelRatio(2);
        dot->setPixmap(pixmap);
        auto* title = new QLabel(entry.title, item);
        title->setTextFormat(Qt::PlainText);
        // Kept so applyColors can recolour them.
        titles_.push_back(title);
        itemLayout->addWidget(dot);
        itemLayout->addWidget(title);
        layout->addWidget(item);
    }
    applyColors();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void UsageDailyLegend::applyColors()
{
    for (QLabel* title : titles_) {
        QPalette colors = title->palette();
        // The colour comes from the legend's palette, so a change reaching the legend recolours
        // every title.
        colors.setColor(QPalette::WindowText, settingsSecondaryTextColor(palette()));
        title->setPalette(colors);
    }
}

void UsageDailyLegend::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The desktop switched between light and dark.
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

} // namespace vexlin
