#pragma once

// How switches are counted and how the Usage pane reads the counts.

#include "catalog/KeyboardMappings.h"
#include "usage/UsageAnalyticsStoreError.h"
#include "usage/UsageCategory.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vexlin {

// Counts per category.
struct UsageTotals {
    int64_t hud = 0;
    int64_t optionDigit = 0;
    int64_t optionLetter = 0;

    // A category missing from the map counts 0.
    static UsageTotals fromCounts(const UsageCategoryCounts& counts);

    int64_t count(UsageCategory category) const;

    friend bool operator==(const UsageTotals&, const UsageTotals&) = default;
};

// One day of the window.
struct UsageCategoryDayRow {
    // The start of that calendar day in the store's calendar.
    QDateTime day;
    UsageTotals totals;

    friend bool operator==(const UsageCategoryDayRow&, const UsageCategoryDayRow&) = default;
};

// The switch outcomes of one application.
struct UsageAppRow {
    QString bundleIdentifier;
    // The name last counted for the application, or its bundle identifier
    // when none is stored.
    QString displayName;
    int64_t successCount = 0;
    int64_t failureCount = 0;

    // successCount + failureCount, stopping at the largest count.
    int64_t totalCount() const;

    // Row order: larger totals first, then display names folded for case and
    // diacritics, then bundle identifiers; texts compare by Unicode scalars.
    // The same for every user, whatever their language. The program sorts
    // through sortInRowOrder (UsageAppRowOrder.h), which folds each name once.
    static bool isOrderedBefore(const UsageAppRow& a, const UsageAppRow& b);

    friend bool operator==(const UsageAppRow&, const UsageAppRow&) = default;
};

// Which per-application list the Usage pane shows.
enum class UsageAnalyticsRange { last90Days, allTime };

// What the Usage pane draws, as of one moment.
struct UsageAnalyticsSnapshot {
    UsageTotals lifetimeTotals;
    // One row per day of the 90-day window ending today, oldest first; days
    // without counts hold zeros.
    std::vector<UsageCategoryDayRow> last90DayCategoryRows;
    // Outcomes summed over the window, in row order.
    std::vector<UsageAppRow> last90DayAppRows;
    // Outcomes over all time, one row per application ever counted, in row order.
    std::vector<UsageAppRow> allTimeAppRows;
    // The store's last error.
    std::optional<UsageAnalyticsStoreError> persistenceError;
    // The start of the day from which the history counts.
    std::optional<QDateTime> startedOn;

    friend bool operator==(const UsageAnalyticsSnapshot&, const UsageAnalyticsSnapshot&) = default;
};

// Where uses are counted. Nothing is reported to the caller: a failure
// becomes the store's last error. Main thread.
class UsageAnalyticsRecording {
public:
    virtual ~UsageAnalyticsRecording() = default;

    // One presentation of the keyboard HUD from the hidden state.
    virtual void recordHUDActivation() = 0;
    // One accepted shortcut: a letter use for letter mappings, a digit use otherwise.
    virtual void recordShortcut(const AppMapping& mapping) = 0;
    // One switch outcome for the mapping's application, labelled with its display name.
    virtual void recordOutcome(bool failed, const AppMapping& mapping) = 0;
};

// How the Usage pane reads and resets the history. Main thread.
class UsageAnalyticsProviding {
public:
    using ChangeHandler = std::function<void(const UsageAnalyticsSnapshot&)>;

    virtual ~UsageAnalyticsProviding() = default;

    // The history as of now. Reading it first drops days that left the
    // window, saving (and publishing) when that changed anything.
    virtual UsageAnalyticsSnapshot snapshot() = 0;

    // Called after every successful save and whenever a new error is
    // recorded. One handler at a time; setting it replaces the previous one.
    virtual const ChangeHandler& onChange() const = 0;
    virtual void setOnChange(ChangeHandler handler) = 0;

    // Empties the whole history.
    virtual void reset() = 0;
};

// Counts nothing.
class NoOpUsageAnalyticsRecorder final : public UsageAnalyticsRecording {
public:
    void recordHUDActivation() override { }
    void recordShortcut(const AppMapping&) override { }
    void recordOutcome(bool, const AppMapping&) override { }
};

} // namespace vexlin
