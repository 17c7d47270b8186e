#include "usage/UsageAnalyticsStoreError.h"

namespace vexlin {

QString rawValue(UsageAnalyticsPersistenceOperation operation)
{
    switch (operation) {
    case UsageAnalyticsPersistenceOperation::load:
        return QStringLiteral("load");
    case UsageAnalyticsPersistenceOperation::save:
        return QStringLiteral("save");
    case UsageAnalyticsPersistenceOperation::reset:
        return QStringLiteral("reset");
    case UsageAnalyticsPersistenceOperation::prune:
        return QStringLiteral("prune");
    }
    return QString();
}

QString rawValue(UsageAnalyticsQuarantineStage stage)
{
    switch (stage) {
    case UsageAnalyticsQuarantineStage::backup:
        return QStringLiteral("backup");
    case UsageAnalyticsQuarantineStage::reset:
        return QStringLiteral("reset");
    case UsageAnalyticsQuarantineStage::operation:
        return QStringLiteral("operation");
    }
    return QString();
}

UsageAnalyticsStoreError UsageAnalyticsStoreError::corruptPayloadRecovered(QString backupKey)
{
    return UsageAnalyticsStoreError(Kind::corruptPayloadRecovered, 0, UsageAnalyticsQuarantineStage::operation,
        UsageAnalyticsPersistenceOperation::load, std::move(backupKey), QString());
}

UsageAnalyticsStoreError UsageAnalyticsStoreError::corruptPayloadRecoveryFailed(
    UsageAnalyticsQuarantineStage stage, QString backupKey, QString message)
{
    return UsageAnalyticsStoreError(Kind::corruptPayloadRecoveryFailed, 0, stage,
        UsageAnalyticsPersistenceOperation::load, std::move(backupKey), std::move(message));
}

UsageAnalyticsStoreError UsageAnalyticsStoreError::unsupportedVersionRecovered(int64_t version, QString backupKey)
{
    return UsageAnalyticsStoreError(Kind::unsupportedVersionRecovered, version,
        UsageAnalyticsQuarantineStage::operation, UsageAnalyticsPersistenceOperation::load, std::move(backupKey),
        QString());
}

UsageAnalyticsStoreError UsageAnalyticsStoreError::unsupportedVersionRecoveryFailed(
    int64_t version, UsageAnalyticsQuarantineStage stage, QString backupKey, QString message)
{
    return UsageAnalyticsStoreError(Kind::unsupportedVersionRecoveryFailed, version, stage,
        UsageAnalyticsPersistenceOperation::load, std::move(backupKey), std::move(message));
}

UsageAnalyticsStoreError UsageAnalyticsStoreError::persistenceFailed(
    UsageAnalyticsPersistenceOperation operation, QString message)
{
    return UsageAnalyticsStoreError(
        Kind::persistenceFailed, 0, UsageAnalyticsQuarantineStage::operation, operation, QString(), std::move(message));
}

UsageAnalyticsStoreError::UsageAnalyticsStoreError(Kind kind, int64_t version, UsageAnalyticsQuarantineStage stage,
    UsageAnalyticsPersistenceOperation operation, QString backupKey, QString message)
    : kind_(kind)
    , version_(version)
    , stage_(stage)
    , operation_(operation)
    , backupKey_(std::move(backupKey))
    , message_(std::move(message))
    , what_(description().toStdString())
{
}

QString UsageAnalyticsStoreError::description() const
{
    switch (kind_) {
    case Kind::corruptPayloadRecovered:
        //: %1 is an untranslated backup storage key.
        //% "Usage analytics data was unreadable, quarantined under %1, and reset."
        return qtTrId("diagnostic.usage.corrupt-recovered.description").arg(backupKey_);
    case Kind::corruptPayloadRecoveryFailed:
        //: %1 is an untranslated backup storage key; %2 is an underlying error.
        //% "Usage analytics data was unreadable and could not be quarantined under %1: %2"
        return qtTrId("diagnostic.usage.corrupt-recovery-failed.description").arg(backupKey_, message_);
    case Kind::unsupportedVersionRecovered:
        //: %1 is a data format version; %2 is an untranslated backup storage key.
        //% "Usage analytics data used unsupported version %1, was quarantined under %2, and reset."
        return qtTrId("diagnostic.usage.unsupported-recovered.description").arg(QString::number(version_), backupKey_);
    case Kind::unsupportedVersionRecoveryFailed:
        //: %1 is a format version; %2 is a backup storage key; %3 is an underlying error.
        //% "Usage analytics data used unsupported version %1 and could not be quarantined under %2: %3"
        return qtTrId("diagnostic.usage.unsupported-recovery-failed.description")
            .arg(QString::number(version_), backupKey_, message_);
    case Kind::persistenceFailed:
        break;
    }
    switch (operation_) {
    case UsageAnalyticsPersistenceOperation::load:
        //: %1 is an underlying error.
        //% "Usage analytics load failed: %1"
        return qtTrId("diagnostic.usage.load-failed.description").arg(message_);
    case UsageAnalyticsPersistenceOperation::save:
        //: %1 is an underlying error.
        //% "Usage analytics save failed: %1"
        return qtTrId("diagnostic.usage.save-failed.description").arg(message_);
    case UsageAnalyticsPersistenceOperation::reset:
        //: %1 is an underlying error.
        //% "Usage analytics reset failed: %1"
        return qtTrId("diagnostic.usage.reset-failed.description").arg(message_);
    case UsageAnalyticsPersistenceOperation::prune:
        //: %1 is an underlying error. Prune means removing old usage history.
        //% "Usage analytics prune failed: %1"
        return qtTrId("diagnostic.usage.prune-failed.description").arg(message_);
    }
    return message_;
}

namespace {

ConfigurationFailure usagePersistenceFailure(UsageAnalyticsPersistenceOperation operation, const QString& message)
{
    QString title;
    QString guidance;
    switch (operation) {
    case UsageAnalyticsPersistenceOperation::load:
        //% "Usage Analytics Could Not Be Loaded"
        title = qtTrId("diagnostic.usage.load-failed.title");
        //% "Vexlin fell back to a safe empty usage view. Fix the underlying storage problem, then relaunch "
        //% "Vexlin or reset usage analytics."
        guidance = qtTrId("diagnostic.usage.load-failed.guidance");
        break;
    case UsageAnalyticsPersistenceOperation::save:
        //% "Usage Analytics Could Not Be Saved"
        title = qtTrId("diagnostic.usage.save-failed.title");
        //% "Vexlin keeps counting in memory and saves every count made meanwhile as soon as saving works "
        //% "again. Fix the underlying storage problem before you quit Vexlin, or those counts are lost."
        guidance = qtTrId("diagnostic.usage.save-failed.guidance");
        break;
    case UsageAnalyticsPersistenceOperation::reset:
        //% "Usage Analytics Reset Could Not Be Saved"
        title = qtTrId("diagnostic.usage.reset-failed.title");
        //% "Vexlin kept the existing usage analytics state because the reset could not be saved. Fix the "
        //% "underlying storage problem, then try resetting again."
        guidance = qtTrId("diagnostic.usage.reset-failed.guidance");
        break;
    case UsageAnalyticsPersistenceOperation::prune:
        //% "Usage Analytics Cleanup Could Not Be Saved"
        title = qtTrId("diagnostic.usage.prune-failed.title");
        //% "Vexlin kept the last saved usage analytics history because the daily cleanup could not be saved. "
        //% "Fix the underlying storage problem, then relaunch Vexlin or wait for the next usage analytics refresh."
        guidance = qtTrId("diagnostic.usage.prune-failed.guidance");
        break;
    }
    return ConfigurationFailure{
        QStringLiteral("usageAnalytics.persistence.") + rawValue(operation),
        title,
        guidance + QLatin1Char(' ') + message,
    };
}

} // namespace

ConfigurationFailure UsageAnalyticsStoreError::configurationFailure() const
{
    switch (kind_) {
    case Kind::corruptPayloadRecovered:
        return ConfigurationFailure{
            QStringLiteral("usageAnalytics.persistence.corrupt"),
            //% "Usage Analytics Were Reset"
            qtTrId("diagnostic.usage.were-reset"),
            //: Usage is the settings page. Unreadable data was reset to empty, not restored.
            //% "Vexlin reset unreadable usage analytics data to a safe empty state and kept running. You can "
            //% "continue using Vexlin; the Usage tab will rebuild totals from new activity."
            qtTrId("diagnostic.usage.corrupt-recovered.message"),
        };
    case Kind::corruptPayloadRecoveryFailed:
        return ConfigurationFailure{
            QStringLiteral("usageAnalytics.persistence.corrupt-recovery.") + rawValue(stage_),
            //% "Usage Analytics Could Not Be Recovered"
            qtTrId("diagnostic.usage.not-recovered"),
            //: %1 is an underlying error. Quarantine means preserving unreadable data separately.
            //% "Vexlin could not quarantine unreadable usage analytics data automatically. Fix the underlying "
            //% "storage problem, then relaunch Vexlin or reset usage analytics. %1"
            qtTrId("diagnostic.usage.corrupt-recovery-failed.message").arg(message_),
        };
    case Kind::unsupportedVersionRecovered:
        return ConfigurationFailure{
            QStringLiteral("usageAnalytics.persistence.unsupported-version"),
            qtTrId("diagnostic.usage.were-reset"),
            //: Usage is the settings page. Unsupported data was reset to empty, not restored.
            //% "Vexlin found usage analytics data from a newer unsupported format, reset it to a safe empty "
            //% "state, and kept running. Update Vexlin if you expected to keep that history; the Usage tab will "
            //% "rebuild totals from new activity."
            qtTrId("diagnostic.usage.unsupported-recovered.message"),
        };
    case Kind::unsupportedVersionRecoveryFailed:
        return ConfigurationFailure{
            QStringLiteral("usageAnalytics.persistence.unsupported-version-recovery.") + rawValue(stage_),
            qtTrId("diagnostic.usage.not-recovered"),
            //: %1 is a data format version; %2 is an underlying error.
            //% "Vexlin found unsupported usage analytics format version %1 but could not quarantine it "
            //% "automatically. Fix the underlying storage problem, then relaunch Vexlin or reset usage "
            //% "analytics. %2"
            qtTrId("diagnostic.usage.unsupported-recovery-failed.message").arg(QString::number(version_), message_),
        };
    case Kind::persistenceFailed:
        break;
    }
    return usagePersistenceFailure(operation_, message_);
}

} // namespace vexlin
