// The home page's date card names the day the alerts and the due-date centre count in (Riyadh's),
// whatever zone the machine is set to.
#include "screens/home/home_date_card.h"
#include "services/notifications/notification_service.h"
#include "support/time_zone.h"
#include "utils/whole_days.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace orlumo;

namespace {

QString labelText(const HomeDateCard &card, const char *name)
{
    const auto *label = card.findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

} // namespace

TEST(DateCardZone, TheCardNamesTheDayTheAlertsCount)
{
    const struct {
        const char *zone;
        QDateTime local; // on the machine's clock
        const char *gregorian;
        const char *time;
        bool saysRiyadh;
    } cases[] = {
        // 20:00 in New York is 03:00 the next day in Riyadh.
        {"America/New_York", QDateTime(QDate(2027, 5, 31), QTime(20, 0)), "01/06/2027", "03:00:00", true},
        // 16:00 in New York is 23:00 the same day in Riyadh.
        {"America/New_York", QDateTime(QDate(2027, 5, 31), QTime(16, 0)), "31/05/2027", "23:00:00", true},
        {"Asia/Riyadh", QDateTime(QDate(2027, 5, 31), QTime(20, 0)), "31/05/2027", "20:00:00", false},
        // Tokyo is ahead: 02:00 on New Year's day there is still the last day of the year in Riyadh.
        {"Asia/Tokyo", QDateTime(QDate(2027, 1, 1), QTime(2, 0)), "31/12/2026", "20:00:00", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.zone + std::string(" ") + c.local.toString(Qt::ISODate).toStdString());
        test::ScopedTimeZone zone(c.zone);
        const QDateTime now(c.local.date(), c.local.time()); // local time in the zone just set
        HomeDateCard card(now);
        const QDate named = QDate::fromString(QString::fromLatin1(c.gregorian), "dd/MM/yyyy");
        const std::optional<HijriDate> hijri = HijriCalendar::fromGregorian(named);
        ASSERT_TRUE(hijri);
        EXPECT_EQ(labelText(card, "todayGregorianValue"), QString::fromLatin1(c.gregorian));
        EXPECT_EQ(labelText(card, "todayHijriValue"), QStringLiteral("%1/%2/%3")
                                                          .arg(hijri->year)
                                                          .arg(hijri->month, 2, 10, QLatin1Char('0'))
                                                          .arg(hijri->day, 2, 10, QLatin1Char('0')));
        EXPECT_EQ(labelText(card, "currentTimeValue"), QString::fromLatin1(c.time));
        const auto *hijriDay = card.findChild<QLineEdit *>(QStringLiteral("hijriDayField"));
        const auto *gregorianDay = card.findChild<QLineEdit *>(QStringLiteral("gregorianDayField"));
        ASSERT_TRUE(hijriDay && gregorianDay);
        EXPECT_EQ(hijriDay->text(), QString::number(hijri->day));
        EXPECT_EQ(gregorianDay->text(), QString::number(named.day()));
        // A document expiring on the day the card names is due today in the alert under it.
        const std::optional<kovra::DateTime> expiry =
            readStoredDate(kovra::Value(named.toString(Qt::ISODate) + QStringLiteral("T00:00:00.000")));
        ASSERT_TRUE(expiry);
        const qint64 days = daysUntil(*expiry, kovra::DateTime::fromQDateTime(now));
        EXPECT_EQ(days, 0);
        EXPECT_TRUE(NotificationService::alertFor(days, "إقامة عامل", "Salem").text.endsWith("اليوم!"));
        bool saysRiyadh = false;
        for (const QLabel *label : card.findChildren<QLabel *>())
            saysRiyadh = saysRiyadh || label->text().contains(QStringLiteral("الرياض"));
        EXPECT_EQ(saysRiyadh, c.saysRiyadh);
    }
}
