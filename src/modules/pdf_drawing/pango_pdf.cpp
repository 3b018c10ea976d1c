// Laying out and drawing PDFs with Pango and Cairo, loaded with the first PDF made.
#include "formats/pdf_drawing_module.h"
#include "utils/loadable_module.h"

#include <QFile>
#include <QHash>
#include <QRectF>
#include <QThread>

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace orlumo {

namespace {

constexpr const char *kFamily = "Amiri";

template <typename T> struct GUnref {
    void operator()(T *p) const { g_object_unref(p); }
};
template <typename T> using GPtr = std::unique_ptr<T, GUnref<T>>;

// ---- drawing context of one render -----------------------------------------------------
// A Cairo font as Pango chose it, held by reference: Cairo's fonts may be shared between threads.
class ScaledFont {
public:
    ScaledFont() = default;
    explicit ScaledFont(cairo_scaled_font_t *font) : _font(cairo_scaled_font_reference(font)) {}
    ScaledFont(const ScaledFont &o) : _font(o._font ? cairo_scaled_font_reference(o._font) : nullptr) {}
    ScaledFont(ScaledFont &&o) noexcept : _font(std::exchange(o._font, nullptr)) {}
    ScaledFont &operator=(ScaledFont o) noexcept
    {
        std::swap(_font, o._font);
        return *this;
    }
    ~ScaledFont()
    {
        if (_font)
            cairo_scaled_font_destroy(_font);
    }
    cairo_scaled_font_t *get() const { return _font; }

private:
    cairo_scaled_font_t *_font = nullptr;
};

// One run of a line in one font, ready for Cairo: its glyphs (from the line's left edge and baseline)
// with the text and clusters they stand for, so the text can be extracted and searched. The glyphs
// stand in the order the clusters read them, forward, so runs of both directions can be drawn together.
struct GlyphRun {
    ScaledFont font;
    std::vector<cairo_glyph_t> glyphs;
    QByteArray utf8;
    int offset = 0; // of utf8 in the whole text's
    std::vector<cairo_text_cluster_t> clusters;
};

struct Line {
    double top; // from the layout's top
    double bottom;
    double x;        // left edge of the line's logical extent
    double baseline; // from the layout's top
    std::vector<GlyphRun> runs;
};

// A laid out paragraph with its lines, for drawing whole or a run of lines at a time. It holds no Pango
// object: laid out on one thread, it can be drawn on another. Copies share the lines: a long table
// hands the same few shapes (a status, a date) to thousands of rows.
struct Text {
    std::shared_ptr<const std::vector<Line>> shared;
    double width = 0; // logical width of the widest line
    const std::vector<Line> &lines() const
    {
        static const std::vector<Line> none;
        return shared ? *shared : none;
    }
    double height() const { return lines().empty() ? 0 : lines().back().bottom; }
    double span(size_t from, size_t to) const { return from >= to ? 0 : lines()[to - 1].bottom - lines()[from].top; }
};

// The glyphs of a run as Pango's own Cairo renderer hands them over, empty and unknown glyphs left out.
GlyphRun glyphRun(PangoGlyphItem *run, const char *text, int left)
{
    GlyphRun g;
    PangoItem *item = run->item;
    g.font = ScaledFont(pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(item->analysis.font)));
    const PangoGlyphString *glyphs = run->glyphs;
    const auto skipped = [](const PangoGlyphInfo &gi) {
        return gi.glyph == PANGO_GLYPH_EMPTY || (gi.glyph & PANGO_GLYPH_UNKNOWN_FLAG);
    };
    g.glyphs.reserve(size_t(glyphs->num_glyphs));
    int x = left;
    for (int i = 0; i < glyphs->num_glyphs; ++i) {
        const PangoGlyphInfo &gi = glyphs->glyphs[i];
        if (!skipped(gi))
            g.glyphs.push_back(
                {gi.glyph, double(x + gi.geometry.x_offset) / PANGO_SCALE, double(gi.geometry.y_offset) / PANGO_SCALE});
        x += gi.geometry.width;
    }
    g.utf8 = QByteArray(text + item->offset, item->length);
    g.offset = item->offset;
    const bool backward = item->analysis.level & 1;
    PangoGlyphItemIter iter;
    if (pango_glyph_item_iter_init_start(&iter, run, text)) {
        do {
            int count = backward ? iter.start_glyph - iter.end_glyph : iter.end_glyph - iter.start_glyph;
            for (int i = std::min(iter.start_glyph, iter.end_glyph + 1);
                 i < std::max(iter.start_glyph + 1, iter.end_glyph); ++i)
                if (skipped(glyphs->glyphs[i]))
                    --count;
            g.clusters.push_back({iter.end_index - iter.start_index, count});
        } while (pango_glyph_item_iter_next_cluster(&iter));
    }
    // Cairo reads a backward run's glyphs from the last; turned around, the run reads forward and the
    // document gets the very same glyphs in the very same order.
    if (backward)
        std::reverse(g.glyphs.begin(), g.glyphs.end());
    return g;
}

class Painter {
public:
    // cr may be null for a painter that only lays out.
    // ORLUMO_PDF_SHAPE_EVERY_TEXT set: no shortcut below, every text shaped whole by Pango, to compare with.
    Painter(cairo_t *cr, PangoContext *ctx, Qt::LayoutDirection dir)
        : cr(cr), _ctx(ctx), _rtl(dir == Qt::RightToLeft),
          _shortcuts(!qEnvironmentVariableIsSet("ORLUMO_PDF_SHAPE_EVERY_TEXT"))
    {
    }

    cairo_t *const cr;
    bool rtl() const { return _rtl; }

    // width <= 0: natural width, no wrapping. A long table says the same things again and again (a
    // status, a date, the company on each of its workers' rows): each is shaped once and then copied.
    Text layout(const QString &text, const PdfTextStyle &style, double width, PdfAlign align) const
    {
        QString key = text;
        key += QChar(0);
        key += QString::number(style.size) + (style.bold ? u'b' : u'r') + QString::number(width) +
               QChar(u'0' + int(align));
        if (const auto it = _shaped.constFind(key); it != _shaped.constEnd())
            return *it;
        // Numbers are mostly said once; their patterns are what is kept.
        if (width <= 0 && _shortcuts)
            if (std::optional<Text> number = numberFromPattern(text, style, align))
                return std::move(*number);
        if (std::optional<Text> words = _shortcuts ? lineOfWords(text, style, width, align) : std::nullopt)
            return std::move(*words);
        if (_shaped.size() >= kShapedKept)
            _shaped.clear();
        Text t = shape(text, style, width, align);
        _shaped.insert(key, t);
        return t;
    }

    // A number on one line (an iqama, a phone, a date) is its pattern's shape with each '0' given the
    // glyph of its own digit: a long table has thousands of numbers but a few patterns. It holds only
    // where the face's digits all have one advance and each stands alone as one glyph; otherwise, or
    // for anything but ASCII digits and their marks, nothing.
    std::optional<Text> numberFromPattern(const QString &text, const PdfTextStyle &style, PdfAlign align) const
    {
        QString pattern = text;
        bool digits = false;
        for (QChar &ch : pattern) {
            const char16_t u = ch.unicode();
            if (u >= u'1' && u <= u'9') {
                ch = u'0';
                digits = true;
            } else if (u == u'0') {
                digits = true;
            } else if (!(u == u'-' || u == u'+' || u == u'/' || u == u'.' || u == u':' || u == u',' ||
                         (u >= 0x2066 && u <= 0x2069))) {
                return std::nullopt;
            }
        }
        if (!digits || pattern == text)
            return std::nullopt;
        const std::array<unsigned long, 10> *glyphs = digitGlyphs(style);
        if (!glyphs)
            return std::nullopt;
        const Text shaped = layout(pattern, style, 0, align);
        const QByteArray utf8 = text.toUtf8();
        auto lines = std::make_shared<std::vector<Line>>(shaped.lines());
        for (Line &line : *lines) {
            for (GlyphRun &run : line.runs) {
                int byte = 0;
                size_t glyph = 0;
                for (const cairo_text_cluster_t &c : run.clusters) {
                    const bool zero = c.num_bytes == 1 && run.utf8[byte] == '0';
                    if (zero) {
                        if (c.num_glyphs != 1 || run.glyphs[glyph].index != (*glyphs)[0])
                            return std::nullopt;
                        const char actual = utf8[run.offset + byte];
                        run.glyphs[glyph].index = (*glyphs)[size_t(actual - '0')];
                        run.utf8[byte] = actual;
                    }
                    byte += c.num_bytes;
                    glyph += size_t(c.num_glyphs);
                }
            }
        }
        Text t;
        t.shared = std::move(lines);
        t.width = shaped.width;
        return t;
    }

    // An Arabic line of a few words in a right-to-left document (a name, a company's name) is its words'
    // shapes side by side: Arabic letters join only within a word and kerning is off, so the line is
    // what Pango would make of it whole, while the office's names are made of a few hundred words.
    // Nothing for anything else, or for a line that would wrap.
    std::optional<Text> lineOfWords(const QString &text, const PdfTextStyle &style, double width, PdfAlign align) const
    {
        if (!_rtl || text.isEmpty() || text.front() == u' ' || text.back() == u' ')
            return std::nullopt;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t u = text[i].unicode();
            const bool letter = (u >= 0x0621 && u <= 0x0652) || (u >= 0x0670 && u <= 0x06D3);
            if (!letter && !(u == u' ' && text[i - 1] != u' '))
                return std::nullopt;
        }
        const QStringList words = text.split(u' ');
        if (words.size() < 2)
            return std::nullopt; // one word is shaped, and kept, as it is
        const Text space = layout(QStringLiteral(" "), style, 0, PdfAlign::Start);
        if (!oneRun(space) || space.lines()[0].runs[0].glyphs.size() != 1)
            return std::nullopt;
        std::vector<Text> shapes;
        int total = units(space.width) * int(words.size() - 1);
        for (const QString &word : words) {
            Text shaped = layout(word, style, 0, PdfAlign::Start);
            if (!oneRun(shaped) || shaped.lines()[0].runs[0].font.get() != space.lines()[0].runs[0].font.get())
                return std::nullopt;
            total += units(shaped.width);
            shapes.push_back(std::move(shaped));
        }
        const int room = width > 0 ? int(width * PANGO_SCALE) : total;
        if (total > room)
            return std::nullopt;

        const Line &first = shapes[0].lines()[0];
        Line line{first.top,
                  first.bottom,
                  double(lineOffset(room, total, pangoAlign(align))) / PANGO_SCALE,
                  first.baseline,
                  {}};
        GlyphRun run;
        run.font = first.runs[0].font;
        run.utf8 = text.toUtf8();
        // From the right edge, in reading order; the glyphs stay in reading order, as Cairo is given them.
        int right = total;
        const GlyphRun &gap = space.lines()[0].runs[0];
        for (size_t w = 0; w < shapes.size(); ++w) {
            if (w > 0) {
                right -= units(space.width);
                place(run, gap, right);
            }
            right -= units(shapes[w].width);
            place(run, shapes[w].lines()[0].runs[0], right);
        }
        line.runs.push_back(std::move(run));
        Text t;
        t.shared = std::make_shared<std::vector<Line>>(std::vector<Line>{std::move(line)});
        t.width = double(total) / PANGO_SCALE;
        return t;
    }
    static bool oneRun(const Text &t) { return t.lines().size() == 1 && t.lines()[0].runs.size() == 1; }
    static int units(double points) { return int(std::lround(points * PANGO_SCALE)); }
    static void place(GlyphRun &into, const GlyphRun &part, int left)
    {
        for (cairo_glyph_t g : part.glyphs) {
            g.x += double(left) / PANGO_SCALE;
            into.glyphs.push_back(g);
        }
        into.clusters.insert(into.clusters.end(), part.clusters.begin(), part.clusters.end());
    }
    // Where Pango puts a line of a layout room wide.
    static int lineOffset(int room, int line, PangoAlignment align)
    {
        if (align == PANGO_ALIGN_RIGHT)
            return room - line;
        if (align == PANGO_ALIGN_CENTER) {
            int offset = (room - line) / 2;
            if (((room | line) & (PANGO_SCALE - 1)) == 0)
                offset = PANGO_UNITS_ROUND(offset);
            return offset;
        }
        return 0;
    }

    // The glyphs of '0' to '9' in the style, when all ten are one glyph of one advance.
    const std::array<unsigned long, 10> *digitGlyphs(const PdfTextStyle &style) const
    {
        const QString key = QString::number(style.size) + (style.bold ? u'b' : u'r');
        auto it = _digits.find(key);
        if (it == _digits.end()) {
            std::optional<std::array<unsigned long, 10>> found(std::in_place);
            double advance = -1;
            for (int d = 0; d < 10 && found; ++d) {
                const Text t = shape(QString(QChar(u'0' + d)), style, 0, PdfAlign::Start);
                const bool one =
                    t.lines().size() == 1 && t.lines()[0].runs.size() == 1 && t.lines()[0].runs[0].glyphs.size() == 1;
                if (!one || (advance >= 0 && t.width != advance)) {
                    found.reset();
                    break;
                }
                advance = t.width;
                (*found)[size_t(d)] = t.lines()[0].runs[0].glyphs[0].index;
            }
            it = _digits.insert(key, found);
        }
        return it->has_value() ? &**it : nullptr;
    }

    Text shape(const QString &text, const PdfTextStyle &style, double width, PdfAlign align) const
    {
        Text t;
        GPtr<PangoLayout> layout(pango_layout_new(_ctx));
        PangoLayout *l = layout.get();
        PangoFontDescription *font = pango_font_description_new();
        pango_font_description_set_family(font, kFamily);
        pango_font_description_set_weight(font, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_absolute_size(font, style.size * PANGO_SCALE);
        pango_layout_set_font_description(l, font);
        pango_font_description_free(font);
        // The paragraph direction is the document's, not guessed from the first letter, so a
        // Latin name in an Arabic print still reads from the right.
        pango_layout_set_auto_dir(l, FALSE);
        if (width > 0) {
            pango_layout_set_width(l, int(width * PANGO_SCALE));
            pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
        }
        pango_layout_set_alignment(l, pangoAlign(align));
        const QByteArray utf8 = text.toUtf8();
        pango_layout_set_text(l, utf8.constData(), int(utf8.size()));
        // Amiri's kerning opens a gap after a non-joining letter (the ر of "مريم", "ريال") so
        // wide that text extraction and search see two words; without it words stay whole.
        PangoAttrList *attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_font_features_new("kern 0"));
        pango_layout_set_attributes(l, attrs);
        pango_attr_list_unref(attrs);

        auto lines = std::make_shared<std::vector<Line>>();
        const char *laidText = pango_layout_get_text(l);
        PangoLayoutIter *it = pango_layout_get_iter(l);
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            Line line{double(logical.y) / PANGO_SCALE,
                      double(logical.y + logical.height) / PANGO_SCALE,
                      double(logical.x) / PANGO_SCALE,
                      double(pango_layout_iter_get_baseline(it)) / PANGO_SCALE,
                      {}};
            int left = 0;
            for (GSList *r = pango_layout_iter_get_line_readonly(it)->runs; r; r = r->next) {
                auto *run = static_cast<PangoGlyphItem *>(r->data);
                line.runs.push_back(glyphRun(run, laidText, left + run->start_x_offset));
                left += pango_glyph_string_get_width(run->glyphs) + run->start_x_offset + run->end_x_offset;
            }
            lines->push_back(std::move(line));
            t.width = std::max(t.width, double(logical.width) / PANGO_SCALE);
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        t.shared = std::move(lines);
        return t;
    }

    // Draws lines [from, to) with the first one's top at y.
    void drawLines(const Text &t, double x, double y, size_t from, size_t to, const QColor &colour) const
    {
        queueLines(t, x, y, from, to, colour);
        flush();
    }
    void drawText(const Text &t, double x, double y, const QColor &colour) const
    {
        drawLines(t, x, y, 0, t.lines().size(), colour);
    }

    void roundedRect(double x, double y, double w, double h, double r) const
    {
        r = std::max(0.0, std::min({r, w / 2, h / 2}));
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
        cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
        cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
        cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
    }

    // Fill and border; the border stays inside the rectangle.
    void box(double x, double y, double w, double h, double radius, const QColor &fill, const QColor &border,
             double borderWidth) const
    {
        flush();
        if (fill.isValid() && fill.alpha() > 0) {
            roundedRect(x, y, w, h, radius);
            setColour(fill);
            cairo_fill(cr);
        }
        if (border.isValid() && borderWidth > 0) {
            const double half = borderWidth / 2;
            roundedRect(x + half, y + half, w - borderWidth, h - borderWidth, std::max(0.0, radius - half));
            setColour(border);
            cairo_set_line_width(cr, borderWidth);
            cairo_stroke(cr);
        }
    }

    void fillRect(double x, double y, double w, double h, const QColor &c) const
    {
        queueFill(x, y, w, h, c);
        flush();
    }

    // A table's cells are queued and drawn a page at a time with as few Cairo calls as it takes: every
    // fill, then every text, then every rule. Cairo's cost is mostly per call, not per glyph. Nothing in
    // a table overlaps but a fill under its own cell's text and rules, so the page looks as if each
    // were drawn in turn. Anything drawn directly, and the page's end, draws what is queued first.
    void queueFill(double x, double y, double w, double h, const QColor &c) const
    {
        if (!c.isValid() || c.alpha() == 0)
            return;
        // A row's cells of one colour are one rectangle.
        std::vector<QRectF> &rects = batchOf(_fills, c, 0).rects;
        if (!rects.empty()) {
            QRectF &last = rects.back();
            if (std::abs(last.y() - y) < 1e-6 && std::abs(last.height() - h) < 1e-6 &&
                std::abs(last.right() - x) < 1e-3) {
                last.setRight(x + w);
                return;
            }
        }
        rects.push_back({x, y, w, h});
    }
    void queueRect(double x, double y, double w, double h, const QColor &c, double lineWidth) const
    {
        if (!c.isValid() || lineWidth <= 0)
            return;
        batchOf(_rules, c, lineWidth).rects.push_back({x, y, w, h});
    }
    void queueLines(const Text &t, double x, double y, size_t from, size_t to, const QColor &colour) const
    {
        if (from >= to)
            return;
        const double shift = t.lines()[from].top;
        for (size_t i = from; i < to; ++i) {
            const Line &line = t.lines()[i];
            const double left = x + line.x;
            const double base = y + line.baseline - shift;
            for (const GlyphRun &run : line.runs) {
                // A run of no glyphs (the marks that isolate a number) draws nothing; among others it
                // would still add its text as an empty span.
                if (!run.font.get() || run.glyphs.empty())
                    continue;
                TextBatch &b = textBatch(run.font, colour);
                for (cairo_glyph_t g : run.glyphs) {
                    g.x += left;
                    g.y += base;
                    b.glyphs.push_back(g);
                }
                b.utf8 += run.utf8;
                b.clusters.insert(b.clusters.end(), run.clusters.begin(), run.clusters.end());
            }
        }
    }

    void flush() const
    {
        // Each fill on its own: a path of one rectangle is written as the shortest operator.
        for (RectBatch &b : _fills) {
            setColour(b.colour);
            for (const QRectF &r : b.rects) {
                cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
                cairo_fill(cr);
            }
        }
        _fills.clear();
        for (TextBatch &b : _texts) {
            setColour(b.colour);
            if (b.font.get() != _font.get()) {
                cairo_set_scaled_font(cr, b.font.get());
                _font = b.font;
            }
            cairo_show_text_glyphs(cr, b.utf8.constData(), int(b.utf8.size()), b.glyphs.data(), int(b.glyphs.size()),
                                   b.clusters.data(), int(b.clusters.size()), cairo_text_cluster_flags_t(0));
        }
        // Emptied but kept: the next page's glyphs take the same memory again.
        for (TextBatch &b : _texts) {
            b.font = {};
            b.glyphs.clear();
            b.utf8.resize(0);
            b.clusters.clear();
            _spareTexts.push_back(std::move(b));
        }
        _texts.clear();
        for (RectBatch &b : _rules) {
            for (const QRectF &r : b.rects)
                cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
            setColour(b.colour);
            cairo_set_line_width(cr, b.width);
            cairo_stroke(cr);
        }
        _rules.clear();
    }

    double left(const PdfInsets &in) const { return _rtl ? in.end : in.start; }
    double right(const PdfInsets &in) const { return _rtl ? in.start : in.end; }

private:
    PangoAlignment pangoAlign(PdfAlign a) const
    {
        switch (a) {
        case PdfAlign::Centre:
            return PANGO_ALIGN_CENTER;
        case PdfAlign::Start:
            return _rtl ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
        case PdfAlign::End:
            return _rtl ? PANGO_ALIGN_LEFT : PANGO_ALIGN_RIGHT;
        }
        return PANGO_ALIGN_LEFT;
    }

    // Cairo makes a new source for every colour set, so the one in use is not set again.
    void setColour(const QColor &c) const
    {
        if (_colourSet && c == _colour)
            return;
        cairo_set_source_rgba(cr, c.redF(), c.greenF(), c.blueF(), c.alphaF());
        _colour = c;
        _colourSet = true;
    }

    struct RectBatch {
        QColor colour;
        double width; // of a rule
        std::vector<QRectF> rects;
    };
    struct TextBatch {
        ScaledFont font;
        QColor colour;
        std::vector<cairo_glyph_t> glyphs;
        QByteArray utf8;
        std::vector<cairo_text_cluster_t> clusters;
    };
    static RectBatch &batchOf(std::vector<RectBatch> &batches, const QColor &c, double width)
    {
        for (RectBatch &b : batches)
            if (b.colour == c && b.width == width)
                return b;
        return batches.emplace_back(RectBatch{c, width, {}});
    }
    TextBatch &textBatch(const ScaledFont &font, const QColor &c) const
    {
        for (TextBatch &b : _texts)
            if (b.font.get() == font.get() && b.colour == c)
                return b;
        TextBatch &b = _texts.emplace_back();
        if (!_spareTexts.empty()) {
            b = std::move(_spareTexts.back());
            _spareTexts.pop_back();
        }
        b.font = font;
        b.colour = c;
        return b;
    }

    static constexpr qsizetype kShapedKept = 8192;

    PangoContext *_ctx;
    bool _rtl;
    bool _shortcuts;
    mutable QHash<QString, Text> _shaped;                                         // this painter's thread alone uses it
    mutable QHash<QString, std::optional<std::array<unsigned long, 10>>> _digits; // by style
    mutable std::vector<RectBatch> _fills;
    mutable std::vector<TextBatch> _texts;
    mutable std::vector<TextBatch> _spareTexts;
    mutable std::vector<RectBatch> _rules;
    mutable QColor _colour;
    mutable bool _colourSet = false;
    mutable ScaledFont _font; // held, so no other font takes its address while it is set
};

