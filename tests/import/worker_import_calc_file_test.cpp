// A workbook saved by a real spreadsheet program, read through the file reader.
//
// data/workers_calc.xlsx was made once from data/workers_calc.csv with LibreOffice Calc 7.4:
//   soffice --headless --convert-to xlsx workers_calc.csv
//     --infilter="CSV:44,34,76,1,1/1/2/1/3/1/4/1/5/1/6/1/7/2/8/4/9/1/10/1,1033"
// (column G imported as text, H as day/month/year). Calc leaves the blank first and middle
// lines out, writes only the cells that hold something, stores the long numbers as numbers,
// turns ISO text into date cells styled "yyyy\-mm\-dd" and "yyyy\-mm\-dd\ hh:mm:ss", and
// 15/08/2028 into a date cell styled "mm/dd/yy".
#include "import_fixtures.h"
#include "services/import/worker_import_service.h"

#include <gtest/gtest.h>

#include <QFileInfo>

using namespace orlumo;
using orlumo::test::q;
using orlumo::test::row;
using S = WorkerImportService;

namespace {

QString calcWorkbook()
{
    return QStringLiteral(ORLUMO_AREA_DATA "/workers_calc.xlsx");
}

std::optional<QString> day(const char *isoDate)
{
    return QString::fromLatin1(isoDate) + QStringLiteral("T00:00:00.000");
}

} // namespace

TEST(WorkerImportCalcFileTest, EveryCellReadsAsTheSheetShowsIt)
{
    ASSERT_TRUE(QFileInfo::exists(calcWorkbook())) << calcWorkbook().toStdString();
    const WorkerImportResult result = S::readFile(calcWorkbook(), QStringLiteral("en"));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const WorkerImportData &data = *result.data;

    // The header stands in row 2: row 1 was blank and has no element at all.
    EXPECT_EQ(data.headers, row({"الاسم", "رقم الإقامة", "الجوال", "المهنة", "الجنسية", "تاريخ انتهاء الإقامة",
                                 "انتهاء العقد", "انتهاء الجواز", "انتهاء رخصة العمل", "رقم الرخصة"}));
    const QList<QStringList> expected = {
        // Numbers without ".0" or exponent; date cells of both styles as days; a date kept as text.
        row({"محمد أحمد", "2562266417", "966551234567", "سباك", "مصري", "2027-05-20", "2027-12-01", "2028-08-15",
             "46527", "123456789012"}),
        // Sparse: cells A, B and F only, so the row ends at F.
        row({"علي صالح الحربي", "1012345678", "", "", "", "20/05/2027"}),
        // The blank line between was never written. Arabic-Indic iqama and a spaced phone stay text;
        // a day serial as a plain number; a date-and-time cell gives its day.
        row({"Omar Farouk", "٢٠٩٨٧٦٥٤٣٢", "+966 55 123 4567", "Driver", "Indian", "46527", "", "", "2027-05-20"}),
        // Calc stored 0551234567 as the number 551234567: its leading zero is gone before we read it.
        row({"فاطمة الزهراء", "", "551234567", "ممرضة", "فلبينية"}),
        // Only the last column: every cell before it is empty.
        row({"", "", "", "", "", "", "", "", "", "987654"}),
    };
    ASSERT_EQ(data.rows.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(data.rows[i], expected[i]) << "row " << i << ": " << data.rows[i].join(u'|').toStdString();

    const QStringList fields = S::importFields();
    for (int column = 0; column < fields.size(); ++column)
        EXPECT_EQ(data.mapping.column(fields[column]), column) << fields[column].toStdString();
}

TEST(WorkerImportCalcFileTest, WorkersBuiltFromTheWorkbook)
{
    const WorkerImportResult result = S::readFile(calcWorkbook(), QStringLiteral("en"));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const QList<ImportedWorker> workers = S::buildWorkers(result.data->rows, result.data->mapping, {});

    struct Expected {
        const char *name;
        const char *iqama;
        const char *phone;
        const char *job;
        const char *nationality;
        std::optional<QString> expiry;
        QList<ImportedWorkerDocument> documents;
    };
    const QString contract = q("عقد العمل"), passport = q("جواز السفر"), permit = q("رخصة العمل");
    const Expected expected[] = {
        {"محمد أحمد",
         "2562266417",
         "966551234567",
         "سباك",
         "مصري",
         day("2027-05-20"),
         {{contract, std::nullopt, day("2027-12-01")},
          {passport, std::nullopt, day("2028-08-15")},
          {permit, q("123456789012"), day("2027-05-20")}}},
        {"علي صالح الحربي", "1012345678", "", "", "", day("2027-05-20"), {}},
        {"Omar Farouk",
         "2098765432",
         "966551234567",
         "Driver",
         "Indian",
         day("2027-05-20"),
         {{permit, std::nullopt, day("2027-05-20")}}},
        {"فاطمة الزهراء", "", "551234567", "ممرضة", "فلبينية", std::nullopt, {}},
        // The row holding only a permit number has no name and gives no worker.
    };
    ASSERT_EQ(workers.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const ImportedWorker &w = workers[qsizetype(i)];
        const Expected &e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(w.name, q(e.name));
        EXPECT_EQ(w.iqama, q(e.iqama));
        EXPECT_EQ(w.phone, q(e.phone));
        EXPECT_EQ(w.job, q(e.job));
        EXPECT_EQ(w.nationality, q(e.nationality));
        EXPECT_EQ(w.expiry, e.expiry);
        EXPECT_EQ(w.documents, e.documents);
    }
}
