// Pasted portal text: pages and messages as people copy them.
#include "import_fixtures.h"
#include "services/import/worker_import_service.h"
#include "support/fixture.h"

#include <gtest/gtest.h>

using namespace orlumo;
using orlumo::test::OrlumoTest;
using orlumo::test::q;
using S = WorkerImportService;

namespace {

// A fixed moment, so that expected dates counted from "now" stay the same on any day the tests
// run.
const QDateTime kNow(QDate(2026, 3, 15), QTime(10, 0));

// Columns of a pasted-text row.
enum Col {
    // The order is the contract: each value is the index of its cell in a parsed row, from 0 to
    // 10, and the same indexes appear in the fixed mapping. The enum is unscoped so that a value
    // can index a row directly.
    Name,
    Iqama,
    Phone,
    Nationality,
    Job,
    Notes,
    PermitExpiry,
    ContractExpiry,
    IqamaExpiry,
    PassportExpiry,
    PermitNumber
};

struct DateCase {
    const char *line;
    const char *expected; // nullptr: no date
};

// A template, so that each test can pass a lambda that adds what its reader needs besides the
// line, such as kNow.
template <typename Fn> void expectDates(std::initializer_list<DateCase> cases, Fn fn)
{
    for (const auto &c : cases) {
        const std::optional<QString> got = fn(q(c.line));
        if (c.expected)
            EXPECT_EQ(got, std::optional<QString>(q(c.expected))) << c.line;
        else
            EXPECT_FALSE(got) << c.line;
    }
}

// Cells that are not named stay empty, so comparing a whole row also proves that nothing landed in
// the other columns.
QStringList rowOf(std::initializer_list<std::pair<Col, const char *>> cells)
{
    // One cell for each Col value; a new column needs a larger number here, or writing its cell
    // would run past the end.
    QStringList row(11);
    for (const auto &[col, text] : cells)
        row[col] = q(text);
    return row;
}

// A workers page of a labour portal copied whole: menus, a list header, two
// workers with status texts, a Hijri date under its label and the pager.
const char *kPortalPage = R"(الرئيسية
الخدمات
قائمة الموظفين
عدد الموظفين: 2
اسم الموظف
رقم الهوية
أحمد محمد علي
2456789012
باكستاني
سائق
نشط
تاريخ انتهاء رخصة العمل
1447/05/20 هـ
+966 55 123 4567
خالد عبدالله سعيد
٢٣٤٥٦٧٨٩٠١
هندي
عامل نظافة
منتهية
انتهاء العقد: 2026-12-01
انتهاء العقد: 2027-12-01
تاريخ الميلاد: 1990/01/01
0509876543
تنتهي بعد 3 أشهر
الصفحة 1 من أصل 1
)";

} // namespace

TEST(WorkerImportPasteTest, PasteHintGivesOneWorker)
{
    // The lines end in \r\n, and no \r may reach a cell. The fourth line holds a nationality and a
    // job, but it fills the nationality cell alone and Job stays empty.
    const QString hint = q("الاسم: محمد أحمد\r\nرقم الإقامة: 2562266417\r\nالجوال: 0551234567\r\nمصري — سباك\r\n"
                           "انتهاء الإقامة: 2027/05/20\r\n");
    const WorkerImportData data = S::parsePastedText(hint, kNow);
    EXPECT_EQ(data.headers, S::pastedTextHeaders());
    // ASSERT stops the test here, since reading rows[0] of an empty list would be out of range.
    ASSERT_EQ(data.rows.size(), 1);
    EXPECT_EQ(data.rows[0], rowOf({{Name, "محمد أحمد"},
                                   {Iqama, "2562266417"},
                                   {Phone, "0551234567"},
                                   {Nationality, "مصري — سباك"},
                                   {IqamaExpiry, "2027-05-20"}}));
}