// Left edge of something w wide placed in [x, x + width) by align.
double placeX(const Painter &p, PdfAlign align, double x, double width, double w)
{
    switch (align) {
    case PdfAlign::Centre:
        return x + (width - w) / 2;
    case PdfAlign::Start:
        return p.rtl() ? x + width - w : x;
    case PdfAlign::End:
        return p.rtl() ? x : x + width - w;
    }
    return x;
}

} // namespace

// ---- the page flow -----------------------------------------------------------------------
class Flow {
public:
    Flow(Painter &p, double margin, const PdfRenderWatch &watch)
        : p(p), left(margin), width(PdfDocument::kA4Width - 2 * margin), top(margin),
          bottom(PdfDocument::kA4Height - margin), y(margin), _watch(watch)
    {
    }

    Painter &p;
    const double left;
    const double width;
    const double top;
    const double bottom;
    double y;
    int pages = 1;

    // A painter of its own for a thread that helps lay out, with its own Pango objects.
    struct Helper {
        virtual ~Helper() = default;
        virtual const Painter &painter() const = 0;
    };
    std::function<std::unique_ptr<Helper>()> makeHelper; // null: no helpers

    // A table row is placed; now and then the watcher hears of it and may stop the render, as does a
    // failed write. Once stopped, nothing more is laid out.
    void rowPlaced()
    {
        ++_rows;
        if (_rows % 64 == 0)
            check();
    }
    bool stopped() const { return _stopped || _cancelled; }
    bool cancelled() const { return _cancelled; }
    void check()
    {
        if (_watch.progress)
            _watch.progress(_rows);
        if (_watch.cancelled && _watch.cancelled())
            _cancelled = true;
        if (cairo_status(p.cr) != CAIRO_STATUS_SUCCESS)
            _stopped = true;
    }

