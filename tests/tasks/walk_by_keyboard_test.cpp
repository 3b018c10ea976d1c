// The to-do list with the keyboard alone, in Arabic and in English: add a task, reach it first with
// Tab, mark it done with Enter, edit a text with F2 or Enter and leave the edit with Escape.
#include "screens/tasks/transactions_screen.h"
#include "support/looks.h"
#include "tasks_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace orlumo;

namespace {

// Null when no widget of the application has the keyboard focus.
QWidget *focusedTaskWidget()
{
    return QApplication::focusWidget();
}

void pressOnFocus(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The key goes to whichever widget has the focus at that moment, so successive calls follow
    // the focus as Tab moves it. The assertion leaves only this helper; the calling test carries
    // on.
    ASSERT_TRUE(focusedTaskWidget()) << "nothing has the focus";
    QTest::keyClick(focusedTaskWidget(), Qt::Key(key), modifiers);
}

// The row a widget belongs to, and the text it shows.
QString rowTextOf(QWidget *w)
{
    // Starts at the widget itself and climbs through its parents. A null widget, or one outside a
    // row such as the add button, gives an empty string.
    for (; w; w = w->parentWidget())
        if (w->objectName() == QLatin1String("taskRow"))
            return w->findChild<QLabel *>(QStringLiteral("taskText"))->text();
    return {};
}

} // namespace

class TaskKeysTest : public orlumo::test::TasksTest, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override
    {
        TasksTest::SetUp();
        orlumo::test::applyLanguage(QString::fromLatin1(GetParam()));
    }
    void TearDown() override
    {
        // The language is not part of the fixture and would outlast it, so the English run has to
        // put Arabic back for the tests that follow.
        orlumo::test::applyLanguage(QStringLiteral("ar"));
        TasksTest::TearDown();
    }
    TransactionsScreen *open()
    {
        auto *screen = new TransactionsScreen(*db, window());
        screen->setGeometry(window()->rect());
        screen->show();
        // Used here for its event processing as well: work queued while the screen was being shown
        // is done before focus is moved.
        flushDeletes();
        return screen;
    }
};

TEST_P(TaskKeysTest, ANewTaskIsTheFirstStopAndEnterMarksItDone)
{
    // The seeded tasks are 3 and 2 hours old, so one added now is the newest and belongs on top.
    addTask("older one", 3 * hour);
    addTask("older two", 2 * hour);
    TransactionsScreen *screen = open();
    auto *field = screen->findChild<QLineEdit *>("newTaskField");
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(field, "fresh task");
    pressOnFocus(Qt::Key_Return);
    flushDeletes();
    ASSERT_EQ(db->getAllTransactions().size(), 3u);

    // From the field: the add button, then the rows top to bottom, the new one first.
    field->setFocus(Qt::TabFocusReason);
    pressOnFocus(Qt::Key_Tab);
    EXPECT_EQ(focusedTaskWidget()->objectName(), "addTaskButton");
    pressOnFocus(Qt::Key_Tab);
    EXPECT_EQ(focusedTaskWidget()->objectName(), "taskToggle");
    EXPECT_EQ(rowTextOf(focusedTaskWidget()), "fresh task") << "the task shown first is the first stop";
    QStringList order;
    // The focus is read before each Tab, so the mark already reached counts first. Nine positions
    // are looked at, enough for all three rows without meeting a mark twice; changing the number
    // of Tab stops in a row can upset this.
    for (int i = 0; i < 9; ++i) {
        if (focusedTaskWidget()->objectName() == QLatin1String("taskToggle"))
            order << rowTextOf(focusedTaskWidget());
        pressOnFocus(Qt::Key_Tab);
    }
    EXPECT_EQ(order, (QStringList{"fresh task", "older two", "older one"})) << "the rows in the order they are seen";

    // Enter on the done mark marks the task done, as Space does.
    field->setFocus(Qt::TabFocusReason);
    // Two Tabs from the field: the add button, then the done mark of the top row.
    pressOnFocus(Qt::Key_Tab);
    pressOnFocus(Qt::Key_Tab);
    ASSERT_EQ(rowTextOf(focusedTaskWidget()), "fresh task");
    pressOnFocus(Qt::Key_Return);
    flushDeletes();
    // Found by its content, so the order in which the store returns tasks does not matter. A
    // missing task leaves this false and fails the check.
    bool done = false;
    for (const auto &t : db->getAllTransactions())
        if (t->content == QLatin1String("fresh task"))
            done = t->isDone;
    EXPECT_TRUE(done);
}

TEST_P(TaskKeysTest, F2OrEnterEditsATaskAndEscapeLeavesTheEdit)
{
    addTask("Renew the licence", hour);
    TransactionsScreen *screen = open();
    auto *text = screen->findChild<QLabel *>("taskText");
    ASSERT_TRUE(text);
    // Runs under both languages, so each tooltip has to name the key.
    EXPECT_TRUE(text->toolTip().contains("F2"));

    struct Case {
        const char *name;
        Qt::Key key;
        QWidget *from;
    };
    auto *toggle = screen->findChild<QWidget *>("taskToggle");
    // All cases share one row and its widgets. Each has to end with the edit closed and the stored
    // text restored, or the next would start from a different state.
    for (const Case c : {Case{"F2 on the text", Qt::Key_F2, text}, Case{"Enter on the text", Qt::Key_Return, text},
                         Case{"F2 on the done mark", Qt::Key_F2, toggle}}) {
        SCOPED_TRACE(c.name);
        c.from->setFocus(Qt::TabFocusReason);
        pressOnFocus(c.key);
        auto *edit = screen->findChild<QLineEdit *>("taskEditField");
        ASSERT_TRUE(edit->isVisible());
        EXPECT_EQ(focusedTaskWidget(), edit);
        // Makes the field differ from the stored text; otherwise Escape would have nothing to
        // restore.
        QTest::keyClicks(edit, " now");
        pressOnFocus(Qt::Key_Escape);
        flushDeletes();
        EXPECT_FALSE(edit->isVisible()) << "Escape ends the edit";
        EXPECT_EQ(edit->text(), "Renew the licence") << "and puts the stored text back";
        EXPECT_EQ(db->getAllTransactions()[0]->content, "Renew the licence");
    }
    text->setFocus(Qt::TabFocusReason);
    pressOnFocus(Qt::Key_F2);
    auto *edit = screen->findChild<QLineEdit *>("taskEditField");
    // Selected so that typing replaces the old text instead of being inserted into it.
    edit->selectAll();
    QTest::keyClicks(edit, "Renewed");
    pressOnFocus(Qt::Key_Return);
    flushDeletes();
    EXPECT_EQ(db->getAllTransactions()[0]->content, "Renewed");
}

// The language code becomes the end of the test name, as in "/ar" and "/en". GoogleTest accepts
// only letters, digits and underscores there, so a code with a hyphen would need converting.
INSTANTIATE_TEST_SUITE_P(Languages, TaskKeysTest, ::testing::Values("ar", "en"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });
