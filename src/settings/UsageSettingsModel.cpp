/*
 * Builds the Usage pane's state from usage snapshots. takeIn stores a snapshot and notifies
 * observers only when it differs, then always rebuilds the 90 days of chart rows and the
 * application rows of the selected range. Each rebuild compares its result with the stored rows,
 * and bumps a revision counter and notifies only on a difference, so a view can skip parts that
 * did not move. Installation lookups are cached per bundle identifier and applied to rows as they
 * come on screen. refresh drops the cached lookups of visible rows and asks again. A reset asks
 * the confirmer before touching the store.
 */
#include "settings/UsageSettingsModel.h"

#include "catalog/ApplicationResolver.h"
#include "foundation/MainThread.h"
#include "usage/StoredUsageState.h"

#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <unordered_map>

namespace vexlin {

namespace {

int64_t nonNegative(int64_t count)
{
    // Negative counts are clamped to 0 so they add nothing to a total; e.g. success 5 and failure
    // -2 give a total of 5.
    return std::max<int64_t>(count, 0);
}

} // namespace

QString usageChartCategoryTitle(UsageChartCategory category)
{
    switch (category) {
    case UsageChartCategory::hud:
        //: Chart legend entry. HUD stays an abbreviation in every language.
        //% "HUD"
        return qtTrId("settings.usage.chart.category.hud");
    case UsageChartCategory::optionDigit:
        //: Chart legend entry: shortcuts bound to the digit keys.
        //% "Digit Shortcuts"
        return qtTrId("settings.usage.chart.category.digit");
    case UsageChartCategory::optionLetter:
        //: Chart legend entry: shortcuts bound to the letter keys.
        //% "Letter Shortcuts"
        return qtTrId("settings.usage.chart.category.letter");
    }
    // Reached only when the value is none of the three enumerators; the legend then shows an empty
    // title.
    return QString();
}

QString UsageAppPresentation::accessibilityDescription() const
{
    //: Screen reader description of one application's usage bar. All three are counts.
    //% "Success %1, failure %2, total %3"
    return qtTrId("settings.usage.app.a11y-description")
        .arg(QString::number(successCount), QString::number(failureCount), QString::number(totalCount()));
}

int64_t UsageAppPresentation::totalCount() const
{
    // Both counts are clamped before adding, so 3 successes and -1 failures give 3, not 2.
    return saturatingAdd(nonNegative(successCount), nonNegative(failureCount));
}

QString UsageDailyChartRow::id() const
{
    const double seconds = referenceSeconds(day);
    char buffer[64];
    // With no precision given, fixed notation prints the shortest digits that read back to the
    // same double.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // Fixed notation prints a whole value without a point, e.g. 86400 becomes "86400", so ".0" is
    // added to give "86400.0". A value with a fraction such as 0.5 is left as it is.
    if (!text.contains(QLatin1Char('.'))) {
        text += QStringLiteral(".0");
    }
    return text + QLatin1Char('-') + rawValue(category);
}

std::optional<FileUrl> WorkspaceApplicationInstallationChecker::applicationURL(const QString& bundleIdentifier)
{
    const std::vector<FileUrl> urls = locator_->applicationURLs(bundleIdentifier);
    // With no known location the application counts as not installed, and its row keeps the
    // generic icon.
    if (urls.empty()) {
        return std::nullopt;
    }
    return urls.front();
}

// An empty maker falls back to a new QMessageBox, and an empty runner falls back to a modal
// exec(), so either can be replaced without the other.
AlertUsageResetConfirmer::AlertUsageResetConfirmer(AlertMaker makeAlert, AlertRunner runAlert)
    : makeAlert_(makeAlert ? std::move(makeAlert) : [] { return std::make_unique<QMessageBox>(); })
    , runAlert_(runAlert ? std::move(runAlert) : [](QMessageBox& alert) { alert.exec(); })
{
}

bool AlertUsageResetConfirmer::confirmReset()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // The alert is owned here and destroyed on return, after clickedButton has been read.
    const std::unique_ptr<QMessageBox> alert = makeAlert_();
    alert->setIcon(QMessageBox::Warning);
    alert->setObjectName(QStringLiteral("alert.usage-reset"));
    //% "Reset all usage data?"
    alert->setText(qtTrId("alert.usage-reset.message"));
    //% "This permanently clears lifetime totals and the 90-day history."
    alert->setInformativeText(qtTrId("alert.usage-reset.informative"));
    //% "Reset"
    QPushButton* confirm = alert->addButton(qtTrId("alert.usage-reset.confirm"), QMessageBox::DestructiveRole);
    //% "Cancel"
    QPushButton* cancel = alert->addButton(qtTrId("alert.usage-reset.cancel"), QMessageBox::RejectRole);
    // Cancel is both the Escape and the default button, so Escape and Return both decline; only a
    // click on Reset returns true.
    alert->setEscapeButton(cancel);
    alert->setDefaultButton(cancel);
    runAlert_(*alert);
    // If the alert closes without a click on Reset, clickedButton is not confirm and the answer is
    // false.
    return alert->clickedButton() == confirm;
}

