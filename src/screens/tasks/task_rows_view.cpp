#include "screens/tasks/task_rows_view.h"

#include "widgets/card_keys.h"

#include <QApplication>
#include <QEvent>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <map>

namespace orlumo {

TaskRowsView::TaskRowsView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
    // Tab goes on to the rows' controls; the view itself is no stop of its own.
    passFocusOn(this);
}

void TaskRowsView::setSpacing(int spacing)
{
    _spacing = spacing;
    _measuredWidth = -1;
    relayout(false);
}

void TaskRowsView::setBottomMargin(int margin)
{
    _bottom = margin;
    _measuredWidth = -1;
    relayout(false);
}

void TaskRowsView::setRows(Rows rows)
{
    _rows = std::move(rows);
    _rows.count = qMax(0, _rows.count);
    _chained.clear(); // the same widgets may come back in another order
    for (auto it = _cards.begin(); it != _cards.end(); ++it)
        _stale.insert(it.key(), it.value());
    _cards.clear();
    _indexOf.clear();
    for (int i = 0; i < _rows.count; ++i)
        _indexOf.insert(_rows.key(i), i);
    relayout(true);
}

QList<QWidget *> TaskRowsView::cards() const
{
    std::map<int, QWidget *> ordered;
    for (auto it = _cards.begin(); it != _cards.end(); ++it)
        ordered[_indexOf.value(it.key())] = it.value();
    QList<QWidget *> out;
    for (const auto &[index, card] : ordered)
        out << card;
    return out;
}

std::pair<int, int> TaskRowsView::rowsLaidOut(int top) const
{
    if (_rows.count == 0 || _tops.size() != std::size_t(_rows.count) + 1)
        return {0, -1};
    // A screenful beyond the view on either side: the next rows are ready before they scroll in.
    const int height = viewport()->height();
    const int beyond = _pacing.nearOnly() ? 0 : height;
    const auto at = [&](int y) { return int(std::upper_bound(_tops.begin(), _tops.end() - 1, y) - _tops.begin()) - 1; };
    return {qMax(0, at(top - beyond)), qBound(0, at(top + height + beyond), _rows.count - 1)};
}

void TaskRowsView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout(false);
}

void TaskRowsView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    if (_pacing.showPending())
        relayout(false);
}

void TaskRowsView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    // Rows start at the reading side: a change of direction moves them all.
    if (event->type() == QEvent::LayoutDirectionChange)
        relayout(false);
}

void TaskRowsView::scrollContentsBy(int, int)
{
    relayout(false);
}

bool TaskRowsView::viewportEvent(QEvent *event)
{
    // A row changed what it needs (an edit field in place of its text): place the rows again.
    if (event->type() == QEvent::LayoutRequest)
        relayout(false);
    return QAbstractScrollArea::viewportEvent(event);
}

void TaskRowsView::drop(QWidget *card)
{
    // The focus does not follow a row out of the tree to whatever comes next in the window.
    if (QWidget *focus = QApplication::focusWidget(); focus && card->isAncestorOf(focus) && card->parentWidget())
        card->parentWidget()->parentWidget()->setFocus(Qt::OtherFocusReason);
    // Later, not now: a row's own button may be what asked for this; out of the tree at once, so
    // nothing finds a row that is no longer shown.
    card->hide();
    card->setParent(nullptr);
    card->deleteLater();
}

void TaskRowsView::measureAll(int width)
{
    _heights.assign(std::size_t(_rows.count), 0);
    for (int i = 0; i < _rows.count; ++i)
        _heights[std::size_t(i)] = qMax(1, _rows.height(i, width));
    _measuredWidth = width;
}

void TaskRowsView::sumTops()
{
    _tops.assign(std::size_t(_rows.count) + 1, 0);
    int y = 0;
    for (int i = 0; i < _rows.count; ++i) {
        _tops[std::size_t(i)] = y;
        y += _heights[std::size_t(i)] + (i + 1 < _rows.count ? _spacing : 0);
    }
    _tops[std::size_t(_rows.count)] = y;
}

void TaskRowsView::relayout(bool rebuild)
{
    // A change of range shows or hides the scroll bar, which narrows the view and asks for this again
    // while it runs: that ask is done within this pass, on the new width.
    if (_laying) {
        _again = true;
        return;
    }
    if (rebuild) {
        _measuredWidth = -1;
        _pacing.rowsChanged();
    }
    if (!_pacing.begin(this, [this] { relayout(false); }))
        return;
    _laying = true;
    // A made row may measure other than its guess, and a moved range may narrow the view: a few
    // rounds settle the rows in view.
    for (int round = 0; round < 6; ++round) {
        _again = false;
        if (qMax(1, viewport()->width()) != _measuredWidth)
            measureAll(qMax(1, viewport()->width()));
        if ((gather() || _again) && round < 5)
            continue;
        place();
        if (!_again)
            break;
    }
    for (QWidget *card : std::as_const(_stale))
        drop(card);
    _stale.clear();
    _laying = false;
    chainRows();
}

void TaskRowsView::chainRows()
{
    const QList<QWidget *> ordered = cards();
    if (ordered == _chained)
        return;
    _chained = ordered;
    chainAfter(this, ordered);
}

int TaskRowsView::setRange()
{
    sumTops();
    const int total = _rows.count > 0 ? _tops.back() + _bottom : 0;
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, qMax(0, total - viewport()->height()));
    return bar->value();
}

bool TaskRowsView::gather()
{
    const int width = _measuredWidth;
    const auto [first, last] = rowsLaidOut(setRange());
    QHash<QString, QWidget *> keep;
    bool moved = false;
    for (int i = first; i <= last; ++i) {
        const QString key = _rows.key(i);
        QWidget *card = _cards.take(key);
        if (!card) {
            QWidget *reuse = _stale.take(key);
            card = _rows.make ? _rows.make(i, reuse) : nullptr;
            if (!card)
                card = new QWidget;
            if (reuse && reuse != card)
                drop(reuse);
            if (card->parentWidget() != viewport())
                card->setParent(viewport());
            card->ensurePolished();
        }
        keep.insert(key, card);
        const int wants = qMax(card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height(),
                               card->minimumSizeHint().height());
        if (wants > 0 && wants != _heights[std::size_t(i)]) {
            _heights[std::size_t(i)] = wants;
            moved = true;
        }
    }
    for (QWidget *card : std::as_const(_cards))
        drop(card);
    _cards = keep;
    return moved;
}

void TaskRowsView::place()
{
    const int top = setRange();
    for (auto it = _cards.begin(); it != _cards.end(); ++it) {
        const auto i = std::size_t(_indexOf.value(it.key()));
        const QRect box(0, _tops[i] - top, _measuredWidth, _heights[i]);
        it.value()->setGeometry(QStyle::visualRect(layoutDirection(), viewport()->rect(), box));
        it.value()->show();
    }
}

} // namespace orlumo
