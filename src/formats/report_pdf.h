#pragma once
// The printed form of a report: A4 with 20-point margins, the header box with title, scope and date,
// one table that flows over as many pages as it needs, and the total line.

#include "formats/pdf_document.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace orlumo {

struct ReportPdfContent {
    QString title;       // the report's title, after the application's name
    QString scope;       // may be empty
    QString createdText; // the moment the document was built
    QString note;        // a line under the header box; empty: none
    QString totalLabel;  // followed by the number of rows
    QStringList headers; // from the left edge, in both directions
    QList<QStringList> rows;
    QList<bool> highlighted; // per row; missing entries are plain
    bool rightToLeft = true;
};

// Build on any thread, render anywhere (PdfDocument::render).
PdfDocument reportPdfDocument(const ReportPdfContent &content);

} // namespace orlumo
