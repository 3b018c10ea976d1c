#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <functional>

class QPrinter;
class QWidget;

namespace orlumo {

// Hands a finished PDF to the system print dialog. The pages are drawn onto the chosen
// printer by poppler; "print to file" as PDF receives the document's own bytes, so its
// text stays searchable and its font embedded.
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

    // Where documents go instead of the dialog (tests): it gets the bytes and the safe
    // file name. An empty redirect brings the dialog back; the previous one is returned.
    using Redirect = std::function<Result(const QByteArray &pdf, const QString &fileName)>;
    static Redirect setRedirect(Redirect redirect);
};

} // namespace orlumo
