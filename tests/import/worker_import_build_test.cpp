// Cell dates, the suggested mapping and the worker entries built from rows.
#include "import_fixtures.h"
#include "services/import/worker_import_service.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <map>

using namespace orlumo;
using orlumo::test::q;
using orlumo::test::row;
using S = WorkerImportService;

namespace {

QDateTime midnight(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0));
}

} // namespace

TEST(WorkerImportDateTest, CellDates)
{
    struct Case {
        const char *text;
        std::optional<QDateTime> expected;
    } cases[] = {
        {"45000", midnight(2023, 3, 15)},
        {"46527", midnight(2027, 5, 20)},   // whole days: never the day before at Riyadh's midnight
        {"46527.6", midnight(2027, 5, 21)}, // rounded to the nearest day
        {"4.6527e4", midnight(2027, 5, 20)},
        {"19999", std::nullopt},
        {"80000", std::nullopt},
        {" 2027-05-20 ", midnight(2027, 5, 20)},
        {"20/05/2027", midnight(2027, 5, 20)},
        {"2027.05.20", midnight(2027, 5, 20)},
        {"20-05-2027", midnight(2027, 5, 20)},
        {"2027/05/20", midnight(2027, 5, 20)},
        {"2027-05-20 10:30", midnight(2027, 5, 20)}, // text after the first blank is ignored
        {"05/06/2027", midnight(2027, 6, 5)},        // day first
        {"12/31/2027", midnight(2027, 12, 31)},      // no month 31: month first
        {"5/6/2027", midnight(2027, 6, 5)},
        {"30/02/2027", std::nullopt},
        {"2027-05-20T10:30:00", QDateTime(QDate(2027, 5, 20), QTime(10, 30))},
        {"20270520", midnight(2027, 5, 20)}, // the compact ISO-8601 form
        {"20271320", std::nullopt},
        // A time with a zone is the local time it stands for (Riyadh is UTC+3).
        {"2027-05-20T22:30:00Z", QDateTime(QDate(2027, 5, 21), QTime(1, 30))},
        {"2027-05-20T10:30:00+05:00", QDateTime(QDate(2027, 5, 20), QTime(8, 30))},
        {"", std::nullopt},
        {"غير معروف", std::nullopt},
        {"٢٠/٠٥/٢٠٢٧", std::nullopt}, // patterns take ASCII digits only
        // A year of the Hijri range is an Umm al-Qura date, however the cell wrote it.
        {"1448/03/10 هـ", midnight(2026, 8, 23)},
        {"1448-03-10", midnight(2026, 8, 23)},
        {"10/03/1448", midnight(2026, 8, 23)},
        {"14480310", midnight(2026, 8, 23)},
        {"1448-03-10T09:00:00", QDateTime(QDate(2026, 8, 23), QTime(9, 0))},
        {"1448/02/30", midnight(2026, 8, 13)}, // Safar 1448 has 30 days, so does no Gregorian February
        {"1448/13/01", std::nullopt},
        {"1320/01/01", std::nullopt}, // a Hijri year before the month table
    };
    for (const auto &c : cases) {
        const auto got = S::_parseDate(q(c.text));
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.text;
        if (got && c.expected) {
            EXPECT_EQ(*got, *c.expected) << c.text << " gave " << got->toString(Qt::ISODate).toStdString();
            EXPECT_EQ(got->timeSpec(), Qt::LocalTime) << c.text;
        }
    }
    EXPECT_EQ(S::isoLocalText(*S::_parseDate(q("46527"))), q("2027-05-20T00:00:00.000"));
}

TEST(WorkerImportMappingTest, SuggestedMapping)
{
    struct Case {
        QStringList headers;
        std::map<QString, int> expected; // fields not listed map to -1
    } cases[] = {
        {{q("الاسم"), q("رقم الإقامة"), q("الجوال"), q("تاريخ انتهاء الإقامة")},
         {{"name", 0}, {"iqama", 1}, {"phone", 2}, {"iqamaExpiry", 3}}},
        // The expiry header takes "iqama" first; the second column then has nothing left.
        {{q("تاريخ انتهاء الإقامة"), q("رقم الإقامة")}, {{"iqama", 0}}},
        // "رقم الرخصة" is a permit-expiry keyword match while that field is free.
        {{q("اسم العامل"), q("رقم الرخصة"), q("انتهاء رخصة العمل")}, {{"name", 0}, {"permitExpiry", 1}}},
        // Lower-cased, not trimmed; "id" matches inside any word; empty headers are skipped.
        {{q("  NAME  "), q(""), q("Valid Until"), q("Mobile"), q("Job Title"), q("Nationality"), q("Passport Expiry"),
          q("Contract End"), q("Work Permit"), q("Permit Number")},
         {{"name", 0},
          {"iqama", 2},
          {"phone", 3},
          {"job", 4},
          {"nationality", 5},
          {"iqamaExpiry", 6}, // "expiry" is tried before the passport keywords
          {"contractExpiry", 7},
          {"permitExpiry", 8},
          {"permitNumber", 9}}},
    };
    for (const auto &c : cases) {
        const WorkerImportMapping mapping = S::_suggestMapping(c.headers);
        ASSERT_EQ(mapping.entries().size(), 10);
        for (int i = 0; i < 10; ++i) {
            const auto &[key, column] = mapping.entries()[i];
            EXPECT_EQ(key, S::importFields()[i]);
            const auto it = c.expected.find(key);
            EXPECT_EQ(column, it == c.expected.end() ? -1 : it->second)
                << key.toStdString() << " in " << c.headers.join(u'|').toStdString();
        }
    }
}

