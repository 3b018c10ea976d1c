/*
 * Takes finished PDF bytes from the print dialog to a file, a print queue or a drawn page. print()
 * first offers them to the redirect; without one it counts the pages, opens the dialog and, on
 * acceptance, runs deliver() on the work pool. deliver() chooses between writing the file,
 * submit() and paintPages(), and its result finishes the promise behind the returned future. The
 * redirect and the queue hook are function-local statics shared by all callers.
 */
#include "widgets/pdf_printer.h"
#include "utils/private_files.h"

#include "formats/pdf_pages_module.h"
#include "utils/file_names.h"
#include "utils/loadable_module.h"
#include "utils/logging.h"
#include "utils/text.h"
#include "utils/work_pool.h"

#include <QLineEdit>
#include <QPageSize>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPromise>
#include <QTimer>
#include <QtConcurrent>

#include <memory>

namespace orlumo {

namespace {

PdfPrinter::Redirect &redirect()
{
    static PdfPrinter::Redirect r;
    return r;
}

PdfPrinter::Queue &queue()
{
    static PdfPrinter::Queue q;
    return q;
}

// Puts the warning in the log and the same text in the result, so a caller passing a failure
// through here needs no logging of its own.
PdfPrinter::Result failed(const QString &error)
{
    qCWarning(lcReports) << "printing failed:" << error;
    return {PdfPrinter::Outcome::Failed, error};
}

// What the printer chosen in the dialog gets: the bytes themselves for a PDF file or a queue that
// takes PDF, drawn pages otherwise.
PdfPrinter::Result deliver(const QByteArray &pdf, QPrinter &printer)
{
    // Both conditions matter: PDF output without a file name has nowhere to write to and goes on
    // to the drawing below.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        // An empty optional means the file was written; a value carries the reason shown to the
        // person.
        if (const std::optional<WriteFailure> failure = writeFileWhole(printer.outputFileName(), pdf, kUsualFileRights))
            return failed(failure->message() + u'\n' + failure->detail());
        return {PdfPrinter::Outcome::Printed, {}};
    }
    if (printer.outputFormat() == QPrinter::NativeFormat && !printer.printerName().isEmpty()) {
        // A module that fails to load is no error yet: with a queue hook set it is not needed
        // here, and otherwise paintPages() tries again and reports the reason.
        const auto *module = loadModule<PdfPagesModule>("pdf_pages");
        // The result of submit() is final: a job the queue refused is not drawn afterwards.
        if (queue() || (module && module->submitToQueue))
            return PdfPrinter::submit(pdf, PdfPrinter::jobFor(printer, printer.docName()));
    }
    const QString error = PdfPrinter::paintPages(pdf, printer);
    return error.isEmpty() ? PdfPrinter::Result{PdfPrinter::Outcome::Printed, {}} : failed(error);
}

} // namespace

PdfPrinter::Redirect PdfPrinter::setRedirect(Redirect r)
{
    // The new hook goes in and the old one comes out in one step, so a caller can keep the
    // returned value and put it back later.
    return std::exchange(redirect(), std::move(r));
}

PdfPrinter::Queue PdfPrinter::setQueue(Queue q)
{
    return std::exchange(queue(), std::move(q));
}

PdfPrintJob PdfPrinter::jobFor(const QPrinter &printer, const QString &title)
{
    PdfPrintJob job;
    job.queue = printer.printerName();
    job.title = title;
    // A printer reporting 0 copies still gets 1.
    job.copies = std::max(1, printer.copyCount());
    job.collate = printer.collateCopies();
    // Qt counts pages from 1 and uses 0 for no range, so the job's own defaults stay unless a real
    // first page was chosen.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        job.fromPage = printer.fromPage();
        // Keeps the range from running backwards: 3 to 7 stays as it is, while 3 to 0 becomes 3 to
        // 3.
        job.toPage = std::max(printer.fromPage(), printer.toPage());
    }
    // One-sided printing sets nothing and leaves the default of job.sides.
    switch (printer.duplex()) {
    case QPrinter::DuplexLongSide:
    case QPrinter::DuplexAuto: // the pages are portrait: turned on the long edge
        job.sides = PdfPrintJob::Sides::LongEdge;
        break;
    case QPrinter::DuplexShortSide:
        job.sides = PdfPrintJob::Sides::ShortEdge;
        break;
    case QPrinter::DuplexNone:
        break;
    }
    job.monochrome = printer.colorMode() == QPrinter::GrayScale;
    return job;
}

