#pragma once

#include "settings/UsageSettingsModel.h"

#include <QAccessible>
#include <QColor>
#include <QFontMetricsF>
#include <QLocale>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

class QLabel;

#include <cstdint>
#include <vector>

namespace vexlin {

// The colour of a chart series: blue, green, orange.
QColor usageChartCategoryColor(UsageChartCategory category);

struct UsageDailyLegendEntry {
    UsageChartCategory category;
    QColor color;
    QString title;

    friend bool operator==(const UsageDailyLegendEntry&, const UsageDailyLegendEntry&) = default;
};

// One entry per series, in series order.
std::vector<UsageDailyLegendEntry> usageDailyLegendEntries();

// Where everything of the 90-day stacked chart goes, in the chart's own
// coordinates: a pure function of the rows, the domain, the size and the
// text metrics, so it is checked without drawing.
struct UsageDailyChartLayout {
    struct Segment {
        UsageChartCategory category;
        int64_t count = 0;
        QRectF rect;
    };
    struct Bar {
        QDateTime day;
        // The day's counts summed, stopping at the largest count.
        int64_t total = 0;
        // Bottom to top in series order; empty segments included, zero high.
        std::vector<Segment> segments;
    };
    // A dashed rule and a month label at the first day of a month.
    struct MonthMark {
        QDateTime start;
        double x = 0;
        QString label;
        QRectF labelRect;
    };
    // A grid line of the count axis with its label on the leading side.
    struct AxisMark {
        double value = 0;
        double y = 0;
        QString label;
        QRectF labelRect;
    };

    static constexpr int kDays = UsageSettingsModel::kChartDays;
    static constexpr double kHorizontalPadding = 8;
    static constexpr double kBarFraction = 0.7;

    QRectF plotArea;
    // Exactly one bar per day of the 90 days ending at the domain's upper bound.
    std::vector<Bar> bars;
    std::vector<MonthMark> monthMarks;
    std::vector<AxisMark> axisMarks;
    // The count at the top of the plot area.
    double axisMaximum = 1;
    std::vector<UsageDailyLegendEntry> legend;
};

UsageDailyChartLayout layoutUsageDailyChart(const std::vector<UsageDailyChartRow>& rows, const UsageDateRange& domain,
    const UsageCalendar& calendar, const QSizeF& size, const QLocale& locale, const QFontMetricsF& metrics);

// What a screen reader finds in the chart: one element per month rule, then
// one per bar segment (day by day, bottom up), each named by the chart's
// axis names with its values ("Date: …, Count: …, Category: …"), with its
// place in the chart's coordinates.
struct UsageDailyChartAccessibleElement {
    QString name;
    QRectF rect;
};

std::vector<UsageDailyChartAccessibleElement> usageDailyChartAccessibleElements(
    const UsageDailyChartLayout& layout, const QLocale& locale);

// Draws the chart of the Usage model's rows; its layout is remade only when
// the rows or the size changed.
class UsageDailyChartView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 220;

    explicit UsageDailyChartView(QWidget* parent = nullptr);

    // The model must outlive the view.
    void setModel(const UsageSettingsModel* model);
    // Takes the model's rows when they changed.
    void refreshFromModel();

    ~UsageDailyChartView() override;

    const UsageDailyChartLayout& chartLayout();
    // The chart's elements for assistive technologies, for its current
    // rows and size.
    const std::vector<UsageDailyChartAccessibleElement>& accessibleElements();
    // The interface of one of them, made when first asked for.
    QAccessibleInterface* accessibleElement(int index);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void invalidateLayout();
    void dropAccessibleElements();

    const UsageSettingsModel* model_ = nullptr;
    uint64_t revision_ = UINT64_MAX;
    bool layoutValid_ = false;
    UsageDailyChartLayout layout_;
    bool accessibleElementsValid_ = false;
    std::vector<UsageDailyChartAccessibleElement> accessibleElements_;
    std::vector<QAccessible::Id> accessibleElementIds_;
};

// The legend of the three series: a dot in the series colour and its title.
class UsageDailyLegend final : public QWidget {
    Q_OBJECT

public:
    explicit UsageDailyLegend(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    // The titles in the secondary colour of the current palette.
    void applyColors();

    std::vector<QLabel*> titles_;
};

} // namespace vexlin
