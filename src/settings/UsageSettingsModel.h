#pragma once

#include "foundation/FileUrl.h"
#include "foundation/ObservationToken.h"
#include "foundation/ObserverList.h"
#include "usage/UsageAnalytics.h"
#include "usage/UsageCalendar.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QMessageBox;

namespace vexlin {

class InstalledApplicationLocating;

// The chart's series are the usage categories, in their order.
using UsageChartCategory = UsageCategory;
// The localized legend title of a series.
QString usageChartCategoryTitle(UsageChartCategory category);

// Where a row's icon comes from: the installed application, or the generic
// application symbol.
struct UsageAppIconSource {
    std::optional<FileUrl> applicationURL;

    static UsageAppIconSource application(FileUrl url) { return {std::move(url)}; }
    static UsageAppIconSource generic() { return {}; }
    bool isGeneric() const { return !applicationURL; }

    friend bool operator==(const UsageAppIconSource&, const UsageAppIconSource&) = default;
};

// One row of the per-application list.
struct UsageAppPresentation {
    QString bundleIdentifier;
    QString displayName;
    // The bundle identifier when another row has the same display name.
    std::optional<QString> disambiguationText;
    UsageAppIconSource iconSource;
    int64_t successCount = 0;
    int64_t failureCount = 0;

    // "Success 3, failure 1, total 4", localized.
    QString accessibilityDescription() const;
    // Successes plus failures, negative counts taken as 0, stopping at the
    // largest count.
    int64_t totalCount() const;

    friend bool operator==(const UsageAppPresentation&, const UsageAppPresentation&) = default;
};

// One bar segment of the daily chart.
struct UsageDailyChartRow {
    // The start of the day in the model's calendar.
    QDateTime day;
    UsageChartCategory category;
    int64_t count = 0;

    // The day's seconds since 2001-01-01 00:00 UTC in the shortest form that
    // reads back exactly, with at least one fractional digit, "-", the category.
    QString id() const;

    friend bool operator==(const UsageDailyChartRow&, const UsageDailyChartRow&) = default;
};

// The chart's x domain, both bounds starts of days.
struct UsageDateRange {
    QDateTime lower;
    QDateTime upper;

    friend bool operator==(const UsageDateRange&, const UsageDateRange&) = default;
};

struct UsageSummaryCard {
    QString title;
    int64_t value = 0;

    friend bool operator==(const UsageSummaryCard&, const UsageSummaryCard&) = default;
};

// Where an application with a bundle identifier is installed, if anywhere.
class ApplicationInstallationChecking {
public:
    virtual ~ApplicationInstallationChecking() = default;
    virtual std::optional<FileUrl> applicationURL(const QString& bundleIdentifier) = 0;
};

// Asks the catalog's locator of installed applications; the first location it knows.
class WorkspaceApplicationInstallationChecker final : public ApplicationInstallationChecking {
public:
    explicit WorkspaceApplicationInstallationChecker(std::shared_ptr<InstalledApplicationLocating> locator)
        : locator_(std::move(locator))
    {
    }

    std::optional<FileUrl> applicationURL(const QString& bundleIdentifier) override;

private:
    std::shared_ptr<InstalledApplicationLocating> locator_;
};

// Asks the user before the usage history is emptied.
class UsageResetConfirming {
public:
    virtual ~UsageResetConfirming() = default;
    virtual bool confirmReset() = 0;
};

// A modal warning alert with Reset (destructive) and Cancel (Escape).
class AlertUsageResetConfirmer final : public UsageResetConfirming {
public:
    using AlertMaker = std::function<std::unique_ptr<QMessageBox>()>;
    // Runs the alert modally and returns once it closed.
    using AlertRunner = std::function<void(QMessageBox& alert)>;

    explicit AlertUsageResetConfirmer(AlertMaker makeAlert = {}, AlertRunner runAlert = {});

    bool confirmReset() override;

private:
    AlertMaker makeAlert_;
    AlertRunner runAlert_;
};

// The Usage pane's model: turns usage snapshots into the summary cards, the
// 90 days of chart rows and the per-application rows of the chosen range;
// remembers which rows are on screen and which applications are installed,
// and asks before the history is reset. Observers hear of real changes (and
// of every icon resolution). Main thread.
class UsageSettingsModel {
public:
    using Clock = std::function<QDateTime()>;

