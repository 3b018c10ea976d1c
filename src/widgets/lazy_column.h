#pragma once
// A column of rows of differing heights inside a scrolling page: only the rows in and near the page's
// view have widgets, so a list of thousands costs the window what a screenful costs.

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class QAbstractScrollArea;

namespace orlumo {

class LazyColumn : public QWidget {
    Q_OBJECT
public:
    // Makes the widget of the row with that key, standing at that index. The column owns it, places it
    // and drops it once it is far from the view (unless it holds the focus).
    using Factory = std::function<QWidget *(const QString &key, int index)>;
    // A row's widget now stands at another index (a row was added or removed above it).
    using Moved = std::function<void(QWidget *row, int index)>;

    explicit LazyColumn(QWidget *parent = nullptr);

    void setFactory(Factory make) { _make = std::move(make); }
    void setMoved(Moved moved) { _moved = std::move(moved); }
    void setSpacing(int spacing);
    // Rows without a widget are taken to be this tall until one is measured (the first one measured
    // sets it otherwise).
    void setEstimatedHeight(int height) { _estimate = height; }

    // The rows by their keys, in order. Widgets of keys still present are kept (and told their new
    // index), those of keys gone are dropped; heights measured before are kept by key. New rows get
    // their widgets at once while the column is shown, otherwise on the loop.
    void setKeys(QStringList keys);
    const QStringList &keys() const { return _keys; }
    QWidget *widgetFor(const QString &key) const { return _widgets.value(key); }
    // The row widgets that exist now, top to bottom.
    QList<QWidget *> widgets() const;
    // Where a row stands in the column (its top), as far as the heights are known.
    int rowTop(int index) const;
    // The rows in or near the page's view: first and last (last < first when none). The first rows of
    // the column have widgets as well.
    std::pair<int, int> rowsInView() const;
    // Places the rows again at once (otherwise done on the loop after a move, a resize or a change).
    void layOutNow() { layOut(); }

    // On: Tab goes from the column straight into its rows in their order (wherever their widgets were
    // made), and a row that takes the focus itself moves it to its neighbours with the arrow keys,
    // Home and End.
    void setKeyboardRows(bool on);
    // Scrolls the row at index into the page's view and gives it the focus (the row itself when it
    // takes the focus, else its first control).
    void focusRow(int index);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void schedule();
    void layOut();
    void watchPage();
    // The part of the column, top and bottom, in or near the page's view.
    std::pair<int, int> band() const;
    std::pair<int, int> rowsBetween(int top, int bottom) const;
    int heightOf(int index) const;
    int measure(QWidget *row) const;
    void drop(const QString &key);
    void chainRows();
    bool rowKey(QWidget *row, QEvent *event);

    Factory _make;
    Moved _moved;
    QStringList _keys;
    QHash<QString, QWidget *> _widgets;
    QHash<QString, int> _heights; // measured at _measuredWidth
    std::vector<int> _tops;       // _keys.size() + 1 entries
    QPointer<QAbstractScrollArea> _page;
    QList<QPointer<QWidget>> _watched;
    int _spacing = 0;
    int _estimate = 0;
    int _measuredWidth = -1;
    bool _laying = false;
    bool _again = false;
    bool _keyboardRows = false;
    QList<QWidget *> _chained;
    // A timer, not a queued call: the loop's own timers (and so everything waiting on the window) get
    // their turn between two steps.
    QTimer _step;
};

} // namespace orlumo
