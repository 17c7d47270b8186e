/*
 * Keeps the usage history in memory, counts each use into it and writes it through the persistence
 * layer after every change. Each count builds a UsageHistoryChange that captures its values by
 * value. The change is applied to the in-memory state, and then the encoded state and the change
 * are persisted together, so the write can replay the change on a history saved by someone else.
 * The 90-day window is derived from the calendar day and cached with its dates, and reading a
 * snapshot drops daily entries outside it. Failures are kept as one last error, logged and
 * reported once each, and each save or new error publishes a snapshot to the change handler. An
 * unreadable stored value is backed up and replaced at load; while its backup fails, the value is
 * held and counts stay in memory only.
 */
#include "usage/UsageAnalyticsStore.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "preferences/ConfigurationFailureReporting.h"
#include "usage/UsageAppRowOrder.h"

#include <algorithm>
#include <unordered_map>

namespace vexlin {

namespace {

UsageCategory shortcutCategory(const AppMapping& mapping)
{
    // Any mapping whose source is not a letter counts as a digit use.
    return mapping.source.isLetter() ? UsageCategory::optionLetter : UsageCategory::optionDigit;
}

std::vector<UsageAppRow> sortedRows(std::vector<UsageAppRow> rows)
{
    sortInRowOrder(rows);
    return rows;
}

} // namespace

UsageAnalyticsStore::UsageAnalyticsStore(std::shared_ptr<UsageAnalyticsPersisting> persistence,
    std::shared_ptr<const UsageCalendar> calendar, Clock now, DateProvider defaultStartDate, UuidMaker makeUUID)
    : persistence_(std::move(persistence))
    , calendar_(std::move(calendar))
    , now_(std::move(now))
    , defaultStartDate_(std::move(defaultStartDate))
    , makeUUID_(std::move(makeUUID))
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Loading runs in the constructor, so the first snapshot already reflects the stored history,
    // pruned or set aside.
    loadState();
}

void UsageAnalyticsStore::loadState()
{
    const std::optional<PropertyListValue> stored = persistence_->loadValue();
    // Nothing stored: state_ is left as it was and no error is set.
    if (!stored) {
        return;
    }
    try {
        // A value of another kind (text, say) is no history either.
        const QByteArray* data = stored->asData();
        if (data == nullptr) {
            throw StoredUsageStateDecodingError::corrupt("not stored as data");
        }
        StoredUsageState decoded = StoredUsageState::decode(*data);
        // Days that fell out of the window while the program was not running are dropped at load
        // and saved at once through the same pruning change.
        const std::vector<UsageDayKey> window = windowDayKeys(now_());
        if (decoded.holdsDaysOutside(window)) {
            const UsageHistoryChange prune = pruning(window);
            prune(decoded);
            QString failure;
            // A failed prune save is only recorded. The pruned history is still used in memory,
            // and the next successful save writes it.
            if (persist(decoded, prune, failure) == WriteOutcome::failed) {
                lastError_
                    = UsageAnalyticsStoreError::persistenceFailed(UsageAnalyticsPersistenceOperation::prune, failure);
            }
        }
        state_ = std::move(decoded);
        return;
    } catch (const StoredUsageStateDecodingError& error) {
        // Any decoding failure, including a value that is not data, is set aside under a fresh
        // backup key, and counting starts from the empty history.
        const QString backupKey = usageBackupKey(now_(), makeUUID_());
        qCWarning(lcPreferences).noquote() << "The usage history could not be read (" << error.what()
                                           << "); it is kept under" << backupKey << "and counting starts again";
        const std::optional<UsageQuarantineFailure> failure = quarantineUsageData(*persistence_, *stored, backupKey);
        // An unsupported version keeps its number in the error; a corrupt value does not.
        const bool unsupported = error.kind() == StoredUsageStateDecodingError::Kind::unsupportedVersion;
        state_ = StoredUsageState::empty();
        if (!failure) {
            lastError_ = unsupported ? UsageAnalyticsStoreError::unsupportedVersionRecovered(error.version(), backupKey)
                                     : UsageAnalyticsStoreError::corruptPayloadRecovered(backupKey);
            return;
        }
        lastError_ = unsupported
            ? UsageAnalyticsStoreError::unsupportedVersionRecoveryFailed(
                error.version(), failure->stage, backupKey, failure->message)
            : UsageAnalyticsStoreError::corruptPayloadRecoveryFailed(failure->stage, backupKey, failure->message);
        // A reset-stage failure means the backup copy already exists, so the original may be
        // written over. A backup or operation failure leaves the value held, and persist retries
        // the backup before any later write.
        if (failure->stage != UsageAnalyticsQuarantineStage::reset) {
            // The unreadable value has no copy yet: it must not be written over.
            heldOriginal_ = HeldOriginal{*stored, backupKey};
        }
    }
}

