#pragma once

#include "formats/pdf_pages_module.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <functional>

class QPrinter;
class QWidget;

namespace orlumo {

// Hands a finished PDF to the system print dialog. A print queue that takes PDF (CUPS) is sent the
// document itself, a few kilobytes a page, under the document's name; "print to file" as PDF receives
// the same bytes, so its text stays searchable and its font embedded. Only where no such queue exists
// are the pages drawn onto the printer by poppler, as shapes.
class PdfPrinter {
public:
    enum class Outcome { Printed, Cancelled, Failed };
    struct Result {
        Outcome outcome = Outcome::Failed;
        QString error; // set when Failed
    };

    // Opens the dialog over parent (A4, the suggested document name made safe as a file
    // name) without blocking the window. The future finishes once the dialog is closed and
    // the pages are out; co_await it from a screen's coroutine.
    static QFuture<Result> print(QWidget *parent, const QByteArray &pdf, const QString &documentName);

    // Draws the printer's page range of the PDF onto it, each page fitted to the paper.
    // Callable off the window thread. Returns an empty text on success.
    static QString paintPages(const QByteArray &pdf, QPrinter &printer);

    // What the queue of a printer chosen in the dialog is given: the dialog's copies, page range,
    // sides and colour, and title as the job's name.
    static PdfPrintJob jobFor(const QPrinter &printer, const QString &title);
    // Sends the PDF as it is to the job's queue. Callable off the window thread.
    static Result submit(const QByteArray &pdf, const PdfPrintJob &job);
    // What takes the jobs instead of the print system (tests): it returns an empty text once it has
    // the document. An empty one brings the print system back; the previous one is returned.
    using Queue = std::function<QString(const QByteArray &pdf, const PdfPrintJob &job)>;
    static Queue setQueue(Queue queue);

    // Where documents go instead of the dialog (tests): it gets the bytes and the safe
    // file name. An empty redirect brings the dialog back; the previous one is returned.
    using Redirect = std::function<Result(const QByteArray &pdf, const QString &fileName)>;
    static Redirect setRedirect(Redirect redirect);
};

} // namespace orlumo
