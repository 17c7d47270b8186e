#pragma once

// The usage history as it is stored: a versioned JSON document under
// "usageAnalytics.v1" in the user defaults store.

#include "catalog/KeyboardMappings.h"
#include "usage/UsageCategory.h"
#include "usage/UsageDayKey.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vexlin {

// The counts of one day.
struct StoredDailyUsage {
    UsageCategoryCounts totals;

    friend bool operator==(const StoredDailyUsage&, const StoredDailyUsage&) = default;
};

// The all-time outcomes of one application.
struct StoredAppUsage {
    QString displayName;
    int64_t successCount = 0;
    int64_t failureCount = 0;

    friend bool operator==(const StoredAppUsage&, const StoredAppUsage&) = default;
};

// The outcomes of one application on one day.
struct StoredAppOutcome {
    int64_t successCount = 0;
    int64_t failureCount = 0;

    friend bool operator==(const StoredAppOutcome&, const StoredAppOutcome&) = default;
};

using StoredAppOutcomes = std::map<QString, StoredAppOutcome>; // by bundle identifier

// The whole history.
struct StoredUsageState {
    static constexpr int64_t kCurrentVersion = 1;

    int64_t version = kCurrentVersion;
    // Over all time.
    UsageCategoryCounts totals;
    std::map<UsageDayKey, StoredDailyUsage> daily;
    // All-time outcomes by bundle identifier.
    std::map<QString, StoredAppUsage> apps;
    std::map<UsageDayKey, StoredAppOutcomes> appDaily;
    // The day from which the history counts.
    std::optional<QDateTime> startedOn;

    // Version 1, nothing counted, no start date.
    static StoredUsageState empty() { return StoredUsageState(); }

    // One use of the category, today and over all time. Counts stop at the
    // largest value instead of wrapping.
    void incrementCategory(UsageCategory category, const UsageDayKey& day);
    // One success or failure of a switch to the mapping's application, which
    // takes the mapping's display name. The store calls the second form: its
    // replayed change keeps the identifier and name, not the mapping.
    void addOutcome(bool failed, const AppMapping& mapping, const UsageDayKey& day);
    void addOutcome(bool failed, const QString& bundleIdentifier, const QString& displayName, const UsageDayKey& day);

    // True when a daily entry's day is not one of the window's days.
    bool holdsDaysOutside(const std::vector<UsageDayKey>& window) const;
    // Drops the daily entries whose day is not one of the window's days;
    // totals, applications and the start date stay.
    void pruneDays(const std::vector<UsageDayKey>& window);

    // The compact JSON document.
    QByteArray encode() const;
    // Reads a document. Throws StoredUsageStateDecodingError.
    static StoredUsageState decode(const QByteArray& data);

    friend bool operator==(const StoredUsageState&, const StoredUsageState&) = default;
};

// Why a stored document cannot be read. Never shown to the user.
class StoredUsageStateDecodingError : public std::exception {
public:
    enum class Kind { unsupportedVersion, corrupt };

    // The document has a format version this program does not know.
    static StoredUsageStateDecodingError unsupportedVersion(int64_t version)
    {
        return StoredUsageStateDecodingError(Kind::unsupportedVersion, version, "unsupported usage history version");
    }
    // Anything else: not JSON, too large or deep, or not of the stored form.
    static StoredUsageStateDecodingError corrupt(const char* reason)
    {
        return StoredUsageStateDecodingError(Kind::corrupt, 0, reason);
    }

    Kind kind() const { return kind_; }
    int64_t version() const { return version_; }
    const char* what() const noexcept override { return reason_.c_str(); }

private:
    StoredUsageStateDecodingError(Kind kind, int64_t version, std::string reason)
        : kind_(kind)
        , version_(version)
        , reason_(std::move(reason))
    {
    }

    Kind kind_;
    int64_t version_;
    std::string reason_;
};

// a + b, stopping at the largest or smallest count instead of wrapping.
inline int64_t saturatingAdd(int64_t a, int64_t b)
{
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    return sum;
}

// Seconds since 2001-01-01 00:00:00 UTC, the stored form of dates.
double referenceSeconds(const QDateTime& date);
// Nothing for a count of seconds no date can hold.
std::optional<QDateTime> dateFromReferenceSeconds(double seconds);

} // namespace vexlin
