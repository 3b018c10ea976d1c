#pragma once

#include "formats/pdf_document.h"

#include <QStringList>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace orlumo {

// One document for the module to lay out and write.
struct PdfDrawingJob {
    Qt::LayoutDirection direction;
    double margin;
    QString title;
    const std::vector<PdfBlock> *blocks;
    QStringList fontFiles; // the bundled fonts as files: fontconfig reads no resources
    // Takes the bytes as they are made; false stops the render as a failed write. Null: kept in the
    // output's pdf.
    std::function<bool(const char *data, qint64 size)> write;
    PdfRenderWatch watch;
};

// What the "pdf_drawing" module gives: PdfBlock's pieces and PdfDocument::render(), with Pango and
// Cairo, whose libraries live there.
struct PdfDrawingModule {
    using Node = std::shared_ptr<const PdfBlock::Node>;
    std::size_t size = sizeof(PdfDrawingModule);
    Node (*text)(const QString &text, const PdfTextStyle &style, PdfAlign align) = nullptr;
    Node (*space)(double points) = nullptr;
    Node (*rule)(double thickness, const QColor &colour) = nullptr;
    Node (*box)(std::vector<PdfBlock> content, const PdfBoxStyle &style) = nullptr;
    Node (*chips)(std::vector<PdfChip> chips, PdfAlign align, double gap) = nullptr;
    Node (*columns)(std::vector<std::vector<PdfBlock>> columns, const PdfSeparator &separator) = nullptr;
    Node (*table)(PdfTable table) = nullptr;
    Node (*keepTogether)(std::vector<PdfBlock> content) = nullptr;
    PdfOutput (*render)(const PdfDrawingJob &job) = nullptr;
};

} // namespace orlumo