    double remaining() const { return bottom - y; }
    double pageHeight() const { return bottom - top; }
    bool atTop() const { return y <= top + 1e-6; }
    void newPage()
    {
        p.flush();
        cairo_show_page(p.cr);
        ++pages;
        y = top;
    }

private:
    const PdfRenderWatch &_watch;
    qint64 _rows = 0;
    bool _stopped = false;
    bool _cancelled = false;
};

struct PdfBlock::Node {
    virtual ~Node() = default;
    // Height when drawn whole at this width.
    virtual double height(const Painter &p, double width) const = 0;
    virtual void draw(const Painter &p, double x, double y, double width) const = 0;
    // Places the block in the page flow; by default whole, on a new page when it does not fit.
    virtual void flow(Flow &f, double x, double width) const
    {
        const double h = height(f.p, width);
        if (h > f.remaining() && !f.atTop())
            f.newPage();
        draw(f.p, x, f.y, width);
        f.y += h;
    }
};

namespace {

using Node = PdfBlock::Node;

double stackHeight(const std::vector<PdfBlock> &blocks, const Painter &p, double width)
{
    double h = 0;
    for (const PdfBlock &b : blocks)
        h += b.node().height(p, width);
    return h;
}

void drawStack(const std::vector<PdfBlock> &blocks, const Painter &p, double x, double y, double width)
{
    for (const PdfBlock &b : blocks) {
        b.node().draw(p, x, y, width);
        y += b.node().height(p, width);
    }
}

void flowStack(const std::vector<PdfBlock> &blocks, Flow &f, double x, double width)
{
    for (const PdfBlock &b : blocks) {
        if (f.stopped())
            return;
        b.node().flow(f, x, width);
    }
}

struct TextNode : Node {
    QString text;
    PdfTextStyle style;
    PdfAlign align;

