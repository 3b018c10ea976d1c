/*
 * Shows a long text, wrapped and selectable, while keeping the window responsive. setText() splits
 * it into paragraphs, and layOutSlice(), run again and again from a timer, finds the line breaks a
 * few milliseconds at a time and records each line's start, length and top. Painting and hit
 * testing then make real text layouts, through layoutOf(), only for the lines they need. Until the
 * last slice _lines covers just the beginning of the text, so its readers must cope with an empty
 * or partial list. The selection is kept as offsets into _text, which lets it survive a new
 * wrapping after a width change.
 */
#include "screens/chat/whole_message_view.h"

#include "services/app/file_opener.h"
#include "utils/text.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace orlumo {

namespace {

// Line tops are counted without this margin, so each conversion between view and line coordinates
// has to add or subtract it.
constexpr int kMargin = 8;
// Characters laid out together while lines are found: a few milliseconds' work. The last line of each
// part is laid out again as the start of the next, so the lines are those of the paragraph laid out whole.
constexpr int kChunk = 3000;
// Checked between parts and not within one, so a slice may run over by the time one part takes.
constexpr int kSliceMs = 6;
// Lines kept laid out for drawing; a screenful is a few dozen.
constexpr int kShownLines = 400;

// The length of the paragraph break starting at i, 0 when none starts there.
int breakAt(const QString &text, qsizetype i)
{
    const char16_t c = text.at(i).unicode();
    // "\r\n" is one break of length 2; counted as two it would add an empty paragraph at each line
    // end.
    if (c == u'\r')
        return i + 1 < text.size() && text.at(i + 1) == u'\n' ? 2 : 1;
    if (c == u'\n' || c == 0x2029)
        return 1;
    return 0;
}

} // namespace

WholeMessageView::WholeMessageView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("chatWholeMessageText"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // A single shot at interval 0 fires when control is back in the event loop, so input and
    // painting get their turn between slices.
    _step.setSingleShot(true);
    _step.setInterval(0);
    connect(&_step, &QTimer::timeout, this, [this] { layOutSlice(); });
}

WholeMessageView::~WholeMessageView() = default;

// Paragraphs are stored without their break characters: "ab\n\ncd" gives start and length 0,2,
// then 3,0, then 4,2.
void WholeMessageView::setText(const QString &text)
{
    _text = text;
    _paragraphs.clear();
    qsizetype start = 0;
    for (qsizetype i = 0; i < _text.size();) {
        const int length = breakAt(_text, i);
        if (length == 0) {
            ++i;
            continue;
        }
        _paragraphs.push_back({int(start), int(i - start), false});
        i += length;
        start = i;
    }
    // Added without a condition, so an empty text still has one empty paragraph and a closing
    // break leaves an empty last line.
    _paragraphs.push_back({int(start), int(_text.size() - start), false});
    for (Paragraph &p : _paragraphs)
        p.rightToLeft = QStringView(_text).mid(p.start, p.length).isRightToLeft();
    _anchor = _cursor = 0;
    // Drops a position still waiting to be restored, as it belonged to the previous text.
    _keepStart = -1;
    verticalScrollBar()->setValue(0);
    restart();
}

int WholeMessageView::lineWidth() const
{
    // The floor of 40 keeps the wrapping width positive in a very narrow view.
    return qMax(40, viewport()->width() - 2 * kMargin);
}

// Discards all that depends on the width and starts again from the first paragraph. _shown is
// keyed by line number, so it has to go together with _lines. The scroll range shrinks here as
// well, so a caller wanting to keep its place notes it in _keepStart first.
void WholeMessageView::restart()
{
    _lines.clear();
    _shown.clear();
    _paragraph = 0;
    _offset = _paragraphs.empty() ? 0 : _paragraphs.front().start;
    _chunk = kChunk;
    _width = lineWidth();
    updateRange();
    viewport()->update();
    _step.start();
}

