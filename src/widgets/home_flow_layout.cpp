/*
 * Lays items out in rows from the leading edge and starts a new row when the next item would
 * overrun the width. arrange() does this for both callers: heightForWidth() runs it without moving
 * anything, and setGeometry() runs it again to place the items. Sharing one routine keeps the
 * reported height equal to the height the rows take up at that width.
 */
#include "widgets/home_flow_layout.h"

#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace orlumo {

HomeFlowLayout::HomeFlowLayout(QWidget *parent, int spacing, int rowSpacing)
    : QLayout(parent), _spacing(spacing), _rowSpacing(rowSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

HomeFlowLayout::~HomeFlowLayout()
{
    // The layout owns its items; takeAt() returns null once the list is empty, which ends the
    // loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void HomeFlowLayout::addItem(QLayoutItem *item)
{
    _items.append(item);
}

QLayoutItem *HomeFlowLayout::takeAt(int index)
{
    if (index < 0 || index >= _items.size())
        return nullptr;
    return _items.takeAt(index);
}

QSize HomeFlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : _items)
        size = size.expandedTo(item->minimumSize());
    return size;
}

void HomeFlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int HomeFlowLayout::arrange(const QRect &rect, bool place) const
{
    struct Row {
        QList<QLayoutItem *> items;
        int height = 0;
    };
    QList<Row> rows(1);
    int x = 0;
    for (QLayoutItem *item : _items) {
        if (item->isEmpty())
            continue;
        const int w = std::min(item->sizeHint().width(), rect.width());
        // A row without items takes the next one whatever its width. At width 100 and spacing 10,
        // items of 40 and 50 share a row (40 + 10 + 50 = 100), and a third of 30 wraps.
        if (!rows.last().items.isEmpty() && x + _spacing + w > rect.width()) {
            rows.append(Row{});
            x = 0;
        }
        Row &row = rows.last();
        if (!row.items.isEmpty())
            x += _spacing;
        x += w;
        row.items.append(item);
        const int h = item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height();
        row.height = std::max(row.height, h);
    }
    int y = rect.y();
    const QWidget *owner = parentWidget();
    const Qt::LayoutDirection dir = owner ? owner->layoutDirection() : Qt::LeftToRight;
    for (const Row &row : rows) {
        if (row.items.isEmpty())
            continue;
        int rx = rect.x();
        for (QLayoutItem *item : row.items) {
            const int w = std::min(item->sizeHint().width(), rect.width());
            const int h = item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height();
            if (place) {
                // Worked out left to right, then mirrored inside rect for right-to-left: in a
                // width of 100, an item of 30 at offset 0 lands at 70.
                const QRect logical(rx, y + (row.height - h) / 2, w, h);
                item->setGeometry(QStyle::visualRect(dir, rect, logical));
            }
            rx += w + _spacing;
        }
        y += row.height + _rowSpacing;
    }
    // Takes off the gap added after the last row; without rows the result would be negative, so it
    // stops at 0.
    return std::max(0, y - rect.y() - _rowSpacing);
}

} // namespace orlumo
