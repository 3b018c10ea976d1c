// Reading worker lists from CSV, TXT and XLSX files, and refusing bad ones.
#include "formats/csv_reader.h"
#include "import_fixtures.h"
#include "services/import/worker_import_service.h"
#include "support/fixture.h"
#include "utils/text.h"
#include "utils/work_pool.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <xlsxwriter.h>

using namespace orlumo;
using orlumo::test::OrlumoTest;
using orlumo::test::q;
using orlumo::test::RawWorkbook;
using orlumo::test::row;
using S = WorkerImportService;

namespace {

// The tests that compare with this Arabic text never set a language themselves, so they rely on
// the fixture starting in Arabic.
const char *kEmptyFile = "الملف فارغ أو غير مقروء";

} // namespace

// Gives each test a way to put bytes under home() and read them back, expecting either data or an
// error. Both readers take the language current at the moment of the call, so a test picks the
// language of its messages with setCurrentLanguageCode before it calls them.
class WorkerImportFileTest : public OrlumoTest {
protected:
    void TearDown() override
    {
        // The language is shared by the whole process. TearDown also runs after an ASSERT has left
        // the test body early, so tests may switch the language freely without passing it on to
        // the next one.
        setCurrentLanguageCode(_language);
        OrlumoTest::TearDown();
    }
    // Returns the path so that a call can stand directly inside read() or errorOf(). A failed
    // write is only recorded and the test goes on.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = home() + u'/' + name;
        EXPECT_TRUE(orlumo::test::writeFile(path, bytes));
        return path;
    }
    // A failed read is recorded and gives empty data instead of dereferencing a missing result.
    // The test goes on after that, so callers check the number of rows with ASSERT before they
    // index into them.
    static WorkerImportData read(const QString &path, const WorkerImportLimits &limits = {})
    {
        WorkerImportResult r = S::readFile(path, currentLanguageCode(), limits);
        EXPECT_TRUE(r.ok()) << r.error.toStdString();
        return r.ok() ? *r.data : WorkerImportData{};
    }
    // The counterpart of read(): an unexpected success is recorded as a failure, with the path to
    // tell which file of a loop it was.
    static QString errorOf(const QString &path, const WorkerImportLimits &limits = {})
    {
        const WorkerImportResult r = S::readFile(path, currentLanguageCode(), limits);
        EXPECT_FALSE(r.ok()) << path.toStdString();
        return r.error;
    }

private:
    // Taken when the fixture object is built, which gtest does anew for every test, so it holds
    // the language from before the test body changes it.
    QString _language = currentLanguageCode();
};

// --- CSV ----------------------------------------------------------------------

TEST_F(WorkerImportFileTest, SemicolonCsvWithByteOrderMarkKeepsLeadingZeros)
{
    // The last line holds the edge cases: a separator inside quotes stays in its field, a doubled
    // quote becomes one (10"12), and the blanks around 0509876543 go while its leading zero stays.
    // The byte order mark must not stick to the first header, which is compared exactly.
    const QString path = write("WORKERS.CSV", "\xEF\xBB\xBF"
                                              "الاسم;رقم الإقامة;الجوال\r\n"
                                              "محمد أحمد;2562266417;0551234567\r\n"
                                              "\"علي; الحربي\";\"10\"\"12\";  0509876543  \r\n");
    const WorkerImportData data = read(path);
    EXPECT_EQ(data.headers, row({"الاسم", "رقم الإقامة", "الجوال"}));
    EXPECT_EQ(data.rows, (QList<QStringList>{row({"محمد أحمد", "2562266417", "0551234567"}),
                                             row({"علي; الحربي", "10\"12", "0509876543"})}));
    EXPECT_EQ(data.mapping.column("name"), 0);
    EXPECT_EQ(data.mapping.column("iqama"), 1);
    EXPECT_EQ(data.mapping.column("phone"), 2);
}

TEST_F(WorkerImportFileTest, BlankRowsAnywhereAreDroppedAndTheFirstTextRowIsTheHeader)
{
    // Mixes all three line endings, \n, \r\n and a lone \r after the header. A line of separators
    // and blanks counts as blank, while the line break inside the quoted "Omar\nFarouk" belongs to
    // the cell and ends no row.
    const QString path = write("list.txt", "\n , ,\n\r\nname,iqama\r"
                                           "Ali Saleh,2562266417\n,\n\"Omar\nFarouk\",1012345678\n");
    const WorkerImportData data = read(path);
    EXPECT_EQ(data.headers, row({"name", "iqama"}));
    EXPECT_EQ(data.rows, (QList<QStringList>{row({"Ali Saleh", "2562266417"}), row({"Omar\nFarouk", "1012345678"})}));
}