TEST(WorkerImportPasteTest, PortalPageGivesEachWorkerItsOwnFields)
{
    // A label on its own line decides the column of the date below it. The relative line of the
    // second worker names no document, and its date goes to IqamaExpiry: a month counts as 30
    // days, so 90 days from 15 March is 13 June.
    const WorkerImportData data = S::parsePastedText(q(kPortalPage), kNow);
    ASSERT_EQ(data.rows.size(), 2);
    EXPECT_EQ(data.rows[0], rowOf({{Name, "أحمد محمد علي"},
                                   {Iqama, "2456789012"},
                                   {Phone, "0551234567"},
                                   {Nationality, "باكستاني"},
                                   {Job, "سائق"},
                                   {PermitExpiry, "2025-11-11"}})); // 20 Jumada al-Ula 1447
    // The second contract date and the birth date are dropped; "in 3 months" counts from now.
    EXPECT_EQ(data.rows[1], rowOf({{Name, "خالد عبدالله سعيد"},
                                   {Iqama, "2345678901"},
                                   {Phone, "0509876543"},
                                   {Nationality, "هندي"},
                                   {Job, "عامل نظافة"},
                                   {ContractExpiry, "2026-12-01"},
                                   {IqamaExpiry, "2026-06-13"}}));
}

TEST(WorkerImportPasteTest, EnglishLabelledMessage)
{
    const char *text = R"(Name: John Michael Smith
Iqama Number: 2462266417
Nationality: Filipino
Profession: Electrician
Mobile: 0561234567
Iqama Expiry Date: 15/08/2027
Passport Expiry: 2031-02-01
Date of Birth: 12/03/1990
)";
    // The words before each date choose its column, and the birth date reaches none. 15/08/2027 is
    // read day first.
    const WorkerImportData data = S::parsePastedText(q(text), kNow);
    ASSERT_EQ(data.rows.size(), 1);
    EXPECT_EQ(data.rows[0], rowOf({{Name, "John Michael Smith"},
                                   {Iqama, "2462266417"},
                                   {Phone, "0561234567"},
                                   {Nationality, "Filipino"},
                                   {Job, "Electrician"},
                                   {IqamaExpiry, "2027-08-15"},
                                   {PassportExpiry, "2031-02-01"}}));
}

TEST(WorkerImportPasteTest, FixedMappingLeavesTheNotesColumnOut)
{
    // The mapping is filled in even when the text gives no row.
    const WorkerImportData data = S::parsePastedText(q("no workers here"), kNow);
    EXPECT_TRUE(data.rows.isEmpty());
    // Pairs of field name and Col index, compared in order. Index 5, Notes, is the one that is
    // skipped.
    const QList<std::pair<QString, int>> expected = {
        {"name", 0},         {"iqama", 1},          {"phone", 2},       {"nationality", 3},    {"job", 4},
        {"permitExpiry", 6}, {"contractExpiry", 7}, {"iqamaExpiry", 8}, {"passportExpiry", 9}, {"permitNumber", 10},
    };
    EXPECT_EQ(data.mapping.entries(), expected);
}

TEST(WorkerImportPasteTest, NameBelowTheNumberAndWorkersWithoutNames)
{
    // The name may follow the number; a number with no name near it gives no row.
    const WorkerImportData data = S::parsePastedText(q("2562266417\nمحمد أحمد\nسباك\n\n12345\n"), kNow);
    ASSERT_EQ(data.rows.size(), 1);
    EXPECT_EQ(data.rows[0], rowOf({{Name, "محمد أحمد"}, {Iqama, "2562266417"}, {Job, "سباك"}, {Notes, "12345"}}));

    // A phone number cannot stand in for the name, and in the next check a ten-digit number
    // starting with 3 is no iqama, so the name alone gives no row.
    EXPECT_TRUE(S::parsePastedText(q("1012345678\n0551234567"), kNow).rows.isEmpty());
    EXPECT_TRUE(S::parsePastedText(q("محمد أحمد\n3562266417\n"), kNow).rows.isEmpty());
}