    double height(const Painter &p, double width) const override
    {
        return p.layout(text, style, width, align).height();
    }
    void draw(const Painter &p, double x, double y, double width) const override
    {
        p.drawText(p.layout(text, style, width, align), x, y, style.colour);
    }
    void flow(Flow &f, double x, double width) const override
    {
        const Text t = f.p.layout(text, style, width, align);
        size_t from = 0;
        while (from < t.lines().size()) {
            size_t to = from;
            while (to < t.lines().size() && t.span(from, to + 1) <= f.remaining())
                ++to;
            if (to == from) {
                if (!f.atTop()) {
                    f.newPage();
                    continue;
                }
                to = from + 1; // a line taller than a page: draw it anyway
            }
            f.p.drawLines(t, x, f.y, from, to, style.colour);
            f.y += t.span(from, to);
            from = to;
        }
    }
};

struct SpaceNode : Node {
    double points;
    double height(const Painter &, double) const override { return points; }
    void draw(const Painter &, double, double, double) const override {}
    void flow(Flow &f, double, double) const override
    {
        // Space that runs past the bottom is not carried to the next page.
        if (points >= f.remaining())
            f.newPage();
        else
            f.y += points;
    }
};

struct RuleNode : Node {
    double thickness;
    QColor colour;
    double height(const Painter &, double) const override { return thickness; }
    void draw(const Painter &p, double x, double y, double width) const override
    {
        p.fillRect(x, y, width, thickness, colour);
    }
};

struct BoxNode : Node {
    std::vector<PdfBlock> content;
    PdfBoxStyle style;

