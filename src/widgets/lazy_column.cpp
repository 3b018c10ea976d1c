#include "widgets/lazy_column.h"

#include "widgets/card_keys.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>

#include <algorithm>
#include <climits>
#include <limits>

namespace orlumo {

namespace {
constexpr int kFirstEstimate = 320;
// The first rows always have widgets: a row added at the top is there at once, and a column opened or
// scrolled to shows its start without waiting.
constexpr int kLeadRows = 8;
// Making a row costs a few milliseconds: a pass makes at least kMinRowsPerPass, then stops once it
// has taken kPassMs and leaves the rest to the next turn of the loop, so the window draws in between.
constexpr int kMinRowsPerPass = 1;
constexpr int kPassMs = 10;

bool holdsFocus(const QWidget *row)
{
    const QWidget *focus = QApplication::focusWidget();
    return focus && (focus == row || row->isAncestorOf(focus));
}
} // namespace

LazyColumn::LazyColumn(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(0);
    _step.setSingleShot(true);
    _step.setInterval(0);
    connect(&_step, &QTimer::timeout, this, [this] { layOut(); });
}

void LazyColumn::setSpacing(int spacing)
{
    _spacing = spacing;
    schedule();
}

void LazyColumn::setKeys(QStringList keys)
{
    _keys = std::move(keys);
    const QSet<QString> present(_keys.cbegin(), _keys.cend());
    for (const QString &key : _widgets.keys())
        if (!present.contains(key))
            drop(key);
    for (auto it = _heights.begin(); it != _heights.end();)
        it = present.contains(it.key()) ? std::next(it) : _heights.erase(it);
    if (_moved && !_widgets.isEmpty())
        for (int i = 0; i < _keys.size(); ++i)
            if (QWidget *row = _widgets.value(_keys[i]))
                _moved(row, i);
    // Shown: the rows stand at once. Hidden (a closed section, a page being built): on the loop.
    if (isVisible())
        layOut();
    else
        schedule();
}

QList<QWidget *> LazyColumn::widgets() const
{
    QList<QWidget *> out;
    for (const QString &key : _keys)
        if (QWidget *row = _widgets.value(key))
            out << row;
    return out;
}

int LazyColumn::rowTop(int index) const
{
    if (index < 0 || std::size_t(index) >= _tops.size())
        return 0;
    return _tops[std::size_t(index)];
}

std::pair<int, int> LazyColumn::rowsInView() const
{
    const auto [top, bottom] = band();
    return rowsBetween(top, bottom);
}

std::pair<int, int> LazyColumn::rowsBetween(int top, int bottom) const
{
    const int count = int(_keys.size());
    if (count == 0 || _tops.size() != std::size_t(count) + 1)
        return {0, -1};
    if (bottom <= 0 || top >= _tops.back())
        return {0, -1};
    const auto end = _tops.begin() + count;
    int first = int(std::upper_bound(_tops.begin(), end, top) - _tops.begin()) - 1;
    first = std::max(first, 0);
    const int last = int(std::lower_bound(_tops.begin(), end, bottom) - _tops.begin()) - 1;
    return {first, std::max(last, first)};
}

bool LazyColumn::event(QEvent *event)
{
    // A row asks for another size (a document added, a language change): measured on the next turn.
    if (event->type() == QEvent::LayoutRequest)
        schedule();
    return QWidget::event(event);
}

void LazyColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Another width gives the rows other heights: the column asks for its new height in the same pass.
    if (event->size().width() != event->oldSize().width())
        layOut();
    else
        schedule();
}

void LazyColumn::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    watchPage();
    schedule();
}

void LazyColumn::setKeyboardRows(bool on)
{
    if (on && !_keyboardRows)
        passFocusOn(this);
    _keyboardRows = on;
    chainRows();
}

void LazyColumn::chainRows()
{
    if (!_keyboardRows)
        return;
    const QList<QWidget *> ordered = widgets();
    if (ordered == _chained)
        return;
    _chained = ordered;
    chainAfter(this, ordered);
}

void LazyColumn::focusRow(int index)
{
    if (index < 0 || index >= _keys.size())
        return;
    watchPage();
    auto *area = qobject_cast<QScrollArea *>(_page.data());
    if (!_widgets.contains(_keys[index]) && area && area->widget() && area->widget()->isAncestorOf(this)) {
        const int y = mapTo(area->widget(), QPoint(0, rowTop(index))).y();
        area->ensureVisible(0, y, 0, 0);
        layOut();
    }
    QWidget *row = _widgets.value(_keys[index]);
    if (!row)
        return;
    QWidget *target = (row->focusPolicy() & Qt::TabFocus) ? row : firstTabStopIn(row, true);
    if (!target)
        return;
    target->setFocus(Qt::TabFocusReason);
    if (area)
        area->ensureWidgetVisible(row, 0, 0);
}

bool LazyColumn::rowKey(QWidget *row, QEvent *event)
{
    if (!row->hasFocus())
        return false; // a key a control inside the row let through
    const int index = int(_keys.indexOf(_widgets.key(row)));
    const int step = index < 0 ? 0 : cardStep(static_cast<QKeyEvent *>(event), this, 1);
    if (step == 0)
        return false;
    const int to = step == INT_MIN ? 0 : step == INT_MAX ? int(_keys.size()) - 1 : index + step;
    if (to >= 0 && to < _keys.size())
        focusRow(to);
    return true;
}

