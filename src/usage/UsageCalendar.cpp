#include "usage/UsageCalendar.h"

namespace vexlin {

QDateTime SystemUsageCalendar::inZone(const QDateTime& date) const
{
    return zone_ ? date.toTimeZone(*zone_) : date.toLocalTime();
}

QDateTime SystemUsageCalendar::startOf(const QDate& day) const
{
    // A day whose midnight falls into a daylight-saving gap starts at its
    // first existing moment.
    return zone_ ? day.startOfDay(*zone_) : day.startOfDay();
}

QDateTime SystemUsageCalendar::startOfDay(const QDateTime& date) const
{
    return startOf(inZone(date).date());
}

std::optional<QDateTime> SystemUsageCalendar::addingDays(const QDateTime& date, int days) const
{
    // Day arithmetic on the calendar date: QDateTime::addDays can land on the
    // previous day when the time does not exist on the target day (a zone
    // that skips midnight itself).
    const QDateTime local = inZone(date);
    const QDate target = local.date().addDays(days);
    if (!target.isValid()) {
        return std::nullopt;
    }
    QDateTime moved = zone_ ? QDateTime(target, local.time(), *zone_) : QDateTime(target, local.time());
    if (!moved.isValid() || inZone(moved).date() != target) {
        moved = startOf(target);
    }
    if (!moved.isValid()) {
        return std::nullopt;
    }
    return moved;
}

std::optional<CalendarDay> SystemUsageCalendar::day(const QDateTime& date) const
{
    if (!date.isValid()) {
        return std::nullopt;
    }
    const QDate local = inZone(date).date();
    if (!local.isValid()) {
        return std::nullopt;
    }
    return CalendarDay{local.year(), local.month(), local.day()};
}

std::optional<QDateTime> SystemUsageCalendar::date(const CalendarDay& day) const
{
    const QDate local(day.year, day.month, day.day);
    if (!local.isValid()) {
        return std::nullopt;
    }
    const QDateTime start = startOf(local);
    if (!start.isValid()) {
        return std::nullopt;
    }
    return start;
}

} // namespace vexlin
