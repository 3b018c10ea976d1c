/*
 * Nests a column in a holder in a scroll area, and returns the innermost layout for the caller to
 * fill.
 */
#include "widgets/page_column.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orlumo {

QVBoxLayout *addPageColumn(QWidget *page, QVBoxLayout *pageLayout, const QMargins &margins, int spacing, int maxWidth,
                           QScrollArea **scrollArea)
{
    auto *scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(margins);
    auto *column = new QWidget(holder);
    column->setMaximumWidth(maxWidth);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(spacing);
    centre->addStretch(1);
    // Weight 100 against 1 and 1 gives the column nearly the whole width until maxWidth stops it;
    // the stretches then halve the rest: 1000 between the margins with a maximum of 720 leaves 140
    // a side.
    centre->addWidget(column, 100, Qt::AlignTop);
    centre->addStretch(1);
    scroll->setWidget(holder);
    pageLayout->addWidget(scroll, 1);
    if (scrollArea)
        *scrollArea = scroll;
    return v;
}

} // namespace orlumo
