/*
 * Stores the usage history under one fixed defaults key. Unreadable history is first set aside
 * under a timestamped backup key and then reset to the empty history.
 */
#include "input/UsageAnalyticsPersistence.h"

#include "foundation/PropertyList.h"
#include "input/StoredUsageState.h"

namespace vexlin {

UserDefaultsUsageAnalyticsPersistence::UserDefaultsUsageAnalyticsPersistence(std::shared_ptr<UserDefaults> defaults)
    : defaults_(std::move(defaults))
{
}

std::optional<QByteArray> UserDefaultsUsageAnalyticsPersistence::loadData()
{
    return defaults_->data(QString::fromLatin1(kStorageKey));
}

DefaultsWriteResult UserDefaultsUsageAnalyticsPersistence::saveData(const QByteArray& data)
{
    return defaults_->set(QString::fromLatin1(kStorageKey), PropertyListValue(data));
}

DefaultsWriteResult UserDefaultsUsageAnalyticsPersistence::saveBackup(const QByteArray& data, const QString& key)
{
    return defaults_->set(key, PropertyListValue(data));
}

// Example: a date 1.5 seconds after 1970 gives "usageAnalytics.v1.corrupt.1500." followed by the
// UUID in upper case, without braces.
QString usageBackupKey(const QDateTime& date, const QUuid& uuid)
{
    // QDateTime counts whole milliseconds, so this is already the floor, also
    // before 1970.
    return QString::fromLatin1(UserDefaultsUsageAnalyticsPersistence::kStorageKey) + QStringLiteral(".corrupt.")
        + QString::number(date.toMSecsSinceEpoch()) + QLatin1Char('.') + uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<UsageQuarantineFailure> quarantineUsageData(
    UsageAnalyticsPersisting& persistence, const QByteArray& unreadable, const QString& backupKey)
{
    // The empty history is encoded first, so an encoding failure stops before anything is written
    // and is reported at the operation stage.
    QByteArray empty;
    try {
        empty = StoredUsageState::empty().encode();
    } catch (const std::exception& error) {
        return UsageQuarantineFailure{UsageAnalyticsQuarantineStage::operation, QString::fromUtf8(error.what())};
    }
    // The backup is written before the reset; if the backup fails, the unreadable bytes stay where
    // they were.
    if (const DefaultsWriteResult written = persistence.saveBackup(unreadable, backupKey); !written) {
        return UsageQuarantineFailure{UsageAnalyticsQuarantineStage::backup, written.error()};
    }
    if (const DefaultsWriteResult written = persistence.saveData(empty); !written) {
        return UsageQuarantineFailure{UsageAnalyticsQuarantineStage::reset, written.error()};
    }
    return std::nullopt;
}

} // namespace vexlin