void UsageAnalyticsStore::reloadStoredHistory()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Compared afterwards so that a reload finding the same error again does not report it a
    // second time. loadState sets the error directly and reports nothing itself.
    const std::optional<UsageAnalyticsStoreError> previous = lastError_;
    // Cleared first because loadState leaves all three untouched when nothing is stored.
    state_ = StoredUsageState::empty();
    lastError_.reset();
    heldOriginal_.reset();
    loadState();
    if (lastError_ && lastError_ != previous) {
        if (const auto reporter = reporter_.lock()) {
            reporter->report(lastError_->configurationFailure());
        }
    }
    // Publishes even when nothing changed, so the pane always sees the reloaded history.
    publish(now_());
}

void UsageAnalyticsStore::recordHUDActivation()
{
    mutate(Count{UsageCategory::hud});
}

void UsageAnalyticsStore::recordShortcut(const AppMapping& mapping)
{
    mutate(Count{shortcutCategory(mapping)});
}

void UsageAnalyticsStore::recordOutcome(bool failed, const AppMapping& mapping)
{
    // No category, so the change records an outcome instead. The mapping is read only while the
    // change is built; its identifier and name are copied into the closure.
    mutate(Count{std::nullopt, failed, &mapping});
}

UsageHistoryChange UsageAnalyticsStore::pruning(std::vector<UsageDayKey> window)
{
    // The window is moved into the closure, so the change can run on any history without referring
    // back to the store.
    return [window = std::move(window)](StoredUsageState& history) {
        // Checking first makes the change do nothing to a history that already lies inside the
        // window.
        if (history.holdsDaysOutside(window)) {
            history.pruneDays(window);
        }
    };
}

