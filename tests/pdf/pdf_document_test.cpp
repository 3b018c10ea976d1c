/*
 * Builds small documents from blocks, renders them to PDF and judges the result by reading it
 * back: its text, word positions, fonts, page count and, in one test, its pixels. Most tests build
 * a layout, pass it through a render that reports failure, and hand the bytes to a probe that
 * answers questions page by page. The shared layouts number their rows with a fixed count of
 * digits, so a lost, repeated or misplaced row shows up in the extracted text. One test switches
 * the renderer through an environment variable, which belongs to the whole process and has to be
 * cleared again before other renders.
 */
#include "pdf_tools.h"

#include "formats/pdf_document.h"
#include "formats/report_pdf.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

namespace orlumo::test {
namespace {

const QColor kBlue(0x15, 0x65, 0xC0);
const QColor kGrid(0x75, 0x75, 0x75);

PdfTextStyle style(double size, bool bold = false, QColor colour = QColor(0x21, 0x21, 0x21))
{
    return {size, bold, colour};
}

// A sheet shaped like the account prints: header band, table, summary kept together.
PdfDocument sheet(Qt::LayoutDirection dir, int rows, bool repeatHeader = true)
{
    const bool ar = dir == Qt::RightToLeft;
    PdfDocument doc(dir, 32);
    doc << PdfBlock::headerBand(
        {{ar ? QStringLiteral("حساب يومي - 5/3/2025") : QStringLiteral("Daily Account - 5/3/2025"),
          style(16, true, QColor(0x0D, 0x47, 0xA1))},
         {ar ? QStringLiteral("تاريخ الطباعة: 15/3/2026") : QStringLiteral("Print date: 15/3/2026"),
          style(10, false, QColor(0x61, 0x61, 0x61)), 4}},
        {QColor(0xE3, 0xF2, 0xFD), kBlue, 2, 8, PdfInsets::all(12)});
    doc << PdfBlock::space(20);

    PdfTable t;
    // Shares of the table's width, not points: they add up to 8, so each outer column gets 2.5/8
    // of it, a little under a third.
    t.widths = {2.5, 1.5, 1.5, 2.5};
    // Keeps the columns in the order given from left to right even in the Arabic sheet, so the
    // notes stay at the left edge in both languages.
    t.readingOrder = false;
    t.repeatHeader = repeatHeader;
    t.headerFill = kBlue;
    const PdfTextStyle head = style(13, true, Qt::white);
    t.header = {{ar ? QStringLiteral("الملاحظات") : QStringLiteral("Notes"), head},
                {ar ? QStringLiteral("المصروفات") : QStringLiteral("Expenses"), head},
                {ar ? QStringLiteral("المبلغ المستلم") : QStringLiteral("Received"), head},
                {ar ? QStringLiteral("نوع المهمة") : QStringLiteral("Task"), head}};
    t.zebra = {QColor(0xFA, 0xFA, 0xFA), Qt::white};
    t.cellPadding = PdfInsets::symmetric(8, 2); // 60 rows on two pages
    t.gridWidth = 1.5;
    t.gridColour = kGrid;
    for (int i = 1; i <= rows; ++i) {
        // Two digits for each row, so row 7 becomes "07". The pattern in rowsIn() takes exactly
        // two digits; a row 100 would be read there as "10", so sheets checked that way must stay
        // below 100 rows.
        const QString n = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        // The number is joined to the word without a space, which makes "renewal07" a single word
        // that a probe can find. The cells must follow the order of the header: notes, expenses,
        // received, task.
        t.rows.push_back({{{(ar ? QStringLiteral("ملاحظة") : QStringLiteral("note")) + n, style(10)},
                           {QString::number(i * 3), style(10, true, QColor(0xEF, 0x6C, 0x00))},
                           {QString::number(i * 10), style(10, true, QColor(0x2E, 0x7D, 0x32))},
                           {(ar ? QStringLiteral("تجديد") : QStringLiteral("renewal")) + n, style(10)}}});
    }
    doc << PdfBlock::table(t);

    // One summary column: a grey label with its amount in a coloured chip centred below it.
    auto group = [&](const QString &label, const QString &value, QColor fill, QColor ink) {
        return std::vector<PdfBlock>{
            PdfBlock::text(label, style(11, false, QColor(0x61, 0x61, 0x61)), PdfAlign::Centre), PdfBlock::space(4),
            PdfBlock::chips({{value, style(14, true, ink), fill}}, PdfAlign::Centre)};
    };
    const QColor green(0xC8, 0xE6, 0xC9), greenInk(0x1B, 0x5E, 0x20);
    // The 25 points of space are inside the kept block, so the gap and the summary move together
    // when the page has no room left. Outside it, the gap could stay behind on the old page.
    doc << PdfBlock::keepTogether(
        {PdfBlock::space(25),
         PdfBlock::box(
             {PdfBlock::columns({group(ar ? QStringLiteral("الدخل") : QStringLiteral("Income"),
                                       ar ? QStringLiteral("150 ريال") : QStringLiteral("150 SAR"), green, greenInk),
                                 group(ar ? QStringLiteral("المصروف") : QStringLiteral("Expenses"),
                                       ar ? QStringLiteral("30 ريال") : QStringLiteral("30 SAR"),
                                       QColor(0xFF, 0xE0, 0xB2), QColor(0xE6, 0x51, 0x00)),
                                 group(ar ? QStringLiteral("الإجمالي") : QStringLiteral("Total"),
                                       ar ? QStringLiteral("120 ريال") : QStringLiteral("120 SAR"), green, greenInk)},
                                {1.5, 50, QColor(0xBD, 0xBD, 0xBD)})},
             {QColor(0xF5, 0xF5, 0xF5), QColor(0xBD, 0xBD, 0xBD), 1.5, 8, PdfInsets::all(18)})});
    return doc;
}

// The checks here are EXPECT, since ASSERT cannot be used in a function that returns a value.
// After a failed render the caller therefore still gets the output and carries on with it.
PdfOutput rendered(const PdfDocument &doc)
{
    PdfOutput out = doc.render();
    EXPECT_TRUE(out.ok()) << out.error.toStdString();
    EXPECT_TRUE(out.pdf.startsWith("%PDF-"));
    return out;
}

// Where the shots of the pages go when someone wants to look at them.
void keepForLooking(const PdfProbe &probe, const QString &name)
{
    // Unset and empty count the same, so an ordinary run writes nothing here.
    const QString dir = qEnvironmentVariable("ORLUMO_TEST_SHOTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    // QFile::copy refuses to overwrite, so without this removal a second run would leave the old
    // document in place beside new pictures.
    QFile::remove(dir + QLatin1Char('/') + name + QStringLiteral(".pdf"));
    QFile::copy(probe.path(), dir + QLatin1Char('/') + name + QStringLiteral(".pdf"));
    // The last argument is a prefix, not a file name: pdftoppm adds the page number and the
    // extension for each page.
    runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"),
                                         probe.path(), dir + QLatin1Char('/') + name});
}

TEST(PdfDocument, ArabicAndEnglishComeOutAsSearchableTextInTheEmbeddedAmiriFont)
{
    struct Case {
        Qt::LayoutDirection dir;
        QStringList expected; // whole words, and runs of one direction in logical order
    };
    const Case cases[] = {
        {Qt::RightToLeft,
         {QStringLiteral("حساب يومي"), QStringLiteral("تاريخ الطباعة"), QStringLiteral("المبلغ المستلم"),
          QStringLiteral("نوع المهمة"), QStringLiteral("5/3/2025"), QStringLiteral("15/3/2026"),
          QStringLiteral("تجديد01"), QStringLiteral("ريال"), QStringLiteral("الإجمالي"), QStringLiteral("المصروف")}},
        {Qt::LeftToRight,
         {QStringLiteral("Daily Account - 5/3/2025"), QStringLiteral("Print date: 15/3/2026"),
          QStringLiteral("150 SAR"), QStringLiteral("renewal01"), QStringLiteral("Total")}},
    };
    for (const Case &c : cases) {
        // Three rows are few enough for the table and the summary to share one page, which the
        // page count then confirms.
        const PdfOutput out = rendered(sheet(c.dir, 3));
        EXPECT_EQ(out.pageCount, 1);
        const PdfProbe probe(out.pdf);
        keepForLooking(probe,
                       c.dir == Qt::RightToLeft ? QStringLiteral("pdf_sheet_ar") : QStringLiteral("pdf_sheet_en"));
        const QString text = squeezed(probe.text());
        for (const QString &e : c.expected)
            EXPECT_TRUE(text.contains(e)) << e.toStdString() << "\nin: " << text.toStdString();

        const QString fonts = probe.fonts();
        EXPECT_TRUE(fonts.contains(QStringLiteral("Amiri-Regular"))) << fonts.toStdString();
        // The first two lines are the heading and the rule below it, and the text may end in an
        // empty line. The three "yes" columns say that a font is embedded, is a subset and has a
        // Unicode map; without that map the glyphs would show but the text could not be searched.
        // Only the family name is compared, so another Amiri face passes too.
        for (const QString &line : fonts.split(QLatin1Char('\n')).mid(2)) {
            if (line.trimmed().isEmpty())
                continue;
            EXPECT_TRUE(line.contains(QStringLiteral("Amiri")) && line.contains(QStringLiteral(" yes yes yes")))
                << "not the embedded bundled font: " << line.toStdString();
        }
    }
}

// Rows of the sheet in the order they come out of the given pages' text.
QStringList rowsIn(const QString &text)
{
    QStringList out;
    // Matches the English task column alone. The notes column carries the same numbers after
    // "note", so a looser pattern would count each row twice, and the Arabic sheet gives an empty
    // list.
    static const QRegularExpression re(QStringLiteral("renewal(\\d\\d)"));
    for (auto it = re.globalMatch(text); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

TEST(PdfDocument, SixtyRowTableContinuesOnTheNextPageWithNothingLostAndTheSummaryAfterTheLastRow)
{
    for (const bool repeat : {true, false}) {
        const PdfOutput out = rendered(sheet(Qt::LeftToRight, 60, repeat));
        const PdfProbe probe(out.pdf);
        if (repeat)
            keepForLooking(probe, QStringLiteral("pdf_sheet_60"));
        // Fatal, as is the next check, because the lines below read page 2 and mean nothing if it
        // does not exist.
        ASSERT_EQ(probe.pages(), out.pageCount);
        ASSERT_GE(out.pageCount, 2);
        const QString first = probe.text(1), second = probe.text(2);

        QStringList expected;
        for (int i = 1; i <= 60; ++i)
            expected << QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        const QStringList onFirst = rowsIn(first), onSecond = rowsIn(second);
        // Joining the two pages tests several things at once: a row lost, drawn twice at the
        // break, out of order or pushed to a third page makes the lists differ.
        EXPECT_EQ(onFirst + onSecond, expected) << "every row once, in order, on two pages";
        // The table has to start on the first page and fill a good part of it, rather than move
        // whole to the next one.
        EXPECT_GT(onFirst.size(), 20);

        // "Expenses" is both a table heading and a summary label, so a count of one also shows
        // that the summary has not slipped onto the first page.
        EXPECT_EQ(first.count(QStringLiteral("Expenses")), 1);
        // Looks for "Received" and not "Expenses", because the summary may be on this page and
        // would add a second "Expenses" even with the header row switched off.
        EXPECT_EQ(second.count(QStringLiteral("Received")), repeat ? 1 : 0) << "header row on the continuation page";
        EXPECT_FALSE(first.contains(QStringLiteral("Income")));
        // The summary follows the last row: below it, or whole at the top of a page of its own.
        if (second.contains(QStringLiteral("Income"))) {
            EXPECT_EQ(out.pageCount, 2);
            // The distance must exceed the 25 points of space in the kept block; the padding of
            // the box and of the last cell adds to it.
            EXPECT_GT(probe.word(2, QStringLiteral("Income")).box.top(),
                      probe.word(2, QStringLiteral("renewal60")).box.bottom() + 25);
        } else {
            ASSERT_EQ(out.pageCount, 3);
            const QString third = squeezed(probe.text(3));
            // Text comes out line by line across the columns, so the three labels precede the
            // three amounts. Starting with them shows that no table row came along to this page.
            EXPECT_TRUE(third.startsWith(QStringLiteral("Income Expenses Total 150 SAR 30 SAR 120 SAR")))
                << third.toStdString();
        }
    }
}

TEST(PdfDocument, ABlockKeptTogetherMovesWholeToTheNextPage)
{
    const PdfTextStyle body = style(12);
    PdfDocument doc(Qt::LeftToRight);
    // Fills the first page except for a strip too low for the next block. The block needs 32
    // points for the padding of its box and at least 36 for three lines of 12-point text, so 68 or
    // more against the 60 held back here.
    doc << PdfBlock::space(PdfDocument::kA4Height - 48 - 60);
    doc << PdfBlock::keepTogether(
        {PdfBlock::text(QStringLiteral("Summary"), body),
         PdfBlock::box({PdfBlock::text(QStringLiteral("alpha"), body), PdfBlock::text(QStringLiteral("omega"), body)},
                       {QColor(0xF5, 0xF5, 0xF5), kGrid, 1.5, 8, PdfInsets::all(16)})});
    // A paragraph is not kept together: it continues between its lines.
    QStringList lines;
    // Eighty lines of 12-point text take at least 960 points, more than the 842 of an A4 page, so
    // the paragraph has to break somewhere.
    for (int i = 1; i <= 80; ++i)
        lines << QStringLiteral("line%1").arg(i);
    doc << PdfBlock::text(lines.join(QLatin1Char('\n')), body);

    const PdfOutput out = rendered(doc);
    const PdfProbe probe(out.pdf);
    // The filler has no text. Any word here would mean that the kept block was split, with its
    // first part left on this page.
    EXPECT_EQ(squeezed(probe.text(1)), QString());
    EXPECT_TRUE(squeezed(probe.text(2)).startsWith(QStringLiteral("Summary alpha omega line1 line2")));
    EXPECT_GE(out.pageCount, 3);
    QStringList seen;
    for (int page = 2; page <= out.pageCount; ++page)
        seen << squeezed(probe.text(page)).split(QLatin1Char(' '));
    // The first three words are "Summary alpha omega". What remains must be line1 to line80, each
    // once and in order across the page breaks.
    EXPECT_EQ(seen.mid(3), lines);
}

TEST(PdfDocument, ARowTallerThanAPageIsSplitBetweenLinesNotCut)
{
    QStringList lines;
    // Ninety lines at 11 points come to at least 990 points, so this one row cannot fit on any
    // page and has to be divided.
    for (int i = 1; i <= 90; ++i)
        lines << QStringLiteral("note%1").arg(i);
    PdfTable t;
    t.widths = {1, 1};
    t.header = {{QStringLiteral("Notes"), style(12, true)}, {QStringLiteral("Amount"), style(12, true)}};
    t.gridColour = kGrid;
    // Short rows before and after the tall one show that the split neither swallows its neighbours
    // nor ends the table early.
    t.rows.push_back({{{QStringLiteral("first"), style(11)}, {QStringLiteral("1"), style(11)}}});
    t.rows.push_back({{{lines.join(QLatin1Char('\n')), style(11)}, {QStringLiteral("2"), style(11)}}});
    t.rows.push_back({{{QStringLiteral("last"), style(11)}, {QStringLiteral("3"), style(11)}}});
    PdfDocument doc(Qt::LeftToRight);
    doc << PdfBlock::table(t);

    const PdfOutput out = rendered(doc);
    const PdfProbe probe(out.pdf);
    keepForLooking(probe, QStringLiteral("pdf_split_row"));
    ASSERT_GE(out.pageCount, 2);
    QString all;
    for (int page = 1; page <= out.pageCount; ++page) {
        // The added space separates the pages. Without it the last word of one page would run into
        // the first of the next, such as "note40note41", and the whole-word search below would
        // miss both.
        all += squeezed(probe.text(page)) + QLatin1Char(' ');
        const auto words = probe.words(page);
        // The header is expected on each page although repeatHeader is not set here, so this also
        // fixes the default. Its lower edge is the line that row text must stay below.
        const double header = probe.word(page, QStringLiteral("Notes")).box.bottom();
        EXPECT_GT(header, 0) << "header row on page " << page;
        for (const PdfProbe::Word &w : words) {
            if (w.text != QLatin1String("Notes") && w.text != QLatin1String("Amount")) {
                EXPECT_GT(w.box.top(), header) << w.text.toStdString() << " above the header on page " << page;
            }
        }
    }
    // The word boundaries matter: a plain search for "note1" would also count "note10" to
    // "note19". Exactly one match means that no line was lost or drawn on both sides of a break.
    for (const QString &l : lines)
        EXPECT_EQ(all.count(QRegularExpression(QStringLiteral("\\b%1\\b").arg(l))), 1) << l.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("first")) && all.contains(QStringLiteral("last")));
}

TEST(PdfDocument, PlacementFollowsTheDocumentDirectionUnlessColumnsAreFixedLeftToRight)
{
    struct Case {
        Qt::LayoutDirection dir;
        bool readingOrder;
        bool firstColumnAtLeft;
    };
    // With reading order on, the first column sits on the side where reading starts, so it is at
    // the right only for a right-to-left document. With it off, the document direction makes no
    // difference to the columns.
    const Case cases[] = {
        {Qt::LeftToRight, true, true},
        {Qt::RightToLeft, true, false},
        {Qt::RightToLeft, false, true},
        {Qt::LeftToRight, false, true},
    };
    for (const Case &c : cases) {
        const bool rtl = c.dir == Qt::RightToLeft;
        PdfTable t;
        t.widths = {1, 1, 1};
        t.readingOrder = c.readingOrder;
        t.rows.push_back({{{QStringLiteral("first"), style(11)},
                           {QStringLiteral("second"), style(11)},
                           {QStringLiteral("third"), style(11)}}});
        PdfDocument doc(c.dir);
        doc << PdfBlock::text(QStringLiteral("start"), style(12), PdfAlign::Start)
            << PdfBlock::text(QStringLiteral("end"), style(12), PdfAlign::End) << PdfBlock::table(t)
            << PdfBlock::chips(
                   {{QStringLiteral("chipA"), style(11), Qt::yellow}, {QStringLiteral("chipB"), style(11), Qt::cyan}})
            << PdfBlock::columns({{PdfBlock::text(QStringLiteral("colA"), style(11), PdfAlign::Centre)},
                                  {PdfBlock::text(QStringLiteral("colB"), style(11), PdfAlign::Centre)}});
        const PdfProbe probe(rendered(doc).pdf);
        // Horizontal centre of a word on the only page looked at. Each label in this document is a
        // different word, so the search cannot land on the wrong block.
        auto x = [&](const char *w) { return probe.word(1, QString::fromLatin1(w)).box.center().x(); };
        const double middle = PdfDocument::kA4Width / 2;
        SCOPED_TRACE(testing::Message() << "rtl " << rtl << " readingOrder " << c.readingOrder);
        EXPECT_EQ(x("start") < middle, !rtl);
        EXPECT_EQ(x("end") < middle, rtl);
        EXPECT_EQ(x("first") < x("third"), c.firstColumnAtLeft);
        // The second of three equal columns is in the middle whichever way they run; the 5 points
        // allow for small differences in the word's measured box.
        EXPECT_LT(std::abs(x("second") - middle), 5);
        // Chips and column blocks follow the document direction in all four cases; the table's
        // readingOrder has no influence on them.
        EXPECT_EQ(x("chipA") < x("chipB"), !rtl) << "chips in reading order";
        EXPECT_EQ(x("colA") < x("colB"), !rtl) << "columns in reading order";
    }
}

TEST(PdfDocument, RendersOnWorkerThreadsAtOnce)
{
    QList<int> jobs;
    for (int i = 0; i < 8; ++i)
        jobs << i;
    // Each job builds its own sheet inside the worker, so layout and rendering both run at the
    // same time as others. The results come back in the order of the jobs, which the comparison
    // below depends on.
    const QList<PdfOutput> outs = QtConcurrent::blockingMapped(
        jobs, [](int i) { return sheet(i % 2 ? Qt::RightToLeft : Qt::LeftToRight, 30).render(); });
    for (int i = 0; i < outs.size(); ++i) {
        ASSERT_TRUE(outs[i].ok()) << outs[i].error.toStdString();
        // Even jobs are left to right and odd ones right to left, so job 5 is compared with job 1
        // and job 6 with job 0. The text is compared, not the bytes of the files.
        EXPECT_EQ(PdfProbe(outs[i].pdf).text(), PdfProbe(outs[i % 2].pdf).text());
    }
}

TEST(PdfDocument, RenderToFileWritesTheSameDocument)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sheet.pdf"));
    // The output carries the document's bytes as well as writing them to the path, so the file can
    // be compared with them directly.
    const PdfOutput out = sheet(Qt::RightToLeft, 2).renderToFile(path);
    ASSERT_TRUE(out.ok()) << out.error.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), out.pdf);

    // The folder "missing" does not exist in the new temporary directory, so the file cannot be
    // created and the failure must show in the output.
    const PdfOutput bad = sheet(Qt::RightToLeft, 2).renderToFile(dir.filePath(QStringLiteral("missing/sheet.pdf")));
    EXPECT_FALSE(bad.ok());
}

