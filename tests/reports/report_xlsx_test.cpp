#include "report_fixture.h"
#include "xlsx_probe.h"

#include "formats/report_xlsx.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <stdexcept>

using namespace orlumo;
using namespace orlumo::test;

namespace {

const QString kExpiredStatus = QStringLiteral("منتهية");

// The outcome of a coroutine that may throw: its value, or the text of what it threw.
template <typename T> struct Outcome {
    std::optional<T> value;
    QString error;
};

template <typename T> Outcome<T> attempt(QCoro::Task<T> task)
{
    auto wrapped = [](QCoro::Task<T> t) -> QCoro::Task<Outcome<T>> {
        // Awaited into a name first: g++ 12 destroys a braced temporary around co_await twice.
        Outcome<T> out;
        try {
            T value = co_await std::move(t);
            out.value = std::move(value);
        } catch (const std::exception &e) {
            out.error = QString::fromUtf8(e.what());
        }
        co_return out;
    };
    std::optional<Outcome<T>> out = runTask(wrapped(std::move(task)), 60000);
    return out ? *out : Outcome<T>{std::nullopt, QStringLiteral("did not finish")};
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ReportXlsxTest : public ReportTest {
protected:
    XlsxProbe workbook(const QString &key)
    {
        const Outcome<QByteArray> built = attempt(reports->buildXlsx(key));
        EXPECT_TRUE(built.value) << built.error.toStdString();
        return XlsxProbe(built.value.value_or(QByteArray()));
    }
};

// Cell by cell as the report's sheet data, one right-to-left sheet, text cells only (a name that
// looks like a formula or a number stays text), and the three styles where they belong.
TEST_F(ReportXlsxTest, CompaniesWorkbookReadsBackCellByCell)
{
    addCompany(
        QStringLiteral("=1+1"),
        {kovra::Value::Map{
             {"name", "@SUM(A1)"}, {"iqama", "0123456789"}, {"phone", "+966500000000"}, {"expiry", isoAfterDays(-3)}},
         kovra::Value::Map{{"name", "-2+3"}, {"iqama", 2400000001LL}, {"expiry", isoAfterDays(10)}},
         kovra::Value::Map{{"name", "بدون تاريخ"}, {"iqama", "2400000002"}}});
    addCompany(QStringLiteral("مؤسسة بلا عمال"));

    const XlsxProbe book = workbook(QStringLiteral("companies"));
    ASSERT_TRUE(book.error.isEmpty()) << book.error.toStdString();
    EXPECT_EQ(book.sheetNames, QStringList{QStringLiteral("التقرير")});
    EXPECT_TRUE(book.rightToLeft);

    const ReportSheet expected = *reports->sheetData(QStringLiteral("companies"));
    EXPECT_EQ(book.texts().value(0), expected.headers);
    ASSERT_EQ(book.rows.size(), 5);

    // Names, iqama and phone numbers are text (leading zeros kept, nothing read as a formula); the
    // days left are numbers and the expiry a date shown as the application shows dates, so the
    // sheet sums and sorts them. An empty or "—" value stays text.
    const int expiryColumn = int(expected.headers.indexOf(QStringLiteral("انتهاء الإقامة")));
    const int daysColumn = int(expected.headers.indexOf(QStringLiteral("الأيام المتبقية")));
    ASSERT_GE(expiryColumn, 0);
    ASSERT_GE(daysColumn, 0);
    for (int r = 0; r < book.rows.size(); ++r)
        for (int c = 0; c < book.rows[r].size(); ++c) {
            const XlsxProbe::Cell &cell = book.rows[r][c];
            SCOPED_TRACE(cell.ref.toStdString());
            EXPECT_FALSE(cell.formula);
            const XlsxProbe::Style s = book.styleOf(cell);
            EXPECT_EQ(s.horizontal, QStringLiteral("center"));
            EXPECT_EQ(s.vertical, QStringLiteral("center"));
            if (r == 0)
                continue;
            const QString shown = expected.rows[r - 1].value(c);
            const bool dated = c == expiryColumn && QDate::fromString(shown, Qt::ISODate).isValid();
            const bool counted = c == daysColumn && !shown.isEmpty() && shown != ReportService::kNoValue;
            if (dated) {
                EXPECT_EQ(cell.type, QString()) << "a date cell";
                EXPECT_EQ(XlsxProbe::dateOf(cell).toString(Qt::ISODate), shown);
                EXPECT_EQ(s.numberFormat, QString::fromLatin1(kSheetDateFormat));
            } else if (counted) {
                EXPECT_EQ(cell.type, QString()) << "a number cell";
                EXPECT_EQ(cell.text.toLongLong(), shown.toLongLong());
                EXPECT_EQ(s.numberFormat, QString());
            } else {
                EXPECT_EQ(cell.text, shown);
                if (!cell.text.isEmpty()) {
                    EXPECT_TRUE(cell.type == u"s" || cell.type == u"inlineStr") << cell.type.toStdString();
                }
            }
        }
    // The iqama stored as a number is still written as the text the report shows.
    EXPECT_EQ(book.rows[2].value(int(expected.headers.indexOf(QStringLiteral("الإقامة")))).type, QStringLiteral("s"));
    EXPECT_EQ(book.rows[1].value(daysColumn).text, QStringLiteral("-3"));
    for (const XlsxProbe::Cell &cell : book.rows[0]) {
        const XlsxProbe::Style s = book.styleOf(cell);
        EXPECT_TRUE(s.bold);
        EXPECT_EQ(s.fontColour, QStringLiteral("FFFFFFFF"));
        EXPECT_EQ(s.fill, QStringLiteral("FF0D7A6F"));
    }
    // Row 2: expired, highlighted across every cell; the soon, undated and worker-less rows stay plain.
    for (int r = 1; r < book.rows.size(); ++r) {
        const bool expired = book.rows[r].last().text == kExpiredStatus;
        EXPECT_EQ(expired, r == 1) << r;
        for (const XlsxProbe::Cell &cell : book.rows[r]) {
            SCOPED_TRACE(cell.ref.toStdString());
            const XlsxProbe::Style s = book.styleOf(cell);
            EXPECT_EQ(s.bold, expired);
            EXPECT_EQ(s.fontColour, expired ? QStringLiteral("FFB3261E") : QString());
            EXPECT_EQ(s.fill, expired ? QStringLiteral("FFFDE7E9") : QString());
        }
    }
    ASSERT_EQ(book.cols.size(), 1);
    EXPECT_EQ(book.cols[0], qMakePair(1, 8));
    EXPECT_GE(book.colWidths[0], 18.0); // 18 characters, stored with the program's cell padding
    EXPECT_LT(book.colWidths[0], 19.0);
}

TEST_F(ReportXlsxTest, EveryReportHasItsHeaderRowAlsoWhenEmpty)
{
    for (const char *key : {"companies", "documents", "accounts", "tasks"}) {
        SCOPED_TRACE(key);
        const XlsxProbe book = workbook(QString::fromLatin1(key));
        ASSERT_TRUE(book.error.isEmpty()) << book.error.toStdString();
        EXPECT_EQ(book.texts(), QList<QStringList>{reports->sheetData(QString::fromLatin1(key))->headers});
        EXPECT_EQ(book.sheetNames.size(), 1);
    }
}

// Only the status word "منتهية" as the last cell highlights: an accounts row whose expired count is
// a number, a task, and a document 5 hours past (days 0, near expiry) stay plain.
TEST_F(ReportXlsxTest, HighlightFollowsTheLastCellOnly)
{
    addAccount(QStringLiteral("حساب"), {document(QStringLiteral("رخصة"), QStringLiteral("L1"), -5),
                                        document(QStringLiteral("سجل"), QStringLiteral("L2"), -30)});
    addTask(kExpiredStatus, false);
    struct Case {
        const char *key;
        QList<bool> highlighted; // per data row
    };
    const Case cases[] = {{"documents", {true, false}}, {"accounts", {false}}, {"tasks", {false}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const XlsxProbe book = workbook(QString::fromLatin1(c.key));
        ASSERT_EQ(book.rows.size(), c.highlighted.size() + 1);
        for (int r = 0; r < c.highlighted.size(); ++r)
            EXPECT_EQ(book.styleOf(book.rows[r + 1].first()).fill.isEmpty(), !c.highlighted[r]) << r;
    }
}

// The file takes the zero-padded stamp of the local time, so 01:15 and 11:05 never share a name,
// and a second save within the minute replaces the first with the current rows.
TEST_F(ReportXlsxTest, SavedFileNameAndReplacement)
{
    const QString documents = paths().documents();
    clock().setNow(QDateTime(QDate(2025, 3, 7), QTime(1, 15)));
    const Outcome<QString> early = attempt(reports->saveXlsxToFile(QStringLiteral("tasks")));
    ASSERT_TRUE(early.value) << early.error.toStdString();
    EXPECT_EQ(*early.value, QDir(documents).filePath(QStringLiteral("orlumo_tasks_20250307_0115.xlsx")));

    clock().setNow(QDateTime(QDate(2025, 3, 7), QTime(11, 5)));
    const Outcome<QString> later = attempt(reports->saveXlsxToFile(QStringLiteral("tasks")));
    ASSERT_TRUE(later.value);
    EXPECT_EQ(QFileInfo(*later.value).fileName(), QStringLiteral("orlumo_tasks_20250307_1105.xlsx"));
    EXPECT_TRUE(QFile::exists(*early.value));

    addTask(QStringLiteral("مهمة جديدة"), true);
    clock().setNow(QDateTime(QDate(2025, 3, 7), QTime(11, 5, 40)));
    const Outcome<QString> again = attempt(reports->saveXlsxToFile(QStringLiteral("tasks")));
    ASSERT_TRUE(again.value);
    EXPECT_EQ(*again.value, *later.value);
    const XlsxProbe book(readFile(*again.value));
    ASSERT_EQ(book.rows.size(), 2);
    EXPECT_EQ(book.rows[1][0].text, QStringLiteral("مهمة جديدة"));
    EXPECT_EQ(QDir(documents).entryList(QDir::Files).size(), 2);
}

TEST_F(ReportXlsxTest, FailuresReachTheCaller)
{
    // The documents folder cannot be made: a file stands in its place.
    const QString documents = paths().documents();
    QDir(documents).removeRecursively();
    QFile blocker(documents);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const Outcome<QString> saved = attempt(reports->saveXlsxToFile(QStringLiteral("companies")));
    EXPECT_FALSE(saved.value);
    EXPECT_TRUE(saved.error.contains(documents)) << saved.error.toStdString();

    const Outcome<QByteArray> unknown = attempt(reports->buildXlsx(QStringLiteral("workers")));
    EXPECT_FALSE(unknown.value);
    EXPECT_TRUE(unknown.error.contains(QStringLiteral("workers")));
}

// The writer's own failure is an error, never an empty file.
TEST(ReportWorkbook, WriterFailureThrows)
{
    ReportWorkbookSheet tooWide{{QStringLiteral("a")}, {QStringList(20000, QStringLiteral("x"))}};
    EXPECT_THROW(reportWorkbook(tooWide), std::runtime_error);
}

// A spreadsheet program opens a 10,000-row report with every row (LibreOffice, when installed).
TEST_F(ReportXlsxTest, LargeReportOpensInCalc)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed here; the 10,000-row check did not run";
    for (int i = 0; i < 10000; ++i)
        addTask(QStringLiteral("T%1").arg(i, 5, 10, QLatin1Char('0')), i % 2);
    const Outcome<QString> saved = attempt(reports->saveXlsxToFile(QStringLiteral("tasks")));
    ASSERT_TRUE(saved.value);
    QTemporaryDir out;
    QProcess p;
    p.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + out.path() + QStringLiteral("/profile"),
                      QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("csv"),
                      QStringLiteral("--outdir"), out.path(), *saved.value});
    ASSERT_TRUE(p.waitForFinished(300000));
    const QString csv = QString::fromUtf8(
        readFile(QDir(out.path()).filePath(QFileInfo(*saved.value).completeBaseName() + QStringLiteral(".csv"))));
    const QStringList lines = csv.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 10001);
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE(lines[i + 1].startsWith(QStringLiteral("T%1,").arg(i, 5, 10, QLatin1Char('0')))) << i;
}

} // namespace
