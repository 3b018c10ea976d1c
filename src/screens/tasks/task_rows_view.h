#pragma once
// A column of rows of differing heights (headers and wrapped task texts) that makes row widgets only
// for the rows in and near the view, so a long to-do list opens as fast as a short one. A row keeps its
// widget across a change of the list when its key stays.

#include "widgets/view_first_pacing.h"

#include <QAbstractScrollArea>
#include <QHash>

#include <functional>
#include <vector>

namespace orlumo {

class TaskRowsView : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct Rows {
        int count = 0;
        // What ties a row to its widget across changes of the list.
        std::function<QString(int index)> key;
        // A guess of the row's height at a width, for rows without a widget; a widget's own measure
        // replaces it once the row is made.
        std::function<int(int index, int width)> height;
        // Makes the row's widget, or brings reuse (the widget the same key had before) up to date and
        // returns it; any other widget returned takes reuse's place.
        std::function<QWidget *(int index, QWidget *reuse)> make;
    };

    explicit TaskRowsView(QWidget *parent = nullptr);

    void setSpacing(int spacing);
    void setBottomMargin(int margin);

    // Replaces the rows; the scroll position stays where it was, as far as the new list reaches.
    void setRows(Rows rows);
    int count() const { return _rows.count; }
    // The row widgets that exist now, top to bottom.
    QList<QWidget *> cards() const;
    // The rows that have widgets at a scroll position of top: those in view and, once the list has been
    // drawn, a screenful more on either side; first and last (last < first when none).
    std::pair<int, int> rowsLaidOut(int top) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;

private:
    void relayout(bool rebuild);
    int setRange();
    bool gather();
    void place();
    void measureAll(int width);
    void sumTops();
    // Tab goes through the rows in the order they are seen, wherever their widgets were made.
    void chainRows();
    static void drop(QWidget *card);

    Rows _rows;
    int _spacing = 0;
    int _bottom = 0;
    int _measuredWidth = -1;
    std::vector<int> _heights;
    std::vector<int> _tops; // count + 1 entries: where each row starts, then the end
    QHash<QString, QWidget *> _cards;
    QHash<QString, QWidget *> _stale; // widgets of the list before a change, for its rows to take back
    QHash<QString, int> _indexOf;
    bool _laying = false;
    bool _again = false;
    QList<QWidget *> _chained;
    ViewFirstPacing _pacing;
};

} // namespace orlumo