// A long table of numbered rows beside Arabic names.
PdfDocument numberedRows(int rows)
{
    PdfDocument doc(Qt::RightToLeft, 20);
    PdfTable t;
    t.widths = {1, 3};
    t.readingOrder = false;
    t.gridColour = kGrid;
    t.header = {{QStringLiteral("الرقم"), style(11, true)}, {QStringLiteral("الاسم"), style(11, true)}};
    // Numbered from 0, unlike the rows of sheet(), and with four digits, as the reader of these
    // rows expects: row 42 becomes "R0042".
    for (int i = 0; i < rows; ++i)
        t.rows.push_back(PdfRow{{{QStringLiteral("R%1").arg(i, 4, 10, QLatin1Char('0')), style(10)},
                                 {QStringLiteral("عامل مؤسسة النور"), style(10)}}});
    doc << PdfBlock::table(t);
    return doc;
}

// Written page by page to a device, a long table (laid out on several threads) holds every row once
// and in order, and its watcher hears the rows placed up to the last; told to stop half-way, the render
// ends as cancelled, short of the whole document.
TEST(PdfDocument, LongTableWrittenAsItIsLaidOutAndStoppedHalfWay)
{
    constexpr int kRows = 900;
    QBuffer whole;
    ASSERT_TRUE(whole.open(QIODevice::WriteOnly));
    QList<qint64> heard;
    // The first callback hears the number of rows placed so far; the second, which may stop the
    // render, is left empty, so this one runs to the end.
    const PdfOutput out = numberedRows(kRows).renderTo(whole, {[&](qint64 rows) { heard << rows; }, {}});
    ASSERT_TRUE(out.ok()) << out.error.toStdString();
    // The document went to the device, so the output does not hold a second copy of it.
    EXPECT_TRUE(out.pdf.isEmpty());
    ASSERT_FALSE(heard.isEmpty());
    // Sorted allows equal neighbours: the same count may be reported twice, but it may never go
    // back.
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
    EXPECT_EQ(heard.last(), kRows);

    const PdfProbe probe(whole.data());
    EXPECT_EQ(probe.pages(), out.pageCount);
    QStringList rows;
    for (int page = 1; page <= probe.pages(); ++page) {
        static const QRegularExpression marker(QStringLiteral("R(\\d{4})"));
        for (auto it = marker.globalMatch(probe.text(page)); it.hasNext();)
            rows << it.next().captured(1);
    }
    QStringList expected;
    for (int i = 0; i < kRows; ++i)
        expected << QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
    // The rows were read page by page, so equality covers the breaks between pages as well as the
    // order inside them.
    EXPECT_EQ(rows, expected);
    EXPECT_TRUE(squeezed(probe.text()).contains(QStringLiteral("عامل مؤسسة النور")));
    // Cairo embeds a face as one subset for Latin letters and one for the rest, never one per thread.
    EXPECT_LE(probe.fonts().count(QStringLiteral("Amiri-Regular")), 2) << probe.fonts().toStdString();
    EXPECT_GE(probe.fonts().count(QStringLiteral("Amiri-Regular")), 1) << probe.fonts().toStdString();

    QBuffer stopped;
    ASSERT_TRUE(stopped.open(QIODevice::WriteOnly));
    qint64 placed = 0;
    // The two callbacks work together through "placed": the first stores the count, the second
    // asks for a stop once it has reached 300 of the 900 rows. The stop need not come at exactly
    // 300, so the checks only want fewer than all rows.
    const PdfOutput cancelled =
        numberedRows(kRows).renderTo(stopped, {[&](qint64 rows) { placed = rows; }, [&] { return placed >= 300; }});
    EXPECT_TRUE(cancelled.cancelled);
    // A cancelled render does not count as a success, so a caller that looks at ok() alone will
    // not take the short file for a whole one.
    EXPECT_FALSE(cancelled.ok());
    EXPECT_LT(placed, kRows);
    EXPECT_LT(stopped.size(), whole.size());
}

