#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <optional>

namespace vexlin {

// A calendar day by its year, month and day numbers.
struct CalendarDay {
    int year = 0;
    int month = 0;
    int day = 0;

    friend bool operator==(const CalendarDay&, const CalendarDay&) = default;
};

// The calendar in which usage is counted per day. Any of its operations may
// fail for dates it cannot represent. Main thread.
class UsageCalendar {
public:
    virtual ~UsageCalendar() = default;

    // The first moment of the day holding the date.
    virtual QDateTime startOfDay(const QDateTime& date) const = 0;
    // The same time of day that many days later (earlier when negative).
    virtual std::optional<QDateTime> addingDays(const QDateTime& date, int days) const = 0;
    // The year, month and day of the date.
    virtual std::optional<CalendarDay> day(const QDateTime& date) const = 0;
    // The first moment of the given day; nothing for a day that does not exist.
    virtual std::optional<QDateTime> date(const CalendarDay& day) const = 0;
};

// The Gregorian calendar in a time zone: the user's local time (following
// changes of the system's zone) unless a zone is given.
class SystemUsageCalendar final : public UsageCalendar {
public:
    SystemUsageCalendar() = default;
    explicit SystemUsageCalendar(QTimeZone zone)
        : zone_(std::move(zone))
    {
    }

    QDateTime startOfDay(const QDateTime& date) const override;
    std::optional<QDateTime> addingDays(const QDateTime& date, int days) const override;
    std::optional<CalendarDay> day(const QDateTime& date) const override;
    std::optional<QDateTime> date(const CalendarDay& day) const override;

private:
    QDateTime inZone(const QDateTime& date) const;
    QDateTime startOf(const QDate& day) const;

    std::optional<QTimeZone> zone_;
};

} // namespace vexlin
