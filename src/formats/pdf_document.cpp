/*
 * Describes printed pages as blocks and has a drawing module, loaded at run time, turn them into
 * PDF. The block factories ask that module for a node and wrap it. render(), renderTo() and
 * renderToFile() all end in renderWith(), which loads the module, then prepares the font files,
 * then runs the job, and puts the reason for a failed step in the output's error. The font files
 * are prepared once and shared by later renders in the process.
 */
#include "formats/pdf_document.h"
#include "utils/private_files.h"

#include "formats/pdf_drawing_module.h"
#include "utils/fonts.h"
#include "utils/loadable_module.h"
#include "utils/logging.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace orlumo {

namespace {

// ---- the bundled font, made visible to fontconfig -------------------------------------
// Pango finds fonts only through fontconfig, which reads files; the font lives in the
// program's resources. It is copied once per process into a private temporary folder.
struct FontFiles {
    QStringList paths;
    QString error;
};

// The static initialiser runs on the first call, and other threads that call meanwhile wait for
// it. A failure is kept as well: later calls get the same error without a second try.
const FontFiles &bundledFontFiles()
{
    static const FontFiles files = [] {
        FontFiles out;
        initBundledFontResources();
        // Static so that the folder outlives this function: its destructor deletes the copied
        // files, whose paths are handed to later renders.
        static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/orlumo-fonts-XXXXXX"));
        if (!dir.isValid()) {
            out.error = QStringLiteral("no temporary folder for the font: %1").arg(dir.errorString());
            return out;
        }
        for (const QString &resource : {amiriRegularResource(), amiriBoldResource()}) {
            if (!QFile::exists(resource))
                continue; // the bold face is optional; bold then prints in the regular one
            const QString target = dir.filePath(resource.section(QLatin1Char('/'), -1));
            if (!QFile::copy(resource, target)) {
                out.error = QStringLiteral("the font %1 could not be prepared").arg(resource);
                return out;
            }
            out.paths << target;
        }
        // Reached without a path only when neither resource exists.
        if (out.paths.isEmpty())
            out.error = QStringLiteral("the bundled font is missing");
        return out;
    }();
    return files;
}

// The layout and drawing live in the "pdf_drawing" module with Pango and Cairo; a block made without it
// is empty, and the document that holds it is not made (render() says why).
const PdfDrawingModule *drawing(QString *error = nullptr)
{
    return loadModule<PdfDrawingModule>("pdf_drawing", error);
}

} // namespace

// ---- blocks --------------------------------------------------------------------------------
PdfBlock PdfBlock::text(const QString &text, const PdfTextStyle &style, PdfAlign align)
{
    // Without the module the block wraps a null node, and node() dereferences it unchecked, so
    // such a block must not be asked for its node. The same holds for the factories below.
    const auto *m = drawing();
    return PdfBlock(m ? m->text(text, style, align) : nullptr);
}

PdfBlock PdfBlock::space(double points)
{
    const auto *m = drawing();
    return PdfBlock(m ? m->space(points) : nullptr);
}

PdfBlock PdfBlock::rule(double thickness, const QColor &colour)
{
    const auto *m = drawing();
    return PdfBlock(m ? m->rule(thickness, colour) : nullptr);
}

PdfBlock PdfBlock::box(std::vector<PdfBlock> content, const PdfBoxStyle &style)
{
    const auto *m = drawing();
    return PdfBlock(m ? m->box(std::move(content), style) : nullptr);
}

// Builds the band from the other factories. Two lines, the second with spaceBefore 6, become text,
// space(6), text inside one box; a spaceBefore of zero or less adds no gap.
PdfBlock PdfBlock::headerBand(const std::vector<PdfBandLine> &lines, const PdfBoxStyle &style)
{
    std::vector<PdfBlock> content;
    for (const PdfBandLine &l : lines) {
        if (l.spaceBefore > 0)
            content.push_back(space(l.spaceBefore));
        content.push_back(text(l.text, l.style, PdfAlign::Centre));
    }
    return box(std::move(content), style);
}

