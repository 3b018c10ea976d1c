#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

class QPrinter;

namespace orlumo {

// What the "pdf_pages" module gives: a finished PDF read back and drawn with poppler, whose libraries
// live there.
struct PdfPagesModule {
    std::size_t size = sizeof(PdfPagesModule);
    // The document's pages; 0 when it cannot be read or is locked.
    int (*pageCount)(const QByteArray &pdf) = nullptr;
    // PdfPrinter::paintPages.
    QString (*paintPages)(const QByteArray &pdf, QPrinter &printer) = nullptr;
};

} // namespace orlumo