    double inset() const { return style.border.isValid() ? style.borderWidth : 0; }
    double innerWidth(const Painter &p, double width) const
    {
        return std::max(1.0, width - 2 * inset() - p.left(style.padding) - p.right(style.padding));
    }
    double height(const Painter &p, double width) const override
    {
        return 2 * inset() + style.padding.top + style.padding.bottom + stackHeight(content, p, innerWidth(p, width));
    }
    void draw(const Painter &p, double x, double y, double width) const override
    {
        p.box(x, y, width, height(p, width), style.radius, style.fill, style.border, style.borderWidth);
        drawStack(content, p, x + inset() + p.left(style.padding), y + inset() + style.padding.top,
                  innerWidth(p, width));
    }
    void flow(Flow &f, double x, double width) const override
    {
        if (height(f.p, width) <= f.pageHeight()) {
            Node::flow(f, x, width);
            return;
        }
        // Taller than a page: the content flows on without its frame, so nothing is cut off.
        flowStack(content, f, x + inset() + f.p.left(style.padding), innerWidth(f.p, width));
    }
};

struct ChipsNode : Node {
    std::vector<PdfChip> chips;
    PdfAlign align;
    double gap;

    struct Placed {
        Text text;
        double w, h;
    };
    // Chips per visual line, each with its size.
    std::vector<std::vector<Placed>> lines(const Painter &p, double width) const
    {
        std::vector<std::vector<Placed>> out(1);
        double used = 0;
        for (const PdfChip &c : chips) {
            const double padH = c.padding.start + c.padding.end;
            // Measured at its natural width, then laid out in exactly the room it gets, so
            // it centres in the chip and wraps only when a line cannot hold it.
            const double natural = p.layout(c.text, c.style, 0, PdfAlign::Centre).width;
            const double textWidth = std::max(1.0, std::min(natural, width - padH));
            Text t = p.layout(c.text, c.style, std::ceil(textWidth * 100) / 100 + 0.01, PdfAlign::Centre);
            const double w = textWidth + padH;
            const double h = t.height() + c.padding.top + c.padding.bottom;
            if (!out.back().empty() && used + gap + w > width) {
                out.emplace_back();
                used = 0;
            }
            used += (out.back().empty() ? 0 : gap) + w;
            out.back().push_back({std::move(t), w, h});
        }
        return out;
    }
    static double lineHeight(const std::vector<Placed> &line)
    {
        double h = 0;
        for (const Placed &c : line)
            h = std::max(h, c.h);
        return h;
    }
    double height(const Painter &p, double width) const override
    {
        const auto ls = lines(p, width);
        double h = 0;
        for (const auto &l : ls)
            h += lineHeight(l);
        return h + gap * double(ls.size() - 1);
    }
    void draw(const Painter &p, double x, double y, double width) const override
    {
        size_t index = 0;
        for (const auto &line : lines(p, width)) {
            double total = 0;
            for (const Placed &c : line)
                total += c.w;
            total += gap * double(line.size() - 1);
            const double lh = lineHeight(line);
            // Reading order: in a right-to-left document the first chip stands at the right.
            double cursor = placeX(p, align, x, width, total);
            if (p.rtl())
                cursor += total;
            for (const Placed &c : line) {
                const PdfChip &chip = chips[index++];
                const double cx = p.rtl() ? cursor - c.w : cursor;
                const double cy = y + (lh - c.h) / 2;
                p.box(cx, cy, c.w, c.h, chip.radius, chip.fill, {}, 0);
                const double tx = cx + p.left(chip.padding);
                p.drawText(c.text, tx, cy + chip.padding.top, chip.style.colour);
                cursor += (p.rtl() ? -1 : 1) * (c.w + gap);
            }
            y += lh + gap;
        }
    }
};

struct ColumnsNode : Node {
    std::vector<std::vector<PdfBlock>> columns;
    PdfSeparator separator;

    double columnWidth(double width) const { return columns.empty() ? width : width / double(columns.size()); }
    double height(const Painter &p, double width) const override
    {
        double h = separator.width > 0 ? separator.height : 0;
        for (const auto &c : columns)
            h = std::max(h, stackHeight(c, p, columnWidth(width)));
        return h;
    }
    void draw(const Painter &p, double x, double y, double width) const override
    {
        const double cw = columnWidth(width);
        const double h = height(p, width);
        for (size_t i = 0; i < columns.size(); ++i) {
            const size_t slot = p.rtl() ? columns.size() - 1 - i : i;
            const double cx = x + cw * double(slot);
            drawStack(columns[i], p, cx, y + (h - stackHeight(columns[i], p, cw)) / 2, cw);
            if (slot > 0 && separator.width > 0)
                p.fillRect(cx - separator.width / 2, y + (h - separator.height) / 2, separator.width, separator.height,
                           separator.colour);
        }
    }
};

struct KeepNode : Node {
    std::vector<PdfBlock> content;
    double height(const Painter &p, double width) const override { return stackHeight(content, p, width); }
    void draw(const Painter &p, double x, double y, double width) const override { drawStack(content, p, x, y, width); }
    void flow(Flow &f, double x, double width) const override
    {
        const double h = height(f.p, width);
        if (h > f.remaining() && h <= f.pageHeight() && !f.atTop())
            f.newPage();
        flowStack(content, f, x, width);
    }
};

// Natural widths of texts kept on one line. Each ASCII digit is measured as the face's widest one, so
// a long table measures a few dozen shapes ("0000000000", "0000-00-00") instead of every row, and
// never less than the real text needs.
class WholeWidths {
public:
    explicit WholeWidths(const Painter &p) : _p(p) {}

    double of(const QString &text, const PdfTextStyle &style)
    {
        const QString styleKey = QString::number(style.size) + (style.bold ? u'b' : u'r');
        QString shape = text;
        const QChar digit = widestDigit(style, styleKey);
        for (QChar &ch : shape)
            if (ch >= u'0' && ch <= u'9')
                ch = digit;
        const QString key = styleKey + u'|' + shape;
        if (const auto it = _widths.constFind(key); it != _widths.constEnd())
            return *it;
        const double w = _p.layout(shape, style, 0, PdfAlign::Start).width;
        _widths.insert(key, w);
        return w;
    }

private:
    QChar widestDigit(const PdfTextStyle &style, const QString &styleKey)
    {
        if (const auto it = _digits.constFind(styleKey); it != _digits.constEnd())
            return *it;
        QChar widest = u'0';
        double most = -1;
        for (char16_t d = u'0'; d <= u'9'; ++d) {
            const double w = _p.layout(QString(QChar(d)), style, 0, PdfAlign::Start).width;
            if (w > most) {
                most = w;
                widest = QChar(d);
            }
        }
        _digits.insert(styleKey, widest);
        return widest;
    }

