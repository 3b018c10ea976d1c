/*
 * Opens the task screen over 2000 stored tasks and checks that it keeps few row widgets while
 * scrolling still reaches each task. SetUp stores the tasks, keeps their texts in open and done in
 * the order the list should show them, and only then opens the screen. The tests scroll, find rows
 * by their text, act on them with mouse and keys, and compare the result with the database. Rows
 * can come and go with scrolling, so a row is looked up again after a scroll.
 */
#include "screens/tasks/transactions_screen.h"
#include "support/shots.h"
#include "tasks_fixture.h"
#include "widgets/snack_message.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <functional>

using namespace orlumo;
using orlumo::test::TasksTest;

// An office's to-do list at a size where a row for every task would hold the window: each task has
// its own text, some long enough to wrap, every fifth one done.
class ManyTasksTest : public TasksTest {
protected:
    static constexpr int kTasks = 2000;

    void SetUp() override
    {
        TasksTest::SetUp();
        for (int i = 0; i < kTasks; ++i) {
            // The padded number makes each text unique, which finding rows by text relies on: i =
            // 7 gives "Task 0007: renew the licence of company 49".
            QString text =
                QStringLiteral("Task %1: renew the licence of company %2").arg(i, 4, 10, QChar('0')).arg(i * 7);
            if (i % 9 == 0)
                text += QStringLiteral(" and collect the municipal fees, the chamber fees and the signed papers "
                                       "from the owner before the end of the month");
            // A higher i is an older task, by a minute each, so appending keeps both lists newest
            // first. Tasks 0, 5, 10 and so on are done: 400 done and 1600 open.
            addTask(text, qint64(i + 1) * 60000, i % 5 == 0);
            (i % 5 == 0 ? done : open) << text;
        }
        screen = new TransactionsScreen(*db, window());
        screen->setGeometry(window()->rect());
        screen->show();
        QApplication::processEvents();
    }

    QAbstractScrollArea *view() const { return screen->findChild<QAbstractScrollArea *>("tasksList"); }
    QScrollBar *bar() const { return view()->verticalScrollBar(); }
    // Counts hidden rows and rows out of view too, so it measures what the screen holds, not what
    // it shows.
    int rowWidgets() const { return int(screen->findChildren<QWidget *>("taskRow").size()); }
    void scrollTo(int value)
    {
        bar()->setValue(value);
        QApplication::processEvents();
    }
    // The rows at least partly in view, top to bottom.
    std::vector<QWidget *> inView() const
    {
        std::vector<QWidget *> out;
        QWidget *port = view()->viewport();
        for (QWidget *w : port->findChildren<QWidget *>("taskRow", Qt::FindDirectChildrenOnly))
            if (w->isVisibleTo(port) && w->geometry().intersects(port->rect()))
                out.push_back(w);
        // Children come in the order they were added to the parent, not by height on the screen;
        // front() and back() need the sorted order.
        std::sort(out.begin(), out.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        return out;
    }
    static QString textOf(QWidget *row) { return row->findChild<QLabel *>("taskText")->text(); }
    QWidget *row(const QString &text) const
    {
        // Searches the rows in view only, so the caller scrolls there first. A miss fails the test
        // and gives null.
        for (QWidget *r : inView())
            if (textOf(r) == text)
                return r;
        ADD_FAILURE() << "no row in view: " << text.toStdString();
        return nullptr;
    }
    QString header(const char *name) const
    {
        auto *label = screen->findChild<QLabel *>(name);
        // A header with no label at this scroll position gives an empty text, which headerOnTheWay
        // takes as not met yet.
        return label ? label->text() : QString();
    }
    // Walks the list from the top by half a view, calling seen at each stop, until its end.
    void walk(const std::function<void()> &seen)
    {
        scrollTo(0);
        // Bounds the walk, so a list whose end keeps moving fails the test and does not hang it.
        // The maximum is read anew at each stop, as it may change while rows are laid out.
        for (int guard = 0; guard <= kTasks; ++guard) {
            seen();
            if (bar()->value() == bar()->maximum())
                return;
            // Half a view makes neighbouring stops overlap, so no row is skipped. The scroll bar
            // cuts the value to its maximum, so the last step lands exactly on the end.
            scrollTo(bar()->value() + view()->viewport()->height() / 2);
        }
        ADD_FAILURE() << "the list never ends";
    }
    // A header's text as found on the way through the list.
    QString headerOnTheWay(const char *name)
    {
        QString text;
        walk([&] {
            if (text.isEmpty())
                text = header(name);
        });
        return text;
    }

    TransactionsScreen *screen = nullptr;
    QStringList open, done; // oldest last
};

TEST_F(ManyTasksTest, OpensWithRowsOnlyForTheViewAndWalksToTheLastTaskInOrder)
{
    EXPECT_LE(rowWidgets(), 60);
    EXPECT_EQ(header("activeHeader"), QStringLiteral("المهام النشطة (1600)"));
    ASSERT_FALSE(inView().empty());
    EXPECT_EQ(textOf(inView().front()), open.front());

    // To the end: every task once, open ones newest first, then the done ones; rows never overlap,
    // whatever their texts' lengths.
    QStringList seen;
    QString doneHeader;
    walk([&] {
        const auto rows = inView();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // bottom() is y + height - 1: a row of 40 pixels at y 0 has bottom 39, and the next
            // one starts at 40.
            if (i > 0)
                EXPECT_GE(rows[i]->y(), rows[i - 1]->geometry().bottom()) << textOf(rows[i]).toStdString();
            // Overlapping stops show the same row twice; only its first sight is kept, in walking
            // order.
            if (!seen.contains(textOf(rows[i])))
                seen << textOf(rows[i]);
        }
        if (doneHeader.isEmpty())
            doneHeader = header("completedHeader");
        EXPECT_LE(rowWidgets(), 60);
    });
    // One comparison covers missing tasks, wrong order and a done task among the open ones.
    EXPECT_EQ(seen, open + done);
    QWidget *last = inView().back();
    EXPECT_EQ(textOf(last), done.back());
    EXPECT_LE(last->geometry().bottom(), view()->viewport()->height());
    EXPECT_EQ(doneHeader, QStringLiteral("المهام المكتملة (400)"));
    test::saveShot(window(), "tasks_many_end");
}

