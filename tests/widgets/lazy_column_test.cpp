/*
 * Drives a LazyColumn inside a scrolled page and checks that it makes widgets just for rows near
 * the view, keeps them when the keys change, and places them correctly though their heights
 * differ. The column calls the factory for a new row and the moved callback when a kept row gets
 * another index; the fixture records both in made and indexOf. Rows appear over several turns of
 * the event loop, so a change of keys, scroll position or height is followed by settle() before
 * anything is checked.
 */
#include "widgets/lazy_column.h"

#include "widget_fixture.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <map>

using namespace orlumo;
using orlumo::test::WidgetTest;

namespace {

// A row of its own height (20 to 110 pixels by its key), with a field to type in.
class Row : public QWidget {
public:
    Row(const QString &key, QWidget *parent) : QWidget(parent), key(key)
    {
        // A hash ending in 3 gives 50 pixels. The height depends on the key alone, so a row made
        // again is as tall as before, and a row's top cannot be had by multiplying its index.
        setFixedHeight(20 + int(qHash(key) % 10) * 10);
        field = new QLineEdit(this);
    }
    const QString key;
    QLineEdit *field;
};

QStringList keysFor(int first, int count)
{
    QStringList out;
    for (int i = first; i < first + count; ++i)
        out << QStringLiteral("row%1").arg(i);
    return out;
}

class LazyColumnTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        page = new QScrollArea(window());
        page->setGeometry(0, 0, 400, 300);
        page->setWidgetResizable(true);
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        // Puts the column's top away from the page's, so a mix-up between scroll position and
        // column coordinates would show.
        auto *above = new QWidget(content); // something before the column on the page
        above->setFixedHeight(150);
        layout->addWidget(above);
        column = new LazyColumn(content);
        column->setSpacing(4);
        column->setFactory([this](const QString &key, int index) {
            made << key;
            auto *row = new Row(key, column);
            // Keyed by address. A deleted row leaves its entry behind, and a new row at the same
            // address overwrites it here.
            indexOf[row] = index;
            return row;
        });
        column->setMoved([this](QWidget *row, int index) { indexOf[row] = index; });
        layout->addWidget(column);
        layout->addStretch(1);
        page->setWidget(content);
        page->show();
    }
    // Rows are made over a few turns of the loop.
    static void settle()
    {
        for (int i = 0; i < 8; ++i)
            flushDeletes();
    }
    QScrollBar *bar() const { return page->verticalScrollBar(); }
    // The rows with widgets stand one below the other at their tops, as tall as they are.
    void expectPlaced() const
    {
        // Sorted by top, so the rows are checked from the upper one down.
        std::map<int, const Row *> byTop;
        for (QWidget *w : column->widgets())
            byTop[w->y()] = static_cast<Row *>(w);
        for (const auto &[top, row] : byTop) {
            const int index = int(column->keys().indexOf(row->key));
            ASSERT_GE(index, 0);
            EXPECT_EQ(top, column->rowTop(index)) << row->key.toStdString();
            EXPECT_EQ(indexOf.at(row), index) << row->key.toStdString();
            // The 4 is the spacing set in SetUp(). The next row need not have a widget: its top
            // must be right all the same.
            if (index + 1 < column->keys().size())
                EXPECT_EQ(column->rowTop(index + 1), top + row->height() + 4) << row->key.toStdString();
        }
    }
    // Every row the view shows has its widget.
    void expectViewCovered() const
    {
        const QWidget *view = page->viewport();
        // The view's top in column coordinates. It is negative while the widget above the column
        // is in view, hence the lower bound of 0 in the loop.
        const int top = column->mapFrom(view, QPoint(0, 0)).y();
        for (int y = std::max(0, top); y < std::min(column->height(), top + view->height()); y += 5) {
            QWidget *at = column->childAt(10, y);
            const bool gap = !at; // the spacing between two rows
            if (gap)
                continue;
            // childAt() returns the innermost widget, which can be the row's line edit, so the
            // parent is tried too.
            EXPECT_TRUE(dynamic_cast<Row *>(at) || dynamic_cast<Row *>(at->parentWidget())) << y;
        }
        // A point without a child might also be a row that has no widget, so the rows in view are
        // checked by key as well. Both ends of the range are included.
        const auto [first, last] = column->rowsInView();
        for (int i = first; i <= last; ++i)
            EXPECT_TRUE(column->widgetFor(column->keys()[i])) << i;
    }

    QScrollArea *page = nullptr;
    LazyColumn *column = nullptr;
    QStringList made;
    std::map<const QWidget *, int> indexOf;
};

} // namespace