    const Painter &_p;
    QHash<QString, double> _widths;
    QHash<QString, QChar> _digits;
};

// Lays out the rows of a long table ahead of the one thread that draws them, a chunk at a time, on
// helper threads (each with its own Pango objects, which are not shared between threads) and on the
// drawing thread itself whenever it catches up. Only a few chunks are kept ahead, so a table of any
// length takes a bounded amount of memory.
template <typename Row> class RowsAhead {
public:
    using LayOut = std::function<Row(const Painter &, size_t)>;
    static constexpr size_t kChunk = 48;

    RowsAhead(size_t count, const Painter &own, const Flow &flow, LayOut layOut)
        : _count(count), _chunks((count + kChunk - 1) / kChunk), _own(own), _layOut(std::move(layOut))
    {
        int helpers = 0;
        if (flow.makeHelper && _chunks > 2)
            helpers = std::clamp(QThread::idealThreadCount() - 1, 0, 7);
        _ahead = size_t(std::max(2, 3 * (helpers + 1)));
        for (int i = 0; i < helpers; ++i) {
            std::unique_ptr<Flow::Helper> helper = flow.makeHelper();
            if (!helper)
                break;
            Flow::Helper *h = helper.get();
            _helpers.push_back(std::move(helper));
            _threads.emplace_back([this, h] { work(h->painter()); });
        }
    }
    ~RowsAhead()
    {
        {
            std::lock_guard lock(_m);
            _stop = true;
        }
        _cv.notify_all();
        for (std::thread &t : _threads)
            t.join();
        _ready.clear(); // the rows before the helpers' fonts
    }

    // The rows are taken in order, from the first.
    Row take(size_t row)
    {
        const size_t chunk = row / kChunk;
        if (chunk != _current) {
            _rows = next(chunk);
            _current = chunk;
        }
        return std::move(_rows[row - chunk * kChunk]);
    }

private:
    std::vector<Row> layChunk(const Painter &p, size_t chunk) const
    {
        std::vector<Row> rows;
        const size_t first = chunk * kChunk;
        const size_t last = std::min(_count, first + kChunk);
        rows.reserve(last - first);
        for (size_t i = first; i < last; ++i)
            rows.push_back(_layOut(p, i));
        return rows;
    }

    std::vector<Row> next(size_t chunk)
    {
        std::unique_lock lock(_m);
        _taken = chunk; // every chunk before it is drawn
        _cv.notify_all();
        for (;;) {
            if (auto it = _ready.find(chunk); it != _ready.end()) {
                std::vector<Row> rows = std::move(it->second);
                _ready.erase(it);
                return rows;
            }
            if (_claimed == chunk) { // nobody has it yet: laid out here
                ++_claimed;
                lock.unlock();
                return layChunk(_own, chunk);
            }
            _cv.wait(lock);
        }
    }

    void work(const Painter &p)
    {
        std::unique_lock lock(_m);
        for (;;) {
            if (_stop)
                return;
            if (_claimed < _chunks && _claimed < _taken + _ahead) {
                const size_t chunk = _claimed++;
                lock.unlock();
                std::vector<Row> rows = layChunk(p, chunk);
                lock.lock();
                _ready.emplace(chunk, std::move(rows));
                _cv.notify_all();
                continue;
            }
            if (_claimed >= _chunks)
                return;
            _cv.wait(lock);
        }
    }

    const size_t _count;
    const size_t _chunks;
    const Painter &_own;
    const LayOut _layOut;
    size_t _ahead = 2;
    std::vector<std::unique_ptr<Flow::Helper>> _helpers;
    std::vector<std::thread> _threads;
    std::mutex _m;
    std::condition_variable _cv;
    size_t _claimed = 0; // chunks handed out so far
    size_t _taken = 0;   // the chunk being drawn
    bool _stop = false;
    std::map<size_t, std::vector<Row>> _ready;
    std::vector<Row> _rows; // of the chunk being drawn
    size_t _current = size_t(-1);
};

struct TableNode : Node {
    PdfTable t;

    struct Geometry {
        std::vector<double> x, w; // per column, in the given column order
    };
    struct RowLayout {
        std::vector<Text> cells;
        std::vector<double> shift; // of a kept-whole cell's line inside its column
        const std::vector<PdfCell> *source = nullptr;
        QColor fill;
        PdfInsets padding;
        double contentHeight() const
        {
            double h = 0;
            for (const Text &c : cells)
                h = std::max(h, c.height());
            return h;
        }
        double height() const { return padding.top + contentHeight() + padding.bottom; }
    };

    double line() const { return t.gridColour.isValid() ? t.gridWidth : 0; }
    size_t columnCount() const { return t.widths.size(); }

    // The room each column needs at least: its widest kept-whole cell on one line, and its header's
    // longest word, so that neither is ever cut inside.
    std::vector<double> leastWidths(const Painter &p) const
    {
        std::vector<double> least(columnCount(), 0);
        WholeWidths measure(p);
        const auto need = [&](size_t c, double textWidth, const PdfInsets &padding) {
            // A point more than measured, so rounding never pushes the text onto a second line.
            least[c] = std::max(least[c], textWidth + padding.start + padding.end + 1);
        };
        for (size_t c = 0; c < columnCount() && c < t.header.size(); ++c) {
            const PdfCell &cell = t.header[c];
            if (cell.keepWhole) {
                need(c, measure.of(cell.text, cell.style), t.headerPadding);
                continue;
            }
            for (const QString &word : cell.text.split(u' ', Qt::SkipEmptyParts))
                need(c, measure.of(word, cell.style), t.headerPadding);
        }
        for (const PdfRow &row : t.rows)
            for (size_t c = 0; c < columnCount() && c < row.cells.size(); ++c)
                if (row.cells[c].keepWhole)
                    need(c, measure.of(row.cells[c].text, row.cells[c].style), t.cellPadding);
        return least;
    }

    // The shares of the width, with every column given at least its least width; the others share
    // what is left by their shares. When even the least widths do not fit, all shrink alike.
    std::vector<double> columnWidths(const Painter &p, double inner) const
    {
        const size_t n = columnCount();
        const std::vector<double> least = leastWidths(p);
        std::vector<double> out(n, 0);
        std::vector<bool> atLeast(n, false);
        for (bool changed = true; changed;) {
            changed = false;
            double room = inner;
            double shares = 0;
            for (size_t c = 0; c < n; ++c) {
                if (atLeast[c])
                    room -= least[c];
                else
                    shares += std::max(0.0, t.widths[c]);
            }
            for (size_t c = 0; c < n; ++c) {
                if (atLeast[c])
                    continue;
                out[c] = shares > 0 ? std::max(0.0, room) * std::max(0.0, t.widths[c]) / shares : 0;
                if (out[c] < least[c]) {
                    atLeast[c] = true;
                    changed = true;
                }
            }
        }
        double sum = 0;
        for (size_t c = 0; c < n; ++c) {
            if (atLeast[c])
                out[c] = least[c];
            sum += out[c];
        }
        if (sum > inner && sum > 0)
            for (double &w : out)
                w *= inner / sum;
        return out;
    }

    Geometry geometry(const Painter &p, double x, double width) const
    {
        Geometry g;
        const double inner = width - line();
        const bool mirror = t.readingOrder && p.rtl();
        double cursor = 0;
        for (const double w : columnWidths(p, inner)) {
            g.w.push_back(w);
            g.x.push_back(mirror ? x + line() / 2 + inner - cursor - w : x + line() / 2 + cursor);
            cursor += w;
        }
        return g;
    }