TEST_F(ManyTasksTest, TogglingEditingAndDeletingATaskFarDownStillWork)
{
    scrollTo(bar()->maximum());
    const QString last = done.back();
    QTest::mouseClick(row(last)->findChild<QAbstractButton *>("taskToggle"), Qt::LeftButton);
    // Looks in the database, not at the rows, so it tells what was saved. The result is null when
    // no task has exactly this text.
    const auto stored = [&](const QString &text) {
        for (const auto &t : db->getAllTransactions())
            if (t->content == text)
                return t;
        return std::shared_ptr<TransactionModel>();
    };
    ASSERT_TRUE(stored(last));
    EXPECT_FALSE(stored(last)->isDone);
    // The oldest task is now the last of the open ones, just above the done header.
    scrollTo(bar()->maximum());
    // Task 1995 has left the done part, so the list now ends with task 1990.
    EXPECT_EQ(textOf(inView().back()), done[done.size() - 2]);

    QWidget *r = row(done[done.size() - 3]);
    QTest::mouseDClick(r->findChild<QLabel *>("taskText"), Qt::LeftButton);
    auto *edit = r->findChild<QLineEdit *>("taskEditField");
    // The spaces around the text must not reach the database: the lookup below is for the trimmed
    // name.
    edit->setText(QStringLiteral("  Renamed far down  "));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(stored(QStringLiteral("Renamed far down")));
    QApplication::processEvents();
    // Found anew by its text, as saving may have replaced the row that r points to.
    EXPECT_TRUE(row(QStringLiteral("Renamed far down")));

    const QString gone = done[done.size() - 2];
    QTest::mouseClick(row(gone)->findChild<QToolButton *>("taskDelete"), Qt::LeftButton);
    // The delete button only asks; the task goes once the dialog is confirmed.
    QTest::mouseClick(window()->findChild<QPushButton *>("confirmDialogConfirm"), Qt::LeftButton);
    flushDeletes();
    EXPECT_EQ(db->getAllTransactions().size(), std::size_t(kTasks - 1));
    EXPECT_FALSE(stored(gone));
    scrollTo(bar()->maximum());
    for (QWidget *w : inView())
        EXPECT_NE(textOf(w), gone);
    // Of 400 done tasks one was reopened and one deleted, which leaves 398; the renamed one still
    // counts. The reopened one makes 1601 open.
    EXPECT_EQ(headerOnTheWay("completedHeader"), QStringLiteral("المهام المكتملة (398)"));
    EXPECT_EQ(headerOnTheWay("activeHeader"), QStringLiteral("المهام النشطة (1601)"));
    EXPECT_LE(rowWidgets(), 60);
}

TEST_F(ManyTasksTest, ARowKeepsItsEditWhileScrolledAway)
{
    QWidget *r = row(open[1]);
    QTest::mouseDClick(r->findChild<QLabel *>("taskText"), Qt::LeftButton);
    // No Return is pressed, so this text exists in the row's field alone and would be lost with
    // it.
    r->findChild<QLineEdit *>("taskEditField")->setText(QStringLiteral("half typed"));
    scrollTo(bar()->maximum());
    // Carries out pending deletions now, so a row merely waiting to be deleted cannot pass for one
    // that was kept.
    flushDeletes();
    scrollTo(0);
    r = row(open[1]);
    ASSERT_TRUE(r);
    auto *edit = r->findChild<QLineEdit *>("taskEditField");
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->text(), QStringLiteral("half typed"));
    QTest::mouseClick(r->findChild<QToolButton *>("taskCancel"), Qt::LeftButton);
    // Cancel puts the stored text back into the field, so the half typed one does not return at
    // the next edit.
    EXPECT_EQ(edit->text(), open[1]);
    EXPECT_FALSE(edit->isVisible());
}
