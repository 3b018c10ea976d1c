/*
 * Converts between Gregorian and Umm al-Qura dates with a generated table of year starts and month
 * lengths. On first use the table is unrolled into one ascending list of Julian days, one for each
 * month. Going to Gregorian is then a lookup plus the day, and coming back is a binary search in
 * the same list.
 */
#include "utils/hijri_calendar.h"

#include "generated/ummalqura_data.h"

#include <algorithm>
#include <array>

namespace orlumo {

namespace {

constexpr int kMonthCount = ummalqura::kYearCount * 12;

// Julian day of the first day of every month in the table, plus the day after the last month.
struct MonthStarts {
    std::array<qint64, kMonthCount + 1> jd{};
    MonthStarts()
    {
        int i = 0;
        for (const auto &year : ummalqura::kYears) {
            qint64 day = QDate(year.gregorianYear, year.gregorianMonth, year.gregorianDay).toJulianDay();
            for (const auto length : year.monthLengths) {
                jd[i++] = day;
                day += length;
            }
            // The next year overwrites this with its own start; after the last year it stays as
            // the closing entry.
            jd[i] = day;
        }
    }
};

const MonthStarts &monthStarts()
{
    static const MonthStarts starts;
    return starts;
}

// Does no checking, so callers validate year and month first. Month 2 of the second year gives 12
// + 1 = 13.
int monthIndex(int year, int month)
{
    return (year - ummalqura::kFirstYear) * 12 + (month - 1);
}

} // namespace

int HijriCalendar::daysInMonth(int year, int month)
{
    if (year < ummalqura::kFirstYear || year > ummalqura::kLastYear || month < 1 || month > 12)
        return 0;
    return ummalqura::kYears[year - ummalqura::kFirstYear].monthLengths[month - 1];
}

std::optional<QDate> HijriCalendar::toGregorian(int year, int month, int day)
{
    const int length = daysInMonth(year, month);
    if (length == 0 || day < 1 || day > length)
        return std::nullopt;
    return QDate::fromJulianDay(monthStarts().jd[monthIndex(year, month)] + day - 1);
}

std::optional<HijriDate> HijriCalendar::fromGregorian(const QDate &date)
{
    // With the date at or after the first month start, the search below can step back one entry
    // without leaving the list.
    if (!date.isValid() || date < firstGregorianDate() || date > lastGregorianDate())
        return std::nullopt;
    const auto &jd = monthStarts().jd;
    const qint64 day = date.toJulianDay();
    // The last month start at or before the day.
    const auto it = std::upper_bound(jd.begin(), jd.end() - 1, day) - 1;
    // Undoes monthIndex(): 13 gives the second year and month 2.
    const int index = int(it - jd.begin());
    return HijriDate{ummalqura::kFirstYear + index / 12, index % 12 + 1, int(day - *it) + 1};
}

QDate HijriCalendar::firstGregorianDate()
{
    const auto &first = ummalqura::kYears[0];
    return QDate(first.gregorianYear, first.gregorianMonth, first.gregorianDay);
}

QDate HijriCalendar::lastGregorianDate()
{
    // The converter's stated reach; the table itself runs on to November 2077.
    return QDate(2076, 12, 31);
}

} // namespace orlumo
