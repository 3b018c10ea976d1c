// Drawing a finished PDF's pages onto a printer with poppler, loaded with the first print.
#include "formats/pdf_pages_module.h"
#include "utils/loadable_module.h"

#include <poppler-qt6.h>

#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <memory>

namespace orlumo {
namespace {

int pageCount(const QByteArray &pdf)
{
    const std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(pdf);
    return doc && !doc->isLocked() ? doc->numPages() : 0;
}

QString paintPages(const QByteArray &pdf, QPrinter &printer)
{
    const std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(pdf);
    if (!doc || doc->isLocked())
        return QStringLiteral("the document could not be read");
    doc->setRenderHint(Poppler::Document::Antialiasing, true);
    doc->setRenderHint(Poppler::Document::TextAntialiasing, true);

    const int count = doc->numPages();
    int from = 1, to = count;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = std::max(1, printer.fromPage());
        to = std::min(count, printer.toPage() > 0 ? printer.toPage() : count);
    }
    if (count == 0 || from > to)
        return QStringLiteral("no pages to print");

    QPainter painter;
    if (!painter.begin(&printer))
        return QStringLiteral("the printer could not be started");
    // Printers rarely resolve finer than this; higher only costs memory and time.
    const double dpi = std::min(printer.resolution(), 300);
    for (int i = from; i <= to; ++i) {
        if (i > from && !printer.newPage()) {
            painter.end();
            return QStringLiteral("the printer stopped at page %1").arg(i);
        }
        const std::unique_ptr<Poppler::Page> page(doc->page(i - 1));
        const QImage image = page ? page->renderToImage(dpi, dpi) : QImage();
        if (image.isNull()) {
            painter.end();
            return QStringLiteral("page %1 could not be drawn").arg(i);
        }
        const QRectF paper(0, 0, printer.width(), printer.height());
        const QSizeF size = QSizeF(image.size()).scaled(paper.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(paper.center() - QPointF(size.width() / 2, size.height() / 2), size), image);
    }
    if (!painter.end())
        return QStringLiteral("the printer did not finish");
    return {};
}

} // namespace
} // namespace orlumo

ORLUMO_MODULE_EXPORT const void *orlumoModuleTable()
{
    static const orlumo::PdfPagesModule table{sizeof(orlumo::PdfPagesModule), &orlumo::pageCount,
                                              &orlumo::paintPages};
    return &table;
}