TEST(WorkerImportPasteTest, DatesByTheirContext)
{
    const char *text = R"(الاسم: سعيد علي
رقم الإقامة: ۲۵۶۲۲۶۶۴۱۷
انتهاء الإقامة:
1447/05/20 هـ
جواز السفر صالح حتى 2030-01-15
تاريخ الإصدار: 2020/01/15
انتهاء رخصة العمل 2026/09/30
رقم الرخصة: 7654321
موعد المراجعة 2026/04/01
ملاحظة: يحتاج تجديد
123-456-789
)";
    // The issue date has a label of its own and reaches no cell, not even the notes. Lines that do
    // become notes are joined by a dash in the order of the text.
    const WorkerImportData data = S::parsePastedText(q(text), kNow);
    ASSERT_EQ(data.rows.size(), 1);
    // The Persian-digit iqama is read; a dated line with no known word after the
    // iqama expiry becomes a note, as does a line of words; a bare number is dropped.
    EXPECT_EQ(data.rows[0], rowOf({{Name, "سعيد علي"},
                                   {Iqama, "2562266417"},
                                   {IqamaExpiry, "2025-11-11"},
                                   {PassportExpiry, "2030-01-15"},
                                   {PermitExpiry, "2026-09-30"},
                                   {PermitNumber, "7654321"},
                                   {Notes, "موعد المراجعة 2026/04/01 — ملاحظة: يحتاج تجديد"}}));
}

TEST(WorkerImportPasteTest, AbsoluteDates)
{
    // Year-first and day-first dates both come out as yyyy-MM-dd. 31/02/2027 passes because its
    // day is at most 31: February has 28 days, so the three left over lead to 3 March. Day 32 or
    // month 13 is refused outright, as are the years 1989 and 2101.
    expectDates(
        {
            {"2027/05/20", "2027-05-20"},
            {"20-05-2027", "2027-05-20"},
            {"20.5.2027", "2027-05-20"},
            {"2027-5/20", "2027-05-20"}, // separators mixed freely
            {"٢٠٢٧/٠٥/٢٠", "2027-05-20"},
            {"۱۴۴۷/۰۱/۰۵ هـ", "2025-06-30"}, // Persian digits, Hijri
            {"31/02/2027", "2027-03-03"},    // a day past the month's end runs on
            {"1447/01/05", "2025-06-30"},    // a year of 1300..1500 is Hijri
            {"1356/01/31 هـ", nullptr},      // lowered to 30, and Muharram 1356 has 29
            {"1355/12/01", nullptr},         // before the calendar's table
            {"20/05/2027 هـ", "2027-05-20"}, // marked Hijri, yet a Gregorian year
            {"1989/12/31", nullptr},
            {"2101/01/01", nullptr},
            {"2027/13/01", nullptr},
            {"2027/05/32", nullptr},
            {"بدون تاريخ", nullptr},
        },
        [](const QString &line) { return S::_extractAbsoluteDate(line); });
}

TEST(WorkerImportPasteTest, RelativeDates)
{
    // The line needs the Arabic word for "after", then a number in any of the three digit scripts
    // and a unit. A week counts 7 days, so 2 weeks from 15 March is 29 March, and a month counts
    // 30.
    expectDates(
        {
            {"تنتهي بعد 3 أشهر", "2026-06-13"},
            {"الإقامة تنتهي بعد ١٠ أيام", "2026-03-25"},
            {"بعد 2 أسبوع", "2026-03-29"},
            {"بعد ۵ يوماً", "2026-03-20"},
            {"after 3 months", nullptr},
            {"بعد قليل", nullptr},
        },
        [](const QString &line) { return S::_relativeExpiryDate(line, kNow); });
}

// Adds nothing to OrlumoTest; it gives the tests that need ctx() and clock() a suite name of their
// own, as GoogleTest does not allow TEST and TEST_F to share one.
class WorkerImportServicePasteTest : public OrlumoTest {};

TEST_F(WorkerImportServicePasteTest, RelativeDatesCountFromTheClock)
{
    WorkerImportService service(ctx());
    // Set after the service is built, so the time has to be read when the text is parsed. Two days
    // from 30 December cross the year's end to 1 January, and the late hour does not add a day.
    clock().setNow(QDateTime(QDate(2026, 12, 30), QTime(23, 30)));
    const auto data = service.parsePastedText(q("محمد أحمد\n2562266417\nتنتهي بعد 2 يوم"));
    ASSERT_EQ(data.rows.size(), 1);
    EXPECT_EQ(data.rows[0][IqamaExpiry], q("2027-01-01"));
}
