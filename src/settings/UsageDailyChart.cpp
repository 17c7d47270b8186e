#include "settings/UsageDailyChart.h"

#include "input/StoredUsageState.h"
#include "settings/SettingsViewKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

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
    return std::max(step, 1.0);
}

QString countLabel(double value, const QLocale& locale)
{
    return locale.toString(value, 'f', 0);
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
    return QColor();
}

std::vector<UsageDailyLegendEntry> usageDailyLegendEntries()
{
    std::vector<UsageDailyLegendEntry> entries;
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
        const QDateTime day = calendar.startOfDay(calendar.addingDays(last, index - (days - 1)).value_or(last));
        dayStarts.push_back(day);
        slotByDay.emplace(day.toMSecsSinceEpoch(), static_cast<size_t>(index));
    }
    std::vector<std::array<int64_t, categories>> counts(days, std::array<int64_t, categories>{});
    for (const UsageDailyChartRow& row : rows) {
        const auto slot = slotByDay.find(calendar.startOfDay(row.day).toMSecsSinceEpoch());
        if (slot == slotByDay.end()) {
            continue;
        }
        int64_t& count = counts[slot->second][static_cast<size_t>(row.category)];
        count = saturatingAdd(count, std::max<int64_t>(row.count, 0));
    }

    double maximum = 0;
    for (const auto& day : counts) {
        double total = 0;
        for (const int64_t count : day) {
            total += static_cast<double>(count);
        }
        maximum = std::max(maximum, total);
    }
    const double step = niceStep(maximum);
    layout.axisMaximum = std::max(step, std::ceil(maximum / step) * step);

    // The axis labels on the leading side decide where the plot begins.
    std::vector<double> markValues;
    for (double value = 0; value <= layout.axisMaximum * (1 + 1e-9) && markValues.size() < 64; value += step) {
        markValues.push_back(value);
    }
    double labelWidth = 0;
    for (const double value : markValues) {
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(countLabel(value, locale)));
    }
    const double lineHeight = metrics.height();
    const double left = UsageDailyChartLayout::kHorizontalPadding + labelWidth + 6;
    const double right = std::max(left, size.width() - UsageDailyChartLayout::kHorizontalPadding);
    const double top = std::ceil(lineHeight / 2);
    const double bottom = std::max(top, size.height() - lineHeight - 6);
    layout.plotArea = QRectF(left, top, right - left, bottom - top);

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
            const double height = static_cast<double>(count) / layout.axisMaximum * plotHeight;
            const double y = bottom - stacked - height;
            bar.segments.push_back({category, count, QRectF(x, y, barWidth, height)});
            stacked += height;
        }
        layout.bars.push_back(std::move(bar));
    }

    for (const double value : markValues) {
        const double y = bottom - value / layout.axisMaximum * plotHeight;
        const QString label = countLabel(value, locale);
        const double width = metrics.horizontalAdvance(label);
        layout.axisMarks.push_back({value, y, label, QRectF(left - 6 - width, y - lineHeight / 2, width, lineHeight)});
    }

    for (const QDateTime& start : usageMonthStarts(UsageDateRange{dayStarts.front(), last}, calendar)) {
        const auto slot = slotByDay.find(calendar.startOfDay(start).toMSecsSinceEpoch());
        if (slot == slotByDay.end()) {
            continue;
        }
        const double x = left + static_cast<double>(slot->second) * slotWidth;
        const QString label = locale.toString(start.date(), QStringLiteral("MMM"));
        layout.monthMarks.push_back(
            {start, x, label, QRectF(x + 2, bottom + 4, metrics.horizontalAdvance(label), lineHeight)});
    }
    return layout;
}

UsageDailyChartView::UsageDailyChartView(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void UsageDailyChartView::setModel(const UsageSettingsModel* model)
{
    model_ = model;
    revision_ = UINT64_MAX;
    refreshFromModel();
}

void UsageDailyChartView::refreshFromModel()
{
    if (!model_ || model_->chartRevision() == revision_) {
        return;
    }
    revision_ = model_->chartRevision();
    layoutValid_ = false;
    QWidget::update();
}

const UsageDailyChartLayout& UsageDailyChartView::chartLayout()
{
    if (!layoutValid_ && model_) {
        layout_ = layoutUsageDailyChart(model_->dailyChartRows(), model_->dailyDomain(), model_->calendar(),
            QSizeF(size()), model_->locale(), QFontMetricsF(font()));
        layoutValid_ = true;
    }
    return layout_;
}

QSize UsageDailyChartView::sizeHint() const
{
    return QSize(600, kHeight);
}

void UsageDailyChartView::resizeEvent(QResizeEvent*)
{
    layoutValid_ = false;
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
    grid.setAlphaF(0.12);

    for (const auto& mark : layout.axisMarks) {
        painter.setPen(QPen(grid, 1));
        painter.drawLine(QPointF(layout.plotArea.left(), mark.y), QPointF(layout.plotArea.right(), mark.y));
        painter.setPen(secondary);
        painter.drawText(mark.labelRect, Qt::AlignRight | Qt::AlignVCenter, mark.label);
    }

    QColor rule = secondary;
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
        pixmap.setDevicePixelRatio(2);
        dot->setPixmap(pixmap);
        auto* title = new QLabel(entry.title, item);
        title->setTextFormat(Qt::PlainText);
        QPalette colors = title->palette();
        colors.setColor(QPalette::WindowText, settingsSecondaryTextColor(colors));
        title->setPalette(colors);
        itemLayout->addWidget(dot);
        itemLayout->addWidget(title);
        layout->addWidget(item);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

} // namespace vexlin
