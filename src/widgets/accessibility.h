#pragma once

#include <QAccessible>
#include <QString>

#include <functional>

class QWidget;

namespace orlumo {

// What a screen reader says for a control, in the interface language: set now and again at every
// language switch. The tooltip variant sets the tooltip to the same words, for icon-only buttons.
void setAccessibleText(QWidget *control, const char *arabic, const char *english);
void setAccessibleText(QWidget *control, std::function<QString()> name);
void setAccessibleTextAndTip(QWidget *control, const char *arabic, const char *english);

// A role for a widget the toolkit would read as a plain pane: a dialog, an alert, a heading, a check
// box painted by hand. Its name is its accessible name (or, for a dialog, its window title).
void setAccessibleRole(QWidget *widget, QAccessible::Role role);
// Marks a hand-painted mark as checkable and tells a screen reader its state now.
void setAccessibleChecked(QWidget *widget, bool checked);

// Tells a screen reader that alert (a widget shown with the alert role and its message as its name)
// has just appeared, so the message is read out without the focus moving to it.
void announceAlert(QWidget *alert);

} // namespace orlumo