UsageSettingsModel::UsageSettingsModel(std::shared_ptr<UsageAnalyticsProviding> usage,
    std::shared_ptr<ApplicationInstallationChecking> installationChecker,
    std::shared_ptr<UsageResetConfirming> resetConfirmer, std::shared_ptr<const UsageCalendar> calendar, Clock now,
    QLocale locale)
    : usage_(std::move(usage))
    , installationChecker_(std::move(installationChecker))
    , resetConfirmer_(std::move(resetConfirmer))
    , calendar_(std::move(calendar))
    , now_(std::move(now))
    , locale_(std::move(locale))
{
    // The first read primes snapshot_, so takeIn below compares against it. The rows are still
    // built because takeIn rebuilds whether or not the snapshot changed.
    snapshot_ = usage_->snapshot();
    const QDateTime day = today();
    // A one-day placeholder domain; the chart rebuild inside takeIn replaces it with the real one.
    dailyDomain_ = UsageDateRange{day, day};
    takeIn(usage_->snapshot());
}

ObservationTokenPtr UsageSettingsModel::observe(std::function<void()> action)
{
    // The returned token is what the view later hands to endObservation to stop hearing changes.
    return observers_.add(std::move(action));
}

void UsageSettingsModel::changed()
{
    observers_.notify();
}

QDateTime UsageSettingsModel::today() const
{
    // Both the constructor and every chart rebuild read the clock through this, so the chart's
    // last day follows the clock whenever a snapshot is taken in.
    return calendar_->startOfDay(now_());
}

void UsageSettingsModel::refresh()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    takeIn(usage_->snapshot());
    // Copied: resolving may prune the set.
    const std::set<QString> visible = visibleAppBundleIdentifiers_;
    for (const QString& bundleIdentifier : visible) {
        // Dropping the cache entry makes resolveInstallationStatus ask the checker again, so an
        // application installed or removed since the last check gets its new icon source.
        installationStatusCache_.erase(bundleIdentifier);
        resolveInstallationStatus(bundleIdentifier);
    }
}

void UsageSettingsModel::handleSnapshotChange(const UsageAnalyticsSnapshot& snapshot)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    takeIn(snapshot);
}

void UsageSettingsModel::takeIn(const UsageAnalyticsSnapshot& snapshot)
{
    // Observers hear of a new snapshot before the rows are rebuilt. A single takeIn can notify up
    // to three times: for the snapshot, the chart and the app rows.
    if (!(snapshot_ == snapshot)) {
        snapshot_ = snapshot;
        changed();
    }
    // The rows are rebuilt even for an equal snapshot, because today may have moved and the
    // installation cache may have filled since the last build.
    rebuildDailyChartRows();
    rebuildAppRows();
}

void UsageSettingsModel::rebuildDailyChartRows()
{
    const QDateTime last = today();
    // 1 - 90 = -89 days back, so the domain runs from 89 days before today through today, 90 days
    // inclusive. If the calendar cannot add days, the domain collapses to today alone.
    const QDateTime first = calendar_->addingDays(last, 1 - kChartDays).value_or(last);
    const UsageDateRange domain{first, last};
    bool changes = false;
    if (!(dailyDomain_ == domain)) {
        dailyDomain_ = domain;
        changes = true;
    }

    // Keyed by the start of each row's day in milliseconds, so a row stamped at any time in a day
    // lands on that day. emplace keeps the first row when two fall on the same day.
    std::unordered_map<qint64, UsageTotals> totalsByDay;
    totalsByDay.reserve(snapshot_.last90DayCategoryRows.size());
    for (const UsageCategoryDayRow& row : snapshot_.last90DayCategoryRows) {
        totalsByDay.emplace(calendar_->startOfDay(row.day).toMSecsSinceEpoch(), row.totals);
    }
    std::vector<UsageDailyChartRow> rows;
    // Rows are laid out day by day, with one row per category in each day: 90 times the number of
    // categories.
    rows.reserve(kChartDays * kAllUsageCategories.size());
    for (int offset = 0; offset < kChartDays; ++offset) {
        const QDateTime day = calendar_->addingDays(first, offset).value_or(first);
        const auto found = totalsByDay.find(calendar_->startOfDay(day).toMSecsSinceEpoch());
        // A day with no stored row gets zero totals, so every day still has one row for each
        // category.
        const UsageTotals totals = found == totalsByDay.end() ? UsageTotals{} : found->second;
        for (const UsageChartCategory category : kAllUsageCategories) {
            rows.push_back(UsageDailyChartRow{day, category, totals.count(category)});
        }
    }
    if (rows != dailyChartRows_) {
        dailyChartRows_ = std::move(rows);
        changes = true;
    }
    // A changed domain, changed rows or both lead to a single revision bump and a single
    // notification.
    if (changes) {
        ++chartRevision_;
        changed();
    }
}

