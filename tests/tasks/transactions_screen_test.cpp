/*
 * Drives TransactionsScreen with mouse and key events on child widgets found by object name, then
 * checks both what is shown and what the store holds. Tasks are usually seeded with addTask()
 * before open(), their ages setting the order. After that the small readers report the visible
 * rows, headers and message, and answer() presses a button of the confirm dialog. Tests also move
 * the clock to check time stamps and switch off the write right to check refusals.
 */
#include "screens/tasks/transactions_screen.h"
#include "support/shots.h"
#include "tasks_fixture.h"
#include "utils/app_theme.h"
#include "utils/text.h"
#include "widgets/empty_state.h"
#include "widgets/snack_message.h"
#include "widgets/theme_binding.h"

#include <QApplication>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

using namespace orlumo;
using orlumo::test::TasksTest;

class TransactionsScreenTest : public TasksTest {
protected:
    TransactionsScreen *open()
    {
        screen = new TransactionsScreen(*db, window());
        // No layout places the screen in the window, so it is sized by hand.
        screen->setGeometry(window()->rect());
        screen->show();
        return screen;
    }
    // Gives null when no child has both this name and this type.
    template <typename T> T *find(const QString &name) const { return screen->findChild<T *>(name); }
    QLineEdit *field() const { return find<QLineEdit>("newTaskField"); }
    void add(const QString &text)
    {
        field()->setText(text);
        QTest::mouseClick(find<QPushButton>("addTaskButton"), Qt::LeftButton);
    }
    // The rows in the order shown, with their texts.
    std::vector<QWidget *> rows() const
    {
        std::vector<QWidget *> out;
        auto *body = find<QWidget>("tasksListContent");
        // Direct children only, and hidden rows are skipped. Visibility is judged relative to the
        // list body, so it does not depend on whether the window itself is shown.
        for (QWidget *w : body->findChildren<QWidget *>("taskRow", Qt::FindDirectChildrenOnly))
            if (w->isVisibleTo(body))
                out.push_back(w);
        // findChildren does not promise screen order, so the rows are sorted by their vertical
        // position.
        std::sort(out.begin(), out.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        return out;
    }
    QStringList rowTexts() const
    {
        QStringList out;
        for (QWidget *r : rows())
            out << r->findChild<QLabel *>("taskText")->text();
        return out;
    }
    QWidget *row(const QString &text) const
    {
        for (QWidget *r : rows())
            if (r->findChild<QLabel *>("taskText")->text() == text)
                return r;
        ADD_FAILURE() << "no row " << text.toStdString();
        return nullptr;
    }
    QString header(const char *name) const
    {
        // A missing label and a hidden one both read as an empty string, so comparing with ""
        // checks that a section has no header.
        auto *label = find<QLabel>(name);
        return label && label->isVisibleTo(screen) ? label->text() : QString();
    }
    QString snack() { return SnackHost::of(window())->currentText(); }
    QString shown() const { return find<QStackedWidget>("tasksBody")->currentWidget()->objectName(); }
    void answer(const char *button)
    {
        // The dialog is looked up under the window, not under the screen.
        auto *b = window()->findChild<QPushButton *>(button);
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
        // Clears a closed dialog that is waiting for deletion, so the next lookup by name cannot
        // find its old button.
        flushDeletes();
    }

    // Owned by the window, its Qt parent. Each open() overwrites the pointer without deleting the
    // earlier screen.
    TransactionsScreen *screen = nullptr;
};

TEST_F(TransactionsScreenTest, EmptyListThenTheFirstTaskAddedTrimmed)
{
    open();
    EXPECT_EQ(shown(), "tasksEmpty");
    EXPECT_EQ(find<EmptyState>("tasksEmpty")->message(), "لا توجد بيانات\nإضافة مهمة جديدة");
    EXPECT_TRUE(field()->isVisible());
    EXPECT_EQ(field()->placeholderText(), "إضافة مهمة جديدة...");

    // Blanks alone count as no task: nothing is stored, no message appears and the typed text
    // stays.
    add("   ");
    EXPECT_EQ(field()->text(), "   ");
    EXPECT_TRUE(db->getAllTransactions().empty());
    EXPECT_FALSE(SnackHost::of(window())->isShowing());

    // One minute passes after opening, so createdAt can match the clock only if it is taken when
    // the task is added.
    clock().advance(60000);
    field()->setText("  Renew Nour's CR  ");
    QTest::keyClick(field(), Qt::Key_Return);
    ASSERT_EQ(db->getAllTransactions().size(), 1u);
    const auto task = db->getAllTransactions()[0];
    EXPECT_EQ(task->content, "Renew Nour's CR");
    EXPECT_FALSE(task->isDone);
    EXPECT_EQ(task->createdAt, kovra::DateTime::fromQDateTime(clock().now()));
    EXPECT_EQ(field()->text(), "");
    EXPECT_EQ(snack(), "تم إضافة المهمة بنجاح");
    EXPECT_EQ(shown(), "tasksList");
    EXPECT_EQ(rowTexts(), QStringList({"Renew Nour's CR"}));
    EXPECT_EQ(header("activeHeader"), "المهام النشطة (1)");
}

TEST_F(TransactionsScreenTest, OpenTasksThenDoneOnesNewestFirstUnderCountedHeaders)
{
    // Seeded out of order on purpose. By age alone "recently done" (2 h) would come second;
    // because open tasks go first it comes fourth, after the open ones of 1, 3 and 5 hours.
    addTask("old open", 5 * hour);
    addTask("done long ago", 4 * hour, true);
    addTask("newest open", hour);
    addTask("middle open", 3 * hour);
    addTask("recently done", 2 * hour, true);
    // Set before open() so that the screen is built with English texts.
    setCurrentLanguageCode("en");
    open();
    EXPECT_EQ(rowTexts(), QStringList({"newest open", "middle open", "old open", "recently done", "done long ago"}));
    EXPECT_EQ(header("activeHeader"), "Active Tasks (3)");
    EXPECT_EQ(header("completedHeader"), "Completed Tasks (2)");
    EXPECT_TRUE(row("recently done")->findChild<QLabel *>("taskText")->font().strikeOut());
    EXPECT_FALSE(row("old open")->findChild<QLabel *>("taskText")->font().strikeOut());
}

TEST_F(TransactionsScreenTest, TickingTheOnlyOpenTaskMovesItUnderDone)
{
    addTask("older done", 2 * hour, true);
    auto task = addTask("only open", hour);
    open();
    QTest::mouseClick(row("only open")->findChild<QAbstractButton *>("taskToggle"), Qt::LeftButton);
    // The pointer returned by addTask() sees the change, so the screen works on the same object
    // and not on a copy.
    EXPECT_TRUE(task->isDone);
    EXPECT_EQ(header("activeHeader"), "");
    EXPECT_EQ(header("completedHeader"), "المهام المكتملة (2)");
    // The ticked task is 1 hour old and the other 2, so it lands on top of the done ones.
    EXPECT_EQ(rowTexts(), QStringList({"only open", "older done"}));
    EXPECT_FALSE(SnackHost::of(window())->isShowing());
}

TEST_F(TransactionsScreenTest, InlineEditSavesCancelsAndIgnoresEmptyOrSameText)
{
    auto task = addTask("Call the owner", hour);
    open();
    // The row and its children are held through every edit below, so the test also depends on
    // saving and cancelling not rebuilding the row.
    QWidget *r = row("Call the owner");
    auto *text = r->findChild<QLabel *>("taskText");
    auto *edit = r->findChild<QLineEdit *>("taskEditField");
    EXPECT_FALSE(edit->isVisible());
    QTest::mouseDClick(text, Qt::LeftButton);
    EXPECT_TRUE(edit->isVisible());
    EXPECT_TRUE(r->findChild<QToolButton *>("taskSave")->isVisible());
    EXPECT_FALSE(r->findChild<QToolButton *>("taskDelete")->isVisible());

    const auto stamped = task->updatedAt;
    clock().advance(60000);
    // Trimmed, this equals the stored text, so the edit closes without a write: updatedAt stays as
    // it was although the clock moved a minute.
    edit->setText("  Call the owner ");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(edit->isVisible());
    EXPECT_EQ(task->updatedAt, stamped);

    QTest::mouseDClick(text, Qt::LeftButton);
    // Blank text closes the edit too and leaves the content alone.
    edit->setText("   ");
    QTest::mouseClick(r->findChild<QToolButton *>("taskSave"), Qt::LeftButton);
    EXPECT_FALSE(edit->isVisible());
    EXPECT_EQ(task->content, "Call the owner");

    QTest::mouseDClick(text, Qt::LeftButton);
    EXPECT_EQ(edit->text(), "   "); // the field shows what it last held
    edit->setText("Something else");
    // Unlike the blank save above, cancelling puts the stored text back into the field.
    QTest::mouseClick(r->findChild<QToolButton *>("taskCancel"), Qt::LeftButton);
    EXPECT_EQ(edit->text(), "Call the owner");
    EXPECT_FALSE(edit->isVisible());

    QTest::mouseDClick(text, Qt::LeftButton);
    edit->setText(" Call the owner about the licence ");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(task->content, "Call the owner about the licence");
    // Reading from a fresh service shows that the text reached the files. The screen was built on
    // the old service, so only db is used from here on.
    reopen();
    EXPECT_EQ(db->getAllTransactions()[0]->content, "Call the owner about the licence");
}

TEST_F(TransactionsScreenTest, RowsKeepTheirEditingAcrossReloads)
{
    addTask("first", 2 * hour);
    addTask("second", hour);
    open();
    QWidget *first = row("first");
    QTest::mouseDClick(first->findChild<QLabel *>("taskText"), Qt::LeftButton);
    first->findChild<QLineEdit *>("taskEditField")->setText("half typed");
    // Ticking another task changes the list while the first row is in the middle of an edit.
    QTest::mouseClick(row("second")->findChild<QAbstractButton *>("taskToggle"), Qt::LeftButton);
    // Compares pointers: the same widget must survive, not a new row with equal text. The lookup
    // still works because the label keeps the stored text while the field holds the typed one.
    EXPECT_EQ(row("first"), first);
    EXPECT_TRUE(first->findChild<QLineEdit *>("taskEditField")->isVisible());
    EXPECT_EQ(first->findChild<QLineEdit *>("taskEditField")->text(), "half typed");
}

TEST_F(TransactionsScreenTest, DeleteAsksFirst)
{
    addTask("keep me", 2 * hour);
    addTask("remove me", hour);
    open();
    QTest::mouseClick(row("remove me")->findChild<QToolButton *>("taskDelete"), Qt::LeftButton);
    EXPECT_EQ(window()->findChild<QLabel *>("confirmDialogMessage")->text(), "هل أنت متأكد من حذف هذه المهمة؟");
    // Cancelling keeps both tasks and gives no message.
    answer("confirmDialogCancel");
    EXPECT_EQ(db->getAllTransactions().size(), 2u);
    EXPECT_FALSE(SnackHost::of(window())->isShowing());

    QTest::mouseClick(row("remove me")->findChild<QToolButton *>("taskDelete"), Qt::LeftButton);
    answer("confirmDialogConfirm");
    ASSERT_EQ(db->getAllTransactions().size(), 1u);
    EXPECT_EQ(rowTexts(), QStringList({"keep me"}));
    EXPECT_EQ(snack(), "تم حذف المهمة بنجاح");
}

TEST_F(TransactionsScreenTest, RefusedWritesAreCaughtAndKeepWhatWasTyped)
{
    auto task = addTask("Existing", hour);
    open();
    // Taken away only after the task is seeded, since addTask() writes through the same service.
    writeRight.allowed = false;
    // Taken from the error itself, so the expected wording follows the current language.
    const QString refusal = ReadOnlyWorkspaceError().message();

    add("New task");
    EXPECT_EQ(field()->text(), "New task");
    EXPECT_EQ(snack(), refusal);
    EXPECT_EQ(db->getAllTransactions().size(), 1u);
    // Dismissed between steps so that a later check cannot pass on a message left from an earlier
    // one.
    SnackHost::of(window())->dismissCurrent();

    QTest::mouseClick(row("Existing")->findChild<QAbstractButton *>("taskToggle"), Qt::LeftButton);
    EXPECT_FALSE(task->isDone);
    // A checkable button flips by itself when clicked, so the mark is checked as well as the
    // record: after a refusal it must be back to unticked.
    EXPECT_FALSE(row("Existing")->findChild<QAbstractButton *>("taskToggle")->isChecked());
    SnackHost::of(window())->dismissCurrent();

    QWidget *r = row("Existing");
    QTest::mouseDClick(r->findChild<QLabel *>("taskText"), Qt::LeftButton);
    r->findChild<QLineEdit *>("taskEditField")->setText("Renamed");
    QTest::keyClick(r->findChild<QLineEdit *>("taskEditField"), Qt::Key_Return);
    // A refused save keeps the edit open, whereas blank or unchanged text closes it.
    EXPECT_TRUE(r->findChild<QLineEdit *>("taskEditField")->isVisible());
    EXPECT_EQ(task->content, "Existing");
    EXPECT_EQ(snack(), refusal);
    SnackHost::of(window())->dismissCurrent();

    // The edit has to be left first, because the delete button is hidden while a row is being
    // edited.
    QTest::mouseClick(r->findChild<QToolButton *>("taskCancel"), Qt::LeftButton);
    QTest::mouseClick(r->findChild<QToolButton *>("taskDelete"), Qt::LeftButton);
    answer("confirmDialogConfirm");
    EXPECT_EQ(db->getAllTransactions().size(), 1u);
    EXPECT_EQ(snack(), refusal);
}

TEST_F(TransactionsScreenTest, LooksInBothLanguagesAndThemes)
{
    addTask("تجديد السجل التجاري لمؤسسة النور", 3 * hour);
    addTask("Call the owner of Al-Faisal Est. about the municipal licence renewal and the fees", 2 * hour);
    addTask("مراجعة مكتب العمل", hour, true);
    // The tasks are seeded once and shared by all the looks; only the screen is made anew for
    // each.
    forEachLook([&](const QString &suffix) {
        open();
        QWidget *r = row("مراجعة مكتب العمل");
        // Puts one row into editing so that the picture shows both states of a row.
        QTest::mouseDClick(r->findChild<QLabel *>("taskText"), Qt::LeftButton);
        QApplication::processEvents();
        test::saveShot(window(), "tasks_" + suffix);
        EXPECT_EQ(rows().size(), 3u);
        // The list lets the section's background (the dark grid) show through.
        EXPECT_FALSE(screen->findChild<QWidget *>("tasksListContent")->autoFillBackground());
        // Without this, screens from earlier looks would pile up in the shared window.
        delete screen;
    });
    // The empty list.
    for (const auto &t : db->getAllTransactions())
        db->deleteTransaction(t);
    // Also gives screen a valid value again, as the loop left it pointing at a deleted object.
    open();
    EXPECT_EQ(shown(), "tasksEmpty");
    test::saveShot(window(), "tasks_empty_ar_light");
}

TEST_F(TransactionsScreenTest, MarkupInATaskIsShownAsItIs)
{
    open();
    // A QLabel left on its default format would detect this as rich text and render the tags.
    const QString text = QStringLiteral("<b>call</b> <img src=/etc/hostname>");
    add(text);
    QCoreApplication::processEvents();
    int shown = 0;
    for (QLabel *label : screen->findChildren<QLabel *>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        // Adds 1 for each label holding the exact text. A total of 1 means it appears unaltered,
        // and in one label only.
        shown += label->text() == text;
    }
    EXPECT_EQ(shown, 1);
}