void UsageAnalyticsStore::mutate(const Count& count)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const QDateTime now = now_();
    const std::optional<UsageDayKey> day = UsageDayKey::make(now, *calendar_);
    // Without a day key nothing is counted. The failure goes through recordFailure, so it is
    // logged and published once.
    if (!day) {
        recordFailure(UsageAnalyticsStoreError::persistenceFailed(UsageAnalyticsPersistenceOperation::save,
                          //% "Could not derive the current local calendar day."
                          qtTrId("diagnostic.usage.calendar-day-failed")),
            now);
        return;
    }
    // One change, made here and, when the file holds another history by the
    // time it is saved, again there: it captures everything it needs.
    const std::vector<UsageDayKey> window = windowDayKeys(now);
    const QDateTime startOfToday = calendar_->startOfDay(now);
    // The start of a history that has counts but no start date (written
    // without one): asked before this count changes what it depends on.
    std::optional<QDateTime> defaultStart;
    // Asked only when the history already has counts but no start date; a history without counts
    // starts today instead.
    if (!state_.startedOn && !state_.totals.empty() && defaultStartDate_) {
        defaultStart = defaultStartDate_();
    }
    const UsageHistoryChange change
        = [window, dayKey = *day, category = count.category, failed = count.failed,
              bundleIdentifier = count.mapping ? count.mapping->bundleIdentifier : QString(),
              displayName = count.mapping ? count.mapping->displayName : QString(), startOfToday,
              defaultStart](StoredUsageState& history) {
              if (history.holdsDaysOutside(window)) {
                  history.pruneDays(window);
              }
              // Read before counting, on the history the change is applied to, which may be
              // another copy than state_.
              const bool wasEmpty = history.totals.empty();
              if (category) {
                  history.incrementCategory(*category, dayKey);
              } else {
                  history.addOutcome(failed, bundleIdentifier, displayName, dayKey);
              }
              if (!history.startedOn) {
                  // A history that was empty starts at the start of today. One that had counts
                  // takes the default start date when one was asked, otherwise today.
                  history.startedOn = wasEmpty ? startOfToday : defaultStart.value_or(startOfToday);
              }
          };
    // Kept whether or not it can be saved now: a change that is not saved
    // goes with the next save that works.
    change(state_);
    QString failure;
    const WriteOutcome outcome = persist(state_, change, failure);
    // A heldInMemory outcome neither records nor clears an error, so the recovery error from load
    // stays visible.
    if (outcome == WriteOutcome::failed) {
        noteFailure(UsageAnalyticsStoreError::persistenceFailed(UsageAnalyticsPersistenceOperation::save, failure));
    } else if (outcome == WriteOutcome::written) {
        // A successful write clears any earlier error, including a recovery notice from load.
        lastError_.reset();
    }
    publish(now);
}

UsageAnalyticsStore::WriteOutcome UsageAnalyticsStore::persist(
    const StoredUsageState& next, const UsageHistoryChange& change, QString& failure)
{
    try {
        if (heldOriginal_) {
            // Try again to copy the unreadable value aside; until that works it
            // stays where it is and the counts live in memory only. Once it
            // works, the whole history replaces it.
            if (!persistence_->saveBackup(heldOriginal_->value, heldOriginal_->backupKey)) {
                // Returns before saving anything, so the unreadable value is never overwritten
                // while its copy is missing.
                return WriteOutcome::heldInMemory;
            }
            heldOriginal_.reset();
            // A full save, not saveChange: saveChange leaves an unreadable value in place, and
            // here the whole in-memory history must replace it.
            if (const DefaultsWriteResult written = persistence_->saveData(next.encode()); !written) {
                failure = written.error();
                return WriteOutcome::failed;
            }
            return WriteOutcome::written;
        }
        if (const DefaultsWriteResult written = persistence_->saveChange(next.encode(), change); !written) {
            failure = written.error();
            return WriteOutcome::failed;
        }
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
        return WriteOutcome::failed;
    }
    return WriteOutcome::written;
}

UsageAnalyticsSnapshot UsageAnalyticsStore::snapshot()
{
    return refresh(now_());
}

UsageAnalyticsSnapshot UsageAnalyticsStore::refresh(const QDateTime& date)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const std::vector<UsageDayKey> window = windowDayKeys(date);
    // Nothing to drop: no write and no publish.
    if (!state_.holdsDaysOutside(window)) {
        return makeSnapshot(state_, date, lastError_);
    }
    // Working on a copy lets state_ stay unpruned when the write fails.
    StoredUsageState pruned = state_;
    const UsageHistoryChange prune = pruning(window);
    prune(pruned);
    QString failure;
    const WriteOutcome outcome = persist(pruned, prune, failure);
    if (outcome == WriteOutcome::failed) {
        // Nothing counted is at stake: the history stays as it is, and the
        // next refresh or count prunes it again.
        recordFailure(
            UsageAnalyticsStoreError::persistenceFailed(UsageAnalyticsPersistenceOperation::prune, failure), date);
        // The window's rows are the same for the pruned and the unpruned history.
        return makeSnapshot(pruned, date, lastError_);
    }
    state_ = std::move(pruned);
    // A heldInMemory outcome still adopts the pruned state, since pruning loses nothing counted,
    // but it keeps the existing error.
    if (outcome == WriteOutcome::written) {
        lastError_.reset();
    }
    UsageAnalyticsSnapshot result = makeSnapshot(state_, date, lastError_);
    // Published only after the state changed, so the pane learns of the dropped days.
    if (const ChangeHandler handler = onChange_) {
        handler(result);
    }
    return result;
}