void UsageSettingsModel::rebuildAppRows()
{
    // The selected range picks which of the snapshot's two lists feeds the rows.
    const std::vector<UsageAppRow>& source
        = selectedRange_ == UsageAnalyticsRange::allTime ? snapshot_.allTimeAppRows : snapshot_.last90DayAppRows;
    // Duplicate display names are counted first. For example, two rows named "Notes" both show
    // their bundle identifiers, while a single "Mail" row shows none.
    std::unordered_map<QString, int> nameCounts;
    for (const UsageAppRow& row : source) {
        ++nameCounts[row.displayName];
    }
    std::vector<UsageAppPresentation> rows;
    rows.reserve(source.size());
    int64_t maximum = 0;
    for (const UsageAppRow& row : source) {
        UsageAppPresentation presentation;
        presentation.bundleIdentifier = row.bundleIdentifier;
        presentation.displayName = row.displayName;
        if (nameCounts[row.displayName] > 1) {
            presentation.disambiguationText = row.bundleIdentifier;
        }
        const auto cached = installationStatusCache_.find(row.bundleIdentifier);
        // Only a cached "installed" entry gives an application icon. Rows that were never
        // resolved, or are not installed, keep the default source, which is generic.
        if (cached != installationStatusCache_.end() && cached->second.status == CachedInstallationStatus::installed) {
            presentation.iconSource = UsageAppIconSource::application(cached->second.url);
        }
        presentation.successCount = row.successCount;
        presentation.failureCount = row.failureCount;
        // The largest total scales every bar in the list; it stays 0 when there are no rows.
        maximum = std::max(maximum, presentation.totalCount());
        rows.push_back(std::move(presentation));
    }
    bool changes = false;
    if (rows != appRows_) {
        appRows_ = std::move(rows);
        changes = true;
    }
    if (maximum != maximumAppTotalCount_) {
        maximumAppTotalCount_ = maximum;
        changes = true;
    }
    // Identifiers whose rows left the list are dropped, so refresh never resolves applications
    // that are no longer listed.
    std::erase_if(visibleAppBundleIdentifiers_, [this](const QString& bundleIdentifier) {
        return std::none_of(appRows_.begin(), appRows_.end(),
            [&](const UsageAppPresentation& row) { return row.bundleIdentifier == bundleIdentifier; });
    });
    if (changes) {
        ++appRowsRevision_;
        changed();
    }
}

void UsageSettingsModel::setSelectedRange(UsageAnalyticsRange range)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Observers hear of the new range before the rows for it exist; the rebuild below notifies
    // again if the rows differ.
    if (selectedRange_ != range) {
        selectedRange_ = range;
        changed();
    }
    rebuildAppRows();
}

void UsageSettingsModel::insertVisibleAppBundleIdentifier(const QString& bundleIdentifier)
{
    // Only records the identifier; nothing is notified and no lookup starts.
    visibleAppBundleIdentifiers_.insert(bundleIdentifier);
}

void UsageSettingsModel::removeVisibleAppBundleIdentifier(const QString& bundleIdentifier)
{
    visibleAppBundleIdentifiers_.erase(bundleIdentifier);
}