TEST_F(WorkerImportFileTest, HeaderOnlyAndEmptyFiles)
{
    // A header without rows is a success with an empty list. Only a file with no text in any cell
    // is an error, and " ; ;" counts as such just like a file of zero bytes.
    const WorkerImportData headerOnly = read(write("h.csv", "name,iqama\n"));
    EXPECT_EQ(headerOnly.headers, row({"name", "iqama"}));
    EXPECT_TRUE(headerOnly.rows.isEmpty());

    EXPECT_EQ(errorOf(write("empty.csv", "")), q(kEmptyFile));
    EXPECT_EQ(errorOf(write("blank.csv", " ; ;\n\n")), q(kEmptyFile));
}

TEST_F(WorkerImportFileTest, MalformedUtf8IsReadWithReplacementCharacters)
{
    // The bytes FF and FE never occur in valid UTF-8. The letter after \xFE must not be a hex
    // digit, or the compiler would take it into the escape; i is not one.
    const WorkerImportData data = read(write("bad.csv", "name\nAl\xFF\xFEi\n"));
    ASSERT_EQ(data.rows.size(), 1);
    EXPECT_TRUE(data.rows[0][0].startsWith(u"Al"));
    EXPECT_TRUE(data.rows[0][0].contains(QChar(0xFFFD)));
}

TEST(CsvReaderTest, SeparatorDetection)
{
    // In the second case every line has two semicolons, while the commas number 0, 1 and 1. A text
    // with no separator at all falls back to the comma.
    struct Case {
        const char *text;
        char16_t expected;
    } cases[] = {
        {"a,b,c\n1,2,3", u','},
        {"a;b;c\n1;2,5;3\n4;5,5;6", u';'}, // decimal commas do not win over the steady semicolons
        {"a\tb\n1\t2", u'\t'},
        {"a|b|c\n1|2|3", u'|'},
        {"\"x;y;z\",b\n\"1;2;3\",c", u','}, // separators inside quotes do not count
        {"single column\nvalue", u','},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CsvReader::detectSeparator(q(c.text)), QChar(c.expected)) << c.text;

    // The sep= line names the separator and is not returned as a row, so the comma in "iqama,x" is
    // plain text. Unlike readFile, parse leaves the header in place as the first row.
    const auto named = CsvReader::parse("sep=|\nname|iqama,x\nAli|1\n", 100, 1000, QStringLiteral("en"));
    EXPECT_EQ(named.rows, (QList<QStringList>{row({"name", "iqama,x"}), row({"Ali", "1"})}));
}

// --- XLSX written by a spreadsheet library -----------------------------------

namespace {

// Arabic names, a sparse row, dates as date cells and as text, long numbers
// stored as numbers, a boolean, and an empty first sheet before the data.
void writeWorkersWorkbook(const QString &path)
{
    lxw_workbook *wb = workbook_new(path.toUtf8().constData());
    workbook_add_worksheet(wb, "Empty");
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Workers");
    lxw_format *date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy-mm-dd");
    lxw_format *dateTime = workbook_add_format(wb);
    format_set_num_format(dateTime, "dd/mm/yyyy hh:mm");

    const char *headers[] = {"الاسم", "رقم الإقامة", "الجوال", "المهنة", "الجنسية", "تاريخ انتهاء الاقامة", "عقد"};
    // The bound of 7 must match the length of headers, and the order of the headers fixes the
    // column numbers used below and in the mapping checks.
    for (int c = 0; c < 7; ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), headers[c], nullptr);

    worksheet_write_string(ws, 1, 0, "محمد أحمد", nullptr);
    // Cell numbers are stored as doubles. Both of these lie far below 2^53, so they are exact, and
    // the reader has to print every digit without an exponent or ".0".
    worksheet_write_number(ws, 1, 1, 2562266417, nullptr);
    worksheet_write_number(ws, 1, 2, 966551234567, nullptr);
    worksheet_write_string(ws, 1, 3, " سباك ", nullptr);
    worksheet_write_string(ws, 1, 4, "مصري", nullptr);
    lxw_datetime may20 = {2027, 5, 20, 0, 0, 0};
    worksheet_write_datetime(ws, 1, 5, &may20, date);
    // Half a second before midnight: rounding the time up would give 2027-12-02, but the test
    // expects 2027-12-01.
    lxw_datetime lateNight = {2027, 12, 1, 23, 59, 59.5};
    worksheet_write_datetime(ws, 1, 6, &lateNight, dateTime);

    // Row 3 left out entirely; row 4 has cells at A and F only.
    worksheet_write_string(ws, 3, 0, "Ali Saleh", nullptr);
    // The library counts rows and columns from 0, so (3, 5) is cell F4. Index 2, the sheet's row
    // 3, is never written.
    worksheet_write_string(ws, 3, 5, "20/05/2027", nullptr);
    worksheet_write_number(ws, 4, 0, 12.5, nullptr);
    worksheet_write_boolean(ws, 4, 1, 1, nullptr);
    // The same day serial as 20 May 2027, but without a date format, so the reader has to leave it
    // as the number 46527.
    worksheet_write_number(ws, 4, 2, 46527, nullptr);
    // The library writes the file here, and also frees the workbook with its sheets and formats,
    // so none of these pointers may be used afterwards.
    workbook_close(wb);
}

} // namespace

