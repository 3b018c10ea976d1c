/*
 * Checks conversion between Gregorian and Hijri dates with known days, with dates just outside the
 * limits, and with a walk through the whole convertible range. The two directions end at different
 * points: Hijri dates convert up to 1500/12/30, which is 16 November 2077, while Gregorian dates
 * are refused from 1 January 2077 on.
 */
#include "utils/hijri_calendar.h"

#include <gtest/gtest.h>

using namespace orlumo;

namespace orlumo {
// GoogleTest finds this through argument-dependent lookup, so it must stand in the namespace of
// HijriDate. A failed comparison then shows a date such as 1447/1/5.
void PrintTo(const HijriDate &d, std::ostream *os)
{
    *os << d.year << "/" << d.month << "/" << d.day;
}
} // namespace orlumo

namespace {

struct KnownDay {
    QDate gregorian;
    HijriDate hijri;
};

const KnownDay kKnownDays[] = {
    {QDate(2025, 6, 30), {1447, 1, 5}},  {QDate(1937, 3, 14), {1356, 1, 1}}, // first day of the table
    {QDate(1937, 5, 11), {1356, 3, 1}},  {QDate(1980, 7, 13), {1400, 9, 1}}, // 30 Sha'ban in ICU's islamic-umalqura
    {QDate(2040, 6, 1), {1462, 5, 21}},  {QDate(2024, 3, 11), {1445, 9, 1}}, // Ramadan 1445
    {QDate(2023, 4, 21), {1444, 10, 1}},                                     // Eid al-Fitr 1444
    {QDate(2076, 12, 31), {1500, 2, 5}},                                     // last convertible Gregorian day
};

} // namespace

TEST(HijriCalendarTest, KnownDaysConvertBothWays)
{
    for (const auto &k : kKnownDays) {
        SCOPED_TRACE(k.gregorian.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(HijriCalendar::fromGregorian(k.gregorian), k.hijri);
        EXPECT_EQ(HijriCalendar::toGregorian(k.hijri), k.gregorian);
    }
}

TEST(HijriCalendarTest, RefusesWhatItCannotConvert)
{
    // The day before the first table day, an earlier one, the day after the last convertible one,
    // and an invalid QDate.
    for (const QDate &g : {QDate(1937, 3, 13), QDate(1937, 1, 1), QDate(2077, 1, 1), QDate()})
        EXPECT_FALSE(HijriCalendar::fromGregorian(g)) << g.toString(Qt::ISODate).toStdString();

    // 1355 and 1501 are the years on either side of the table. A day is held against the length of
    // its own month, so 29 is refused where the month has 28 days.
    const HijriDate refused[] = {
        {1355, 12, 29}, {1355, 1, 1}, {1501, 1, 1},  {1447, 13, 1},
        {1447, 0, 1},   {1447, 1, 0}, {1447, 1, 31}, {1364, 8, 29}, // Sha'ban 1364 has 28 days in the table
        {1356, 1, 30},                                              // Muharram 1356 has 29
    };
    for (const auto &h : refused)
        EXPECT_FALSE(HijriCalendar::toGregorian(h)) << h.year << "/" << h.month << "/" << h.day;
}

TEST(HijriCalendarTest, TableEndsOnTheLastDayOf1500)
{
    ASSERT_EQ(HijriCalendar::daysInMonth(1500, 12), 30);
    EXPECT_EQ(HijriCalendar::toGregorian(1500, 12, 30), QDate(2077, 11, 16));
    EXPECT_EQ(HijriCalendar::daysInMonth(1364, 8), 28);
    // A month outside the table has length 0.
    EXPECT_EQ(HijriCalendar::daysInMonth(1501, 1), 0);
}

TEST(HijriCalendarTest, EveryDayOfTheRangeRoundTripsAndFollowsTheDayBefore)
{
    // Empty on the first round, as the first day has no day before it to compare with.
    std::optional<HijriDate> previous;
    for (QDate g = HijriCalendar::firstGregorianDate(); g <= HijriCalendar::lastGregorianDate(); g = g.addDays(1)) {
        const auto h = HijriCalendar::fromGregorian(g);
        // ASSERT stops at the first bad day, where a shifted month would otherwise report every
        // day after it, and it guards the dereference below.
        ASSERT_TRUE(h) << g.toString(Qt::ISODate).toStdString();
        ASSERT_EQ(HijriCalendar::toGregorian(*h), g);
        if (previous) {
            const bool nextDay =
                h->year == previous->year && h->month == previous->month && h->day == previous->day + 1;
            // The month may turn only after its full length: 1364/8/28 must be followed by
            // 1364/9/1, and the last day of month 12 by 1/1 of the next year.
            const bool nextMonth = h->day == 1 &&
                                   previous->day == HijriCalendar::daysInMonth(previous->year, previous->month) &&
                                   ((h->year == previous->year && h->month == previous->month + 1) ||
                                    (h->year == previous->year + 1 && h->month == 1 && previous->month == 12));
            ASSERT_TRUE(nextDay || nextMonth) << g.toString(Qt::ISODate).toStdString();
        }
        previous = h;
    }
}
