#pragma once

#include "usage/StoredUsageState.h"
#include "usage/UsageAnalytics.h"
#include "usage/UsageAnalyticsPersistence.h"
#include "usage/UsageCalendar.h"

#include <QByteArray>
#include <QDateTime>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexlin {

class ConfigurationFailureReporting;

// Counts HUD presentations, digit and letter shortcuts per day and over all
// time, and per application the switches that succeeded and failed. Daily
// entries cover the 90 days ending today; totals are never trimmed. Every
// change is handed to the persistence at once, as a change that adds to
// whatever history is stored by the time it is saved (another copy of
// Vexlin may count into the same file). A change that cannot be saved stays
// counted in memory and is saved with the next save that works; the problem
// becomes the store's last error, reported once. Main thread.
class UsageAnalyticsStore final : public UsageAnalyticsRecording, public UsageAnalyticsProviding {
public:
    using Clock = std::function<QDateTime()>;
    using DateProvider = std::function<std::optional<QDateTime>()>;
    using UuidMaker = std::function<QUuid()>;

    static constexpr int kWindowDays = 90;

    // Loads the stored history, pruned to today's window, or sets unreadable
    // data aside. Reports nothing: the composition root reports lastError()
    // once the failure reporter exists.
    UsageAnalyticsStore(std::shared_ptr<UsageAnalyticsPersisting> persistence,
        std::shared_ptr<const UsageCalendar> calendar, Clock now, DateProvider defaultStartDate, UuidMaker makeUUID);

    void recordHUDActivation() override;
    void recordShortcut(const AppMapping& mapping) override;
    void recordOutcome(bool failed, const AppMapping& mapping) override;

    UsageAnalyticsSnapshot snapshot() override;
    const ChangeHandler& onChange() const override { return onChange_; }
    void setOnChange(ChangeHandler handler) override { onChange_ = std::move(handler); }
    void reset() override;

    // Prunes to the window ending at the date, saves when that changed
    // anything, and returns the snapshot as of the date.
    UsageAnalyticsSnapshot refresh(const QDateTime& date);

    // Reads the stored history again (another program changed it), as at
    // construction: pruned, or set aside when unreadable; reports a new
    // error and publishes the history now held.
    void reloadStoredHistory();

    const std::optional<UsageAnalyticsStoreError>& lastError() const { return lastError_; }
    // Held weakly: a reporter that is gone reports nothing.
    void setConfigurationFailureReporter(std::weak_ptr<ConfigurationFailureReporting> reporter)
    {
        reporter_ = std::move(reporter);
    }

    const StoredUsageState& state() const { return state_; }

    // The keys of the window's days ending at the date, oldest first.
    std::vector<UsageDayKey> windowDayKeys(const QDateTime& date) const;

private:
    // An unreadable stored value that could not be copied aside. Until it
    // is, the store keeps its counts in memory and never writes over it.
    struct HeldOriginal {
        PropertyListValue value;
        QString backupKey;
    };

    enum class WriteOutcome { written, heldInMemory, failed };

    void loadState();
    // One count: a category, or an outcome for an application.
    struct Count {
        std::optional<UsageCategory> category;
        bool failed = false;
        const AppMapping* mapping = nullptr;
    };
    void mutate(const Count& count);
    // Drops the days outside the window.
    static UsageHistoryChange pruning(std::vector<UsageDayKey> window);
    // Saves the history, which is the change made to the one held before.
    WriteOutcome persist(const StoredUsageState& next, const UsageHistoryChange& change, QString& failure);
    void recordFailure(const UsageAnalyticsStoreError& error, const QDateTime& now);
    // Keeps and reports an error unless it is the one held; true when it was
    // new.
    bool noteFailure(const UsageAnalyticsStoreError& error);
    void publish(const QDateTime& now);
    UsageAnalyticsSnapshot makeSnapshot(const StoredUsageState& state, const QDateTime& now,
        const std::optional<UsageAnalyticsStoreError>& error) const;

    std::shared_ptr<UsageAnalyticsPersisting> persistence_;
    std::shared_ptr<const UsageCalendar> calendar_;
    Clock now_;
    DateProvider defaultStartDate_;
    UuidMaker makeUUID_;
    StoredUsageState state_;
    std::optional<UsageAnalyticsStoreError> lastError_;
    std::optional<HeldOriginal> heldOriginal_;
    ChangeHandler onChange_;
    std::weak_ptr<ConfigurationFailureReporting> reporter_;
    // The window of the last day asked for: the same for every moment of it.
    struct DayWindow {
        UsageDayKey today;
        std::vector<UsageDayKey> keys;
        // The start of each of those days, filled when first asked for:
        // making a date in the calendar's time zone is what a snapshot
        // spent most of its time on, at every switch.
        std::optional<std::vector<std::optional<QDateTime>>> days;
    };
    mutable std::optional<DayWindow> windowCache_;
    // The starts of the window's days, in the order of its keys.
    std::vector<std::optional<QDateTime>> windowDays(
        const QDateTime& date, const std::vector<UsageDayKey>& window) const;
};

} // namespace vexlin