    RowLayout layoutRow(const Painter &p, const Geometry &g, const std::vector<PdfCell> &cells, const QColor &fill,
                        const PdfInsets &padding) const
    {
        RowLayout r;
        r.source = &cells;
        r.fill = fill;
        r.padding = padding;
        for (size_t c = 0; c < columnCount(); ++c) {
            const PdfCell cell = c < cells.size() ? cells[c] : PdfCell{};
            const double w = std::max(1.0, g.w[c] - padding.start - padding.end);
            if (cell.keepWhole) {
                // One line at its natural width, placed by the cell's alignment.
                Text whole = p.layout(cell.text, cell.style, 0, cell.align);
                r.shift.push_back(placeX(p, cell.align, 0, w, whole.width));
                r.cells.push_back(std::move(whole));
            } else {
                r.shift.push_back(0);
                r.cells.push_back(p.layout(cell.text, cell.style, w, cell.align));
            }
        }
        return r;
    }

    QColor rowFill(size_t index) const
    {
        if (t.rows[index].fill.isValid())
            return t.rows[index].fill;
        return t.zebra.empty() ? QColor() : t.zebra[index % t.zebra.size()];
    }

    // Draws lines [from[c], to[c]) of each cell in a band h high at y; whole rows are
    // centred vertically, pieces of a split row start at the top.
    void drawRow(const Painter &p, const Geometry &g, const RowLayout &r, double y, double h,
                 const std::vector<size_t> &from, const std::vector<size_t> &to, bool centre) const
    {
        for (size_t c = 0; c < columnCount(); ++c) {
            const PdfCell *cell = c < r.source->size() ? &(*r.source)[c] : nullptr;
            p.queueFill(g.x[c], y, g.w[c], h, cell && cell->fill.isValid() ? cell->fill : r.fill);
        }
        for (size_t c = 0; c < columnCount(); ++c) {
            const PdfCell *cell = c < r.source->size() ? &(*r.source)[c] : nullptr;
            if (!cell)
                continue;
            const Text &text = r.cells[c];
            const double span = text.span(from[c], to[c]);
            const double inner = h - r.padding.top - r.padding.bottom;
            const double ty =
                y + r.padding.top + (centre && t.centreCellsVertically ? std::max(0.0, (inner - span) / 2) : 0);
            p.queueLines(text, g.x[c] + p.left(r.padding) + r.shift[c], ty, from[c], to[c], cell->style.colour);
        }
        for (size_t c = 0; c < columnCount() && line() > 0; ++c)
            p.queueRect(g.x[c], y, g.w[c], h, t.gridColour, line());
    }

    void drawWhole(const Painter &p, const Geometry &g, const RowLayout &r, double y) const
    {
        std::vector<size_t> from(r.cells.size(), 0), to;
        for (const Text &c : r.cells)
            to.push_back(c.lines().size());
        drawRow(p, g, r, y, r.height(), from, to, true);
    }

    double height(const Painter &p, double width) const override
    {
        const Geometry g = geometry(p, 0, width);
        double h = line();
        if (!t.header.empty())
            h += layoutRow(p, g, t.header, t.headerFill, t.headerPadding).height();
        for (size_t i = 0; i < t.rows.size(); ++i)
            h += layoutRow(p, g, t.rows[i].cells, rowFill(i), t.cellPadding).height();
        return h;
    }

    void draw(const Painter &p, double x, double y, double width) const override
    {
        const Geometry g = geometry(p, x, width);
        y += line() / 2;
        if (!t.header.empty()) {
            const RowLayout header = layoutRow(p, g, t.header, t.headerFill, t.headerPadding);
            drawWhole(p, g, header, y);
            y += header.height();
        }
        for (size_t i = 0; i < t.rows.size(); ++i) {
            const RowLayout r = layoutRow(p, g, t.rows[i].cells, rowFill(i), t.cellPadding);
            drawWhole(p, g, r, y);
            y += r.height();
        }
        p.flush();
    }

    void flow(Flow &f, double x, double width) const override
    {
        if (columnCount() == 0)
            return;
        const Painter &p = f.p;
        const Geometry g = geometry(p, x, width);
        const bool hasHeader = !t.header.empty();
        const RowLayout header = layoutRow(p, g, t.header, t.headerFill, t.headerPadding);
        const double headerHeight = hasHeader ? header.height() : 0;
        const double half = line() / 2;

        // The table starts where its header and first row fit together (or with as much of
        // that row as a page holds).
        {
            double first = headerHeight + line();
            if (!t.rows.empty())
                first +=
                    std::min(layoutRow(p, g, t.rows[0].cells, rowFill(0), t.cellPadding).height(), f.pageHeight() / 2);
            if (first > f.remaining() && !f.atTop())
                f.newPage();
        }
        auto startPage = [&](bool withHeader) {
            f.y += half;
            if (withHeader) {
                drawWhole(p, g, header, f.y);
                f.y += headerHeight;
            }
        };
        auto continuePage = [&] {
            f.newPage();
            startPage(hasHeader && t.repeatHeader);
        };
        startPage(hasHeader);
        double pageStart = f.y; // where rows begin on this page

        RowsAhead<RowLayout> ahead(t.rows.size(), p, f, [this, &g](const Painter &painter, size_t i) {
            return layoutRow(painter, g, t.rows[i].cells, rowFill(i), t.cellPadding);
        });
        for (size_t i = 0; i < t.rows.size() && !f.stopped(); ++i, f.rowPlaced()) {
            const RowLayout r = ahead.take(i);
            const double h = r.height();
            const double room = f.remaining() - half;
            if (h <= room) {
                drawWhole(p, g, r, f.y);
                f.y += h;
                continue;
            }
            const bool fitsFreshPage = h <= f.pageHeight() - line() - (t.repeatHeader ? headerHeight : 0);
            if (f.y > pageStart + 1e-6 && fitsFreshPage) {
                continuePage();
                pageStart = f.y;
                drawWhole(p, g, r, f.y);
                f.y += h;
                continue;
            }
            // Taller than a page: the row is split between lines of its cells.
            std::vector<size_t> from(r.cells.size(), 0);
            auto done = [&] {
                for (size_t c = 0; c < r.cells.size(); ++c)
                    if (from[c] < r.cells[c].lines().size())
                        return false;
                return true;
            };
            do {
                const bool freshPage = f.y <= pageStart + 1e-6;
                const double avail = f.remaining() - half - r.padding.top - r.padding.bottom;
                std::vector<size_t> to = from;
                double used = 0;
                bool placed = false;
                for (size_t c = 0; c < r.cells.size(); ++c) {
                    const Text &text = r.cells[c];
                    while (to[c] < text.lines().size() && text.span(from[c], to[c] + 1) <= avail)
                        ++to[c];
                    if (to[c] == from[c] && to[c] < text.lines().size() && freshPage)
                        ++to[c]; // one line taller than a page: drawn anyway
                    placed = placed || to[c] > from[c];
                    used = std::max(used, text.span(from[c], to[c]));
                }
                if (!placed && !freshPage) { // not even a line fits here
                    continuePage();
                    pageStart = f.y;
                    continue;
                }
                const double pieceHeight = used + r.padding.top + r.padding.bottom;
                drawRow(p, g, r, f.y, pieceHeight, from, to, false);
                f.y += pieceHeight;
                from = to;
                if (!done()) {
                    continuePage();
                    pageStart = f.y;
                }
            } while (!done());
        }
        p.flush();
        f.y += half;
    }
};

// ---- blocks --------------------------------------------------------------------------------
using NodePtr = std::shared_ptr<const PdfBlock::Node>;

NodePtr makeText(const QString &text, const PdfTextStyle &style, PdfAlign align)
{
    auto n = std::make_shared<TextNode>();
    n->text = text;
    n->style = style;
    n->align = align;
    return n;
}

NodePtr makeSpace(double points)
{
    auto n = std::make_shared<SpaceNode>();
    n->points = std::max(0.0, points);
    return n;
}

NodePtr makeRule(double thickness, const QColor &colour)
{
    auto n = std::make_shared<RuleNode>();
    n->thickness = std::max(0.0, thickness);
    n->colour = colour;
    return n;
}

NodePtr makeBox(std::vector<PdfBlock> content, const PdfBoxStyle &style)
{
    auto n = std::make_shared<BoxNode>();
    n->content = std::move(content);
    n->style = style;
    return n;
}

NodePtr makeChips(std::vector<PdfChip> chips, PdfAlign align, double gap)
{
    auto n = std::make_shared<ChipsNode>();
    n->chips = std::move(chips);
    n->align = align;
    n->gap = std::max(0.0, gap);
    return n;
}

NodePtr makeColumns(std::vector<std::vector<PdfBlock>> columns, const PdfSeparator &separator)
{
    auto n = std::make_shared<ColumnsNode>();
    n->columns = std::move(columns);
    n->separator = separator;
    return n;
}

NodePtr makeTable(PdfTable table)
{
    auto n = std::make_shared<TableNode>();
    n->t = std::move(table);
    return n;
}

NodePtr makeKeepTogether(std::vector<PdfBlock> content)
{
    auto n = std::make_shared<KeepNode>();
    n->content = std::move(content);
    return n;
}

// ---- rendering -----------------------------------------------------------------------------

struct Sink {
    const PdfDrawingJob *job;
    QByteArray bytes; // when the job has no writer
    bool discard = false;
};

cairo_status_t writeBytes(void *closure, const unsigned char *data, unsigned int length)
{
    auto *sink = static_cast<Sink *>(closure);
    const char *from = reinterpret_cast<const char *>(data);
    if (sink->discard)
        return CAIRO_STATUS_SUCCESS;
    if (!sink->job->write) {
        sink->bytes.append(from, qsizetype(length));
        return CAIRO_STATUS_SUCCESS;
    }
    return sink->job->write(from, qint64(length)) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// A font map of its own for each render, seeing only the bundled font: the print looks the
// same on every machine and no state is shared between threads.
// Pango takes a reference to the font map's fontconfig set-up and keeps it past the map's
// end; handing the set-up back first lets both go.
struct FontMapRelease {
    void operator()(PangoFontMap *map) const
    {
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), nullptr);
        g_object_unref(map);
    }
};
using FontMapPtr = std::unique_ptr<PangoFontMap, FontMapRelease>;

