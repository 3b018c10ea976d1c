#pragma once

#include <QByteArray>
#include <QColor>
#include <QDate>
#include <QString>

class QIODevice;

#include <functional>
#include <memory>
#include <vector>

namespace orlumo {

// A small description of a printed document (A4, the bundled Amiri font embedded), laid
// out and written as PDF by Cairo and Pango so Arabic stays searchable, copyable text.
// Build the blocks on any thread, then render() - also on any thread: every call makes
// its own Cairo and Pango objects. Sizes are in points (1/72 inch).
//
//   PdfDocument doc(Qt::RightToLeft, 24);
//   doc << PdfBlock::headerBand({{title, {18, true, blue}}, {holder, {14, false, grey}, 6}}, band)
//       << PdfBlock::space(20) << PdfBlock::table(items)
//       << PdfBlock::keepTogether({PdfBlock::space(20), PdfBlock::box({PdfBlock::columns(groups, rule)}, panel)});
//   const PdfOutput out = co_await QtConcurrent::run([doc] { return doc.render(); });

// Look of a run of text.
struct PdfTextStyle {
    double size = 12;
    bool bold = false;
    QColor colour = QColor(0x21, 0x21, 0x21);
};

// Horizontal placement; Start and End follow the document's direction.
enum class PdfAlign { Start, Centre, End };

// Space inside a box, chip or cell; start and end follow the document's direction.
struct PdfInsets {
    double start = 0;
    double top = 0;
    double end = 0;
    double bottom = 0;
    static PdfInsets all(double v) { return {v, v, v, v}; }
    static PdfInsets symmetric(double horizontal, double vertical)
    {
        return {horizontal, vertical, horizontal, vertical};
    }
};

// Fill, border and inner space of a box. An invalid colour draws nothing.
struct PdfBoxStyle {
    PdfBoxStyle() = default;
    PdfBoxStyle(QColor fill, QColor border = {}, double borderWidth = 0, double radius = 0, PdfInsets padding = {})
        : fill(fill), border(border), borderWidth(borderWidth), radius(radius), padding(padding)
    {
    }
    QColor fill;
    QColor border;
    double borderWidth = 0;
    double radius = 0;
    PdfInsets padding;
};

// A small rounded label.
struct PdfChip {
    PdfChip(QString text, PdfTextStyle style, QColor fill, double radius = 6,
            PdfInsets padding = PdfInsets::symmetric(12, 6))
        : text(std::move(text)), style(style), fill(fill), radius(radius), padding(padding)
    {
    }
    QString text;
    PdfTextStyle style;
    QColor fill;
    double radius;
    PdfInsets padding;
};

// One line of a header band, with the space above it.
struct PdfBandLine {
    PdfBandLine(QString text, PdfTextStyle style, double spaceBefore = 0)
        : text(std::move(text)), style(style), spaceBefore(spaceBefore)
    {
    }
    QString text;
    PdfTextStyle style;
    double spaceBefore;
};

// A vertical rule between columns, centred in the row's height.
struct PdfSeparator {
    double width = 0; // 0: no rule
    double height = 0;
    QColor colour;
};

struct PdfCell {
    PdfCell(QString text = {}, PdfTextStyle style = {}, PdfAlign align = PdfAlign::Centre, QColor fill = {})
        : text(std::move(text)), style(style), align(align), fill(fill)
    {
    }
    QString text;
    PdfTextStyle style;
    PdfAlign align;
    QColor fill; // invalid: the row's fill
    // Never broken over lines (a number, a date): its column is widened to hold it on one line.
    bool keepWhole = false;
};

struct PdfRow {
    PdfRow(std::vector<PdfCell> cells = {}, QColor fill = {}) : cells(std::move(cells)), fill(fill) {}
    std::vector<PdfCell> cells;
    QColor fill; // invalid: the table's zebra colours
};

// A table that flows over as many pages as its rows need; no row is ever dropped and a
// row taller than a page is split between its lines.
struct PdfTable {
    // Relative column widths; cells beyond them are ignored. A column is never narrower than its
    // widest kept-whole cell, nor than the longest word of its header; the others share the rest.
    std::vector<double> widths;
    bool readingOrder = true;    // false: the first column stands at the left edge in both directions
    std::vector<PdfCell> header; // empty: no header row
    QColor headerFill;
    bool repeatHeader = true; // the header row again at the top of every continuation page
    PdfInsets headerPadding = PdfInsets::symmetric(8, 10);
    std::vector<PdfRow> rows;
    std::vector<QColor> zebra; // cycled over rows without a fill of their own
    PdfInsets cellPadding = PdfInsets::all(8);
    bool centreCellsVertically = true; // false: every cell's text starts at the top of its row
    double gridWidth = 1;              // rules around and between all cells; 0 or an invalid colour: none
    QColor gridColour;
};

// One piece of the page flow. Blocks are values: copy them freely, also across threads.
class PdfBlock {
public:
    // A paragraph, wrapped to the width; a long one continues on the next page between lines.
    static PdfBlock text(const QString &text, const PdfTextStyle &style = {}, PdfAlign align = PdfAlign::Start);
    static PdfBlock space(double points);
    // A horizontal rule across the width.
    static PdfBlock rule(double thickness, const QColor &colour);
    // Content stacked inside a filled, bordered, rounded box; kept on one page when it fits one.
    static PdfBlock box(std::vector<PdfBlock> content, const PdfBoxStyle &style);
    // Centred lines in a box across the width: the title block at the top of a print.
    static PdfBlock headerBand(const std::vector<PdfBandLine> &lines, const PdfBoxStyle &style);
    // Chips side by side in reading order, wrapping when the width runs out.
    static PdfBlock chips(std::vector<PdfChip> chips, PdfAlign align = PdfAlign::Start, double gap = 6);
    // Equal-width columns in reading order (the first at the start side), each centred
    // vertically in the row, with an optional rule between them: summaries of totals.
    static PdfBlock columns(std::vector<std::vector<PdfBlock>> columns, const PdfSeparator &separator = {});
    static PdfBlock table(PdfTable table);
    // Starts a new page first when the content does not fit the rest of this one (and does fit a page).
    static PdfBlock keepTogether(std::vector<PdfBlock> content);

