#pragma once

#include "foundation/UserDefaults.h"
#include "input/UsageAnalyticsStoreError.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace vexlin {

// Where the usage history's bytes live. Writes report their failure. Main thread.
class UsageAnalyticsPersisting {
public:
    virtual ~UsageAnalyticsPersisting() = default;

    // The bytes stored under "usageAnalytics.v1", or nothing.
    virtual std::optional<QByteArray> loadData() = 0;
    // Replaces what is stored under "usageAnalytics.v1".
    virtual DefaultsWriteResult saveData(const QByteArray& data) = 0;
    // Stores the bytes under a key of their own.
    virtual DefaultsWriteResult saveBackup(const QByteArray& data, const QString& key) = 0;
};

// The usage history in a user defaults store, as a data value.
class UserDefaultsUsageAnalyticsPersistence final : public UsageAnalyticsPersisting {
public:
    static constexpr const char* kStorageKey = "usageAnalytics.v1";

    explicit UserDefaultsUsageAnalyticsPersistence(std::shared_ptr<UserDefaults> defaults);

    // A value of another kind than data counts as nothing stored.
    std::optional<QByteArray> loadData() override;
    DefaultsWriteResult saveData(const QByteArray& data) override;
    DefaultsWriteResult saveBackup(const QByteArray& data, const QString& key) override;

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

// Copies the unreadable bytes, unchanged, under the backup key, then stores
// the empty history in their place. Stops at the first failed step, so the
// stored bytes are never replaced before their copy exists.
std::optional<UsageQuarantineFailure> quarantineUsageData(
    UsageAnalyticsPersisting& persistence, const QByteArray& unreadable, const QString& backupKey);

} // namespace vexlin
