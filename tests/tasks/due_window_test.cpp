// Entries far outside the 90-day window are passed over without reading their date; whatever the text
// and the zone, the list holds exactly what reading every date would give.
#include "state/due_items.h"
#include "support/time_zone.h"
#include "tasks_fixture.h"
#include "utils/whole_days.h"

#include <QDateTime>

using namespace orlumo;
using kovra::Value;
using orlumo::test::TasksTest;

class DueWindowTest : public TasksTest {};

TEST_F(DueWindowTest, ThePassedOverEntriesAreExactlyThoseOutsideTheWindow)
{
    // Close steps around both ends of the window, where a date alone loses its time of day and a
    // zone can move an entry to another day. The far ones on either side are plainly outside.
    const qint64 offsets[] = {-400 * day,
                              -3 * day,
                              -49 * hour,
                              -47 * hour,
                              -25 * hour,
                              -23 * hour,
                              -1 * hour,
                              0,
                              hour,
                              89 * day,
                              90 * day,
                              90 * day + 23 * hour,
                              91 * day,
                              91 * day + 23 * hour,
                              92 * day + hour,
                              93 * day,
                              95 * day,
                              3 * 365 * day};
    for (const char *zone : test::kZones) {
        // Has to be in force before the local texts below are made, as they are written in this
        // zone.
        const test::ScopedTimeZone inZone(zone);
        const qint64 base = now().millisecondsSinceEpoch();
        std::vector<Value> stored;
        for (qint64 offset : offsets) {
            const qint64 at = base + offset;
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(at);
            const QDateTime utc = QDateTime::fromMSecsSinceEpoch(at, Qt::UTC);
            stored.push_back(kovra::DateTime(at * 1000, false).toIso8601()); // as records write it
            stored.push_back(local.toString(QStringLiteral("yyyy-MM-dd")));  // a date alone
            stored.push_back(local.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
            stored.push_back(utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")));
            stored.push_back(utc.addSecs(14 * 3600).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss+14:00")));
            stored.push_back(utc.addSecs(-12 * 3600).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss-12:00")));
            stored.push_back(Value(kovra::DateTime(at * 1000, false)));
        }
        // readStoredDate decides which of these count as dates; one it cannot read adds nothing to
        // expected.
        for (const char *text : {"2026-02-30", "2026-13-01", "20260316", "16/03/2026", "soon", ""})
            stored.push_back(QString::fromLatin1(text));

        MapList licences;
        QStringList expected;
        for (std::size_t i = 0; i < stored.size(); ++i) {
            // The index tells both the offset and the spelling of an entry: 59 is 8 * 7 + 3, so
            // offset 8 (an hour ahead) in spelling 3 (UTC with milliseconds).
            const QString name = QString::number(i);
            licences.push_back(licence(name, "1", stored[i]));
            if (const auto date = readStoredDate(stored[i])) {
                const qint64 days = daysUntil(*date, now());
                // Day 0 and day 90 are both in, -1 and 91 are out.
                if (days >= 0 && days <= 90)
                    expected << name + u'@' + QString::number(days);
            }
        }
        auto company = std::make_shared<Company>();
        company->name = QStringLiteral("Nour");
        company->companyData = licences;
        std::vector<DueItem> items;
        // The entries are compared in the order they are appended, so they must also keep the
        // order of the licences.
        appendDueItems(*company, now(), true, items);
        QStringList found;
        for (const DueItem &item : items)
            found << item.name + u'@' + QString::number(item.daysLeft);
        EXPECT_EQ(found, expected) << zone;
        // Two empty lists would be equal as well. Each zone stores 18 * 7 + 6 = 132 entries to
        // choose from.
        EXPECT_GT(expected.size(), 30) << "the table reaches into the window";
    }
}