// Continues from _paragraph, _offset and _chunk, which carry the progress from one slice to the
// next.
void WholeMessageView::layOutSlice()
{
    QElapsedTimer spent;
    spent.start();
    const QFont f = font();
    const qreal emptyHeight = QFontMetricsF(f).height();
    while (_paragraph < _paragraphs.size() && !spent.hasExpired(kSliceMs)) {
        const Paragraph &p = _paragraphs[_paragraph];
        const int end = p.start + p.length;
        const qreal top = _lines.empty() ? 0 : _lines.back().top + _lines.back().height;
        // An empty paragraph gets a line of length 0 with the font's height, so blank lines take
        // up room.
        if (p.length == 0) {
            _lines.push_back({p.start, 0, int(_paragraph), top, emptyHeight});
            if (++_paragraph < _paragraphs.size())
                _offset = _paragraphs[_paragraph].start;
            continue;
        }
        // In a paragraph of 7000 characters the first part is 0 to 3000; if its last line starts
        // at 2950, the next part is 2950 to 5950.
        const int chunkEnd = std::min(end, _offset + _chunk);
        const bool whole = chunkEnd == end;
        QTextLayout layout(_text.mid(_offset, chunkEnd - _offset), f);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // Given explicitly because a part from the middle of a paragraph may begin with letters of
        // the other direction.
        option.setTextDirection(p.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        layout.setTextOption(option);
        struct Found {
            int start, length;
            qreal height;
        };
        std::vector<Found> found;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(_width);
            found.push_back({line.textStart(), line.textLength(), line.height()});
        }
        layout.endLayout();
        // The last line of a cut part is not kept, so a part with a single line would add nothing
        // and the loop would never advance. Doubling, 3000 to 6000 and so on, ends at two lines or
        // at the paragraph's end.
        if (!whole && found.size() < 2) {
            // The part fit one line: take more at once.
            _chunk *= 2;
            continue;
        }
        // Where the part was cut, its last line may end otherwise than in the whole paragraph: it is
        // found again as the first line of the next part.
        const std::size_t keep = whole ? found.size() : found.size() - 1;
        qreal y = top;
        for (std::size_t k = 0; k < keep; ++k) {
            // Line starts are relative to the part; adding _offset makes them positions in _text.
            _lines.push_back({_offset + found[k].start, found[k].length, int(_paragraph), y, found[k].height});
            y += found[k].height;
        }
        if (whole) {
            if (++_paragraph < _paragraphs.size())
                _offset = _paragraphs[_paragraph].start;
            _chunk = kChunk;
        } else {
            _offset += found[keep].start;
        }
    }
    // Has to come before the scroll position is restored, as the bar limits a value to its range.
    updateRange();
    if (_keepStart >= 0 && !_lines.empty() &&
        (_lines.back().start + _lines.back().length > _keepStart || isLaidOut())) {
        // Back to the words that were at the top before the width changed.
        auto it = std::upper_bound(_lines.begin(), _lines.end(), _keepStart,
                                   [](int position, const Line &l) { return position < l.start; });
        // The last line starting at or before the kept position: with starts 0, 40 and 80,
        // position 50 gives the line at 40.
        const Line &l = it == _lines.begin() ? *it : *std::prev(it);
        verticalScrollBar()->setValue(int(std::lround(l.top)));
        _keepStart = -1;
    }
    viewport()->update();
    if (!isLaidOut())
        _step.start();
}

qreal WholeMessageView::contentHeight() const
{
    return (_lines.empty() ? 0 : _lines.back().top + _lines.back().height) + 2 * kMargin;
}

void WholeMessageView::updateRange()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, qMax(0, int(std::ceil(contentHeight())) - viewport()->height()));
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(fontMetrics().lineSpacing());
}

// The last line whose top is not below y: with tops 0, 20 and 40, y = 25 gives 1. A y outside the
// text gives the first or last line; -1 means there are no lines yet.
int WholeMessageView::lineAtY(qreal y) const
{
    if (_lines.empty())
        return -1;
    auto it = std::upper_bound(_lines.begin(), _lines.end(), y, [](qreal v, const Line &l) { return v < l.top; });
    return it == _lines.begin() ? 0 : int(std::prev(it) - _lines.begin());
}

