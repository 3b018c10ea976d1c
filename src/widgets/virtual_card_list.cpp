#include "widgets/virtual_card_list.h"

#include "widgets/card_keys.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <climits>
#include <map>

namespace orlumo {

VirtualCardList::VirtualCardList(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
}

void VirtualCardList::setKeyboardCards(bool on)
{
    if (on && !_keyboardCards)
        passFocusOn(this);
    _keyboardCards = on;
}

void VirtualCardList::focusCard(int index)
{
    if (index < 0 || index >= _count)
        return;
    QScrollBar *bar = verticalScrollBar();
    const int top = _margins.top() + index * (_rowHeight + _spacing);
    if (top - _spacing < bar->value())
        bar->setValue(top - (index == 0 ? _margins.top() : _spacing));
    else if (top + _rowHeight + _spacing > bar->value() + viewport()->height())
        bar->setValue(top + _rowHeight + _spacing - viewport()->height());
    if (!_cards.contains(index))
        relayout(false);
    if (QWidget *card = _cards.value(index))
        card->setFocus(Qt::TabFocusReason);
}

bool VirtualCardList::eventFilter(QObject *watched, QEvent *event)
{
    if (_keyboardCards && event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->hasFocus()) {
        const int index = _cards.key(static_cast<QWidget *>(watched), -1);
        const int step = index < 0 ? 0 : cardStep(static_cast<QKeyEvent *>(event), this, 1);
        if (step != 0) {
            const int to = step == INT_MIN ? 0 : step == INT_MAX ? _count - 1 : index + step;
            if (to >= 0 && to < _count)
                focusCard(to);
            return true;
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void VirtualCardList::chainCards()
{
    if (!_keyboardCards)
        return;
    const QList<QWidget *> ordered = cards();
    // Compared by hand: this Qt's list comparison hands memcmp a null pointer when both lists are empty.
    if (std::equal(ordered.cbegin(), ordered.cend(), _chained.cbegin(), _chained.cend()))
        return;
    _chained = ordered;
    chainAfter(this, ordered);
}

void VirtualCardList::setMargins(const QMargins &margins)
{
    _margins = margins;
    relayout(false);
}

void VirtualCardList::setSpacing(int spacing)
{
    _spacing = spacing;
    relayout(false);
}

void VirtualCardList::setCards(int count, Factory make)
{
    _count = qMax(0, count);
    _make = std::move(make);
    _chained.clear();
    relayout(true);
}

void VirtualCardList::remakeCard(int index)
{
    QWidget *old = _cards.value(index);
    if (!old)
        return;
    QWidget *card = make(index);
    card->setGeometry(old->geometry());
    card->show();
    _cards.insert(index, card);
    drop(old);
}

std::pair<int, int> VirtualCardList::rowsLaidOut(int top) const
{
    if (_count == 0 || _rowHeight <= 0)
        return {0, -1};
    // A screenful beyond the view on either side: the next cards are ready before they scroll in.
    const int height = viewport()->height();
    const int beyond = _pacing.nearOnly() ? 0 : height;
    const int pitch = _rowHeight + _spacing;
    const int first = qMax(0, (top - beyond - _margins.top()) / pitch);
    const int last = qMin(_count - 1, (top + height + beyond - _margins.top()) / pitch);
    return {first, last};
}

QList<QWidget *> VirtualCardList::cards() const
{
    const std::map<int, QWidget *> ordered(_cards.keyValueBegin(), _cards.keyValueEnd());
    QList<QWidget *> out;
    for (const auto &[index, card] : ordered)
        out << card;
    return out;
}

void VirtualCardList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout(false);
}

void VirtualCardList::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    if (_pacing.showPending())
        relayout(false);
}

void VirtualCardList::scrollContentsBy(int, int)
{
    relayout(false);
}

QWidget *VirtualCardList::make(int index)
{
    QWidget *card = _make ? _make(index) : nullptr;
    if (!card)
        card = new QWidget;
    if (card->parentWidget() != viewport())
        card->setParent(viewport());
    if (_keyboardCards)
        card->installEventFilter(this);
    card->ensurePolished();
    return card;
}

void VirtualCardList::drop(QWidget *card)
{
    // The focus does not follow a card out of the tree to whatever comes next in the window.
    if (card->hasFocus() && card->parentWidget())
        card->parentWidget()->parentWidget()->setFocus(Qt::OtherFocusReason);
    // Later, not now: a card's own button may be what asked for this; out of the tree at once, so
    // nothing finds a card that is no longer shown.
    card->hide();
    card->setParent(nullptr);
    card->deleteLater();
}

void VirtualCardList::relayout(bool rebuild)
{
    // A change of range shows or hides the scroll bar, which narrows the view and asks for this again
    // while it runs: that ask is done once this pass ends, on the new width.
    if (_laying) {
        _again = true;
        return;
    }
    if (_viewFirst) {
        if (rebuild) {
            // The old cards go now; the new ones are made on screen.
            for (QWidget *card : std::as_const(_cards))
                drop(card);
            _cards.clear();
            _measuredWidth = -1; // measured again on a card of the new list
            _pacing.rowsChanged();
        }
        if (!_pacing.begin(this, [this] { relayout(false); }))
            return;
    }
    _laying = true;
    do {
        _again = false;
        layOut(rebuild);
        rebuild = false;
    } while (_again);
    _laying = false;
}

namespace {

int heightNeeded(QWidget *card, int width)
{
    const int byWidth = card->hasHeightForWidth() ? card->heightForWidth(width) : -1;
    return qMax(1, qMax(byWidth > 0 ? byWidth : card->sizeHint().height(), card->minimumSizeHint().height()));
}

} // namespace

void VirtualCardList::layOut(bool rebuild)
{
    if (rebuild) {
        for (QWidget *card : std::as_const(_cards))
            drop(card);
        _cards.clear();
    }
    const int cardWidth = qMax(1, viewport()->width() - _margins.left() - _margins.right());
    if (_count > 0 && (rebuild || cardWidth != _measuredWidth || _rowHeight <= 0)) {
        // Every card is as tall as any other: they show the same lines, cut to one line each. Measured
        // on the cards there are (the tallest), or on that of the first row in view as far as it is known.
        if (_cards.isEmpty()) {
            const int probeRow = qBound(0, rowsLaidOut(verticalScrollBar()->value()).first, _count - 1);
            _cards.insert(probeRow, make(probeRow));
        }
        _rowHeight = 1;
        for (QWidget *card : std::as_const(_cards))
            _rowHeight = qMax(_rowHeight, heightNeeded(card, cardWidth));
        _measuredWidth = cardWidth;
    }
    const int rows = _count;
    const int total = rows > 0 ? _margins.top() + rows * _rowHeight + (rows - 1) * _spacing + _margins.bottom() : 0;
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, qMax(0, total - viewport()->height()));
    const int top = bar->value();

    const auto [first, last] = rowsLaidOut(top);
    QHash<int, QWidget *> keep;
    for (int i = first; i <= last; ++i) {
        QWidget *card = _cards.take(i);
        if (!card) {
            card = make(i);
            // A text in another script can fall back to a taller font: the rows grow to the tallest
            // card made, and are laid out again.
            const int needed = heightNeeded(card, cardWidth);
            if (needed > _rowHeight) {
                _rowHeight = needed;
                _again = true;
            }
        }
        const QRect box(_margins.left(), _margins.top() + i * (_rowHeight + _spacing) - top, cardWidth, _rowHeight);
        card->setGeometry(QStyle::visualRect(layoutDirection(), viewport()->rect(), box));
        card->show();
        keep.insert(i, card);
    }
    for (QWidget *card : std::as_const(_cards))
        drop(card);
    _cards = keep;
    chainCards();
}

} // namespace orlumo