namespace {

WorkerImportMapping fileMapping()
{
    // name, iqama, phone, job, nationality, iqamaExpiry, contract, passport, permit, permit number
    WorkerImportMapping m;
    for (int i = 0; i < 10; ++i)
        m.set(S::importFields()[i], i);
    return m;
}

} // namespace

TEST(WorkerImportBuildTest, EntriesCarryTheirFieldsAndDocuments)
{
    const QList<QStringList> rows = {
        row({" محمد أحمد ", "2562266417", "+966 55 123 4567", " سباك ", "مصري", "46527", "20/05/2027", "2030-01-15", "",
             "۱۲۳۴۵۶۷"}),
        row({"Ali", "", "0551234567", "", "", "2027-05-20", "", "", "2026-09-30", ""}),
        row({"Short Row", "1012345678"}), // cells past its end read as empty
    };
    const QList<ImportedWorker> workers = S::buildWorkers(rows, fileMapping(), {});
    ASSERT_EQ(workers.size(), 3);

    const ImportedWorker &w = workers[0];
    EXPECT_EQ(w.name, q("محمد أحمد"));
    EXPECT_EQ(w.iqama, q("2562266417"));
    EXPECT_EQ(w.phone, q("966551234567")); // digits only; only pasted text makes the 05 form
    EXPECT_EQ(w.job, q("سباك"));
    EXPECT_EQ(w.nationality, q("مصري"));
    EXPECT_EQ(w.expiry, q("2027-05-20T00:00:00.000"));
    EXPECT_EQ(w.documents, (QList<ImportedWorkerDocument>{
                               {q("عقد العمل"), std::nullopt, q("2027-05-20T00:00:00.000")},
                               {q("جواز السفر"), std::nullopt, q("2030-01-15T00:00:00.000")},
                               {q("رخصة العمل"), q("1234567"), std::nullopt}, // a number and no date
                           }));
    EXPECT_FALSE(QUuid::fromString(w.uiId).isNull());
    EXPECT_NE(workers[0].uiId, workers[1].uiId);

    EXPECT_EQ(workers[1].documents,
              (QList<ImportedWorkerDocument>{{q("رخصة العمل"), std::nullopt, q("2026-09-30T00:00:00.000")}}));
    EXPECT_TRUE(workers[2].documents.isEmpty());
    EXPECT_EQ(workers[2].expiry, std::nullopt);
}

TEST(WorkerImportBuildTest, RepeatedAndKnownIqamasAreSkipped)
{
    const QList<QStringList> rows = {
        row({"First", "2562266417"}),
        row({"Repeat In Arabic-Indic", "٢٥٦٢٢٦٦٤١٧"}),
        row({"Known", "1012345678"}),
        row({"", "1111111111"}), // no name: never a worker
        row({"No Iqama One", ""}),
        row({"No Iqama Two", " - "}), // no digits: never skipped as a repeat
        row({"Second Known Attempt", "2-0-0-0-0-0-0-0-0-1"}),
    };
    const QSet<QString> known = {q("1012345678"), q("2000000001")};
    QStringList names;
    for (const auto &w : S::buildWorkers(rows, fileMapping(), known))
        names << w.name;
    EXPECT_EQ(names, (QStringList{"First", "No Iqama One", "No Iqama Two"}));
}

TEST(WorkerImportBuildTest, NoNameColumnBuildsNothing)
{
    WorkerImportMapping m = fileMapping();
    m.set(QStringLiteral("name"), -1);
    EXPECT_TRUE(S::buildWorkers({row({"Ali", "2562266417"})}, m, {}).isEmpty());
    m.set(QStringLiteral("name"), 7);
    EXPECT_TRUE(S::buildWorkers({row({"Ali", "2562266417"})}, m, {}).isEmpty());
}