bool LazyColumn::eventFilter(QObject *watched, QEvent *event)
{
    if (watched->parent() == this) { // a row: only its keys are watched
        if (_keyboardRows && event->type() == QEvent::KeyPress && watched->isWidgetType())
            return rowKey(static_cast<QWidget *>(watched), event);
        return false;
    }
    // Something between the column and the page's view moved or changed size: the view shows other rows.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        schedule();
    return false;
}

void LazyColumn::watchPage()
{
    if (_page)
        return;
    for (QPointer<QWidget> &w : _watched)
        if (w)
            w->removeEventFilter(this);
    _watched.clear();
    for (QWidget *p = parentWidget(); p; p = p->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(p);
        if (area && area->viewport()->isAncestorOf(this)) {
            _page = area;
            // Scrolling places the rows at once, so no frame shows the view without them.
            connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { layOut(); });
            return;
        }
        p->installEventFilter(this);
        _watched << p;
    }
}

void LazyColumn::schedule()
{
    if (!_step.isActive())
        _step.start();
}

std::pair<int, int> LazyColumn::band() const
{
    if (!isVisible())
        return {0, 0};
    if (!_page)
        return {0, std::numeric_limits<int>::max() / 2};
    const QWidget *view = _page->viewport();
    const int top = mapFrom(view, QPoint(0, 0)).y();
    const int height = view->height();
    // A screenful above and below as well: a short scroll finds its rows made.
    return {top - height, top + 2 * height};
}

int LazyColumn::heightOf(int index) const
{
    const int fallback = _estimate > 0 ? _estimate : kFirstEstimate;
    return _heights.value(_keys[index], fallback);
}

int LazyColumn::measure(QWidget *row) const
{
    const int w = width() > 0 ? width() : row->sizeHint().width();
    int h = row->hasHeightForWidth() ? row->heightForWidth(w) : -1;
    if (h < 0)
        h = row->sizeHint().height();
    h = std::max(h, row->minimumSizeHint().height());
    // A row of fixed height (or bounds of its own) keeps to them.
    return std::clamp(h, row->minimumHeight(), std::max(row->minimumHeight(), row->maximumHeight()));
}

void LazyColumn::drop(const QString &key)
{
    if (QWidget *row = _widgets.take(key)) {
        row->hide();
        row->deleteLater();
    }
}

void LazyColumn::layOut()
{
    if (_laying) {
        _again = true;
        return;
    }
    _laying = true;
    QElapsedTimer spent;
    spent.start();
    int made = 0;
    bool more = false;
    // A row measured taller or shorter than taken moves those below it: placed again, a few times at most.
    for (int pass = 0; pass < 4; ++pass) {
        _again = false;
        const int width = this->width();
        if (width != _measuredWidth) {
            _measuredWidth = width;
            _heights.clear();
        }
        const int count = int(_keys.size());
        _tops.assign(std::size_t(count) + 1, 0);
        int y = 0;
        for (int i = 0; i < count; ++i) {
            _tops[std::size_t(i)] = y;
            y += heightOf(i) + (i + 1 < count ? _spacing : 0);
        }
        _tops[std::size_t(count)] = y;
        if (minimumHeight() != y || maximumHeight() != y)
            setFixedHeight(y);

        const auto [first, last] = rowsInView();
        const int lead = std::min(count, kLeadRows);
        QList<int> rows;
        for (int i = 0; i < lead; ++i)
            rows << i;
        for (int i = std::max(first, lead); i <= last; ++i)
            rows << i;
        QSet<QString> wanted;
        bool measuredOther = false;
        for (int i : std::as_const(rows)) {
            if (!_make)
                break;
            const QString &key = _keys[i];
            wanted.insert(key);
            QWidget *row = _widgets.value(key);
            if (!row) {
                if (made >= kMinRowsPerPass && spent.hasExpired(kPassMs)) {
                    more = true;
                    continue;
                }
                row = _make(key, i);
                if (row->parentWidget() != this)
                    row->setParent(this);
                if (_keyboardRows)
                    row->installEventFilter(this);
                row->ensurePolished();
                _widgets.insert(key, row);
                ++made;
            }
            const int h = measure(row);
            if (h != heightOf(i)) {
                _heights.insert(key, h);
                if (_estimate <= 0)
                    _estimate = h;
                measuredOther = true;
            }
            row->setGeometry(0, _tops[std::size_t(i)], width, h);
            row->show();
        }
        for (const QString &key : _widgets.keys()) {
            if (wanted.contains(key))
                continue;
            QWidget *row = _widgets.value(key);
            const int index = int(_keys.indexOf(key));
            // The row being typed in stays while the view is elsewhere.
            if (index >= 0 && holdsFocus(row))
                row->setGeometry(0, _tops[std::size_t(index)], width, heightOf(index));
            else
                drop(key);
        }
        if (!measuredOther && !_again)
            break;
    }
    _laying = false;
    chainRows();
    if (more)
        schedule();
}

} // namespace orlumo