TEST_F(WorkerImportFileTest, WorkbookFromASpreadsheetLibrary)
{
    const QString path = home() + QStringLiteral("/workers.xlsx");
    writeWorkersWorkbook(path);
    const WorkerImportData data = read(path);
    EXPECT_EQ(data.headers,
              row({"الاسم", "رقم الإقامة", "الجوال", "المهنة", "الجنسية", "تاريخ انتهاء الاقامة", "عقد"}));
    // Rows are not padded to the width of the header: each ends at its last written cell, here
    // after 7, 6 and 3 cells. The gap between A and F is filled with empty strings, and the
    // unwritten row leaves no trace.
    EXPECT_EQ(data.rows,
              (QList<QStringList>{
                  row({"محمد أحمد", "2562266417", "966551234567", "سباك", "مصري", "2027-05-20", "2027-12-01"}),
                  row({"Ali Saleh", "", "", "", "", "20/05/2027"}),
                  row({"12.5", "TRUE", "46527"}),
              }));
    // This header is spelled with a plain alef (الاقامة), unlike the iqama number column
    // (الإقامة), and the last one is the single word عقد. Both must still find their fields.
    EXPECT_EQ(data.mapping.column("iqamaExpiry"), 5);
    EXPECT_EQ(data.mapping.column("contractExpiry"), 6);

    // Through to worker entries: date cells, date text and plain numbers all give the same day.
    const QList<ImportedWorker> workers = S::buildWorkers(data.rows, data.mapping, {});
    // The row of odd values counts too: any text in the name column, even "12.5", makes a worker.
    ASSERT_EQ(workers.size(), 3);
    EXPECT_EQ(workers[0].expiry, q("2027-05-20T00:00:00.000"));
    EXPECT_EQ(workers[0].phone, q("966551234567"));
    EXPECT_EQ(workers[1].expiry, q("2027-05-20T00:00:00.000"));
    EXPECT_EQ(workers[2].name, q("12.5"));
}

// --- XLSX written part by part -------------------------------------------------

TEST_F(WorkerImportFileTest, CellsStandAtTheirReferences)
{
    RawWorkbook wb;
    // The second string is split into two runs that must join to "Mohammed Ali", with the phonetic
    // run left out. In the third, _x000D_ is the format's escape for a carriage return and has to
    // come back as that one character.
    wb.sharedStrings = "<si><t>name</t></si>"
                       "<si><r><t>Mo</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">hammed Ali</t></r>"
                       "<rPh sb=\"0\" eb=\"1\"><t>phonetic</t></rPh></si>"
                       "<si><t>line_x000D_break</t></si>";
    // C5 stands before A5, so a cell's place must come from its reference and not from its order.
    // The row without references fills columns A to F in turn, and row 9 has no cells and gives
    // nothing.
    wb.sheetData =
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"C1\" t=\"inlineStr\"><is><t>iqama</t></is></c></row>"
        "<row r=\"5\"><c r=\"C5\"><v>2.562266417E9</v></c><c r=\"A5\" t=\"s\"><v>1</v></c></row>"
        // cells without references follow each other
        "<row><c t=\"s\"><v>2</v></c><c t=\"b\"><v>0</v></c><c t=\"e\"><v>#N/A</v></c>"
        "<c t=\"str\"><f>A1</f><v>formula text</v></c><c><v>1E-3</v></c><c><v>-0</v></c></row>"
        "<row r=\"9\" ht=\"20\"/>";
    const WorkerImportData data = read(write("refs.xlsx", wb.bytes()));
    // B1 was never written, yet it keeps its place as an empty header, so that iqama stays in the
    // third column, above its values.
    EXPECT_EQ(data.headers, row({"name", "", "iqama"}));
    EXPECT_EQ(data.rows, (QList<QStringList>{row({"Mohammed Ali", "", "2562266417"}),
                                             row({"line\rbreak", "FALSE", "#N/A", "formula text", "0.001", "0"})}));
}

