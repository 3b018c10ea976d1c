/*
 * Turns a table of text cells into the bytes of an .xlsx workbook. The writer library works on
 * disk, so reportWorkbook() has it write into a temporary folder, closes the workbook, reads the
 * finished file back and lets the folder go. Cell formats are made once up front, then the headers
 * go to row 0 and the data follows from row 1, with the caller told of progress and able to stop.
 * check() and fail() turn library errors into exceptions, and a build that fails halfway unwinds
 * through WorkbookClose before the folder is removed.
 */
#include "formats/report_xlsx.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <memory>
#include <stdexcept>

namespace orlumo {

namespace {

constexpr double kColumnWidth = 18;
// A spreadsheet cell holds at most this many characters; the writer refuses longer texts.
constexpr int kMaxCellChars = 32767;

[[noreturn]] void fail(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}

// Both values go into one arg() call, so a percent sign inside the step or the library's message
// is not taken for a placeholder.
void check(lxw_error error, const char *step)
{
    if (error != LXW_NO_ERROR)
        fail(QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromUtf8(lxw_strerror(error))));
}

// The workbook owns the format: callers go on changing it but never free it, and it is gone once
// the workbook is closed.
lxw_format *centred(lxw_workbook *book)
{
    lxw_format *f = workbook_add_format(book);
    format_set_align(f, LXW_ALIGN_CENTER);
    format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
    return f;
}

struct WorkbookClose {
    void operator()(lxw_workbook *book) const
    {
        if (book)
            workbook_close(book); // frees it; only reached on a failed build, the result is ignored
    }
};

} // namespace

QString reportSheetName()
{
    return QStringLiteral("التقرير");
}

bool isHighlightedSheetRow(const QStringList &cells)
{
    return !cells.isEmpty() && cells.last() == QStringLiteral("منتهية");
}

QByteArray reportWorkbook(const ReportWorkbookSheet &sheet, const SheetRowsWritten &onRows)
{
    // Declared before the workbook and so destroyed after it: when an exception unwinds, closing
    // the workbook may still write here, and the folder goes last.
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/orlumo-xlsx-XXXXXX"));
    if (!scratch.isValid())
        fail(QStringLiteral("no temporary folder for the workbook: %1").arg(scratch.errorString()));
    const QByteArray path = QFile::encodeName(scratch.filePath(QStringLiteral("report.xlsx")));
    const QByteArray tmp = QFile::encodeName(scratch.path());

    lxw_workbook_options options{};
    options.tmpdir = const_cast<char *>(tmp.constData());
    std::unique_ptr<lxw_workbook, WorkbookClose> book(workbook_new_opt(path.constData(), &options));
    if (!book)
        fail(QStringLiteral("the spreadsheet writer could not start"));
    // Only the named sheet is added, so the writer makes no default one beside it.
    lxw_worksheet *ws = workbook_add_worksheet(book.get(), reportSheetName().toUtf8().constData());
    if (!ws)
        fail(QStringLiteral("the spreadsheet writer could not add the sheet"));
    worksheet_right_to_left(ws);

    lxw_format *header = centred(book.get());
    format_set_bold(header);
    format_set_font_color(header, 0xFFFFFF);
    format_set_pattern(header, LXW_PATTERN_SOLID);
    format_set_bg_color(header, 0x0D7A6F);
    const auto bodyFormat = [&book](bool highlighted, bool date) {
        lxw_format *f = centred(book.get());
        if (highlighted) {
            format_set_bold(f);
            format_set_font_color(f, 0xB3261E);
            format_set_pattern(f, LXW_PATTERN_SOLID);
            format_set_bg_color(f, 0xFDE7E9);
        }
        if (date)
            format_set_num_format(f, kSheetDateFormat);
        return f;
    };
    // Index 0 is for text and numbers, index 1 for dates. These four formats serve all data rows,
    // so the workbook does not gain a format per cell.
    lxw_format *const plain[2] = {bodyFormat(false, false), bodyFormat(false, true)};
    lxw_format *const highlight[2] = {bodyFormat(true, false), bodyFormat(true, true)};

    const auto writeText = [ws](lxw_row_t row, int col, const QString &text, lxw_format *format) {
        // A string cell: the writer never reads a formula or a number out of it.
        check(worksheet_write_string(ws, row, lxw_col_t(col), text.left(kMaxCellChars).toUtf8().constData(), format),
              "cell");
    };
    for (int c = 0; c < sheet.headers.size(); ++c)
        writeText(0, c, sheet.headers[c], header);
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
    lxw_row_t r = 1;
    for (const QStringList &cells : sheet.rows) {
        lxw_format *const *formats = isHighlightedSheetRow(cells) ? highlight : plain;
        for (int c = 0; c < cells.size(); ++c) {
            const QString &text = cells[c];
            const SheetColumn kind = sheet.kinds.value(c, SheetColumn::Text);
            // "12" and "-3.50" become numbers; "1,200", "+5" or "—" do not match and end up in the
            // text cell below.
            if (kind == SheetColumn::Number && number.match(text).hasMatch()) {
                check(worksheet_write_number(ws, r, lxw_col_t(c), text.toDouble(), formats[0]), "cell");
                continue;
            }
            if (kind == SheetColumn::Date) {
                // A day that does not exist, such as "2025-02-30", gives an invalid date and is
                // kept as text.
                const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
                if (d.isValid()) {
                    lxw_datetime when{d.year(), d.month(), d.day(), 0, 0, 0.0};
                    check(worksheet_write_datetime(ws, r, lxw_col_t(c), &when, formats[1]), "cell");
                    continue;
                }
            }
            writeText(r, c, text, formats[0]);
        }
        ++r;
        // r counts the header row too, so r - 1 is the data rows: the first call comes at r = 256
        // and reports 255.
        if (onRows && r % 256 == 0 && !onRows(qint64(r - 1)))
            fail(QStringLiteral("the workbook was stopped"));
    }
    // Covers the rows since the last round of 256; an empty report is told 0 and can still be
    // stopped.
    if (onRows && !onRows(qint64(r - 1)))
        fail(QStringLiteral("the workbook was stopped"));
    // Without headers the last column would be -1, which wraps to a huge unsigned column number.
    if (!sheet.headers.isEmpty())
        check(worksheet_set_column(ws, 0, lxw_col_t(sheet.headers.size() - 1), kColumnWidth, nullptr), "widths");

    // Closing frees the workbook even when it fails, so it is released first or the deleter would
    // close it again. The file is complete only after this call, which is why it is read back
    // below.
    const lxw_error closed = workbook_close(book.release());
    check(closed, "saving the workbook");
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("the written workbook could not be read: %1").arg(file.errorString()));
    QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        fail(QStringLiteral("the spreadsheet writer produced no bytes"));
    return bytes;
}

} // namespace orlumo
