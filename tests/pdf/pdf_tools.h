#pragma once

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

namespace orlumo::test {

// Reads produced PDFs back with poppler's command-line tools, as a user's viewer would.
class PdfProbe {
public:
    explicit PdfProbe(const QByteArray &pdf);
    ~PdfProbe();

    QString path() const { return _path; }
    // pdftotext of one page (1-based) or, with page 0, of all pages.
    QString text(int page = 0) const;
    QString fonts() const;
    int pages() const;
    // Every word with its box on a page (points, top-left origin).
    struct Word {
        QString text;
        QRectF box;
    };
    QList<Word> words(int page) const;
    Word word(int page, const QString &text) const; // the first match; empty text when none

private:
    QString _path;
};

// The output of a program, or an empty text when it could not run.
QString runTool(const QString &program, const QStringList &args);
// Collapses runs of white space, so line breaks of the layout do not matter.
QString squeezed(const QString &text);

} // namespace orlumo::test
