#include "widgets/virtual_card_list.h"

#include "widget_fixture.h"

#include <QScrollBar>

#include <map>

using namespace orlumo;
using orlumo::test::WidgetTest;

namespace {

// A card 50 pixels tall (or as tall as asked) that knows its row.
class Row : public QWidget {
public:
    explicit Row(int index, int tall = 50) : index(index), tall(tall) {}
    QSize sizeHint() const override { return {120, tall}; }
    const int index;
    const int tall;
};

class VirtualCardListTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        list = new VirtualCardList(window());
        list->setGeometry(0, 0, 400, 300);
        list->setMargins(QMargins(10, 4, 30, 12));
        list->setSpacing(2);
        list->show();
    }
    void fill(int count)
    {
        list->setCards(count, [this](int index) {
            made << index;
            return new Row(index);
        });
    }
    // The rows of the cards there are now, top to bottom.
    QList<int> shownRows() const
    {
        QList<int> out;
        for (QWidget *card : list->cards())
            out << static_cast<Row *>(card)->index;
        return out;
    }
    // The rows of the cards in the widget tree, in the order they stand.
    QList<int> present() const
    {
        std::map<int, int> byY;
        for (QObject *child : list->viewport()->children())
            if (auto *row = dynamic_cast<Row *>(child))
                byY[row->y()] = row->index;
        QList<int> out;
        for (const auto &[y, index] : byY)
            out << index;
        return out;
    }
    static QList<int> range(int first, int last)
    {
        QList<int> out;
        for (int i = first; i <= last; ++i)
            out << i;
        return out;
    }
    void scrollTo(int value)
    {
        list->verticalScrollBar()->setValue(value);
        QApplication::processEvents();
    }

    VirtualCardList *list = nullptr;
    QList<int> made;
};

} // namespace

