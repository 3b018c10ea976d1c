/*
 * Makes the pieces the chat administration's tabs share: a scroll area with its column, the
 * emptying of that column and a placeholder for a list with nothing in it.
 */
#include "screens/chat_admin/chat_admin_list_parts.h"

#include "utils/app_theme.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orlumo {

// Gives back three things: the scroll area as the result, its inner widget and that widget's
// layout through the references. The layout is set before setWidget, as QScrollArea needs to show
// the widget properly.
QScrollArea *scrollingList(QWidget *parent, QWidget *&list, QVBoxLayout *&column)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    list = new QWidget(scroll);
    column = new QVBoxLayout(list);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);
    scroll->setWidget(list);
    return scroll;
}

void clearList(QVBoxLayout *column)
{
    QLayoutItem *item;
    // takeAt hands the item to the caller, so it is deleted here. The widget waits for
    // deleteLater, since the click being handled may have come from it.
    while ((item = column->takeAt(0))) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
}

QWidget *emptyList(const QString &name, const QString &glyph, const QString &line, QWidget *parent, QWidget *action,
                   bool greyGlyph)
{
    const QColor grey = AppTheme::active().secondaryText;
    auto *empty = new QWidget(parent);
    empty->setObjectName(name);
    auto *e = new QVBoxLayout(empty);
    auto *big = new TextLabel(glyph, empty);
    big->setAlignment(Qt::AlignCenter);
    styleText(big, 3.0);
    if (greyGlyph)
        setTextColor(big, grey);
    auto *text = new TextLabel(line, empty);
    text->setAlignment(Qt::AlignCenter);
    setTextColor(text, grey);
    e->addStretch(1);
    e->addWidget(big);
    e->addWidget(text);
    if (action)
        e->addWidget(action, 0, Qt::AlignHCenter);
    e->addStretch(1);
    return empty;
}

} // namespace orlumo
