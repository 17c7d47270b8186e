#pragma once

#include "preferences/ConfigurationFailureReporting.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace vexlin {

// What the usage store was doing when a write failed. The case names are the
// raw values that appear in failure ids.
enum class UsageAnalyticsPersistenceOperation { load, save, reset, prune };

// The step at which setting unreadable usage data aside failed.
enum class UsageAnalyticsQuarantineStage {
    backup, // writing the backup copy
    reset, // writing the empty document
    operation, // anything else, such as encoding the empty document
};

QString rawValue(UsageAnalyticsPersistenceOperation operation);
QString rawValue(UsageAnalyticsQuarantineStage stage);

// A persistence problem of the usage store. Never thrown to the store's
// callers: the store keeps it as its last error, the Usage pane shows its
// description, and the failure reporter shows its configurationFailure once.
class UsageAnalyticsStoreError : public std::exception {
public:
    enum class Kind {
        corruptPayloadRecovered,
        corruptPayloadRecoveryFailed,
        unsupportedVersionRecovered,
        unsupportedVersionRecoveryFailed,
        persistenceFailed,
    };

    // The stored history was unreadable; it was set aside under the backup key
    // and replaced by the empty history.
    static UsageAnalyticsStoreError corruptPayloadRecovered(QString backupKey);
    // The stored history was unreadable and setting it aside failed.
    static UsageAnalyticsStoreError corruptPayloadRecoveryFailed(
        UsageAnalyticsQuarantineStage stage, QString backupKey, QString message);
    // The stored history has a newer format version; it was set aside and replaced.
    static UsageAnalyticsStoreError unsupportedVersionRecovered(int64_t version, QString backupKey);
    static UsageAnalyticsStoreError unsupportedVersionRecoveryFailed(
        int64_t version, UsageAnalyticsQuarantineStage stage, QString backupKey, QString message);
    // A write failed, or no day could be formed for today.
    static UsageAnalyticsStoreError persistenceFailed(UsageAnalyticsPersistenceOperation operation, QString message);

    Kind kind() const { return kind_; }
    // Meaningful for the unsupported-version cases only.
    int64_t version() const { return version_; }
    // Meaningful for the recovery-failed cases only.
    UsageAnalyticsQuarantineStage stage() const { return stage_; }
    // Meaningful for persistenceFailed only.
    UsageAnalyticsPersistenceOperation operation() const { return operation_; }
    // Empty for persistenceFailed.
    const QString& backupKey() const { return backupKey_; }
    // The underlying error's description; empty for the recovered cases.
    const QString& message() const { return message_; }

    // The user-visible sentence the Usage pane shows.
    QString description() const;
    // The one-time report: a stable id, a title and what the user can do.
    ConfigurationFailure configurationFailure() const;

    const char* what() const noexcept override { return what_.c_str(); }

    friend bool operator==(const UsageAnalyticsStoreError& a, const UsageAnalyticsStoreError& b)
    {
        return a.kind_ == b.kind_ && a.version_ == b.version_ && a.stage_ == b.stage_ && a.operation_ == b.operation_
            && a.backupKey_ == b.backupKey_ && a.message_ == b.message_;
    }

private:
    UsageAnalyticsStoreError(Kind kind, int64_t version, UsageAnalyticsQuarantineStage stage,
        UsageAnalyticsPersistenceOperation operation, QString backupKey, QString message);

    Kind kind_;
    int64_t version_;
    UsageAnalyticsQuarantineStage stage_;
    UsageAnalyticsPersistenceOperation operation_;
    QString backupKey_;
    QString message_;
    std::string what_;
};

} // namespace vexlin