void UsageSettingsModel::resolveInstallationStatus(const QString& bundleIdentifier)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const auto row = std::find_if(appRows_.begin(), appRows_.end(),
        [&](const UsageAppPresentation& presentation) { return presentation.bundleIdentifier == bundleIdentifier; });
    // An identifier with no current row is ignored, and nothing is cached for it.
    if (row == appRows_.end()) {
        return;
    }
    auto cached = installationStatusCache_.find(bundleIdentifier);
    // The checker is asked only on a cache miss. Both outcomes are cached, so an absent
    // application is not asked about again until refresh erases its entry.
    if (cached == installationStatusCache_.end()) {
        const std::optional<FileUrl> url = installationChecker_->applicationURL(bundleIdentifier);
        const CachedInstallation status = url ? CachedInstallation{CachedInstallationStatus::installed, *url}
                                              : CachedInstallation{CachedInstallationStatus::notInstalled, FileUrl()};
        cached = installationStatusCache_.emplace(bundleIdentifier, status).first;
    }
    row->iconSource = cached->second.status == CachedInstallationStatus::installed
        ? UsageAppIconSource::application(cached->second.url)
        : UsageAppIconSource::generic();
    // The revision is bumped and observers are notified on every call, even when the icon source
    // did not change.
    ++appRowsRevision_;
    changed();
}

void UsageSettingsModel::reset()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Nothing is rebuilt here; the rows change only once the emptied state is taken in from the
    // store.
    if (resetConfirmer_->confirmReset()) {
        usage_->reset();
    }
}

std::vector<UsageSummaryCard> UsageSettingsModel::summaryCards() const
{
    const UsageTotals& totals = snapshot_.lifetimeTotals;
    // The order is fixed: overall, HUD, digit, letter. The view fills its four card widgets by
    // index in this order.
    return {
        //% "Overall"
        {qtTrId("settings.usage.card.overall"),
            saturatingAdd(saturatingAdd(totals.hud, totals.optionDigit), totals.optionLetter)},
        //% "HUD"
        {qtTrId("settings.usage.card.hud"), totals.hud},
        //% "Digit Shortcuts"
        {qtTrId("settings.usage.card.digit"), totals.optionDigit},
        //% "Letter Shortcuts"
        {qtTrId("settings.usage.card.letter"), totals.optionLetter},
    };
}

std::optional<QString> UsageSettingsModel::countingSinceText() const
{
    // With no start date in the store there is no text, and the view hides the label.
    if (!snapshot_.startedOn) {
        return std::nullopt;
    }
    //: %1 is a locale-formatted calendar date.
    //% "since %1"
    return qtTrId("settings.usage.counting-since").arg(usageAbbreviatedDate(*snapshot_.startedOn, locale_));
}

std::vector<QDateTime> usageMonthStarts(const UsageDateRange& domain, const UsageCalendar& calendar)
{
    std::vector<QDateTime> starts;
    const std::optional<CalendarDay> first = calendar.day(domain.lower);
    if (!first) {
        return starts;
    }
    CalendarDay month{first->year, first->month, 1};
    const auto advance = [](CalendarDay day) {
        // December rolls over to January of the next year; every other month steps to the first
        // day of the next month.
        return day.month == 12 ? CalendarDay{day.year + 1, 1, 1} : CalendarDay{day.year, day.month + 1, 1};
    };
    std::optional<QDateTime> cursor = calendar.date(month);
    // If the calendar cannot build the first day of the month, the result is empty.
    if (!cursor) {
        return starts;
    }
    // The lower bound counts only when it is itself a month start. For a domain from the 15th of
    // one month to the 14th three months later, the first month is skipped, and the first days of
    // the next three months are returned.
    if (*cursor < domain.lower) {
        month = advance(month);
        cursor = calendar.date(month);
    }
    // The loop stops at the first month start past the upper bound, or when the calendar cannot
    // build a date.
    while (cursor && *cursor <= domain.upper) {
        starts.push_back(*cursor);
        month = advance(month);
        cursor = calendar.date(month);
    }
    return starts;
}

QString usageAbbreviatedDate(const QDateTime& date, const QLocale& locale)
{
    // The locale's long date without the weekday, its month abbreviated:
    // "Mar 2, 2026", "2. März 2026", "2 mars 2026".
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Compiled once and shared. It removes the full weekday "dddd" together with the commas and
    // spaces on one side of it. For example, "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy".
    static const QRegularExpression weekday(QStringLiteral("d{4}[,\\s]*|[,\\s]*d{4}"));
    format.remove(weekday);
    // A four-letter month field becomes the three-letter abbreviated one, giving "MMM d, yyyy" in
    // the example above.
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    // trimmed removes any separator left at either end once the weekday is gone.
    return locale.toString(date.date(), format.trimmed());
}

} // namespace vexlin
