#pragma once
// What the chat administration's list tabs are built of: the scrolling column, its clearing and the
// view of an empty list.

#include <QString>

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace orlumo {

// A frameless, see-through scroll area over a column with the tabs' margins; list is the column's widget.
QScrollArea *scrollingList(QWidget *parent, QWidget *&list, QVBoxLayout *&column);
// Takes every item off the column; their widgets go once the events in hand are done.
void clearList(QVBoxLayout *column);
// A big glyph over a grey line, then action (when given) below them, in the middle of the list.
QWidget *emptyList(const QString &name, const QString &glyph, const QString &line, QWidget *parent,
                   QWidget *action = nullptr, bool greyGlyph = false);

} // namespace orlumo
