#pragma once

#include "usage/UsageCalendar.h"

#include <QHashFunctions>
#include <QString>

#include <compare>
#include <optional>

namespace vexlin {

// One calendar day of the usage history, as its "yyyy-mm-dd" text. Stored
// histories may hold any text as a day key; keys that are not well formed
// leave the history at its next pruning.
struct UsageDayKey {
    QString rawValue;

    // The key of the day holding the date; nothing when the calendar cannot
    // tell the day. The year has at least four digits, month and day two.
    static std::optional<UsageDayKey> make(const QDateTime& date, const UsageCalendar& calendar);

    // The start of the key's day: exactly three "-"-separated decimal numbers
    // (empty pieces dropped, a leading "+" allowed) naming an existing day.
    std::optional<QDateTime> date(const UsageCalendar& calendar) const;

    // Plain text order, which is date order for well-formed keys.
    friend bool operator==(const UsageDayKey&, const UsageDayKey&) = default;
    friend bool operator<(const UsageDayKey& a, const UsageDayKey& b) { return a.rawValue < b.rawValue; }
};

} // namespace vexlin

template <> struct std::hash<vexlin::UsageDayKey> {
    size_t operator()(const vexlin::UsageDayKey& key) const noexcept { return qHash(key.rawValue); }
};
