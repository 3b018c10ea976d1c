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

PdfPrinter::Result failed(const QString &error)
{
    qCWarning(lcReports) << "printing failed:" << error;
    return {PdfPrinter::Outcome::Failed, error};
}

// What the printer chosen in the dialog gets: the bytes themselves for a PDF file,
// drawn pages otherwise.
PdfPrinter::Result deliver(const QByteArray &pdf, QPrinter &printer)
{
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        if (const std::optional<WriteFailure> failure = writeFileWhole(printer.outputFileName(), pdf, kUsualFileRights))
            return failed(failure->message() + u'\n' + failure->detail());
        return {PdfPrinter::Outcome::Printed, {}};
    }
    const QString error = PdfPrinter::paintPages(pdf, printer);
    return error.isEmpty() ? PdfPrinter::Result{PdfPrinter::Outcome::Printed, {}} : failed(error);
}

} // namespace

PdfPrinter::Redirect PdfPrinter::setRedirect(Redirect r)
{
    return std::exchange(redirect(), std::move(r));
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
    if (redirect())
        return QtFuture::makeReadyFuture(redirect()(pdf, name));

    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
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
    if (pages == 0) {
        finish(failed(QStringLiteral("the document could not be read")));
        return future;
    }

    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageOrientation(QPageLayout::Portrait);
    printer->setFullPage(true); // the document carries its own margins
    printer->setDocName(name);

    auto *dialog = new QPrintDialog(printer.get(), parent);
    dialog->setWindowTitle(_tr("طباعة", "Print"));
    dialog->setMinMax(1, pages);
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