TEST_F(WorkerImportFileTest, DateStylesAndThe1904System)
{
    RawWorkbook wb;
    wb.numFmts = "<numFmt numFmtId=\"164\" formatCode=\"[$-409]d\\-mmm\\-yy;@\"/>"
                 "<numFmt numFmtId=\"165\" formatCode=\"&quot;Day &quot;0\"/>"
                 "<numFmt numFmtId=\"166\" formatCode=\"[h]:mm:ss\"/>";
    // A cell's s attribute is a zero-based index into this list, not a format id: s="3" picks
    // numFmtId 165. The ids 14, 20 and 22 are built into the format and need no numFmt entry.
    wb.cellXfs = "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/>"
                 "<xf numFmtId=\"20\"/><xf numFmtId=\"22\"/>";
    // The fraction decides how a dated cell reads: 46527.999 must not round up to the next day,
    // 46527.25 with a date-and-time format gives its day alone, and 0.5 with a time format gives
    // 12:00:00.
    wb.sheetData =
        "<row><c t=\"inlineStr\"><is><t>h</t></is></c></row>"
        "<row><c s=\"1\"><v>46527</v></c><c s=\"2\"><v>46527.999</v></c><c s=\"3\"><v>46527</v></c>"
        "<c s=\"4\"><v>0.5</v></c><c s=\"5\"><v>46527.25</v></c><c t=\"d\"><v>2027-05-20T00:00:00Z</v></c></row>";
    const WorkerImportData data = read(write("dates.xlsx", wb.bytes()));
    ASSERT_EQ(data.rows.size(), 1);
    // "Day 0" quotes its d: a plain number; t="d" at UTC midnight is 03:00 of the same day in Riyadh.
    EXPECT_EQ(data.rows[0], row({"2027-05-20", "2027-05-20", "46527", "12:00:00", "2027-05-20", "2027-05-20"}));

    // Only the date system changes. Its day count starts 1462 days later than the usual one, so
    // 46527 moves from 2027-05-20 to 2031-05-21.
    wb.date1904 = true;
    const WorkerImportData data1904 = read(write("dates1904.xlsx", wb.bytes()));
    ASSERT_EQ(data1904.rows.size(), 1);
    EXPECT_EQ(data1904.rows[0][0], q("2031-05-21")); // 46527 days after 1 January 1904
}

TEST_F(WorkerImportFileTest, FirstSheetWithRowsIsRead)
{
    RawWorkbook wb;
    wb.sheetData = "<row r=\"1\" spans=\"1:3\"/>"; // a row element without cells is no row
    wb.secondSheetData = "<row><c t=\"inlineStr\"><is><t>name</t></is></c></row>"
                         "<row><c t=\"inlineStr\"><is><t>Ali Saleh</t></is></c></row>";
    wb.sheetTarget = QStringLiteral("/xl/worksheets/sheet1.xml"); // absolute targets resolve from the root
    const WorkerImportData data = read(write("second.xlsx", wb.bytes()));
    EXPECT_EQ(data.headers, row({"name"}));
    EXPECT_EQ(data.rows, (QList<QStringList>{row({"Ali Saleh"})}));

    // A first sheet of empty cells only is still the sheet that is read.
    wb.sheetData = "<row><c r=\"B2\"/></row>";
    // The cell B2 is empty but present, so the first sheet is chosen, and its lack of text is an
    // error even though the second sheet still holds a name and a worker.
    EXPECT_EQ(errorOf(write("empty-cells.xlsx", wb.bytes())), q(kEmptyFile));
}

// --- refusals -------------------------------------------------------------------

TEST_F(WorkerImportFileTest, BadFilesGiveClearErrors)
{
    RawWorkbook good;
    good.sheetData = "<row><c t=\"inlineStr\"><is><t>name</t></is></c></row>";
    const QByteArray goodBytes = good.bytes();

    RawWorkbook badXml;
    badXml.sheetData = "<row><c><v>1</v></row>";
    RawWorkbook badRef;
    // A reference is letters followed by digits, so "1A" cannot be placed, and the message has to
    // quote it.
    badRef.sheetData = "<row><c r=\"1A\"><v>1</v></c></row>";
    RawWorkbook farColumn;
    // XFD, column 16384, is the last one a sheet can have; XFE is one past it. The cell cap test
    // uses XFD for that reason.
    farColumn.sheetData = "<row><c r=\"XFE1\"><v>1</v></c></row>";

    // errorContains is the one part of the message that tells the user what to look for: the
    // format to use, the broken part inside the workbook, or the bad reference.
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *errorContains;
    } cases[] = {
        {"old.xls", QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(600, '\0'), ".xlsx"},
        {"text.xlsx", "name,iqama\nAli,1\n", "(.xlsx)"},
        {"cut.xlsx", goodBytes.left(goodBytes.size() / 2), "(.xlsx)"},
        {"badxml.xlsx", badXml.bytes(), "xl/worksheets/sheet1.xml"},
        {"badref.xlsx", badRef.bytes(), "1A"},
        {"far.xlsx", farColumn.bytes(), "xl/worksheets/sheet1.xml"},
        {"nosheet.xlsx", orlumo::test::zipOf({{"hello.txt", "hi"}}), "(.xlsx)"},
    };
    setCurrentLanguageCode(QStringLiteral("en"));
    for (const auto &c : cases)
        EXPECT_TRUE(errorOf(write(c.name, c.bytes)).contains(q(c.errorContains))) << c.name;

    setCurrentLanguageCode(QStringLiteral("ar"));
    // The same refusal has to come in Arabic, here for a file of only the eight leading bytes.
    EXPECT_TRUE(errorOf(write("old2.xls", QByteArray::fromHex("D0CF11E0A1B11AE1"))).contains(q("غير مدعومة")));
    setCurrentLanguageCode(QStringLiteral("en"));
}