    struct Node;
    const Node &node() const { return *_node; }

private:
    explicit PdfBlock(std::shared_ptr<const Node> node) : _node(std::move(node)) {}
    std::shared_ptr<const Node> _node;
};

struct PdfOutput {
    QByteArray pdf; // empty when the pages went to a device
    int pageCount = 0;
    QString error;          // empty on success
    bool cancelled = false; // stopped by the watcher; error says so too
    bool ok() const { return error.isEmpty(); }
};

// Who follows a long render. Both are called on the rendering thread.
struct PdfRenderWatch {
    std::function<void(qint64 rowsPlaced)> progress; // table rows placed so far, now and then
    std::function<bool()> cancelled;                 // asked between rows: true stops the render
};

class PdfDocument {
public:
    static constexpr double kA4Width = 595.28;
    static constexpr double kA4Height = 841.89;

    // direction: Qt::RightToLeft for Arabic documents; margins apply to all four sides.
    explicit PdfDocument(Qt::LayoutDirection direction, double margin = 24);

    Qt::LayoutDirection direction() const { return _direction; }
    void setTitle(const QString &title) { _title = title; }
    void add(PdfBlock block) { _blocks.push_back(std::move(block)); }
    PdfDocument &operator<<(PdfBlock block)
    {
        add(std::move(block));
        return *this;
    }

    // Lays out and writes the document; callable from any thread.
    PdfOutput render(const PdfRenderWatch &watch = {}) const;
    // The same with each page written to out as soon as it is laid out, so a long document is never
    // held whole in memory; the output's pdf stays empty. What was written is not taken back on a
    // failure or a cancel: write to a file that is committed only on success.
    PdfOutput renderTo(QIODevice &out, const PdfRenderWatch &watch = {}) const;
    // The same through a writer that answers false when a piece could not be written.
    PdfOutput renderWith(std::function<bool(const char *, qint64)> write, const PdfRenderWatch &watch = {}) const;
    // render() and then the bytes to path, atomically.
    PdfOutput renderToFile(const QString &path) const;

private:

    Qt::LayoutDirection _direction;
    double _margin;
    QString _title;
    std::vector<PdfBlock> _blocks;
};

// Number and date forms of the prints.
// The whole part, cut toward zero, plain digits and a minus sign: 150.75 -> "150", -20.5 -> "-20";
// NaN and infinities print as "0".
QString pdfWholeNumber(double value);
// Day/month/year without leading zeros: "5/3/2025"; an invalid date gives "-".
QString pdfShortDate(const QDate &date);

} // namespace orlumo
