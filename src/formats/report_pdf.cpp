#include "formats/report_pdf.h"

#include <QRegularExpression>

#include <algorithm>

namespace orlumo {

namespace {

const QColor kBandFill(0xE0, 0xF2, 0xF1);
const QColor kTeal(0x00, 0x69, 0x5C);
const QColor kTitle(0x00, 0x4D, 0x40);
const QColor kScope(0x61, 0x61, 0x61);
const QColor kNote(0x75, 0x75, 0x75);
const QColor kGrid(0xBD, 0xBD, 0xBD);
const QColor kHighlight(0xFF, 0xEB, 0xEE);
const QColor kInk(0x21, 0x21, 0x21);

constexpr double kMargin = 20;

// Columns share the width by the longest text they hold, within bounds, so a short status or a
// date does not take as much room as a company's name.
std::vector<double> contentWidths(const ReportPdfContent &c)
{
    std::vector<double> widths(std::size_t(c.headers.size()), 0);
    for (int i = 0; i < c.headers.size(); ++i)
        widths[std::size_t(i)] = c.headers[i].size();
    for (const QStringList &row : c.rows)
        for (int i = 0; i < row.size() && i < c.headers.size(); ++i)
            widths[std::size_t(i)] = std::max(widths[std::size_t(i)], double(row[i].size()));
    // A few characters more for the cell's inner spacing.
    for (double &w : widths)
        w = std::clamp(w, 5.0, 40.0) + 3;
    return widths;
}

// After Arabic letters the digits of "2025-03-07" count as Arabic numbers, and the hyphens
// between them would turn the date around; in a right-to-left line a leading "+" or "-" moves to the
// number's far end. Isolated left to right, each reads as written.
QString leftToRight(const QString &text)
{
    return QChar(0x2066) + text + QChar(0x2069);
}

// An Arabic line kept right to left, also inside a left-to-right document.
QString rightToLeft(const QString &text)
{
    return QChar(0x2067) + text + QChar(0x2069);
}

// A text of its own direction inside a line: a Latin name stays whole within Arabic and the reverse.
QString ownDirection(const QString &text)
{
    return QChar(0x2068) + text + QChar(0x2069);
}

// A number, a phone, a date or days left: digits with at most a leading sign and the marks between
// parts of a date or a number. Such a cell is never broken and keeps its left-to-right order.
bool isNumberLike(const QString &text)
{
    static const QRegularExpression shape(QStringLiteral(R"(^[+\-]?[0-9\x{0660}-\x{0669}\x{06F0}-\x{06F9}])"
                                                         R"([0-9\x{0660}-\x{0669}\x{06F0}-\x{06F9}\-/.:,]*$)"));
    return !text.isEmpty() && text.size() <= 24 && shape.match(text).hasMatch();
}

} // namespace

PdfDocument reportPdfDocument(const ReportPdfContent &c)
{
    PdfDocument doc(c.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight, kMargin);
    const QString title = QStringLiteral("أورلومو — ") + c.title;
    doc.setTitle(title);
    doc << PdfBlock::headerBand(
        {{title, {18, true, kTitle}},
         // The line is Arabic in both directions: kept right to left as a whole, the scope in its own
         // direction and the date left to right, it reads the same in the left-to-right print.
         {rightToLeft(QStringLiteral("النطاق: ") + ownDirection(c.scope) + QStringLiteral("   |   تاريخ الإنشاء: ") +
                      leftToRight(c.createdText)),
          {11, false, kScope},
          4}},
        {kBandFill, kTeal, 2, 8, PdfInsets::all(12)});
    if (c.note.isEmpty()) {
        doc << PdfBlock::space(12);
    } else {
        doc << PdfBlock::space(6) << PdfBlock::text(c.note, {10, false, kNote}) << PdfBlock::space(10);
    }

    PdfTable t;
    t.widths = contentWidths(c);
    t.readingOrder = false; // the columns stand from the left edge in both directions
    t.headerFill = kTeal;
    for (const QString &h : c.headers)
        t.header.emplace_back(h, PdfTextStyle{11, true, Qt::white});
    t.headerPadding = PdfInsets::symmetric(6, 8);
    // Continuation pages go on with the rows alone, as the office's printed reports always have.
    t.repeatHeader = false;
    t.cellPadding = PdfInsets::all(6);
    t.centreCellsVertically = false;
    t.gridWidth = 1;
    t.gridColour = kGrid;
    // Plain rows have no fill of their own: the white page shows through, and a long report is spared a
    // rectangle for every cell.
    t.zebra = {};
    t.rows.reserve(std::size_t(c.rows.size()));
    for (int r = 0; r < c.rows.size(); ++r) {
        std::vector<PdfCell> cells;
        cells.reserve(std::size_t(c.rows[r].size()));
        for (const QString &text : c.rows[r]) {
            if (isNumberLike(text)) {
                PdfCell &cell = cells.emplace_back(leftToRight(text), PdfTextStyle{10, false, kInk});
                cell.keepWhole = true;
            } else {
                cells.emplace_back(text, PdfTextStyle{10, false, kInk});
            }
        }
        t.rows.emplace_back(std::move(cells), c.highlighted.value(r) ? kHighlight : QColor());
    }
    doc << PdfBlock::table(std::move(t));
    doc << PdfBlock::space(10) << PdfBlock::text(c.totalLabel + QString::number(c.rows.size()), {11, false, kInk});
    return doc;
}

} // namespace orlumo
