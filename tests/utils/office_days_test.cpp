// Days are the office's calendar days in Riyadh whatever zone the machine keeps, and every screen
// shows a date one way per language.
#include "support/fixture.h"
#include "support/time_zone.h"
#include "utils/display_date.h"
#include "utils/record_dates.h"
#include "utils/text.h"
#include "utils/whole_days.h"

#include <QTimeZone>

using namespace orlumo;
using orlumo::test::OrlumoTest;
using orlumo::test::ScopedTimeZone;

namespace {

kovra::DateTime inRiyadh(const QDate &day, const QTime &time)
{
    return kovra::DateTime::fromQDateTime(QDateTime(day, time, QTimeZone(QByteArrayLiteral("Asia/Riyadh"))));
}

const char *const kMachineZones[] = {"UTC", "America/New_York", "Asia/Riyadh", "Pacific/Auckland"};

} // namespace

class OfficeDaysTest : public OrlumoTest {};

TEST_F(OfficeDaysTest, ADocumentExpiringTomorrowIsOneDayAwayUntilRiyadhMidnight)
{
    // Expiries as the pickers write them, as a bare date, late in the day, and as the same midnight
    // sent with a zone.
    const char *const expiries[] = {"2027-01-04T00:00:00.000", "2027-01-04", "2027-01-04T23:30:00.000",
                                    "2027-01-03T21:00:00Z"};
    const struct {
        QDate day;
        QTime time;
        qint64 days;
    } moments[] = {
        {QDate(2027, 1, 1), QTime(12, 0), 3},    {QDate(2027, 1, 3), QTime(0, 0), 1},
        {QDate(2027, 1, 3), QTime(23, 59), 1},   {QDate(2027, 1, 4), QTime(0, 1), 0},
        {QDate(2027, 1, 4), QTime(23, 59), 0},   {QDate(2027, 1, 5), QTime(0, 1), -1},
        {QDate(2027, 2, 3), QTime(23, 59), -30},
    };
    for (const char *zone : kMachineZones) {
        const ScopedTimeZone machine(zone);
        for (const char *text : expiries) {
            const auto expiry = parseIsoDateTime(QString::fromLatin1(text));
            ASSERT_TRUE(expiry) << text;
            for (const auto &m : moments) {
                const qint64 days = daysUntil(*expiry, inRiyadh(m.day, m.time));
                EXPECT_EQ(days, m.days) << zone << " " << text << " at " << m.day.toString(Qt::ISODate).toStdString()
                                        << " " << m.time.toString().toStdString();
                EXPECT_EQ(isPastDay(days), m.days < 0) << zone << " " << text;
            }
        }
    }
}

TEST_F(OfficeDaysTest, LocalTextKeepsItsWrittenDateInEveryZone)
{
    // Whole days, the days a clock springs forward or falls back in New York, and the first of a year.
    const struct {
        const char *text;
        QDate date;
    } cases[] = {
        {"2026-03-15T00:00:00.000", QDate(2026, 3, 15)},  {"2026-03-08T02:30:00.000", QDate(2026, 3, 8)},
        {"2026-03-08T23:59:59.999", QDate(2026, 3, 8)},   {"2026-11-01T01:30:00.000", QDate(2026, 11, 1)},
        {"2026-11-01T00:00:00.000", QDate(2026, 11, 1)},  {"2027-01-01T00:00:00.000", QDate(2027, 1, 1)},
        {"1969-12-31T23:00:00.000", QDate(1969, 12, 31)},
    };
    for (const char *zone : kMachineZones) {
        const ScopedTimeZone machine(zone);
        for (const auto &c : cases) {
            const auto date = parseIsoDateTime(QString::fromLatin1(c.text));
            ASSERT_TRUE(date) << zone << " " << c.text;
            EXPECT_EQ(calendarDateOf(*date), c.date) << zone << " " << c.text;
        }
    }
}

TEST_F(OfficeDaysTest, ScreensShowOneUnambiguousDateFormPerLanguage)
{
    const struct {
        QDate date;
        const char *arabic;
        const char *english;
    } cases[] = {
        {QDate(2027, 3, 1), "01/03/2027", "1 Mar 2027"},
        {QDate(2027, 1, 4), "04/01/2027", "4 Jan 2027"},
        {QDate(2026, 12, 31), "31/12/2026", "31 Dec 2026"},
        {QDate(), "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(displayDate(c.date, true), QString::fromUtf8(c.arabic));
        EXPECT_EQ(displayDate(c.date, false), QString::fromUtf8(c.english));
    }
    // A stored date shows the day it was written for, not the day it is somewhere else.
    const ScopedTimeZone machine("UTC");
    const auto firstOfMarch = parseIsoDateTime(QStringLiteral("2027-03-01T00:00:00.000"));
    ASSERT_TRUE(firstOfMarch);
    setCurrentLanguageCode(QStringLiteral("en"));
    EXPECT_EQ(displayDate(*firstOfMarch), "1 Mar 2027");
    setCurrentLanguageCode(QStringLiteral("ar"));
    EXPECT_EQ(displayDate(*firstOfMarch), "01/03/2027");
}
