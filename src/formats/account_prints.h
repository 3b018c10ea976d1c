#pragma once
// The printed forms of a customer account and of a daily cash sheet, built from what the form shows
// (saved or not). Build on the window thread, render anywhere (PdfDocument::render).

#include "models/sync_record.h"
#include "formats/pdf_document.h"

#include <QDate>
#include <QString>

namespace orlumo {

// A4, 24-point margins: the header with the holder's name as typed and the print date, the items
// table (due date, required, received, task from the left edge, heading row once) and the totals.
PdfDocument customerAccountDocument(const QString &typedName, const MapList &items, const QDate &today, bool arabic);

// A4, 32-point margins: the header with the sheet date and the print date, the rows table (notes,
// expenses, received, task from the left edge) continuing over as many pages as it needs, and the
// income, expenses and net summary after the last row.
PdfDocument dailySheetDocument(const MapList &items, const QDate &sheetDay, const QDate &today, bool arabic);

} // namespace orlumo
