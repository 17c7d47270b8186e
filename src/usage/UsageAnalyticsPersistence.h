#pragma once

#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"
#include "usage/UsageAnalyticsStoreError.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vexlin {

struct StoredUsageState;

// A change of the history (counts added, old days dropped) that can be made
// again on another history. It runs on any thread: it captures what it needs
// by value.
using UsageHistoryChange = std::function<void(StoredUsageState& history)>;

// Where the usage history's bytes live. Writes report their failure. Main thread.
class UsageAnalyticsPersisting {
public:
    virtual ~UsageAnalyticsPersisting() = default;

    // The value stored under "usageAnalytics.v1" as it is, or nothing. Only
    // data can be read as a history; a value of any other kind is unreadable.
    virtual std::optional<PropertyListValue> loadValue() = 0;
    // Replaces what is stored under "usageAnalytics.v1".
    virtual DefaultsWriteResult saveData(const QByteArray& data) = 0;
    // Stores the data, which is the change made to the history stored now.
    // When the history in the file is another by the time it is saved
    // (another copy of Vexlin counted, the file was deleted), the change is
    // made to that one instead, so that nothing either counted is lost. A
    // change that cannot be saved stays in effect and is saved with the next
    // save that works; the answer tells of the failure.
    virtual DefaultsWriteResult saveChange(const QByteArray& data, const UsageHistoryChange& change) = 0;
    // Stores the value, unchanged, under a key of its own.
    virtual DefaultsWriteResult saveBackup(const PropertyListValue& value, const QString& key) = 0;
};

// The usage history in a user defaults store, as a data value.
class UserDefaultsUsageAnalyticsPersistence final : public UsageAnalyticsPersisting {
public:
    static constexpr const char* kStorageKey = "usageAnalytics.v1";

    explicit UserDefaultsUsageAnalyticsPersistence(std::shared_ptr<UserDefaults> defaults);

    std::optional<PropertyListValue> loadValue() override;
    DefaultsWriteResult saveData(const QByteArray& data) override;
    // A stored value that is no readable history is left as it is: the
    // change cannot be made to it (the store sets such a value aside when it
    // reads it).
    DefaultsWriteResult saveChange(const QByteArray& data, const UsageHistoryChange& change) override;
    DefaultsWriteResult saveBackup(const PropertyListValue& value, const QString& key) override;

private:
    std::shared_ptr<UserDefaults> defaults_;
};

// "usageAnalytics.v1.corrupt.<milliseconds since 1970>.<UUID in upper case>".
QString usageBackupKey(const QDateTime& date, const QUuid& uuid);

// Where setting unreadable usage data aside stopped.
struct UsageQuarantineFailure {
    UsageAnalyticsQuarantineStage stage;
    QString message;
};

// Copies the unreadable value, unchanged, under the backup key, then stores
// the empty history in its place. Stops at the first failed step, so the
// stored value is never replaced before its copy exists.
std::optional<UsageQuarantineFailure> quarantineUsageData(
    UsageAnalyticsPersisting& persistence, const PropertyListValue& unreadable, const QString& backupKey);

} // namespace vexlin