TEST_F(WorkerImportFileTest, FilesThatCannotBeOpenedGiveTheFileSystemsOwnWords)
{
    // The editor shows "Could not read the file: " before the reader's message, so the
    // message itself must not say it again, in either language.
    for (const char *language : {"ar", "en"}) {
        setCurrentLanguageCode(QString::fromLatin1(language));
        // The last path is the directory itself, which exists but cannot be opened for reading as
        // a file, so this failure differs from a missing file.
        for (const QString &path :
             {home() + QStringLiteral("/missing.xlsx"), home() + QStringLiteral("/missing.csv"), home()}) {
            const QString error = errorOf(path);
            EXPECT_FALSE(error.isEmpty()) << path.toStdString();
            EXPECT_FALSE(error.contains(u"Could not", Qt::CaseInsensitive)) << error.toStdString();
            EXPECT_FALSE(error.contains(q("تعذر"))) << error.toStdString();
        }
    }
    // Opening the same path here fetches the system's message to compare with, so the expected
    // text is not tied to one platform's wording.
    QFile missing(home() + QStringLiteral("/missing.xlsx"));
    ASSERT_FALSE(missing.open(QIODevice::ReadOnly));
    EXPECT_EQ(errorOf(missing.fileName()), missing.errorString());
}

TEST_F(WorkerImportFileTest, CapsOnSizeRowsAndCells)
{
    setCurrentLanguageCode(QStringLiteral("en"));
    // A part that inflates past its cap: the directory's size is not trusted alone.
    RawWorkbook bomb;
    // Half a megabyte of blanks packs into a small archive, so the cap on the file's size would
    // not stop it. Its trimmed text is the single letter x.
    bomb.sheetData = "<row><c t=\"inlineStr\"><is><t>" + QByteArray(512 * 1024, ' ') + "x</t></is></c></row>";
    const QString bombPath = write("bomb.xlsx", bomb.bytes());
    WorkerImportLimits limits;
    limits.maxPartBytes = 64 * 1024;
    EXPECT_TRUE(errorOf(bombPath, limits).contains(u"larger than allowed"));
    // The same file reads under the default limits, which shows that the refusal above came from
    // the lowered part cap alone.
    EXPECT_TRUE(S::readFile(bombPath, currentLanguageCode()).ok());

    // The limits start again from their defaults before each group, so that only the cap under
    // test can cause the refusal.
    limits = {};
    limits.maxFileBytes = 1024;
    EXPECT_TRUE(errorOf(write("big.csv", QByteArray(2048, 'a')), limits).startsWith(u"The file is larger"));

    QByteArray csv = "name\n";
    for (int i = 0; i < 20; ++i)
        csv += "w" + QByteArray::number(i) + "\n";
    limits = {};
    limits.maxRows = 10;
    EXPECT_TRUE(errorOf(write("rows.csv", csv), limits).contains(u"more than 10 rows"));
    RawWorkbook many;
    for (int i = 0; i < 20; ++i)
        many.sheetData += "<row><c><v>" + QByteArray::number(i) + "</v></c></row>";
    EXPECT_TRUE(errorOf(write("rows.xlsx", many.bytes()), limits).contains(u"more than 10 rows"));

    // One far reference would make a row of thousands of empty cells.
    RawWorkbook wide;
    // XFD is still a valid column, so the reference itself is accepted, and the refusal comes from
    // the 16384 cells the row would need against a cap of 1000.
    wide.sheetData = "<row><c r=\"XFD1\"><v>1</v></c></row>";
    limits = {};
    limits.maxCells = 1000;
    EXPECT_TRUE(errorOf(write("wide.xlsx", wide.bytes()), limits).contains(u"more cells"));
    // 5000 commas before the x make a row of 5001 cells in a file of about five kilobytes.
    EXPECT_TRUE(errorOf(write("wide.csv", QByteArray(5000, ',') + "x"), limits).contains(u"more cells"));
}

