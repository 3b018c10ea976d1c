/*
 * Redirects PdfPrinter into a folder and reports each outcome as the printer would.
 */
#include "support/print_capture.h"

#include <QDir>
#include <QSaveFile>

namespace orlumo::test {

PrintCapture::PrintCapture(const QString &folder) : _folder(folder)
{
    QDir().mkpath(folder);
    _previous = PdfPrinter::setRedirect([this](const QByteArray &pdf, const QString &fileName) {
        const QString path = QDir(_folder).filePath(fileName);
        QSaveFile file(path);
        // A short write counts as failure, and only committed files are listed. Printing the same
        // name twice replaces the file but lists its path twice.
        if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
            return PdfPrinter::Result{PdfPrinter::Outcome::Failed, file.errorString()};
        _files << path;
        return PdfPrinter::Result{PdfPrinter::Outcome::Printed, {}};
    });
}

PrintCapture::~PrintCapture()
{
    PdfPrinter::setRedirect(std::move(_previous));
}

} // namespace orlumo::test
