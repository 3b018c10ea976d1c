#pragma once
// The spreadsheet form of a report: one right-to-left sheet, a coloured header row and every cell a
// text cell, so that numbers keep their form and a name such as "=1+1" is never taken for a formula.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace orlumo {

struct ReportWorkbookSheet {
    QStringList headers;
    QList<QStringList> rows; // each in the order of the headers
};

// The one sheet's name.
QString reportSheetName();
// A row is highlighted when its last cell is exactly the expired status word.
bool isHighlightedSheetRow(const QStringList &cells);

// Builds the workbook in memory (through a private temporary folder) and returns its bytes. Callable
// on any thread. Throws std::runtime_error when the writer fails or yields no bytes.
QByteArray reportWorkbook(const ReportWorkbookSheet &sheet);

} // namespace orlumo