TEST_F(WorkerImportFileTest, TextIsCappedPerCellAndInAllAndTrimmedOnce)
{
    setCurrentLanguageCode(QStringLiteral("en"));
    // One shared string with blanks around it, used by every row: the rows share one trimmed copy.
    RawWorkbook shared;
    shared.sharedStrings =
        "<si><t>name</t></si><si><t xml:space=\"preserve\">  " + QByteArray(1000, 'w') + "  </t></si>";
    shared.sheetData = "<row><c t=\"s\"><v>0</v></c></row>";
    for (int i = 0; i < 50; ++i)
        shared.sheetData += "<row><c t=\"s\"><v>1</v></c></row>";
    const WorkerImportData data = read(write("shared.xlsx", shared.bytes()));
    ASSERT_EQ(data.rows.size(), 50);
    EXPECT_EQ(data.rows[0][0], QString(1000, u'w'));
    // Equal addresses show that both cells share one buffer. constData() never detaches, so the
    // comparison itself makes no copy; trimming the text for each row would give different
    // addresses.
    EXPECT_EQ(data.rows[0][0].constData(), data.rows[49][0].constData());

    WorkerImportLimits limits;
    // Text is counted at each use: the string is stored once with about 1000 characters, but 50
    // cells make it 50000, over the cap of 20000.
    limits.maxTextChars = 20000; // 50 uses of 1000 characters
    EXPECT_TRUE(errorOf(write("shared.xlsx", shared.bytes()), limits).contains(u"more text than allowed"));

    limits = {};
    // One character below the trimmed length of 1000. The cap has to hold for each way text comes
    // in: shared strings, inline strings and CSV.
    limits.maxCellChars = 999;
    EXPECT_TRUE(errorOf(write("shared.xlsx", shared.bytes()), limits).contains(u"longer than allowed"));
    RawWorkbook inlineLong;
    inlineLong.sheetData = "<row><c t=\"inlineStr\"><is><t>" + QByteArray(1000, 'x') + "</t></is></c></row>";
    EXPECT_TRUE(errorOf(write("inline.xlsx", inlineLong.bytes()), limits).contains(u"longer than allowed"));
    EXPECT_TRUE(
        errorOf(write("long.csv", "name\n" + QByteArray(1000, 'x') + "\n"), limits).contains(u"longer than allowed"));

    // Empty shared strings cost memory too, though no cell uses them.
    RawWorkbook empties;
    // With the 2000 empty entries the table has 2001 strings, over the cap of 1000, although the
    // sheet uses a single cell.
    empties.sharedStrings = "<si><t>name</t></si>";
    for (int i = 0; i < 2000; ++i)
        empties.sharedStrings += "<si/>";
    empties.sheetData = "<row><c t=\"s\"><v>0</v></c></row>";
    limits = {};
    limits.maxCells = 1000;
    EXPECT_TRUE(errorOf(write("empties.xlsx", empties.bytes()), limits).contains(u"more cells"));
}

TEST_F(WorkerImportFileTest, HijriDatesInCellsAreUmmAlQuraDates)
{
    const char *expected = "2026-08-23T00:00:00.000"; // 10 Rabi al-Awwal 1448
    RawWorkbook wb;
    wb.sharedStrings = "<si><t>name</t></si><si><t>expiry</t></si><si><t>Ali</t></si><si><t>Omar</t></si>"
                       "<si><t>1448/03/10 هـ</t></si>";
    // The second worker's cell is typed as an ISO date, yet its year 1448 has to be read as Hijri
    // and not as a Gregorian year.
    wb.sheetData = "<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c></row>"
                   "<row><c t=\"s\"><v>2</v></c><c t=\"s\"><v>4</v></c></row>"
                   "<row><c t=\"s\"><v>3</v></c><c t=\"d\"><v>1448-03-10</v></c></row>";
    // Covers both orders: year first with the Hijri mark, and day first without it, where only the
    // year 1448 shows the calendar.
    const QString csvPath = write("hijri.csv", "name,expiry\nSaad,1448/03/10 هـ\nFahd,10/03/1448\n");
    for (const QString &path : {write("hijri.xlsx", wb.bytes()), csvPath}) {
        const WorkerImportData data = read(path);
        const QList<ImportedWorker> workers = S::buildWorkers(data.rows, data.mapping, {});
        ASSERT_EQ(workers.size(), 2) << path.toStdString();
        for (const ImportedWorker &w : workers)
            EXPECT_EQ(w.expiry, std::optional(q(expected))) << path.toStdString() << " " << w.name.toStdString();
    }
}

// --- off the window thread --------------------------------------------------------