TEST_F(VirtualCardListTest, OnlyTheRowsInAndNearTheViewHaveCardsWhereverTheListIsScrolled)
{
    const struct {
        int count;
        int scrollTo; // -1: to the end
    } cases[] = {{0, 0}, {1, 0}, {3, 0}, {500, 0}, {500, 5200}, {500, -1}, {10'000, -1}};
    for (const auto &c : cases) {
        fill(c.count);
        scrollTo(c.scrollTo < 0 ? list->verticalScrollBar()->maximum() : c.scrollTo);
        const int top = list->verticalScrollBar()->value();
        const auto [first, last] = list->rowsLaidOut(top);
        EXPECT_EQ(shownRows(), range(first, last)) << c.count << " at " << top;
        if (c.count == 0) {
            EXPECT_TRUE(list->cards().isEmpty());
            continue;
        }
        EXPECT_EQ(list->rowHeight(), 50);
        // The rows in view and a screenful on either side, none beyond.
        const int height = list->viewport()->height();
        EXPECT_LE(last - first + 1, 3 * height / 52 + 2) << c.count;
        if (first > 0) {
            EXPECT_LE(4 + (first - 1) * 52 + 50, top - height) << "above the screenful before the view";
        }
        if (last < c.count - 1) {
            EXPECT_GE(4 + (last + 1) * 52, top + 2 * height) << "below the screenful after the view";
        }
        if (c.scrollTo < 0) {
            EXPECT_EQ(last, c.count - 1) << c.count;
        }
        for (QWidget *card : list->cards()) {
            const int row = static_cast<Row *>(card)->index;
            EXPECT_EQ(card->y(), 4 + row * 52 - top) << row;
            EXPECT_EQ(card->height(), 50);
            EXPECT_EQ(card->width(), list->viewport()->width() - 40);
            EXPECT_TRUE(card->isVisible());
        }
    }
    // The scroll range ends with the last card and the bottom margin.
    fill(500);
    EXPECT_EQ(list->verticalScrollBar()->maximum(), 4 + 500 * 50 + 499 * 2 + 12 - list->viewport()->height());
}

TEST_F(VirtualCardListTest, ScrollingMakesOnlyTheNewRowsAndDropsTheOldAtOnce)
{
    fill(500);
    const QList<QWidget *> before = list->cards();
    made.clear();
    scrollTo(52 * 20); // twenty rows down
    const QList<int> shown = shownRows();
    for (int row : made)
        EXPECT_GT(row, static_cast<Row *>(before.last())->index) << "made again";
    // The rows that left the view are out of the tree before their deletion runs.
    EXPECT_EQ(present(), shown);

    // Replacing the list keeps the place and makes only what is in view.
    made.clear();
    fill(500);
    EXPECT_EQ(list->verticalScrollBar()->value(), 52 * 20);
    const auto [first, last] = list->rowsLaidOut(52 * 20);
    EXPECT_EQ(first, (52 * 20 - list->viewport()->height() - 4) / 52) << "the row whose bottom still reaches";
    EXPECT_EQ(shownRows(), range(first, last));
    for (int row : made)
        EXPECT_TRUE(row >= first && row <= last) << row;
    EXPECT_EQ(present(), shownRows());
    // A shorter list that no longer reaches that far shows its end.
    fill(4);
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    EXPECT_EQ(shownRows(), range(0, 3));
}

TEST_F(VirtualCardListTest, CardsFollowTheWidthAndTheReadingDirection)
{
    list->setLayoutDirection(Qt::LeftToRight);
    fill(500);
    list->resize(600, 300);
    QApplication::processEvents();
    for (QWidget *card : list->cards()) {
        EXPECT_EQ(card->width(), list->viewport()->width() - 40);
        EXPECT_EQ(card->x(), 10);
    }
    list->setLayoutDirection(Qt::RightToLeft);
    fill(500);
    for (QWidget *card : list->cards())
        EXPECT_EQ(card->x(), 30) << "the start margin is on the right";
}

// Opened on its view first: nothing is made while the list is hidden, the rows in view once it is
// shown, and the screenful either side a turn of the loop later.
TEST_F(VirtualCardListTest, ViewFirstMakesTheRowsInViewOnceShownAndTheRestATurnLater)
{
    list->hide();
    list->setViewFirst(true);
    fill(500);
    EXPECT_TRUE(made.isEmpty());
    EXPECT_TRUE(present().isEmpty());

    list->show();
    const int height = list->viewport()->height();
    EXPECT_EQ(shownRows(), range(0, (height - 4) / 52)) << "only the rows in view";
    EXPECT_EQ(present(), shownRows());
    QApplication::processEvents();
    EXPECT_EQ(shownRows(), range(0, (2 * height - 4) / 52)) << "and a screenful below";
    EXPECT_EQ(list->rowHeight(), 50);

    // A new list while hidden: the old cards leave at once, the new rows wait for the list to show.
    list->hide();
    made.clear();
    list->setCards(3, [this](int index) {
        made << index;
        return new Row(index);
    });
    EXPECT_TRUE(made.isEmpty());
    EXPECT_TRUE(present().isEmpty());
    list->show();
    QApplication::processEvents();
    EXPECT_EQ(shownRows(), range(0, 2));
    EXPECT_EQ(present(), range(0, 2));
}

// A card whose text falls back to a taller font is taller than the rest: whichever card is measured
// first, and after the width changes, every row is as tall as the tallest card made.
TEST_F(VirtualCardListTest, TheRowsGrowToTheTallestCard)
{
    list->setCards(400, [](int index) { return new Row(index, index % 7 == 3 ? 56 : 50); });
    const auto everyCardFits = [this](const char *when) {
        ASSERT_FALSE(list->cards().isEmpty()) << when;
        for (QWidget *card : list->cards())
            EXPECT_GE(card->height(), card->sizeHint().height()) << when << " row " << static_cast<Row *>(card)->index;
        EXPECT_EQ(list->rowHeight(), 56) << when;
    };
    everyCardFits("opened");
    for (const int width : {380, 420, 400}) {
        list->setGeometry(0, 0, width, 300);
        QApplication::processEvents();
        everyCardFits("after a width change");
    }
    scrollTo(list->verticalScrollBar()->maximum());
    everyCardFits("at the end");
}