void UsageAnalyticsStore::reset()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const QDateTime now = now_();
    const StoredUsageState empty = StoredUsageState::empty();
    // An empty history with no error returns without writing or publishing.
    if (state_ == empty && !lastError_) {
        return;
    }
    if (heldOriginal_) {
        // The user asked for the history to go: keep a copy of the unreadable
        // value if the store lets us, and replace it either way.
        (void)persistence_->saveBackup(heldOriginal_->value, heldOriginal_->backupKey);
    }
    QString failure;
    try {
        if (const DefaultsWriteResult written = persistence_->saveData(empty.encode()); !written) {
            failure = written.error();
        }
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // failure stays a null QString unless the write failed or threw. On failure, state_ and the
    // held value are kept, and the reset error replaces the last error.
    if (!failure.isNull()) {
        recordFailure(
            UsageAnalyticsStoreError::persistenceFailed(UsageAnalyticsPersistenceOperation::reset, failure), now);
        return;
    }
    // The held value is dropped only once the empty history is stored, because only then is the
    // unreadable value gone from the store.
    heldOriginal_.reset();
    state_ = empty;
    lastError_.reset();
    publish(now);
}

void UsageAnalyticsStore::recordFailure(const UsageAnalyticsStoreError& error, const QDateTime& now)
{
    // Publishes only for a new error; repeating the current error does nothing.
    if (noteFailure(error)) {
        publish(now);
    }
}

bool UsageAnalyticsStore::noteFailure(const UsageAnalyticsStoreError& error)
{
    // An error equal to the current one has already been logged and reported.
    if (lastError_ == error) {
        return false;
    }
    lastError_ = error;
    // Said in the log as every failure the panel shows is, once while it
    // lasts: the panel may be closed unread, or never shown to anyone.
    qCCritical(lcPreferences).noquote()
        << QStringLiteral("The usage history could not be saved (%1):").arg(rawValue(error.operation()))
        << error.message();
    if (const auto reporter = reporter_.lock()) {
        reporter->report(error.configurationFailure());
    }
    return true;
}

void UsageAnalyticsStore::publish(const QDateTime& now)
{
    // Called through a copy: the handler may replace itself.
    if (const ChangeHandler handler = onChange_) {
        handler(makeSnapshot(state_, now, lastError_));
    }
}

std::vector<UsageDayKey> UsageAnalyticsStore::windowDayKeys(const QDateTime& date) const
{
    // The window depends on the day alone: the 90 calendar days ending with it.
    const std::optional<UsageDayKey> today = UsageDayKey::make(date, *calendar_);
    // The cache hits only when today's key matches. A date that yields no key is never cached.
    if (today && windowCache_ && windowCache_->today == *today) {
        return windowCache_->keys;
    }
    const QDateTime start = calendar_->startOfDay(date);
    std::vector<UsageDayKey> keys;
    keys.reserve(kWindowDays);
    // With kWindowDays at 90, offsets run from -89 to 0, oldest first and ending today. A day the
    // calendar cannot add or key is skipped, so the window may hold fewer days.
    for (int offset = -(kWindowDays - 1); offset <= 0; ++offset) {
        const std::optional<QDateTime> day = calendar_->addingDays(start, offset);
        if (!day) {
            continue;
        }
        if (auto key = UsageDayKey::make(*day, *calendar_)) {
            keys.push_back(std::move(*key));
        }
    }
    if (today) {
        // The dates are left unset here; windowDays fills them in on first use.
        windowCache_.emplace(DayWindow{*today, keys, std::nullopt});
    }
    return keys;
}

