// What falls due is counted in the office's calendar days everywhere a person reads it: the due-date
// centre, its count, the alerts, the company cards and the reports agree, whatever the machine's zone.
#include "screens/due_dates/due_notifications_screen.h"
#include "services/reports/report_service.h"
#include "state/company_list_rules.h"
#include "state/due_dates.h"
#include "state/due_items.h"
#include "state/notification_helper.h"
#include "support/time_zone.h"
#include "tasks_fixture.h"
#include "utils/record_dates.h"

#include <QTimeZone>

using namespace orlumo;
using kovra::Value;
using orlumo::test::ScopedTimeZone;
using orlumo::test::TasksTest;

namespace {

// Riyadh is three hours ahead of UTC all year, so 00:01 there on 4 January is 21:01 on 3 January
// in UTC and 16:01 in New York. Naming the zone keeps the moment the same whatever zone the
// machine is given.
QDateTime riyadhTime(const QDate &day, const QTime &time)
{
    return QDateTime(day, time, QTimeZone(QByteArrayLiteral("Asia/Riyadh")));
}

QList<qint64> daysOf(const std::vector<DueItem> &items)
{
    QList<qint64> out;
    for (const DueItem &item : items)
        out << item.daysLeft;
    return out;
}

// Joins label and days as "label|1", so one list comparison checks which alerts come, in what
// order and with which day count.
QStringList alertsOf(const std::vector<ExpiryCandidate> &candidates)
{
    QStringList out;
    for (const ExpiryCandidate &c : candidates)
        out << c.label + u'|' + QString::number(c.days);
    return out;
}

} // namespace

class DueDayTest : public TasksTest {
protected:
    // Everything of one office that expires on 4 January 2027, written as the pickers write it.
    void addExpiringOffice()
    {
        const QString expiry = QStringLiteral("2027-01-04T00:00:00.000");
        // Register, permit and passport make three items for the centre. The account's visa below
        // is a fourth dated record, which the count and the alerts include and the item list does
        // not.
        addCompany("Nour", {licence("Commercial register", "CR-1", expiry)},
                   {worker("Salem", "2456789012", expiry, Value::List{Value(workerDoc("Passport", "P-3", expiry))})});
        auto account = std::make_shared<AccountModel>();
        account->name = QStringLiteral("Al-Faisal");
        Document visa;
        visa.name = QStringLiteral("Visa");
        visa.expiryDate = *parseIsoDateTime(expiry);
        account->documents.push_back(visa);
        db->addAccount(account);
    }
};

