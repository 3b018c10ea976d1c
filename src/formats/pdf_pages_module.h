#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>

class QPrinter;

namespace orlumo {

// A finished PDF for a print queue, with what was chosen in the print dialog.
struct PdfPrintJob {
    enum class Sides { OneSided, LongEdge, ShortEdge };
    QString queue; // the printer's name in the dialog ("name" or "name/instance")
    QString title; // what the queue lists the job as
    int copies = 1;
    bool collate = true;
    int fromPage = 0; // 0: every page
    int toPage = 0;
    Sides sides = Sides::OneSided;
    bool monochrome = false;
};

// What the "pdf_pages" module gives: a finished PDF read back and drawn with poppler, or handed to
// the print system as it is, whose libraries live there.
struct PdfPagesModule {
    std::size_t size = sizeof(PdfPagesModule);
    // The document's pages; 0 when it cannot be read or is locked.
    int (*pageCount)(const QByteArray &pdf) = nullptr;
    // PdfPrinter::paintPages.
    QString (*paintPages)(const QByteArray &pdf, QPrinter &printer) = nullptr;
    // Sends the PDF itself to the job's queue; an empty text once the queue has taken it. Null where
    // the print system takes no PDF (the pages are then drawn onto the printer).
    QString (*submitToQueue)(const QByteArray &pdf, const PdfPrintJob &job) = nullptr;
};

} // namespace orlumo