FontMapPtr bundledFontMap(const QStringList &fontFiles, QString *error)
{
    FcConfig *config = FcConfigCreate();
    for (const QString &path : fontFiles) {
        if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8 *>(QFile::encodeName(path).constData()))) {
            FcConfigDestroy(config);
            *error = QStringLiteral("the font file %1 could not be read").arg(path);
            return {};
        }
    }
    PangoFontMap *created = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (!created || !PANGO_IS_FC_FONT_MAP(created)) {
        if (created)
            g_object_unref(created);
        FcConfigDestroy(config);
        *error = QStringLiteral("no FreeType font support in Cairo");
        return {};
    }
    FontMapPtr map(created);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map.get()), config);
    FcConfigDestroy(config); // the font map holds its own reference
    return map;
}

// The settings every laying-out context shares, so that all measure alike.
void setUpContext(PangoContext *context, const cairo_font_options_t *surfaceOptions, Qt::LayoutDirection direction)
{
    pango_cairo_context_set_resolution(context, 72);
    // Unhinted metrics and unrounded positions: a PDF is scaled freely, and hinting would
    // make widths drift from what is measured here.
    cairo_font_options_t *options = cairo_font_options_copy(surfaceOptions);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    pango_context_set_base_dir(context, direction == Qt::RightToLeft ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
    pango_context_set_language(context, pango_language_from_string(direction == Qt::RightToLeft ? "ar" : "en"));
}

// A helper thread's font map, context and painter.
struct LayoutHelper : Flow::Helper {
    FontMapPtr fontMap;
    GPtr<PangoContext> context;
    std::unique_ptr<Painter> own;
    const Painter &painter() const override { return *own; }
};

PdfOutput render(const PdfDrawingJob &job)
{
    PdfOutput out;
    const FontMapPtr fontMap = bundledFontMap(job.fontFiles, &out.error);
    if (!fontMap) {
        return out;
    }

    Sink sink{&job, {}};
    cairo_surface_t *surface =
        cairo_pdf_surface_create_for_stream(writeBytes, &sink, PdfDocument::kA4Width, PdfDocument::kA4Height);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Orlumo");
    if (!job.title.isEmpty())
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, job.title.toUtf8().constData());
    cairo_t *cr = cairo_create(surface);

    cairo_font_options_t *surfaceOptions = cairo_font_options_create();
    cairo_surface_get_font_options(surface, surfaceOptions);
    GPtr<PangoContext> context(pango_font_map_create_context(fontMap.get()));
    pango_cairo_update_context(cr, context.get());
    setUpContext(context.get(), surfaceOptions, job.direction);

    bool cancelled = false;
    {
        Painter painter(cr, context.get(), job.direction);
        Flow flow(painter, job.margin, job.watch);
        flow.makeHelper = [&job, surfaceOptions]() -> std::unique_ptr<Flow::Helper> {
            auto helper = std::make_unique<LayoutHelper>();
            QString error;
            helper->fontMap = bundledFontMap(job.fontFiles, &error);
            if (!helper->fontMap)
                return nullptr;
            helper->context.reset(pango_font_map_create_context(helper->fontMap.get()));
            setUpContext(helper->context.get(), surfaceOptions, job.direction);
            helper->own = std::make_unique<Painter>(nullptr, helper->context.get(), job.direction);
            return helper;
        };
        flowStack(*job.blocks, flow, flow.left, flow.width);
        painter.flush();
        flow.check();
        out.pageCount = flow.pages;
        cancelled = flow.cancelled();
    }
    cairo_font_options_destroy(surfaceOptions);
    if (cancelled) {
        // The end of a document nobody wants is not written.
        sink.discard = true;
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        out.error = QStringLiteral("cancelled");
        out.cancelled = true;
        out.pageCount = 0;
        return out;
    }

    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS)
        status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        out.error = QString::fromUtf8(cairo_status_to_string(status));
        out.pageCount = 0;
        return out;
    }
    out.pdf = std::move(sink.bytes);
    return out;
}

} // namespace

} // namespace orlumo

ORLUMO_MODULE_EXPORT const void *orlumoModuleTable()
{
    using namespace orlumo;
    static const PdfDrawingModule table{
        sizeof(PdfDrawingModule), &makeText, &makeSpace, &makeRule, &makeBox, &makeChips, &makeColumns, &makeTable,
        &makeKeepTogether,        &render};
    return &table;
}
