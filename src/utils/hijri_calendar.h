#pragma once

#include <QDate>

#include <optional>

namespace orlumo {

// An Umm al-Qura date: year, month 1 to 12, day 1 to the month's length.
struct HijriDate {
    int year = 0;
    int month = 0;
    int day = 0;
    friend bool operator==(const HijriDate &, const HijriDate &) = default;
};

// The Umm al-Qura calendar of Saudi Arabia over our own month table (1 Muharram
// 1356 to the end of 1500). Both directions refuse what they cannot convert:
// Gregorian dates outside 14 March 1937 .. 31 December 2076, and Hijri dates
// outside the table or with a month or day the calendar does not have. No
// carrying happens here; callers that carry Gregorian values do it first.
class HijriCalendar {
public:
    static std::optional<HijriDate> fromGregorian(const QDate &date);
    static std::optional<QDate> toGregorian(int year, int month, int day);
    static std::optional<QDate> toGregorian(const HijriDate &date)
    {
        return toGregorian(date.year, date.month, date.day);
    }

    // Length of a Hijri month in days; 0 for a month outside the table.
    static int daysInMonth(int year, int month);

    static QDate firstGregorianDate();
    static QDate lastGregorianDate();
};

} // namespace orlumo
