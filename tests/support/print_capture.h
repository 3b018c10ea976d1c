#pragma once

#include "widgets/pdf_printer.h"

#include <QStringList>

namespace orlumo::test {

// While alive, every document handed to the printer is written to folder/<file name>
// instead of opening the print dialog; the previous route comes back afterwards.
class PrintCapture {
public:
    explicit PrintCapture(const QString &folder);
    ~PrintCapture();
    PrintCapture(const PrintCapture &) = delete;
    PrintCapture &operator=(const PrintCapture &) = delete;

    // The files written so far, in order.
    QStringList files() const { return _files; }
    QString last() const { return _files.isEmpty() ? QString() : _files.last(); }

private:
    QString _folder;
    QStringList _files;
    PdfPrinter::Redirect _previous;
};

} // namespace orlumo::test