TEST_F(WorkerImportFileTest, LargeWorkbookIsReadOffTheWindowThreadWithProgress)
{
    const QString path = home() + QStringLiteral("/large.xlsx");
    lxw_workbook *wb = workbook_new(path.toUtf8().constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
    worksheet_write_string(ws, 0, 0, "name", nullptr);
    worksheet_write_string(ws, 0, 1, "iqama", nullptr);
    // Row 0 is the header, so r is also the worker's number. The largest iqama is 2000000000 +
    // 5000, which still fits in an int.
    for (int r = 1; r <= 5000; ++r) {
        worksheet_write_string(ws, lxw_row_t(r), 0, QByteArray("عامل رقم " + QByteArray::number(r)).constData(),
                               nullptr);
        worksheet_write_number(ws, lxw_row_t(r), 1, 2000000000 + r, nullptr);
    }
    workbook_close(wb);

    WorkerImportService service(ctx());
    QList<int> progress;
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // An interval of 0 fires on every pass of the event loop, so ticks counts how often the loop
    // got its turn.
    ticker.start(0);

    std::optional<WorkerImportResult> result;
    // The coroutine reaches its captures through the lambda object, so run needs a name and must
    // live until the reading is done. Calling an unnamed lambda in place would leave the
    // references dangling after the first suspension.
    auto run = [&]() -> QCoro::Task<> { result = co_await service.parseFile(path, [&](int p) { progress << p; }); };
    auto task = run();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 30000));
    ticker.stop();

    ASSERT_TRUE(result->ok()) << result->error.toStdString();
    EXPECT_EQ(result->data->rows.size(), 5000);
    EXPECT_EQ(result->data->rows.last(), row({"عامل رقم 5000", "2000005000"}));
    EXPECT_GT(ticks, 0); // the event loop ran while the file was read
    ASSERT_FALSE(progress.isEmpty());
    // Progress may repeat a value but must not go backwards.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(WorkerImportFileTest, ParseFileReportsFailures)
{
    WorkerImportService service(ctx());
    std::optional<WorkerImportResult> result;
    // No progress callback is passed here, so this also covers reading without one. The failure
    // has to arrive as a result with an error, not as an exception.
    auto run = [&]() -> QCoro::Task<> { result = co_await service.parseFile(write("e.csv", "\n\n")); };
    auto task = run();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->ok());
    EXPECT_EQ(result->error, q(kEmptyFile));
}

// The window thread may switch the language while the pool reads: the messages come in the language
// of the moment the reading was asked for, and the reading never looks at the current one.
TEST_F(WorkerImportFileTest, MessagesComeInTheLanguageOfTheMomentTheReadingStarted)
{
    const QString oldXls = write("old.xls", QByteArray::fromHex("D0CF11E0A1B11AE1"));
    const QString tooLong = write("long.csv", "name\n" + QByteArray(100, 'x') + "\n");
    WorkerImportLimits limits;
    limits.maxCellChars = 10;
    // The current language is Arabic while readFile is asked for English, so a message built from
    // the current language would fail both checks.
    setCurrentLanguageCode(QStringLiteral("ar"));
    EXPECT_TRUE(S::readFile(oldXls, QStringLiteral("en")).error.contains(u"not supported"));
    EXPECT_TRUE(S::readFile(tooLong, QStringLiteral("en"), limits).error.contains(u"longer than allowed"));

    // The pool's one thread is held until the language has changed, so the reading surely runs after it.
    QThreadPool *pool = &workPool();
    // The pool is shared with other code in the process, so its size is kept here and put back at
    // the end.
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore release;
    // Queued before the reading, so it takes the only thread and the reading has to wait behind it
    // until release is signalled.
    QFuture<void> holder = QtConcurrent::run(pool, [&release] { release.acquire(); });
    WorkerImportService service(ctx());
    std::optional<WorkerImportResult> result;
    auto run = [&]() -> QCoro::Task<> { result = co_await service.parseFile(oldXls); };
    // A QCoro task starts running at once and goes on to its first suspension, so the reading is
    // asked for while the language is still Arabic.
    auto task = run();
    setCurrentLanguageCode(QStringLiteral("en"));
    // Must come after the switch to English: released earlier, the reading could finish while
    // Arabic was still current, and the test would prove nothing.
    release.release();
    holder.waitForFinished();
    // The outcome is kept instead of asserted at once, because a failing ASSERT would return
    // before the pool got its thread count back.
    const bool finished = waitUntil([&] { return result.has_value(); });
    pool->setMaxThreadCount(threads);
    ASSERT_TRUE(finished);
    EXPECT_TRUE(result->error.contains(q("غير مدعومة"))) << result->error.toStdString();
}

TEST_F(WorkerImportFileTest, DamagedWorkbooksNeverCrash)
{
    const QString source = home() + QStringLiteral("/source.xlsx");
    writeWorkersWorkbook(source);
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();

    // Bytes flipped across the archive, and archives cut short.
    QRandomGenerator random(11);
    for (int i = 0; i < 300; ++i) {
        QByteArray bad = good;
        // Changes 1 to 4 bytes, by i % 4. A change may hit a harmless spot or write the old value
        // again, so a successful read is accepted, but a failure must carry a message. The fixed
        // seed repeats the same damage on every run.
        for (int flips = 0; flips < 1 + i % 4; ++flips)
            bad[random.bounded(int(bad.size()))] = char(random.bounded(256));
        const WorkerImportResult r = S::readFile(write(QStringLiteral("flip.xlsx"), bad), currentLanguageCode());
        EXPECT_TRUE(r.ok() || !r.error.isEmpty());
    }
    // A zip archive keeps its directory at the end, so every shortened copy has lost it and must
    // fail. The cuts start at 0, an empty file, and stay below the full size.
    for (qsizetype cut = 0; cut < good.size(); cut += 97)
        EXPECT_FALSE(S::readFile(write(QStringLiteral("cut.xlsx"), good.left(cut)), currentLanguageCode()).ok());

    // Sheet XML cut at every point inside a stored part.
    RawWorkbook wb;
    wb.sharedStrings = "<si><t>name</t></si>";
    const QByteArray rows = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"inlineStr\"><is><r><t>x</t>"
                            "</r></is></c></row><row r=\"2\"><c r=\"A2\"><v>1</v></c></row>";
    for (qsizetype cut = 0; cut < rows.size(); ++cut) {
        // The archive is built anew around each cut, so the zip stays whole and only the sheet's
        // XML is broken. Some cuts leave valid XML, such as the one right after the first </row>,
        // which is why success is accepted too.
        wb.sheetData = rows.left(cut);
        const WorkerImportResult r = S::readFile(write(QStringLiteral("xml.xlsx"), wb.bytes()), currentLanguageCode());
        EXPECT_TRUE(r.ok() || !r.error.isEmpty()) << cut;
    }
}

// A few kilobytes can nest hundreds of thousands of elements in one cell; reading them followed
// each level down the stack. Such a workbook is refused as unreadable, wherever the nesting stands,
// while the nesting real workbooks have (rich text runs inside a cell) still reads.
TEST_F(WorkerImportFileTest, DeeplyNestedElementsAreRefusedNotFollowed)
{
    const int levels = 200000;
    const QByteArray open = QByteArray("<x>").repeated(levels);
    const QByteArray close = QByteArray("</x>").repeated(levels);
    RawWorkbook inlineText, value, shared, runs;
    // The nesting is put in each place where text is gathered: an inline string, a cell value, a
    // shared string and, below, rich text runs.
    inlineText.sheetData = "<row><c t=\"inlineStr\"><is><t>" + open + "deep" + close + "</t></is></c></row>";
    value.sheetData = "<row><c><v>" + open + "1" + close + "</v></c></row>";
    shared.sharedStrings = "<si><t>" + open + "deep" + close + "</t></si>";
    shared.sheetData = "<row><c t=\"s\"><v>0</v></c></row>";
    runs.sheetData = "<row><c t=\"inlineStr\"><is>" + QByteArray("<r>").repeated(levels) + "<t>deep</t>" +
                     QByteArray("</r>").repeated(levels) + "</is></c></row>";
    const struct {
        const char *name;
        QByteArray bytes;
        const char *part;
    } cases[] = {
        {"inline.xlsx", inlineText.bytes(), "xl/worksheets/sheet1.xml"},
        {"value.xlsx", value.bytes(), "xl/worksheets/sheet1.xml"},
        {"shared.xlsx", shared.bytes(), "xl/sharedStrings.xml"},
        {"runs.xlsx", runs.bytes(), "xl/worksheets/sheet1.xml"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The repeated tags come to over a megabyte of XML but pack into a few kilobytes.
        EXPECT_LT(c.bytes.size(), 8 * 1024); // small on disk, as sent
        const QString path = write(c.name, c.bytes);
        setCurrentLanguageCode(QStringLiteral("en"));
        const QString english = errorOf(path);
        EXPECT_TRUE(english.startsWith(u"The workbook could not be read")) << english.toStdString();
        // The message must name the part that holds the nesting, so the shared strings case points
        // to its own part and not to the sheet that uses it.
        EXPECT_TRUE(english.contains(q(c.part))) << english.toStdString();
        setCurrentLanguageCode(QStringLiteral("ar"));
        EXPECT_TRUE(errorOf(path).startsWith(q("تعذرت قراءة المصنف"))) << errorOf(path).toStdString();
    }

    // Rich text a few levels deep, with a nested element inside a value, reads as before.
    RawWorkbook shallow;
    // The two runs join to "Ali Hasan" without the phonetic text, and the value with an element
    // inside gives 12 and 3 as "123". As the only row it becomes the header, which is what gets
    // compared.
    shallow.sheetData = "<row><c t=\"inlineStr\"><is><r><rPr><b/></rPr><t>Ali</t></r><r><t> Hasan</t></r>"
                        "<rPh><t>x</t></rPh></is></c><c><v>12<x>3</x></v></c></row>";
    const WorkerImportData data = read(write("shallow.xlsx", shallow.bytes()));
    EXPECT_EQ(data.headers, QStringList({QStringLiteral("Ali Hasan"), QStringLiteral("123")}));
}
