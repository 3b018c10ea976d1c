#pragma once
// The one look of the application's date pickers: the same title and buttons on every picker and,
// where a month is shown, the Saudi week (Sunday first, Friday and Saturday the weekend) in the
// colours of the look the picker opens in.

#include <QColor>
#include <QString>

#include <utility>

class QCalendarWidget;
class QPushButton;

namespace orlumo {

struct AppTheme;
class DialogOverlay;

QString datePickerTitle(bool arabic);
// Cancel and Confirm at the dialog's end, named as given; returns them in that order.
std::pair<QPushButton *, QPushButton *> addDatePickerButtons(DialogOverlay *dialog, bool arabic,
                                                             const QString &cancelName, const QString &confirmName);

// The weekend's day names and numbers, distinct from the working days in either look.
QColor datePickerWeekendColor(const AppTheme &theme);
// The month grid of a picker: the interface language's names, the Saudi week and the look's colours.
void applyDatePickerLook(QCalendarWidget *calendar, bool arabic, const AppTheme &theme);

} // namespace orlumo