// The pages of a PDF as grey pictures, one per page.
QList<QByteArray> greyPages(const PdfProbe &probe)
{
    QTemporaryDir dir;
    // Writes one .pgm file per page, named from the prefix "p". The directory disappears when the
    // function returns, so the pictures are read into memory first.
    runTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-gray"), probe.path(), dir.filePath("p")});
    QList<QByteArray> pages;
    // Sorting by name gives page order because pdftoppm pads the page numbers to equal width.
    QStringList files = QDir(dir.path()).entryList({QStringLiteral("p*.pgm")}, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        QFile file(dir.filePath(name));
        pages << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return pages;
}

// A long table's names and numbers are drawn from shapes made once (a number from its pattern of digits,
// an Arabic name from its words): the pages read as when Pango shapes every text whole, word for word,
// each word within a twentieth of a point of its place (Cairo writes glyph steps in hundredths of a
// point), and the same glyphs: the pages look the same to the pixel, in both directions.
TEST(PdfDocument, NamesAndNumbersFromKeptShapesLookAsShapedWhole)
{
    ReportPdfContent content;
    content.title = QStringLiteral("تقرير المؤسسات والعمال");
    content.scope = QStringLiteral("مكتب الرياض");
    content.createdText = QStringLiteral("2026-12-18");
    content.totalLabel = QStringLiteral("إجمالي السجلات: ");
    content.headers = {QStringLiteral("الحالة"), QStringLiteral("المبلغ"), QStringLiteral("الانتهاء"),
                       QStringLiteral("الجوال"), QStringLiteral("العامل"), QStringLiteral("المؤسسة")};
    // The texts cover different ways of composing a shape: signs, commas, points, slashes and
    // colons among digits, Arabic-Indic digits, vowel marks, joined lam-alef, a double space, a
    // trailing space, a Latin name and a very long name. Each row needs its six cells in the order
    // of the headers.
    const QStringList rows[] = {
        {QStringLiteral("سارية"), QStringLiteral("2345678901"), QStringLiteral("2025-03-07"),
         QStringLiteral("+966501234567"), QStringLiteral("محمد عبد الله الشهري"), QStringLiteral("مؤسسة النور")},
        {QStringLiteral("منتهية"), QStringLiteral("-20.5"), QStringLiteral("31/12/2024"), QStringLiteral("0559876543"),
         QStringLiteral("مُحَمَّد عَلِيّ"), QStringLiteral("شركة العلا لا للتأخير")},
        {QStringLiteral("قريبة من الانتهاء"), QStringLiteral("1,250"), QStringLiteral("12:30"), QStringLiteral("000"),
         QStringLiteral("لؤي  إبراهيم"),
         QStringLiteral("مؤسسة الإتقان للمقاولات العامة والصيانة والتشغيل والنظافة والتجارة")},
        {QStringLiteral("—"), QStringLiteral("7"), QStringLiteral("2026-01-01"), QStringLiteral("٠٥٥١٢٣٤٥٦٧"),
         QStringLiteral("John Smith"), QStringLiteral("عبدالرحمن بن سعيد ")},
    };
    // Four rows repeated to forty, so each text occurs ten times and shapes kept from its first
    // use can serve the later ones.
    for (int i = 0; i < 40; ++i)
        content.rows.append(rows[i % 4]);
    for (const bool rightToLeft : {true, false}) {
        content.rightToLeft = rightToLeft;
        const PdfDocument doc = reportPdfDocument(content);
        const PdfOutput kept = rendered(doc);
        // The same document is rendered again with only this switch changed. It must be cleared
        // straight afterwards, or the second direction would compare two renders made the same
        // way.
        qputenv("ORLUMO_PDF_SHAPE_EVERY_TEXT", "1");
        const PdfOutput whole = rendered(doc);
        qunsetenv("ORLUMO_PDF_SHAPE_EVERY_TEXT");
        const PdfProbe keptProbe(kept.pdf), wholeProbe(whole.pdf);
        ASSERT_EQ(keptProbe.pages(), wholeProbe.pages());
        EXPECT_EQ(keptProbe.text(), wholeProbe.text());
        for (int page = 1; page <= wholeProbe.pages(); ++page) {
            const QList<PdfProbe::Word> got = keptProbe.words(page), want = wholeProbe.words(page);
            // Fatal, because the loop below uses one index for both lists.
            ASSERT_EQ(got.size(), want.size()) << "page " << page;
            for (qsizetype w = 0; w < want.size(); ++w) {
                EXPECT_EQ(got[w].text, want[w].text);
                const QRectF a = got[w].box, b = want[w].box;
                // The largest shift among the four edges, so a word that is wider or taller fails
                // just as one that has moved.
                const double off = std::max({std::abs(a.left() - b.left()), std::abs(a.right() - b.right()),
                                             std::abs(a.top() - b.top()), std::abs(a.bottom() - b.bottom())});
                EXPECT_LT(off, 0.05) << want[w].text.toStdString() << " rtl " << rightToLeft;
            }
        }
        const QList<QByteArray> keptLooks = greyPages(keptProbe), wholeLooks = greyPages(wholeProbe);
        // Two empty lists would compare equal, so this makes sure that pictures of all pages were
        // really made before they are compared.
        ASSERT_EQ(keptLooks.size(), wholeProbe.pages());
        EXPECT_TRUE(keptLooks == wholeLooks) << "rtl " << rightToLeft;
    }
}

TEST(PdfForms, WholeNumbersAndShortDates)
{
    // The fraction is dropped, not rounded: 99.6 gives 99 and -20.5 gives -20. A value that
    // becomes zero loses its sign, so -0.4 gives "0" and not "-0". Large values are written out
    // without an exponent, and what is not a finite number gives "0".
    const std::pair<double, const char *> numbers[] = {
        {150.75, "150"},
        {-20.5, "-20"},
        {-0.4, "0"},
        {0, "0"},
        {99.6, "99"},
        {120.25, "120"},
        {1e15 + 0.5, "1000000000000000"},
        {std::nan(""), "0"},
        {INFINITY, "0"},
        {-INFINITY, "0"},
    };
    for (const auto &[value, text] : numbers)
        EXPECT_EQ(pdfWholeNumber(value), QString::fromLatin1(text)) << value;
    // Day, month and year without leading zeros, whatever the language of the document.
    EXPECT_EQ(pdfShortDate(QDate(2025, 3, 5)), QStringLiteral("5/3/2025"));
    EXPECT_EQ(pdfShortDate(QDate(2024, 12, 31)), QStringLiteral("31/12/2024"));
    // A default QDate is invalid and is shown as a dash.
    EXPECT_EQ(pdfShortDate(QDate()), QStringLiteral("-"));
}

} // namespace
} // namespace orlumo::test