    static constexpr int kChartDays = 90;

    UsageSettingsModel(std::shared_ptr<UsageAnalyticsProviding> usage,
        std::shared_ptr<ApplicationInstallationChecking> installationChecker,
        std::shared_ptr<UsageResetConfirming> resetConfirmer, std::shared_ptr<const UsageCalendar> calendar, Clock now,
        QLocale locale);

    UsageSettingsModel(const UsageSettingsModel&) = delete;
    UsageSettingsModel& operator=(const UsageSettingsModel&) = delete;

    ObservationTokenPtr observe(std::function<void()> action);

    // A fresh snapshot from the store; then the rows on screen are checked
    // for installation again.
    void refresh();
    // A snapshot the store published.
    void handleSnapshotChange(const UsageAnalyticsSnapshot& snapshot);

    UsageAnalyticsRange selectedRange() const { return selectedRange_; }
    // Always rebuilds the application rows.
    void setSelectedRange(UsageAnalyticsRange range);

    const std::set<QString>& visibleAppBundleIdentifiers() const { return visibleAppBundleIdentifiers_; }
    void insertVisibleAppBundleIdentifier(const QString& bundleIdentifier);
    void removeVisibleAppBundleIdentifier(const QString& bundleIdentifier);
    // Sets the row's icon source from the cache, asking the checker once.
    void resolveInstallationStatus(const QString& bundleIdentifier);

    // Asks, then resets the store.
    void reset();

    const UsageAnalyticsSnapshot& snapshot() const { return snapshot_; }
    const std::vector<UsageDailyChartRow>& dailyChartRows() const { return dailyChartRows_; }
    const std::vector<UsageAppPresentation>& appRows() const { return appRows_; }
    int64_t maximumAppTotalCount() const { return maximumAppTotalCount_; }
    const UsageDateRange& dailyDomain() const { return dailyDomain_; }
    const UsageCalendar& calendar() const { return *calendar_; }
    const QLocale& locale() const { return locale_; }

    std::vector<UsageSummaryCard> summaryCards() const;
    std::optional<QString> countingSinceText() const;

    // Bumped by every change observers hear of; the view redraws what moved.
    uint64_t chartRevision() const { return chartRevision_; }
    uint64_t appRowsRevision() const { return appRowsRevision_; }

private:
    enum class CachedInstallationStatus { installed, notInstalled };
    struct CachedInstallation {
        CachedInstallationStatus status;
        FileUrl url;
    };

    void takeIn(const UsageAnalyticsSnapshot& snapshot);
    void rebuildDailyChartRows();
    void rebuildAppRows();
    QDateTime today() const;
    void changed();

    std::shared_ptr<UsageAnalyticsProviding> usage_;
    std::shared_ptr<ApplicationInstallationChecking> installationChecker_;
    std::shared_ptr<UsageResetConfirming> resetConfirmer_;
    std::shared_ptr<const UsageCalendar> calendar_;
    Clock now_;
    QLocale locale_;
    std::map<QString, CachedInstallation> installationStatusCache_;
    std::set<QString> visibleAppBundleIdentifiers_;
    UsageAnalyticsSnapshot snapshot_;
    std::vector<UsageDailyChartRow> dailyChartRows_;
    std::vector<UsageAppPresentation> appRows_;
    int64_t maximumAppTotalCount_ = 0;
    UsageDateRange dailyDomain_;
    UsageAnalyticsRange selectedRange_ = UsageAnalyticsRange::allTime;
    uint64_t chartRevision_ = 0;
    uint64_t appRowsRevision_ = 0;
    ObserverList<> observers_;
};

// The first instant of every calendar month inside the domain, the lower
// bound included when it starts a month; in increasing order.
std::vector<QDateTime> usageMonthStarts(const UsageDateRange& domain, const UsageCalendar& calendar);

// The date as the locale writes an abbreviated month, the day and the year.
QString usageAbbreviatedDate(const QDateTime& date, const QLocale& locale);

} // namespace vexlin