PdfPrinter::Result PdfPrinter::submit(const QByteArray &pdf, const PdfPrintJob &job)
{
    QString error;
    // The hook is asked before the module is loaded, so it works on a system where the module is
    // absent.
    if (queue()) {
        error = queue()(pdf, job);
    } else {
        const auto *module = loadModule<PdfPagesModule>("pdf_pages", &error);
        if (!module)
            return failed(QStringLiteral("the printing module could not be loaded: ") + error);
        if (!module->submitToQueue)
            return failed(QStringLiteral("this system's print queues take no PDF"));
        error = module->submitToQueue(pdf, job);
    }
    // Both routes report success with an empty text, so one check serves the two.
    if (!error.isEmpty())
        return failed(error);
    qCInfo(lcReports) << "sent" << pdf.size() << "bytes to the print queue" << job.queue;
    return {Outcome::Printed, {}};
}

QString PdfPrinter::paintPages(const QByteArray &pdf, QPrinter &printer)
{
    QString error;
    const auto *pages = loadModule<PdfPagesModule>("pdf_pages", &error);
    if (!pages)
        return QStringLiteral("the printing module could not be loaded: ") + error;
    return pages->paintPages(pdf, printer);
}

QFuture<PdfPrinter::Result> PdfPrinter::print(QWidget *parent, const QByteArray &pdf, const QString &documentName)
{
    const QString name = sanitizeFileName(documentName);
    // The redirect gets the cleaned name and answers at once, before any module is loaded or
    // dialog is made.
    if (redirect())
        return QtFuture::makeReadyFuture(redirect()(pdf, name));

    // QPromise can only be moved, while finish is copied into the dialog's slot, the timer and the
    // pool task; the shared pointer lets all of them reach the one promise.
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    // To be called once for each print: it adds the single result and closes the future.
    auto finish = [promise](const Result &r) {
        promise->addResult(r);
        promise->finish();
    };

    QString error;
    const auto *module = loadModule<PdfPagesModule>("pdf_pages", &error);
    if (!module) {
        finish(failed(QStringLiteral("the printing module could not be loaded: ") + error));
        return future;
    }
    const int pages = module->pageCount(pdf);
    // No pages means the module could not make a document of the bytes, so the dialog is not
    // opened at all.
    if (pages == 0) {
        finish(failed(QStringLiteral("the document could not be read")));
        return future;
    }

    // Shared because QPrintDialog keeps only a plain pointer to it, and the pool task still needs
    // the printer after the dialog is gone.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageOrientation(QPageLayout::Portrait);
    printer->setFullPage(true); // the document carries its own margins
    printer->setDocName(name);

    auto *dialog = new QPrintDialog(printer.get(), parent);
    dialog->setWindowTitle(_tr("طباعة", "Print"));
    dialog->setMinMax(1, pages);
    // With a single page there is no range to choose.
    dialog->setOption(QAbstractPrintDialog::PrintPageRange, pages > 1);
    // Qt's own dialog fills its "print to file" field from the document name only under X11;
    // elsewhere it holds just the folder, so the name is added here.
    if (auto *file = dialog->findChild<QLineEdit *>(QStringLiteral("filename"));
        file && file->text().endsWith(QLatin1Char('/')))
        file->setText(file->text() + name);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, printer, pdf, finish](int code) {
        // The dialog also holds the printer: it goes first (not from inside its own signal),
        // then the pages are drawn off the window thread.
        QTimer::singleShot(0, [dialog = QPointer<QPrintDialog>(dialog), printer, pdf, finish, code] {
            // The dialog may already have been deleted with its parent; the QPointer is then null
            // and the delete does nothing.
            delete dialog.data();
            if (code != QDialog::Accepted) {
                finish({Outcome::Cancelled, {}});
                return;
            }
            (void)QtConcurrent::run(&workPool(), [printer, pdf, finish] { finish(deliver(pdf, *printer)); });
        });
    });
    dialog->open();
    return future;
}

} // namespace orlumo