// The reference belongs to the cache and may dangle after a call for another line, which can clear
// it, so use it at once.
QTextLayout &WholeMessageView::layoutOf(int line) const
{
    if (auto it = _shown.constFind(line); it != _shown.cend())
        return **it;
    if (_shown.size() > kShownLines)
        _shown.clear();
    const Line &l = _lines[std::size_t(line)];
    const bool rtl = _paragraphs[std::size_t(l.paragraph)].rightToLeft;
    auto layout = std::make_shared<QTextLayout>(_text.mid(l.start, l.length), font());
    QTextOption option;
    // The break is already known, so the line must not wrap again; the width set below serves the
    // alignment.
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    // AlignAbsolute keeps right meaning right; without it Qt mirrors the alignment in
    // right-to-left text.
    option.setAlignment((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute);
    layout->setTextOption(option);
    layout->beginLayout();
    QTextLine tl = layout->createLine();
    if (tl.isValid()) {
        tl.setLineWidth(_width);
        tl.setPosition(QPointF(0, 0));
    }
    layout->endLayout();
    _shown.insert(line, layout);
    return *layout;
}

void WholeMessageView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::Text));
    const int scroll = verticalScrollBar()->value();
    const qreal top = scroll - kMargin;
    const qreal bottom = top + viewport()->height();
    const int from = std::min(_anchor, _cursor), to = std::max(_anchor, _cursor);
    QTextCharFormat picked;
    picked.setBackground(palette().brush(QPalette::Highlight));
    picked.setForeground(palette().brush(QPalette::HighlightedText));
    for (int i = std::max(0, lineAtY(top)); i < int(_lines.size()) && _lines[std::size_t(i)].top < bottom; ++i) {
        const Line &l = _lines[std::size_t(i)];
        QList<QTextLayout::FormatRange> selections;
        // The part of the selection within this line, made relative to it: a line at 40 of length
        // 20 and a selection from 50 to 70 give start 10, length 10.
        const int a = std::max(from, l.start), b = std::min(to, l.start + l.length);
        if (b > a)
            selections.append({a - l.start, b - a, picked});
        layoutOf(i).draw(&p, QPointF(kMargin, kMargin + l.top - scroll), selections);
    }
}

void WholeMessageView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (lineWidth() != _width && !_paragraphs.empty()) {
        const int line = lineAtY(verticalScrollBar()->value());
        // Noted before restart() clears the lines; layOutSlice() scrolls back once it reaches this
        // position.
        _keepStart = line >= 0 ? _lines[std::size_t(line)].start : -1;
        restart();
        return;
    }
    updateRange();
}

void WholeMessageView::scrollContentsBy(int, int)
{
    viewport()->update();
}

// Turns a point in the viewport into an offset in _text. Above the text it is 0; below, the end of
// the text, or the end of the last line found while layout is still under way.
int WholeMessageView::positionAt(const QPoint &point) const
{
    if (_lines.empty())
        return 0;
    const qreal y = point.y() + verticalScrollBar()->value() - kMargin;
    if (y < 0)
        return 0;
    const Line &last = _lines.back();
    if (y >= last.top + last.height)
        return isLaidOut() ? int(_text.size()) : last.start + last.length;
    const int line = lineAtY(y);
    const QTextLine tl = layoutOf(line).lineAt(0);
    return _lines[std::size_t(line)].start + (tl.isValid() ? tl.xToCursor(point.x() - kMargin) : 0);
}

QString WholeMessageView::selectedText() const
{
    const int from = std::min(_anchor, _cursor), to = std::max(_anchor, _cursor);
    return _text.mid(from, to - from);
}

// Reaches the end of the text even where no lines have been found yet.
void WholeMessageView::selectAll()
{
    _anchor = 0;
    _cursor = int(_text.size());
    viewport()->update();
}

void WholeMessageView::copy() const
{
    if (_anchor != _cursor)
        FileOpener::instance().copyText(selectedText());
}

void WholeMessageView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    _cursor = positionAt(event->position().toPoint());
    // With Shift the anchor stays, so the click extends the selection.
    if (!(event->modifiers() & Qt::ShiftModifier))
        _anchor = _cursor;
    viewport()->update();
}

void WholeMessageView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint at = event->position().toPoint();
    // Dragged past an edge: the text comes along.
    QScrollBar *bar = verticalScrollBar();
    if (at.y() < 0)
        bar->setValue(bar->value() - bar->singleStep());
    else if (at.y() > viewport()->height())
        bar->setValue(bar->value() + bar->singleStep());
    // Read after the scrolling, because positionAt() depends on the bar's value.
    _cursor = positionAt(at);
    viewport()->update();
}

void WholeMessageView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The word under the pointer.
    int from = positionAt(event->position().toPoint()), to = from;
    // Extends over letters and digits both ways: in "hello world" position 8 selects 6 to 11.
    while (from > 0 && _text.at(from - 1).isLetterOrNumber())
        --from;
    while (to < _text.size() && _text.at(to).isLetterOrNumber())
        ++to;
    _anchor = from;
    _cursor = to;
    viewport()->update();
}

void WholeMessageView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void WholeMessageView::contextMenuEvent(QContextMenuEvent *event)
{
    // Not exec(): the window's loop goes on while the menu is open.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *copyAction = menu->addAction(_tr("نسخ", "Copy"), this, [this] { copy(); });
    // Judged as the menu opens: without a selection there is nothing to copy.
    copyAction->setEnabled(_anchor != _cursor);
    menu->addAction(_tr("تحديد الكل", "Select all"), this, [this] { selectAll(); });
    menu->popup(event->globalPos());
}

} // namespace orlumo
