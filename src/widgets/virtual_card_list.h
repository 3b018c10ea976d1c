#pragma once
// A column of equally tall cards that makes card widgets only for the rows in and near the view, so a
// list of tens of thousands opens and scrolls as fast as one of ten.

#include "widgets/view_first_pacing.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QMargins>

#include <functional>

namespace orlumo {

class VirtualCardList : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Makes the card of one row; the list owns it, places it and drops it once it leaves the view.
    using Factory = std::function<QWidget *(int index)>;

    explicit VirtualCardList(QWidget *parent = nullptr);

    // Space around the column and between two cards.
    void setMargins(const QMargins &margins);
    void setSpacing(int spacing);

    // On: cards are made only while the list is shown; after a new list, those in view first and a
    // screenful either side a turn of the loop later, so a section opens on its few visible cards.
    void setViewFirst(bool on) { _viewFirst = on; }

    // On: the cards are keyboard stops (they take the focus themselves). Tab goes from the list
    // straight into its cards in their order, and the arrow keys, Home and End move between them.
    void setKeyboardCards(bool on);
    // Scrolls the card of that row into view and gives it the focus.
    void focusCard(int index);

    // Replaces every card; the scroll position stays where it was, as far as the new list reaches.
    void setCards(int count, Factory make);
    // Makes the card of one row again, in its place (what it shows changed); nothing when that row has
    // no card now.
    void remakeCard(int index);
    int count() const { return _count; }
    // The height of one row: that of the tallest card made at the current width (0 before).
    int rowHeight() const { return _rowHeight; }
    // The rows that have cards at a scroll position of top: those in view and a screenful more on
    // either side; first and last (last < first when none).
    std::pair<int, int> rowsLaidOut(int top) const;
    // The cards that exist now, top to bottom.
    QList<QWidget *> cards() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void chainCards();
    void relayout(bool rebuild);
    void layOut(bool rebuild);
    QWidget *make(int index);
    static void drop(QWidget *card);

    Factory _make;
    int _count = 0;
    QMargins _margins;
    int _spacing = 0;
    int _rowHeight = 0;
    int _measuredWidth = -1;
    QHash<int, QWidget *> _cards;
    bool _laying = false;
    bool _again = false;
    bool _viewFirst = false;
    bool _keyboardCards = false;
    QList<QWidget *> _chained;
    ViewFirstPacing _pacing;
};

} // namespace orlumo
