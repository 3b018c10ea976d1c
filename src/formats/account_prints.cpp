/*
 * Lays out two printable sheets, a customer's account and a day's cash, as lists of PDF blocks,
 * without rendering them. Both builders take the same path: heading band, space, items table, then
 * a coloured box of totals. The totals are summed while the rows are added, so the box has to be
 * built after the loop. Item values are looked up by key in maps, and a missing text or date
 * prints as a dash. One flag picks both the language of the texts and the direction of the
 * document.
 */
#include "formats/account_prints.h"

#include "utils/account_formats.h"

namespace orlumo {

using kovra::Value;

namespace {

const QColor kHeaderFill(0xE3, 0xF2, 0xFD);
const QColor kBlue(0x15, 0x65, 0xC0);
const QColor kDarkBlue(0x0D, 0x47, 0xA1);
const QColor kGrid(0x75, 0x75, 0x75);
const QColor kZebra(0xFA, 0xFA, 0xFA);
const QColor kPanelFill(0xF5, 0xF5, 0xF5);
const QColor kPanelBorder(0xBD, 0xBD, 0xBD);
const QColor kLabelGrey(0x61, 0x61, 0x61);
const QColor kGreen(0x2E, 0x7D, 0x32);
// Chip colours are pale fills and ink colours the dark text on them, used in matching pairs: green
// for money received or a balance in order, red for one that is not.
const QColor kChipGreen(0xC8, 0xE6, 0xC9);
const QColor kInkGreen(0x1B, 0x5E, 0x20);
const QColor kChipRed(0xFF, 0xCD, 0xD2);
const QColor kInkRed(0xB7, 0x1C, 0x1C);

PdfTextStyle style(double size, bool bold = false, QColor colour = QColor(0x21, 0x21, 0x21))
{
    return {size, bold, colour};
}

// The table frame both prints share: blue heading row, zebra rows, grey rules, columns fixed from
// the left edge whatever the direction.
PdfTable itemsTable(std::vector<double> widths, const QStringList &headings)
{
    PdfTable t;
    // Widths and headings pair up by position, and the cells of each row added later have to
    // follow the same order.
    t.widths = std::move(widths);
    t.readingOrder = false;
    t.headerFill = kBlue;
    for (const QString &h : headings)
        t.header.emplace_back(h, style(13, true, Qt::white));
    t.headerPadding = PdfInsets::symmetric(8, 10);
    t.zebra = {kZebra, Qt::white};
    t.cellPadding = PdfInsets::all(8);
    t.gridWidth = 1.5;
    t.gridColour = kGrid;
    return t;
}

struct SummaryGroup {
    QString label;
    QString value;
    QColor chip;
    QColor ink;
};

// A box of label-over-chip groups side by side in reading order, with rules between them; kept
// together with the space above it, right after the table's last row.
PdfBlock summaryBox(const std::vector<SummaryGroup> &groups, double gapAbove, double padding, double valueSize)
{
    std::vector<std::vector<PdfBlock>> columns;
    // Each group brings its own chip and ink, which is how the last one can change colour with its
    // sign while the rest stay fixed.
    for (const SummaryGroup &g : groups)
        columns.push_back(
            {PdfBlock::text(g.label, style(11, false, kLabelGrey), PdfAlign::Centre), PdfBlock::space(4),
             PdfBlock::chips({PdfChip(g.value, style(valueSize, true, g.ink), g.chip)}, PdfAlign::Centre)});
    return PdfBlock::keepTogether(
        {PdfBlock::space(gapAbove), PdfBlock::box({PdfBlock::columns(std::move(columns), {1.5, 50, kPanelBorder})},
                                                  {kPanelFill, kPanelBorder, 1.5, 8, PdfInsets::all(padding)})});
}

PdfBoxStyle headerStyle()
{
    return {kHeaderFill, kBlue, 2, 8, PdfInsets::all(12)};
}

// A text cell of an item: "-" when the item has no such value, its text form otherwise.
QString textOrDash(const Value::Map &item, const char *key)
{
    return valueText(item.value(key)).value_or(QStringLiteral("-"));
}

// An amount isolated left to right: in an Arabic line a leading minus would otherwise stand at
// the number's far end ("20-").
QString amount(double value)
{
    // U+2066 opens a left-to-right isolate and U+2069 closes it. Keep them paired: an unclosed
    // isolate would run on to the end of the paragraph.
    return QChar(0x2066) + pdfWholeNumber(value) + QChar(0x2069);
}

QString money(double value, bool arabic)
{
    // The currency stays outside the isolate, so it is placed by the direction of the line around
    // it and follows the number in reading order.
    return amount(value) + (arabic ? QStringLiteral(" ريال") : QStringLiteral(" SAR"));
}

} // namespace

// With no items the table has only its heading row and the three totals are zero.
PdfDocument customerAccountDocument(const QString &typedName, const MapList &items, const QDate &today, bool arabic)
{
    // The literals are narrow strings holding UTF-8, so they are decoded as such before use.
    auto tr = [arabic](const char *ar, const char *en) { return QString::fromUtf8(arabic ? ar : en); };
    PdfDocument doc(arabic ? Qt::RightToLeft : Qt::LeftToRight, 24);
    doc.setTitle(tr("تفاصيل الحساب", "Account Details"));
    doc << PdfBlock::headerBand(
        {{tr("تفاصيل الحساب", "Account Details"), style(18, true, kDarkBlue)},
         {tr("صاحب الحساب", "Account Holder") + QStringLiteral(": ") + typedName,
          style(14, false, QColor(0x42, 0x42, 0x42)), 6},
         {tr("تاريخ الطباعة", "Print Date") + QStringLiteral(": ") + pdfShortDate(today), style(11, false, kGrid), 4}},
        headerStyle());
    doc << PdfBlock::space(20);

    PdfTable t =
        itemsTable({2, 1.5, 1.5, 1.5}, {tr("تاريخ الاستحقاق", "Due Date"), tr("المبلغ المطلوب", "Required Amount"),
                                        tr("المبلغ المستلم", "Received Amount"), tr("نوع المهمة", "Task Type")});
    t.repeatHeader = false;
    double required = 0, received = 0;
    for (const Value::Map &item : items) {
        const double req = storedAmount(item.value("requiredAmount"));
        const double rec = storedAmount(item.value("receivedAmount"));
        // The totals add the numbers themselves and not the cell texts, so how a row is formatted
        // cannot change them.
        required += req;
        received += rec;
        // A row without a usable due date still prints, and its amounts still count.
        const std::optional<kovra::DateTime> due = itemDate(item.value("dueDate"));
        t.rows.push_back(PdfRow({{due ? pdfShortDate(dayOf(*due)) : QStringLiteral("-"), style(11)},
                                 {amount(req), style(11, true, kBlue)},
                                 {amount(rec), style(11, true, kGreen)},
                                 {textOrDash(item, "taskType"), style(11)}}));
    }
    doc << PdfBlock::table(std::move(t));

    // Red is for a balance above zero only. Required 500 and received 300 leave 200 in red;
    // received 500 leaves 0 in green; received 520 leaves -20, also green and shown with its
    // minus.
    const double remaining = required - received;
    const bool owed = remaining > 0;
    doc << summaryBox({{tr("الإجمالي", "Total"), money(required, arabic), QColor(0xBB, 0xDE, 0xFB), kDarkBlue},
                       {tr("المسدد", "Paid"), money(received, arabic), kChipGreen, kInkGreen},
                       {tr("المتبقي", "Remaining"), money(remaining, arabic), owed ? kChipRed : kChipGreen,
                        owed ? kInkRed : kInkGreen}},
                      20, 16, 13);
    return doc;
}

// The two dates are independent: sheetDay goes into the title and the band, today only into the
// print date. Whether the items belong to sheetDay is not checked here.
PdfDocument dailySheetDocument(const MapList &items, const QDate &sheetDay, const QDate &today, bool arabic)
{
    auto tr = [arabic](const char *ar, const char *en) { return QString::fromUtf8(arabic ? ar : en); };
    PdfDocument doc(arabic ? Qt::RightToLeft : Qt::LeftToRight, 32);
    const QString title = tr("حساب يومي - ", "Daily Account - ") + pdfShortDate(sheetDay);
    doc.setTitle(title);
    doc << PdfBlock::headerBand(
        {{title, style(16, true, kDarkBlue)},
         {tr("تاريخ الطباعة: ", "Print date: ") + pdfShortDate(today), style(10, false, kLabelGrey), 4}},
        headerStyle());
    doc << PdfBlock::space(20);

    PdfTable t =
        itemsTable({2.5, 1.5, 1.5, 2.5}, {tr("الملاحظات", "Notes"), tr("المصروفات", "Expenses"),
                                          tr("المبلغ المستلم", "Received amount"), tr("نوع المهمة", "Task type")});
    // A long sheet goes on over further pages; each starts with the heading row again.
    t.repeatHeader = true;
    // Only the table cells write a zero as "0.0"; the summary box formats its zeros through
    // money() like any other sum.
    auto amountCell = [](double v) { return v == 0 ? QStringLiteral("0.0") : amount(v); };
    double income = 0, expenses = 0;
    for (const Value::Map &item : items) {
        // The received amount sits under the key "recipient" in these rows, not under
        // "receivedAmount" as in the customer's items.
        const double rec = storedAmount(item.value("recipient"));
        const double exp = storedAmount(item.value("expenses"));
        income += rec;
        expenses += exp;
        t.rows.push_back(PdfRow({{textOrDash(item, "notes"), style(11)},
                                 {amountCell(exp), style(11, true, QColor(0xEF, 0x6C, 0x00))},
                                 {amountCell(rec), style(11, true, kGreen)},
                                 {textOrDash(item, "taskType"), style(11)}}));
    }
    doc << PdfBlock::table(std::move(t));

    // Income 900 less expenses 1000 gives -100 in red; equal sums give 0, which counts as green.
    const double net = income - expenses;
    doc << summaryBox(
        {{tr("الدخل", "Income"), money(income, arabic), kChipGreen, kInkGreen},
         {tr("المصروف", "Expenses"), money(expenses, arabic), QColor(0xFF, 0xE0, 0xB2), QColor(0xE6, 0x51, 0x00)},
         {tr("الإجمالي", "Total"), money(net, arabic), net >= 0 ? kChipGreen : kChipRed,
          net >= 0 ? kInkGreen : kInkRed}},
        25, 18, 14);
    return doc;
}

} // namespace orlumo
