// A finished PDF for the printer, loaded with the first print: handed to a CUPS queue as it is (the
// queue takes PDF), or its pages drawn onto a printer with poppler where there is no such queue.
#include "formats/pdf_pages_module.h"
#include "utils/loadable_module.h"

#include <poppler-qt6.h>

#ifdef ORLUMO_HAVE_CUPS
#include <cups/cups.h>
#endif

#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <memory>

namespace orlumo {
namespace {

// Zero stands for a document that cannot be loaded as well as for one still locked by a password,
// so a caller cannot tell these apart from an empty one.
int pageCount(const QByteArray &pdf)
{
    const std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(pdf);
    return doc && !doc->isLocked() ? doc->numPages() : 0;
}

// Returns an empty string on success and otherwise a message. The range, paper and resolution come
// from the printer as the caller has set it up; pages are numbered from 1 here and in the
// messages.
QString paintPages(const QByteArray &pdf, QPrinter &printer)
{
    const std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(pdf);
    if (!doc || doc->isLocked())
        return QStringLiteral("the document could not be read");
    // Drawn as shapes, not as pictures: a page stays a few kilobytes in the job, not a megabyte.
    doc->setRenderBackend(Poppler::Document::QPainterBackend);
    doc->setRenderHint(Poppler::Document::Antialiasing, true);
    doc->setRenderHint(Poppler::Document::TextAntialiasing, true);

    const int count = doc->numPages();
    int from = 1, to = count;
    // The range is cut to the document: with 10 pages, 8 to 20 prints 8 to 10, while 12 to 20
    // leaves from at 12 and to at 10, which the next check turns away before a print job is begun.
    // An end of 0 means the last page.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = std::max(1, printer.fromPage());
        to = std::min(count, printer.toPage() > 0 ? printer.toPage() : count);
    }
    if (count == 0 || from > to)
        return QStringLiteral("no pages to print");

