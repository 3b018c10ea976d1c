// Enter on a focused button, Enter in a dialog, and the Tab order of rows made after their list.
#include "widget_fixture.h"
#include "widgets/card_keys.h"
#include "widgets/confirm_dialog.h"
#include "widgets/dialog_overlay.h"
#include "widgets/lazy_column.h"
#include "widgets/virtual_card_list.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace orlumo;
using orlumo::test::WidgetTest;

// Keys are sent to a chosen widget or to whichever one has the focus, and the outcome is read from
// counters raised by clicked, from a callback's answer, or from the object names the focus passes
// through. Widgets are parented to the fixture's window() or placed in an overlay opened on it.
class ButtonKeysTest : public WidgetTest {};

namespace {

// A button drawn by the application itself, as the side bar's and the home page's are.
class PaintedButton final : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    // QAbstractButton leaves paintEvent pure virtual, so the class needs this body to be created
    // at all; it can stay empty because only key handling is checked.
    void paintEvent(QPaintEvent *) override {}
};

} // namespace

TEST_F(ButtonKeysTest, EnterPressesTheFocusedButtonButNotACheckBox)
{
    struct Case {
        const char *kind;
        QAbstractButton *button;
        bool pressedByEnter;
    };
    auto *push = new QPushButton("push", window());
    auto *tool = new QToolButton(window());
    auto *painted = new PaintedButton(window());
    painted->setFocusPolicy(Qt::StrongFocus);
    auto *box = new QCheckBox("box", window());
    for (const Case c : {Case{"push button", push, true}, Case{"tool button", tool, true},
                         Case{"painted button", painted, true}, Case{"check box", box, false}}) {
        // Return is the main key and Enter the one on the keypad, so four buttons with two keys
        // each make eight passes.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            int presses = 0;
            const auto connection = QObject::connect(c.button, &QAbstractButton::clicked, [&] { ++presses; });
            c.button->show();
            c.button->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(c.button->hasFocus()) << c.kind;
            // The keypad key carries KeypadModifier, as a real one does, so a handler that accepts
            // Enter only without modifiers would fail here.
            QTest::keyClick(c.button, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            EXPECT_EQ(presses, c.pressedByEnter ? 1 : 0) << c.kind << " " << QTest::toString(key);
            // The lambda holds a reference to this pass's presses, while the button lives on into
            // the next pass; left connected, it would write to a variable that is gone.
            QObject::disconnect(connection);
        }
    }
    // A disabled button stays unpressed; Enter with Ctrl is not a press.
    int presses = 0;
    QObject::connect(tool, &QAbstractButton::clicked, [&] { ++presses; });
    tool->setFocus();
    QTest::keyClick(tool, Qt::Key_Return, Qt::ControlModifier);
    // Disabling takes the focus away, so the key below goes to the tool button directly. The one
    // counter spans both key presses, and 0 means neither counted.
    tool->setEnabled(false);
    QTest::keyClick(tool, Qt::Key_Return);
    EXPECT_EQ(presses, 0);
}

TEST_F(ButtonKeysTest, EnterInADialogFieldIsItsDefaultChoiceAndNeverADangerousOne)
{
    auto *dialog = new DialogOverlay(window(), "Add");
    auto *field = new QLineEdit;
    dialog->body()->addWidget(field);
    auto *cancel = dialog->addButton("Cancel", "cancel");
    auto *add = dialog->addButton("Add", "add");
    add->setDefault(true);
    int added = 0;
    int cancelled = 0;
    QObject::connect(add, &QPushButton::clicked, [&] { ++added; });
    QObject::connect(cancel, &QPushButton::clicked, [&] { ++cancelled; });
    dialog->open();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(added, 1);
    cancel->setFocus();
    QTest::keyClick(cancel, Qt::Key_Return);
    EXPECT_EQ(cancelled, 1) << "a focused button is pressed, not the default";
    // Still 1 from the Return in the field; had Return on Cancel also set off the default, this
    // would be 2.
    EXPECT_EQ(added, 1);
    dialog->close();
    // The first dialog must be gone before the question opens, because the next key goes to
    // whatever holds the focus.
    flushDeletes();

    // A delete question has no default: Enter anywhere never confirms it.
    std::optional<bool> answer;
    showConfirmDialog(window(), "Delete", "Delete?", "Delete", true, [&](std::optional<bool> r) { answer = r; });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    flushDeletes();
    // The three states differ: empty if the callback never ran, true if Enter confirmed, false if
    // the question ended in a refusal. Only the last passes.
    EXPECT_EQ(answer, std::optional<bool>(false));
}

// Rows made later than the widgets after their list still come right after the list in the Tab order.
TEST_F(ButtonKeysTest, RowsMadeLaterStandInTheTabOrderWhereTheyAreSeen)
{
    auto *page = new QWidget(window());
    page->resize(400, 600);
    auto *column = new QVBoxLayout(page);
    auto *before = new QLineEdit(page);
    before->setObjectName("before");
    column->addWidget(before);
    auto *rows = new LazyColumn(page);
    rows->setKeyboardRows(true);
    column->addWidget(rows);
    // This button exists before any row does. Qt's Tab order follows creation by default, so
    // without reordering the rows would come after it.
    auto *after = new QPushButton("after", page);
    after->setObjectName("after");
    column->addWidget(after);
    column->addStretch(1);
    page->show();
    // Each field is named after its key, so the focus walk below reads as a list of keys.
    rows->setFactory([](const QString &key, int) {
        auto *row = new QWidget;
        row->setMinimumHeight(30);
        auto *h = new QVBoxLayout(row);
        auto *edit = new QLineEdit(row);
        edit->setObjectName(key);
        h->addWidget(edit);
        return row;
    });
    // Rows come and go at the top, as entries added first do.
    rows->setKeys({"b"});
    flushDeletes();
    // Now "a" is made after "b" but stands above it; plain creation order would give before,
    // after, b, a.
    rows->setKeys({"a", "b"});
    flushDeletes();
    before->setFocus(Qt::TabFocusReason);
    QStringList order;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(order, (QStringList{"a", "b", "after"}));
    // The walk back starts on "after", where the first loop stopped, and appends to the same list,
    // so entries 3 to 5 are the Shift+Tab steps that mid(3) picks out.
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        order << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(order.mid(3), (QStringList{"b", "a", "before"})) << "Shift+Tab passes the column itself by";
}