TEST_F(DueDayTest, EveryReaderAgreesAroundRiyadhMidnightOnAMachineInAnotherZone)
{
    // The expiry date is 4 January. Two minutes across midnight take the count from 1 to 0, it
    // stays 0 until 23:59 of that day, and a minute after the next midnight it is -1.
    const struct {
        QDate day;
        QTime time;
        qint64 days;
        const char *status;       // the centre's status chip
        const char *reportStatus; // the reports' status word
        int soonWorkers;          // the company card's chips
        int expiredWorkers;
    } moments[] = {
        {QDate(2027, 1, 3), QTime(23, 59), 1, "حرجة", "قريبة من الانتهاء", 1, 0},
        {QDate(2027, 1, 4), QTime(0, 1), 0, "تنتهي اليوم", "قريبة من الانتهاء", 1, 0},
        {QDate(2027, 1, 4), QTime(23, 59), 0, "تنتهي اليوم", "قريبة من الانتهاء", 1, 0},
        {QDate(2027, 1, 5), QTime(0, 1), -1, "منتهية", "منتهية", 0, 1},
    };
    // Both zones are behind Riyadh: at 00:01 on 4 January there, each still has 3 January. A
    // reader using the machine's date would say 1 day where 0 is expected.
    for (const char *zone : {"UTC", "America/New_York"}) {
        const ScopedTimeZone machine(zone);
        // Added after the zone is set, because the expiry text names no offset and the visa's date
        // is parsed from it here.
        addExpiringOffice();
        for (const auto &m : moments) {
            const std::string at = std::string(zone) + " " + m.day.toString(Qt::ISODate).toStdString() + " " +
                                   m.time.toString().toStdString();
            // The clock moves before now() is read, so that readers given now and the one given
            // clock().now() judge the same moment.
            clock().setNow(riyadhTime(m.day, m.time));
            const kovra::DateTime now = this->now();

            // The centre lists nothing that has expired, and its count and alerts follow it.
            const std::vector<DueItem> items = collectDueItems(db->getAllCompanies(), now, true);
            // The day of expiry itself still counts as due; the entries drop out from -1 on.
            const bool listed = m.days >= 0;
            EXPECT_EQ(daysOf(items), listed ? QList<qint64>({m.days, m.days, m.days}) : QList<qint64>()) << at;
            EXPECT_EQ(DueNotificationsScreen::statusText(m.days), QString::fromUtf8(m.status)) << at;
            DismissedMarks marks(settings());
            const auto dates = DueDates::collect(*db, marks, now);
            EXPECT_EQ(dates->countAt(now), listed ? 4 : 0) << at;
            const QStringList alerts = alertsOf(NotificationHelper::candidatesAt(*dates, now));
            const QString day = QString::number(m.days);
            EXPECT_EQ(alerts, listed ? QStringList({"وثيقة الشركة - Nour|" + day, "إقامة عامل|" + day,
                                                    "وثيقة عامل في Nour|" + day, "وثيقة حساب|" + day})
                                     : QStringList())
                << at;

            // Salem's permit and passport expire together, yet he counts once: the figures are
            // workers, not papers.
            const auto counts = company_list::workerExpiryCounts(*db->getAllCompanies().front(), clock().now());
            EXPECT_EQ(counts.expiringSoon, m.soonWorkers) << at;
            EXPECT_EQ(counts.expired, m.expiredWorkers) << at;

            ReportRecords records;
            for (const auto &c : db->getAllCompanies())
                records.companies.push_back(c);
            for (const auto &a : db->getAllAccounts())
                records.accounts.push_back(a);
            records.now = now;
            // Unlike the centre, this report keeps its rows after expiry, so three are expected at
            // -1 as well.
            const auto rows = ReportService::rowsOf(QStringLiteral("documents"), records);
            ASSERT_TRUE(rows) << at;
            ASSERT_EQ(rows->size(), 3) << at; // permits, worker and account documents; expired ones too
            for (const ReportRow &row : *rows) {
                EXPECT_EQ(row.value(QStringLiteral("days")), day) << at;
                EXPECT_EQ(row.value(QStringLiteral("status")), QString::fromUtf8(m.reportStatus)) << at;
            }
            EXPECT_EQ(db->getAllAccounts().front()->documents.front().isExpired(now), m.days < 0) << at;
        }
        // Empties the database for the next zone. With the first office left in, the second pass
        // would collect six items instead of three.
        for (const auto &c : db->getAllCompanies())
            db->deleteCompany(c);
        for (const auto &a : db->getAllAccounts())
            db->deleteAccount(a);
    }
}

TEST_F(DueDayTest, ADailySheetWithAProfitIsNoDebt)
{
    clock().setNow(riyadhTime(QDate(2027, 1, 4), QTime(9, 0)));
    // The day's income above its spending, and a customer who owes the same sum: only the customer owes.
    addAccount("Daily account - 4/1/2027", 500, 300, 0, true);
    // Leaves 200 over, exactly as the daily sheet does, so only the sheet's flag can tell the two
    // apart. "Settled" leaves 0.
    addAccount("Al-Faisal", 500, 300, 0);
    addAccount("Settled", 500, 500, 0);

    QStringList owing;
    for (const auto &a : accountsWithBalance(db->getAllAccounts()))
        owing << a->name;
    EXPECT_EQ(owing, QStringList({"Al-Faisal"}));

    EXPECT_EQ(NotificationHelper::getActiveNotificationsCount(*db, ctx()), 1);
    DismissedMarks marks(settings());
    const auto dates = DueDates::collect(*db, marks, now());
    EXPECT_EQ(dates->countAt(now()), 1);
    QStringList alerted;
    for (const ExpiryCandidate &c : NotificationHelper::candidatesAt(*dates, now()))
        alerted << c.itemName;
    EXPECT_EQ(alerted, QStringList({"Al-Faisal"}));

    // The walk gathers its candidates as it advances, so they are read afterwards; 100 is ample
    // for three accounts and no company.
    ExpiryWalk walk(db->getAllCompanies(), db->getAllAccounts(), now());
    walk.advance(100);
    ASSERT_EQ(walk.candidates().size(), 1u);
    EXPECT_EQ(walk.candidates().front().itemName, "Al-Faisal");
    EXPECT_EQ(walk.candidates().front().days, 0);
}