std::vector<std::optional<QDateTime>> UsageAnalyticsStore::windowDays(
    const QDateTime& date, const std::vector<UsageDayKey>& window) const
{
    const std::optional<UsageDayKey> today = UsageDayKey::make(date, *calendar_);
    // The dates are cached only for the exact window that is cached, so a caller passing another
    // window computes them afresh.
    const bool cached = today && windowCache_ && windowCache_->today == *today && windowCache_->keys == window;
    if (cached && windowCache_->days) {
        return *windowCache_->days;
    }
    std::vector<std::optional<QDateTime>> days;
    days.reserve(window.size());
    for (const UsageDayKey& key : window) {
        days.push_back(key.date(*calendar_));
    }
    if (cached) {
        windowCache_->days = days;
    }
    return days;
}

UsageAnalyticsSnapshot UsageAnalyticsStore::makeSnapshot(
    const StoredUsageState& state, const QDateTime& now, const std::optional<UsageAnalyticsStoreError>& error) const
{
    const std::vector<UsageDayKey> window = windowDayKeys(now);
    UsageAnalyticsSnapshot snapshot;
    snapshot.lifetimeTotals = UsageTotals::fromCounts(state.totals);

    snapshot.last90DayCategoryRows.reserve(window.size());
    const std::vector<std::optional<QDateTime>> days = windowDays(now, window);
    for (size_t index = 0; index < window.size(); ++index) {
        const UsageDayKey& key = window[index];
        const std::optional<QDateTime>& day = days[index];
        // A key whose date cannot be made gets no row, so the list may hold fewer than 90 entries.
        if (!day) {
            continue;
        }
        const auto found = state.daily.find(key);
        snapshot.last90DayCategoryRows.push_back(UsageCategoryDayRow{
            *day, found == state.daily.end() ? UsageTotals() : UsageTotals::fromCounts(found->second.totals)});
    }

    // Outcomes are summed per application over every day of the window; the first sighting of an
    // application sets its name.
    std::unordered_map<QString, UsageAppRow> windowRows;
    for (const UsageDayKey& key : window) {
        const auto day = state.appDaily.find(key);
        if (day == state.appDaily.end()) {
            continue;
        }
        for (const auto& [bundleIdentifier, outcome] : day->second) {
            auto [row, inserted] = windowRows.try_emplace(bundleIdentifier);
            if (inserted) {
                const auto app = state.apps.find(bundleIdentifier);
                row->second.bundleIdentifier = bundleIdentifier;
                // Falls back to the bundle identifier when the application has no all-time entry.
                row->second.displayName = app == state.apps.end() ? bundleIdentifier : app->second.displayName;
            }
            // Saturating sums keep a total over many days from wrapping negative.
            row->second.successCount = saturatingAdd(row->second.successCount, outcome.successCount);
            row->second.failureCount = saturatingAdd(row->second.failureCount, outcome.failureCount);
        }
    }
    snapshot.last90DayAppRows.reserve(windowRows.size());
    // Moved out of the hash map, whose order is arbitrary, and then sorted into row order.
    for (auto& [bundleIdentifier, row] : windowRows) {
        snapshot.last90DayAppRows.push_back(std::move(row));
    }
    snapshot.last90DayAppRows = sortedRows(std::move(snapshot.last90DayAppRows));

    snapshot.allTimeAppRows.reserve(state.apps.size());
    for (const auto& [bundleIdentifier, app] : state.apps) {
        // All-time rows come straight from apps, one per entry, with no window filter.
        snapshot.allTimeAppRows.push_back(
            UsageAppRow{bundleIdentifier, app.displayName, app.successCount, app.failureCount});
    }
    snapshot.allTimeAppRows = sortedRows(std::move(snapshot.allTimeAppRows));

    snapshot.persistenceError = error;
    snapshot.startedOn = state.startedOn;
    return snapshot;
}

} // namespace vexlin
