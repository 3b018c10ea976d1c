#pragma once
// The spreadsheet form of a report: one right-to-left sheet and a coloured header row. Counts are
// number cells and dates date cells, so a spreadsheet sums and sorts them; everything else (names,
// iqama and phone numbers with their leading zeros) is a text cell, and a name such as "=1+1" is never
// taken for a formula.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace orlumo {

// What a column holds. A cell that does not read as its column's kind (an empty or "—" value) is
// written as text.
enum class SheetColumn { Text, Number, Date };

struct ReportWorkbookSheet {
    QStringList headers;
    QList<QStringList> rows;  // each in the order of the headers
    QList<SheetColumn> kinds; // by column; a column without one is text
};

// The number format of date cells: the application's own date form.
inline constexpr const char *kSheetDateFormat = "yyyy-mm-dd";

// The one sheet's name.
QString reportSheetName();
// A row is highlighted when its last cell is exactly the expired status word.
bool isHighlightedSheetRow(const QStringList &cells);

// Hears how many rows are written now and then; false stops the workbook.
using SheetRowsWritten = std::function<bool(qint64 rows)>;

// Builds the workbook in memory (through a private temporary folder, removed whatever happens) and
// returns its bytes. Callable on any thread. Throws std::runtime_error when the writer fails or yields
// no bytes, or when onRows stops it.
QByteArray reportWorkbook(const ReportWorkbookSheet &sheet, const SheetRowsWritten &onRows = {});

} // namespace orlumo
