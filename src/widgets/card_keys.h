#pragma once
// What the keyboard does on lists of cards and on pushed pages: a card takes the focus and opens on
// Enter or Space, the arrow keys walk the cards, Tab follows the order the cards are seen in, and a
// focused button acts on Enter as it does on Space.

#include <QList>

#include <functional>

class QAbstractButton;
class QKeyEvent;
class QWidget;

namespace orlumo {

// Makes card a stop of Tab and a click; Enter or Space on it (not on a control inside it) runs open.
void makeKeyboardCard(QWidget *card, std::function<void()> open);

// The move an arrow key asks for among cards laid out columns wide, in reading order: +1 the next
// card, -1 the previous one, +columns or -columns the card below or above; Home and End give the
// first and last (as INT_MIN and INT_MAX). 0 for any other key. Left and right follow the direction
// the cards are laid out in, so they are mirrored in right to left.
int cardStep(const QKeyEvent *event, const QWidget *cards, int columns);

// Puts widgets into the Tab order right after anchor, in the order given, each followed by the
// controls inside it that take Tab (in the order they were made). anchor must take Tab itself.
void chainAfter(QWidget *anchor, const QList<QWidget *> &widgets);

// Makes anchor (a list that holds cards, a column of rows) a stop Tab passes through: reached with
// Tab or Shift+Tab it hands the focus on in the same direction, to the rows chained after it or past
// them. A click still gives it the focus.
void passFocusOn(QWidget *anchor);

// The first control inside w that takes Tab and is shown (with preferField, its first text field when
// it has one), or nothing.
QWidget *firstTabStopIn(QWidget *w, bool preferField = false);

// Once per application: Enter on a focused button presses it, as Space does (push buttons that are
// some dialog's default choice keep their own handling).
void installEnterOnButtons();

// Keys of a page pushed over the window: Escape, Alt+Left, and Backspace outside a text field press
// the page's back button (whatever that button does first: asking about unsaved changes, say).
void installPageKeys(QWidget *page);

// Ctrl+S anywhere in page presses its save button (while that can be pressed).
void saveOnCtrlS(QWidget *page, QAbstractButton *save);

// Gives a page that has just opened the focus: its first text field, else its first control other
// than its back button or a delete button, else the page itself.
void focusFirstStop(QWidget *page);

} // namespace orlumo
