#pragma once

#include "catalog/ApplicationIconLoading.h"
#include "foundation/MainQueue.h"
#include "foundation/ObservationToken.h"
#include "settings/FullWidthSegmentedPicker.h"
#include "settings/SettingsViewKit.h"
#include "settings/UsageDailyChart.h"
#include "settings/UsageSettingsModel.h"

#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class QGridLayout;
class QPushButton;
class QScrollArea;

namespace vexlin {

// The green (successes) and red (failures) shares of a row's track: each
// count over the largest total, scaled down together when they would
// exceed the track; both 0 when the largest total is below 1.
std::pair<double, double> usageStackedBarFractions(
    int64_t successCount, int64_t failureCount, int64_t maximumTotalCount);

// Application icons for the Usage pane's rows, prepared off the main thread
// by the catalog's icon loader and kept per location.
class UsageAppIconProvider {
public:
    // Without a loader every application shows the generic symbol.
    UsageAppIconProvider(std::shared_ptr<ApplicationIconLoading> loader, std::shared_ptr<MainQueue> queue);
    ~UsageAppIconProvider();

    UsageAppIconProvider(const UsageAppIconProvider&) = delete;
    UsageAppIconProvider& operator=(const UsageAppIconProvider&) = delete;

    // The icon already prepared for the location; otherwise nothing, and the
    // icon is asked for: ready() runs on the main thread once it is there.
    // When the loader's icons change (another icon theme), every icon
    // prepared is asked for again, and ready() runs as each new one comes;
    // the old one stands meanwhile.
    std::optional<QImage> icon(const FileUrl& url);
    std::function<void(const FileUrl& url)> ready;

    // The symbol of an application that is not installed.
    static const QImage& genericIcon();

private:
    struct State {
        QHash<QString, QImage> icons;
        std::set<QString> pending;
        // Moves with each change of the loader's icons: answers to an
        // earlier request are dropped.
        uint64_t generation = 0;
    };

    void request(const FileUrl& url);
    void reloadAll();

    std::shared_ptr<ApplicationIconLoading> loader_;
    std::shared_ptr<MainQueue> queue_;
    // Shared with the preparations under way, which may finish after the provider is gone.
    std::shared_ptr<State> state_ = std::make_shared<State>();
    // Ended with the provider.
    ObservationTokenPtr loaderChanges_;
};

// A row's bar: the successes' and failures' shares of the track.
class UsageStackedBar final : public QWidget {
    Q_OBJECT

public:
    explicit UsageStackedBar(QWidget* parent = nullptr);

    void setCounts(int64_t successCount, int64_t failureCount, int64_t maximumTotalCount);
    std::pair<double, double> fractions() const { return fractions_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::pair<double, double> fractions_{0, 0};
};

// One application's row: icon, name, total and bar, 36 points high, one
// accessibility element.
class UsageAppRowView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 36;

    UsageAppRowView(const SettingsLayoutReportingPtr& reporting, QWidget* parent = nullptr);

    void setRow(const UsageAppPresentation& row, int64_t maximumTotalCount, const QLocale& locale);
    void setIcon(const QImage& image);
    const UsageAppPresentation& row() const { return row_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* totalLabel() const { return total_; }
    QLabel* iconLabel() const { return icon_; }
    UsageStackedBar* bar() const { return bar_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateName();

    UsageAppPresentation row_;
    QLabel* icon_;
    QLabel* name_;
    QLabel* total_;
    UsageStackedBar* bar_;
};

// The per-application rows as a lazy stack: row widgets exist only for the
// rows inside the visible area, and rows report coming on screen and
// leaving it.
class UsageAppList final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSpacing = 16;

    UsageAppList(UsageAppIconProvider& icons, const SettingsLayoutReportingPtr& reporting, QWidget* parent = nullptr);

    std::function<void(const QString& bundleIdentifier)> onAppear;
    std::function<void(const QString& bundleIdentifier)> onDisappear;

    void setRows(const std::vector<UsageAppPresentation>& rows, int64_t maximumTotalCount, const QLocale& locale);
    // The part of the list on screen, in the list's coordinates; empty when
    // the list is not shown.
    void setVisibleArea(const QRect& area);
    void iconReady(const FileUrl& url);

    // The rows with a widget now, by bundle identifier.
    const std::map<QString, UsageAppRowView*>& shownRows() const { return shown_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    int rowTop(size_t index) const { return static_cast<int>(index) * (UsageAppRowView::kHeight + kSpacing); }

    UsageAppIconProvider& icons_;
    SettingsLayoutReportingPtr reporting_;
    std::vector<UsageAppPresentation> rows_;
    int64_t maximumTotalCount_ = 0;
    QLocale locale_;
    QRect visibleArea_;
    std::map<QString, UsageAppRowView*> shown_;
    std::vector<UsageAppRowView*> spare_;
};

// One summary card: a title over a large number.
class UsageSummaryCardView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinimumHeight = 104;

    explicit UsageSummaryCardView(QWidget* parent = nullptr);

    void setCard(const UsageSummaryCard& card, const QLocale& locale);
    const QString& valueText() const { return valueText_; }
    const QString& title() const { return title_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QString valueText_;
};

// The Usage pane: the lifetime cards, the counting-since line, the 90-day
// chart, the per-application list of the chosen range and Reset.
class UsageSettingsView final : public QWidget {
    Q_OBJECT

public:
    UsageSettingsView(std::shared_ptr<UsageSettingsModel> model, std::shared_ptr<ApplicationIconLoading> iconLoader,
        std::shared_ptr<MainQueue> queue, SettingsLayoutReportingPtr reporting, QWidget* parent = nullptr);
    ~UsageSettingsView() override;

    QScrollArea* scrollArea() const { return scrollArea_; }
    QLabel* errorLabel() const { return errorLabel_; }
    const std::vector<UsageSummaryCardView*>& cards() const { return cards_; }
    QLabel* countingSinceLabel() const { return countingSince_; }
    UsageDailyChartView* chart() const { return chart_; }
    FullWidthSegmentedControl* rangeControl() const { return rangePicker_->control(); }
    UsageAppList* appList() const { return appList_; }
    QPushButton* resetButton() const { return resetButton_; }

    // Re-reads the model; a hidden pane catches up when it is shown.
    void updateFromModel();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The counting-since line in the secondary colour of the current palette.
    void applyColors();
    void updateVisibleRows();
    void applyVisibleRows();

    std::shared_ptr<UsageSettingsModel> model_;
    std::shared_ptr<MainQueue> queue_;
    SettingsLayoutReportingPtr reporting_;
    UsageAppIconProvider icons_;

    QScrollArea* scrollArea_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    std::vector<UsageSummaryCardView*> cards_;
    QLabel* countingSince_ = nullptr;
    UsageDailyChartView* chart_ = nullptr;
    std::unique_ptr<FullWidthSegmentedPicker<UsageAnalyticsRange>> rangePicker_;
    UsageAppList* appList_ = nullptr;
    QPushButton* resetButton_ = nullptr;

    bool stale_ = true;
    bool updating_ = false;
    bool updateAgain_ = false;
    uint64_t appRowsRevision_ = UINT64_MAX;
    DelayedWorkHandle visibleRowsUpdate_;
    ObservationTokenPtr observation_;
};

} // namespace vexlin
