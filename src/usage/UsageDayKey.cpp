/*
 * Turns a date into its day key text and back, using the UsageCalendar for every calendar
 * question. make asks the calendar for the day's numbers and formats them. date parses the text
 * strictly into three numbers and lets the calendar turn them into the day's first moment.
 */
#include "usage/UsageDayKey.h"

#include <QStringList>

#include <algorithm>

namespace vexlin {

std::optional<UsageDayKey> UsageDayKey::make(const QDateTime& date, const UsageCalendar& calendar)
{
    const auto day = calendar.day(date);
    if (!day) {
        return std::nullopt;
    }
    // The widths are minimums, so year 987, month 3, day 5 gives "0987-03-05", and year 12345
    // keeps all five digits.
    return UsageDayKey{QString::asprintf("%04d-%02d-%02d", day->year, day->month, day->day)};
}

std::optional<QDateTime> UsageDayKey::date(const UsageCalendar& calendar) const
{
    const QStringList pieces = rawValue.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (pieces.size() != 3) {
        return std::nullopt;
    }
    int numbers[3] = {};
    for (int index = 0; index < 3; ++index) {
        QStringView piece(pieces[index]);
        if (piece.startsWith(QLatin1Char('+'))) {
            piece = piece.mid(1);
        }
        // Digits only: toInt alone would also take signs and spaces.
        if (piece.isEmpty()
            || !std::all_of(piece.begin(), piece.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
            return std::nullopt;
        }
        bool ok = false;
        // Digits alone can still overflow an int, as in "99999999999"; toInt then reports failure
        // and the key has no date.
        numbers[index] = piece.toInt(&ok);
        if (!ok) {
            return std::nullopt;
        }
    }
    // The parsed numbers are not range-checked here; the calendar refuses days that do not exist,
    // such as 2023-02-30 or month 13.
    return calendar.date(CalendarDay{numbers[0], numbers[1], numbers[2]});
}

} // namespace vexlin
