/*
 * Places child items in wrapping rows and reports the height those rows need. Both setGeometry and
 * heightForWidth run arrange, the first moving the items and the second only measuring, so the two
 * agree for a given width. The layout owns the items in its list until takeAt hands one back.
 */
#include "widgets/flow_layout.h"

#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace orlumo {

FlowLayout::FlowLayout(QWidget *parent, int hSpacing, int vSpacing)
    : QLayout(parent), _hSpacing(hSpacing), _vSpacing(vSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // Deletes the layout items that were never taken out; takeAt returns null once the list is
    // empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    _items.append(item);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : _items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    // An item wider than the area is narrowed to it, and its height is then asked for at that
    // width.
    const auto widthOf = [&](const QLayoutItem *item) { return std::min(item->sizeHint().width(), area.width()); };
    const auto heightOf = [](const QLayoutItem *item, int w) {
        return item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height();
    };
    struct Row {
        QList<QLayoutItem *> items;
        int height = 0;
    };
    QList<Row> rows(1);
    int x = 0;
    for (QLayoutItem *item : _items) {
        if (item->isEmpty())
            continue;
        const int w = widthOf(item);
        // The test counts the gap before the item. With width 100, gaps of 8 and items 40, 40 and
        // 30, the second ends at 88 and the third would end at 126, so it wraps. An item always
        // stays in an empty row.
        if (!rows.last().items.isEmpty() && x + _hSpacing + w > area.width()) {
            rows.append(Row{});
            x = 0;
        }
        Row &row = rows.last();
        if (!row.items.isEmpty())
            x += _hSpacing;
        x += w;
        row.items.append(item);
        row.height = std::max(row.height, heightOf(item, w));
    }
    const QWidget *owner = parentWidget();
    const Qt::LayoutDirection dir = owner ? owner->layoutDirection() : Qt::LeftToRight;
    int y = area.y();
    for (const Row &row : rows) {
        if (row.items.isEmpty())
            continue;
        int rx = area.x();
        for (QLayoutItem *item : row.items) {
            const int w = widthOf(item);
            const int h = heightOf(item, w);
            // Positions are computed left to right and mirrored here: in a right-to-left area 100
            // wide, an item 40 wide at 0 lands at 60.
            if (apply)
                item->setGeometry(QStyle::visualRect(dir, area, QRect(rx, y + (row.height - h) / 2, w, h)));
            rx += w + _hSpacing;
        }
        y += row.height + _vSpacing;
    }
    // The last row also added a gap, which is taken off: rows of 20 and 30 with gaps of 8 give 66
    // - 8 = 58. Without items the result would be negative, hence the floor at 0.
    return std::max(0, y - area.y() - _vSpacing) + m.top() + m.bottom();
}

} // namespace orlumo