    QPainter painter;
    if (!painter.begin(&printer))
        return QStringLiteral("the printer could not be started");
    for (int i = from; i <= to; ++i) {
        // begin() has already opened the first sheet, so a new one is asked for only from the
        // second page on; otherwise the job would start with a blank sheet.
        if (i > from && !printer.newPage()) {
            painter.end();
            return QStringLiteral("the printer stopped at page %1").arg(i);
        }
        // Poppler counts pages from 0.
        const std::unique_ptr<Poppler::Page> page(doc->page(i - 1));
        if (!page) {
            painter.end();
            return QStringLiteral("page %1 could not be drawn").arg(i);
        }
        // The page in points, fitted to the paper and centred on it.
        const QSizeF points = page->pageSizeF();
        const QRectF paper(0, 0, printer.width(), printer.height());
        // The smaller ratio keeps the whole page on the paper. A page of 600 x 800 points on 4800
        // x 7200 device pixels gives min(8, 9) = 8, so it is drawn 4800 x 6400 and moved to (0,
        // 400), leaving equal margins above and below.
        const double scale = std::min(paper.width() / points.width(), paper.height() / points.height());
        painter.save();
        painter.translate(paper.center() - QPointF(points.width(), points.height()) * scale / 2);
        painter.scale(scale, scale);
        // At 72 dpi one point is one painter unit, so the scale set above does all the enlarging;
        // another resolution here would enlarge the page twice.
        const bool drawn = page->renderToPainter(&painter, 72, 72);
        // Undone before the result is looked at, so that the next page does not start from this
        // page's shift and scale.
        painter.restore();
        if (!drawn) {
            painter.end();
            return QStringLiteral("page %1 could not be drawn").arg(i);
        }
    }
    if (!painter.end())
        return QStringLiteral("the printer did not finish");
    return {};
}

#ifdef ORLUMO_HAVE_CUPS
// The dialog's choices as the queue's job options; the queue's own saved options (lpoptions) fill
// in the rest.
int jobOptions(const PdfPrintJob &job, const cups_dest_t *dest, cups_option_t **options)
{
    // cupsAddOption returns the new number of options and may move the array, so n and *options
    // must be carried from call to call. The caller frees the array with the returned count.
    int n = 0;
    n = cupsAddOption("copies", QByteArray::number(std::max(1, job.copies)).constData(), n, options);
    n = cupsAddOption("multiple-document-handling",
                      job.collate ? "separate-documents-collated-copies" : "separate-documents-uncollated-copies", n,
                      options);
    if (job.fromPage > 0) {
        // An end before the start prints the one page: from 3 with to 0 becomes "3-3".
        const int to = job.toPage >= job.fromPage ? job.toPage : job.fromPage;
        n = cupsAddOption("page-ranges", (QByteArray::number(job.fromPage) + '-' + QByteArray::number(to)).constData(),
                          n, options);
    }
    const char *sides = job.sides == PdfPrintJob::Sides::LongEdge    ? "two-sided-long-edge"
                        : job.sides == PdfPrintJob::Sides::ShortEdge ? "two-sided-short-edge"
                                                                     : "one-sided";
    n = cupsAddOption("sides", sides, n, options);
    if (job.monochrome)
        n = cupsAddOption("print-color-mode", "monochrome", n, options);
    // Runs last because a saved option is added only if its name is not yet set. A saved
    // print-color-mode therefore still applies when monochrome is off.
    for (int i = 0; dest && i < dest->num_options; ++i)
        if (!cupsGetOption(dest->options[i].name, n, *options))
            n = cupsAddOption(dest->options[i].name, dest->options[i].value, n, options);
    return n;
}

// Call it straight after the failing call: CUPS keeps only the last error, and a later request
// replaces it.
QString cupsError(const char *what, const QString &queue)
{
    return QStringLiteral("%1 %2: %3").arg(QString::fromUtf8(what), queue, QString::fromUtf8(cupsLastErrorString()));
}

QString submitToQueue(const QByteArray &pdf, const PdfPrintJob &job)
{
    // A queue may carry an instance after the slash: "office/draft" gives "office" and "draft".
    // The instance only selects which saved options are read; the job itself goes to the plain
    // name.
    const QByteArray name = job.queue.section(QLatin1Char('/'), 0, 0).toUtf8();
    const QByteArray instance = job.queue.section(QLatin1Char('/'), 1).toUtf8();
    const QByteArray title = job.title.toUtf8();
    if (name.isEmpty())
        return QStringLiteral("no print queue was chosen");
    cups_dest_t *dest =
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), instance.isEmpty() ? nullptr : instance.constData());
    if (!dest)
        return cupsError("the print queue is not known:", job.queue);
    cups_option_t *options = nullptr;
    const int count = jobOptions(job, dest, &options);
    const int id = cupsCreateJob(CUPS_HTTP_DEFAULT, name.constData(), title.constData(), count, options);
    // The job has been created with the options by now, so both are released here, ahead of the
    // check, and no later return has to do it.
    cupsFreeOptions(count, options);
    cupsFreeDests(1, dest);
    if (id == 0)
        return cupsError("the print queue refused the job:", job.queue);
    // The final 1 marks this as the job's last document, so the queue does not wait for more.
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), id, title.constData(), CUPS_FORMAT_PDF, 1) !=
        HTTP_STATUS_CONTINUE) {
        // The message is taken before the cancel, which would overwrite the error.
        const QString error = cupsError("the print queue did not take the document:", job.queue);
        cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), id, 0);
        return error;
    }
    constexpr qsizetype kChunk = 64 * 1024;
    // Sent in pieces of 65536 bytes, the last one shorter: 150000 bytes go as 65536, 65536 and
    // 18928.
    for (qsizetype at = 0; at < pdf.size(); at += kChunk) {
        if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.constData() + at,
                                 std::size_t(std::min(kChunk, pdf.size() - at))) != HTTP_STATUS_CONTINUE) {
            const QString error = cupsError("sending the document stopped:", job.queue);
            // The open request is ended before the cancel is sent over the same connection.
            cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData());
            cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), id, 0);
            return error;
        }
    }
    // IPP success codes run up to this value; anything above it is an error.
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData()) > IPP_STATUS_OK_EVENTS_COMPLETE)
        return cupsError("the print queue did not accept the document:", job.queue);
    return {};
}
#endif

} // namespace
} // namespace orlumo

// The table is static, so the pointer stays good for as long as the module is loaded. Its first
// field holds the size of the struct as built here.
ORLUMO_MODULE_EXPORT const void *orlumoModuleTable()
{
#ifdef ORLUMO_HAVE_CUPS
    static const orlumo::PdfPagesModule table{sizeof(orlumo::PdfPagesModule), &orlumo::pageCount, &orlumo::paintPages,
                                              &orlumo::submitToQueue};
#else
    // Without CUPS the queue entry is null, so it has to be tested before it is called.
    static const orlumo::PdfPagesModule table{sizeof(orlumo::PdfPagesModule), &orlumo::pageCount, &orlumo::paintPages,
                                              nullptr};
#endif
    return &table;
}