TEST_F(LazyColumnTest, OnlyRowsNearTheViewHaveWidgetsWhereverThePageIsScrolled)
{
    column->setKeys(keysFor(0, 3000));
    settle();
    const int atOpen = int(column->widgets().size());
    EXPECT_GT(atOpen, 0);
    // A row takes at least 24 pixels with its spacing, so the 300-pixel view shows about 13 at
    // most; the limit leaves room for rows made around it.
    EXPECT_LT(atOpen, 40);
    // Long jumps in both directions, with both ends of the page among them.
    for (const double at : {0.0, 0.37, 0.5, 0.999, 1.0, 0.02}) {
        SCOPED_TRACE(at);
        bar()->setValue(int(bar()->maximum() * at));
        settle();
        expectPlaced();
        expectViewCovered();
        EXPECT_LT(column->widgets().size(), 60);
        if (at == 1.0) {
            QWidget *last = column->widgetFor("row2999");
            ASSERT_TRUE(last) << "the last row, reached by scrolling";
            // The column ends with its last row, with no spacing after it.
            EXPECT_EQ(column->rowTop(2999) + last->height(), column->height()) << "as tall as its rows";
        }
    }
    EXPECT_LT(made.size(), 400) << "a row is made when it comes near the view, not every row on the way";
}

TEST_F(LazyColumnTest, RowsAddedOrRemovedKeepTheWidgetsOfTheOthers)
{
    column->setKeys(keysFor(0, 5));
    settle();
    QWidget *second = column->widgetFor("row1");
    ASSERT_TRUE(second);
    // The factory makes rows with an empty field, so this text marks the original widget.
    static_cast<Row *>(second)->field->setText("typed");

    struct Case {
        const char *what;
        QStringList keys;
    };
    // Each case starts from the keys the one before it left. The index of row1 goes from 1 to 2,
    // back to 1, and stays there in the new order.
    const Case cases[] = {
        {"one added at the top", QStringList{"new"} + keysFor(0, 5)},
        {"the first removed", QStringList{"new"} + keysFor(1, 4)},
        {"another order", QStringList{"row4", "row1", "new", "row2", "row3"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        column->setKeys(c.keys);
        settle();
        EXPECT_EQ(column->widgetFor("row1"), second) << "the same widget, with what was typed in it";
        EXPECT_EQ(static_cast<Row *>(second)->field->text(), "typed");
        QStringList shown;
        for (QWidget *w : column->widgets())
            shown << static_cast<Row *>(w)->key;
        // Holds only if each key has a widget and widgets() lists them in the order of the keys.
        EXPECT_EQ(shown, c.keys);
        expectPlaced();
    }
    EXPECT_FALSE(column->widgetFor("row0"));
}

TEST_F(LazyColumnTest, ARowTypedInStaysWhileTheViewIsElsewhereAndAGrownRowMovesThoseBelow)
{
    column->setKeys(keysFor(0, 2000));
    settle();
    bar()->setValue(bar()->maximum() / 4);
    settle();
    const QString typedKey = column->keys()[column->rowsInView().second];
    auto *typed = static_cast<Row *>(column->widgetFor(typedKey));
    ASSERT_TRUE(typed);
    typed->field->setFocus();
    bar()->setValue(bar()->maximum() / 2);
    settle();
    EXPECT_EQ(column->widgetFor(typedKey), typed) << "the row with the focus is kept";
    EXPECT_TRUE(typed->field->hasFocus());
    bar()->setValue(bar()->maximum() / 4);
    settle();
    expectPlaced();

    // A row grows (a document added to it): the rows below it move down by as much.
    const auto [firstInView, lastInView] = column->rowsInView();
    // A row's growth moves the rows after it, not the row itself, so the measured row must be a
    // later one.
    ASSERT_LT(firstInView, lastInView);
    auto *grown = static_cast<Row *>(column->widgetFor(column->keys()[firstInView]));
    const int belowBefore = column->rowTop(lastInView);
    // The column is not told of the change; it has to notice the new height itself.
    grown->setFixedHeight(grown->height() + 35);
    settle();
    EXPECT_EQ(column->rowTop(lastInView), belowBefore + 35);
    expectPlaced();
}
