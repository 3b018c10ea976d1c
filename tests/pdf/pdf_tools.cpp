/*
 * Inspects PDF bytes by running command-line tools on them and parsing their output. A PdfProbe
 * writes the bytes to a temporary file that lives as long as the probe, and each query starts a
 * fresh process on that file through runTool, with nothing cached between calls.
 */
#include "pdf_tools.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QUuid>

namespace orlumo::test {

// Blocks for up to 60 seconds. A program that cannot start, times out or exits with a non-zero
// code yields a null string, and its error output is not passed on.
QString runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Trims the ends and turns each run of whitespace into one space, so line breaks do not matter: "a
// \n b" becomes "a b".
QString squeezed(const QString &text)
{
    return text.simplified();
}

// pdftotext wraps right-to-left and left-to-right runs in embedding marks; the words are what count.
static QString withoutBidiMarks(QString text)
{
    static const QRegularExpression marks(QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]"));
    return text.remove(marks);
}

// The random UUID in the name keeps probes that exist at the same time apart. The file closes when
// the constructor ends, so the tools see all the bytes.
PdfProbe::PdfProbe(const QByteArray &pdf)
    : _path(
          QDir::temp().filePath(QStringLiteral("orlumo-probe-%1.pdf").arg(QUuid::createUuid().toString(QUuid::Id128))))
{
    QFile f(_path);
    if (f.open(QIODevice::WriteOnly))
        f.write(pdf);
}

// The path is of no use once the probe is gone.
PdfProbe::~PdfProbe()
{
    QFile::remove(_path);
}

// A page above 0 is passed as both first and last page; otherwise the whole document is read. The
// final "-" sends the text to standard output, where runTool collects it.
QString PdfProbe::text(int page) const
{
    QStringList args{QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    return withoutBidiMarks(runTool(QStringLiteral("pdftotext"), args << _path << QStringLiteral("-")));
}

QString PdfProbe::fonts() const
{
    return runTool(QStringLiteral("pdffonts"), {_path});
}

// Gives -1 when pdfinfo fails or prints no page count.
int PdfProbe::pages() const
{
    const QString info = runTool(QStringLiteral("pdfinfo"), {_path});
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Builds each box from its two corners: 10, 20 and 50, 32 give a rectangle 40 wide and 12 high.
QList<PdfProbe::Word> PdfProbe::words(int page) const
{
    const QString html =
        runTool(QStringLiteral("pdftotext"),
                {QStringLiteral("-bbox"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-f"),
                 QString::number(page), QStringLiteral("-l"), QString::number(page), _path, QStringLiteral("-")});
    static const QRegularExpression re(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<Word> out;
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        const double x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble();
        out.push_back({withoutBidiMarks(m.captured(5)),
                       QRectF(QPointF(x0, y0), QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return out;
}

// Returns the first word that matches exactly, or an empty Word if none does. Each call runs
// pdftotext again.
PdfProbe::Word PdfProbe::word(int page, const QString &text) const
{
    for (const Word &w : words(page))
        if (w.text == text)
            return w;
    return {};
}

} // namespace orlumo::test
