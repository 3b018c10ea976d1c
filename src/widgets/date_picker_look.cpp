/*
 * Supplies the wording, the button pair and the calendar styling of a date picker. Nothing is
 * remembered between calls: the language and the theme come in as arguments, and the dialog or
 * calendar passed in is changed in place. Colours and locale are therefore fixed at the time of
 * the call, and applyDatePickerLook has to run again after a change of either.
 */
#include "widgets/date_picker_look.h"

#include "utils/app_theme.h"
#include "widgets/dialog_overlay.h"

#include <QCalendarWidget>
#include <QLocale>
#include <QPushButton>
#include <QTextCharFormat>

namespace orlumo {

QString datePickerTitle(bool arabic)
{
    return arabic ? QStringLiteral("اختيار التاريخ") : QStringLiteral("Select date");
}

// Returns the cancel button first and the confirm button second. Neither is connected to anything
// here, so the caller has to wire both.
std::pair<QPushButton *, QPushButton *> addDatePickerButtons(DialogOverlay *dialog, bool arabic,
                                                             const QString &cancelName, const QString &confirmName)
{
    auto *cancel = dialog->addButton(arabic ? QStringLiteral("إلغاء") : QStringLiteral("Cancel"), cancelName,
                                     QStringLiteral("text"));
    auto *confirm = dialog->addButton(arabic ? QStringLiteral("تأكيد") : QStringLiteral("Confirm"), confirmName);
    confirm->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: none; }"
                                          "QPushButton:hover { background-color: %2; }")
                               .arg(AppTheme::successGreen.name(), AppTheme::successGreen.darker(110).name()));
    return {cancel, confirm};
}

QColor datePickerWeekendColor(const AppTheme &theme)
{
    // The light look's red is too dark to read on the navy of the dark look.
    return theme.dark ? QColor(0xFF, 0x8A, 0x80) : AppTheme::errorRed;
}

void applyDatePickerLook(QCalendarWidget *calendar, bool arabic, const AppTheme &theme)
{
    // The names follow the interface; the week is the office's whatever the locale says.
    calendar->setLocale(arabic ? QLocale(QLocale::Arabic, QLocale::SaudiArabia)
                               : QLocale(QLocale::English, QLocale::UnitedStates));
    // Must come after setLocale, as the calendar takes its first day from a newly set locale and
    // would undo this.
    calendar->setFirstDayOfWeek(Qt::Sunday);
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);

    const QColor weekend = datePickerWeekendColor(theme);
    // Qt numbers the days from Monday, 1, to Sunday, 7, so the loop covers the whole week and
    // marks 5 and 6. The working days need a format too: QCalendarWidget shows Saturday and Sunday
    // in red by default, and Sunday would keep that if it were skipped.
    for (int day = Qt::Monday; day <= Qt::Sunday; ++day) {
        const bool isWeekend = day == Qt::Friday || day == Qt::Saturday;
        QTextCharFormat format;
        format.setForeground(isWeekend ? weekend : theme.text);
        calendar->setWeekdayTextFormat(Qt::DayOfWeek(day), format);
    }
    QTextCharFormat header;
    header.setForeground(theme.secondaryText);
    header.setFontWeight(QFont::Bold);
    calendar->setHeaderTextFormat(header);

    const QColor grid = theme.dark ? theme.surface : QColor(Qt::white);
    // The navigation bar is found by the object name Qt gives it inside the calendar. %1 and %2
    // serve twice, so the selected day has the same colours as that bar. The days' own colours
    // come from the weekday formats above; %5 greys the view when it is disabled.
    calendar->setStyleSheet(
        QStringLiteral("QCalendarWidget QWidget#qt_calendar_navigationbar { background-color: %1;"
                       " border-radius: 8px; }"
                       "QCalendarWidget QToolButton { color: %2; background: transparent; font-weight: bold;"
                       " padding: 4px 8px; }"
                       "QCalendarWidget QToolButton:hover { background-color: rgba(255, 255, 255, 40);"
                       " border-radius: 6px; }"
                       "QCalendarWidget QToolButton::menu-indicator { image: none; }"
                       "QCalendarWidget QSpinBox { color: %2; background: transparent; border: none;"
                       " selection-background-color: transparent; }"
                       "QCalendarWidget QAbstractItemView { background-color: %3; color: %4;"
                       " selection-background-color: %1; selection-color: %2; outline: 0; }"
                       "QCalendarWidget QAbstractItemView:disabled { color: %5; }")
            .arg(theme.primary.name(), theme.onPrimary.name(), grid.name(), theme.text.name(),
                 theme.secondaryText.name()));
}

} // namespace orlumo