PdfBlock PdfBlock::chips(std::vector<PdfChip> chips, PdfAlign align, double gap)
{
    const auto *m = drawing();
    return PdfBlock(m ? m->chips(std::move(chips), align, gap) : nullptr);
}

PdfBlock PdfBlock::columns(std::vector<std::vector<PdfBlock>> columns, const PdfSeparator &separator)
{
    const auto *m = drawing();
    return PdfBlock(m ? m->columns(std::move(columns), separator) : nullptr);
}

PdfBlock PdfBlock::table(PdfTable table)
{
    const auto *m = drawing();
    return PdfBlock(m ? m->table(std::move(table)) : nullptr);
}

PdfBlock PdfBlock::keepTogether(std::vector<PdfBlock> content)
{
    const auto *m = drawing();
    return PdfBlock(m ? m->keepTogether(std::move(content)) : nullptr);
}

// ---- rendering -----------------------------------------------------------------------------
PdfDocument::PdfDocument(Qt::LayoutDirection direction, double margin)
    : _direction(direction), _margin(std::clamp(margin, 0.0, kA4Width / 3))
{
}

PdfOutput PdfDocument::render(const PdfRenderWatch &watch) const
{
    // With no writer given, the bytes come back in the output's pdf, which renderToFile() relies
    // on.
    return renderWith({}, watch);
}

PdfOutput PdfDocument::renderTo(QIODevice &device, const PdfRenderWatch &watch) const
{
    return renderWith(
        [&device](const char *data, qint64 size) {
            qint64 written = 0;
            // A device may take fewer bytes than offered, so the rest is offered again: if it
            // takes 4096 of 10000, the next write starts at data + 4096 with 5904 left. Zero bytes
            // taken counts as a failure, since the loop could otherwise run forever.
            while (written < size) {
                const qint64 n = device.write(data + written, size - written);
                if (n <= 0)
                    return false;
                written += n;
            }
            return true;
        },
        watch);
}

PdfOutput PdfDocument::renderWith(std::function<bool(const char *, qint64)> write, const PdfRenderWatch &watch) const
{
    PdfOutput out;
    const PdfDrawingModule *m = drawing(&out.error);
    if (m) {
        const FontFiles &files = bundledFontFiles();
        // The job points at _blocks instead of copying them, so the document must not be changed
        // or destroyed while a render runs.
        if (files.error.isEmpty())
            out = m->render(PdfDrawingJob{_direction, _margin, _title, &_blocks, files.paths, std::move(write), watch});
        else
            out.error = files.error;
    } else {
        out.error = QStringLiteral("the PDF drawing module could not be loaded: ") + out.error;
    }
    // A cancelled render carries an error text too, so ok() alone would log it as a failure.
    if (!out.ok() && !out.cancelled)
        qCWarning(lcReports) << "PDF not made:" << out.error;
    return out;
}

PdfOutput PdfDocument::renderToFile(const QString &path) const
{
    PdfOutput out = render();
    // Returning here leaves a file already at path untouched when the render failed.
    if (!out.ok())
        return out;
    // After a failed write the output still holds the PDF bytes and page count, so callers must go
    // by ok() and not by whether pdf is empty.
    if (const std::optional<WriteFailure> failure = writeFileWhole(path, out.pdf, kUsualFileRights))
        out.error = failure->detail();
    return out;
}

// ---- number and date forms -------------------------------------------------------------
QString pdfWholeNumber(double value)
{
    // NaN and infinities would otherwise print as words. Finite values are cut before formatting
    // because 'f' with no decimals rounds: 150.75 would give "151".
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // Adding 0.0 turns the -0 of a cut -0.4 into 0.
    return QString::number(std::trunc(value) + 0.0, 'f', 0);
}

QString pdfShortDate(const QDate &date)
{
    // The parts of an invalid date are all 0, which would print as "0/0/0".
    if (!date.isValid())
        return QStringLiteral("-");
    return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
}

} // namespace orlumo
