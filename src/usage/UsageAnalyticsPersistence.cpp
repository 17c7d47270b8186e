/*
 * Keeps the usage history as one data value in a user defaults store and sets unreadable values
 * aside. saveChange hands the store's update both the encoded history and a callback. The callback
 * decodes the stored value, applies the replayable change to it and returns the re-encoded result.
 * quarantineUsageData copies an unreadable value to a backup key before putting the empty history
 * in its place.
 */
#include "usage/UsageAnalyticsPersistence.h"

#include "foundation/PropertyList.h"
#include "usage/StoredUsageState.h"

namespace vexlin {

UserDefaultsUsageAnalyticsPersistence::UserDefaultsUsageAnalyticsPersistence(std::shared_ptr<UserDefaults> defaults)
    : defaults_(std::move(defaults))
{
}

std::optional<PropertyListValue> UserDefaultsUsageAnalyticsPersistence::loadValue()
{
    return defaults_->object(QString::fromLatin1(kStorageKey));
}

DefaultsWriteResult UserDefaultsUsageAnalyticsPersistence::saveData(const QByteArray& data)
{
    return defaults_->set(QString::fromLatin1(kStorageKey), PropertyListValue(data));
}

DefaultsWriteResult UserDefaultsUsageAnalyticsPersistence::saveChange(
    const QByteArray& data, const UsageHistoryChange& change)
{
    return defaults_->update(QString::fromLatin1(kStorageKey), PropertyListValue(data),
        [change](const std::optional<PropertyListValue>& stored) -> std::optional<PropertyListValue> {
            StoredUsageState history;
            // Nothing stored: the change is applied to a default-constructed history, which is
            // version 1, empty and without a start date.
            if (stored) {
                const QByteArray* bytes = stored->asData();
                if (bytes == nullptr) {
                    // A non-data or undecodable value is handed back unchanged, and the change is
                    // not made to it.
                    return stored;
                }
                try {
                    history = StoredUsageState::decode(*bytes);
                } catch (const StoredUsageStateDecodingError&) {
                    return stored;
                }
            }
            // Replays the caller's change on the history just read, so counts another writer saved
            // since the caller's copy are kept next to the new ones.
            change(history);
            return PropertyListValue(history.encode());
        });
}

DefaultsWriteResult UserDefaultsUsageAnalyticsPersistence::saveBackup(
    const PropertyListValue& value, const QString& key)
{
    return defaults_->set(key, value);
}

// The millisecond count together with a fresh UUID keeps two backups made in the same millisecond
// under different keys.
QString usageBackupKey(const QDateTime& date, const QUuid& uuid)
{
    // QDateTime counts whole milliseconds, so this is already the floor, also
    // before 1970.
    return QString::fromLatin1(UserDefaultsUsageAnalyticsPersistence::kStorageKey) + QStringLiteral(".corrupt.")
        + QString::number(date.toMSecsSinceEpoch()) + QLatin1Char('.') + uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<UsageQuarantineFailure> quarantineUsageData(
    UsageAnalyticsPersisting& persistence, const PropertyListValue& unreadable, const QString& backupKey)
{
    QByteArray empty;
    try {
        // The empty history is encoded before anything is written, so an encoding failure stops at
        // stage operation with the stored value untouched.
        empty = StoredUsageState::empty().encode();
    } catch (const std::exception& error) {
        return UsageQuarantineFailure{UsageAnalyticsQuarantineStage::operation, QString::fromUtf8(error.what())};
    }
    // The stage tells the caller how far it got: backup means nothing was written, reset means the
    // copy exists but the original is still stored.
    if (const DefaultsWriteResult written = persistence.saveBackup(unreadable, backupKey); !written) {
        return UsageQuarantineFailure{UsageAnalyticsQuarantineStage::backup, written.error()};
    }
    if (const DefaultsWriteResult written = persistence.saveData(empty); !written) {
        return UsageQuarantineFailure{UsageAnalyticsQuarantineStage::reset, written.error()};
    }
    return std::nullopt;
}

} // namespace vexlin
