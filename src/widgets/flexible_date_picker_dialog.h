#pragma once

#include "utils/flexible_date.h"
#include "widgets/dialog_overlay.h"

#include <QCoro/QCoroTask>
#include <QDate>

#include <functional>
#include <optional>

class QComboBox;
class QGridLayout;
class QLabel;

namespace orlumo {

class CustomTextField;

// Asks for one date: typed as day/month/year (Western, Arabic-Indic or Persian digits) or picked with
// three selectors kept in step with the text. Only dates from first to last close it.
class FlexibleDatePickerDialog : public DialogOverlay {
    Q_OBJECT
public:
    FlexibleDatePickerDialog(QWidget *anyWidgetInWindow, const QDate &first, const std::optional<QDate> &initial,
                             const QDate &last);

    const flexible_date::FlexibleDateModel &model() const { return _model; }

signals:
    void chosen(const QDate &date);

protected:
    void layoutPanel(const QRect &area) override;

private:
    void applyManualInput();
    void confirm();
    void refresh();
    void arrangeSelectors(bool wide);

    flexible_date::FlexibleDateModel _model;
    bool _arabic;
    CustomTextField *_field;
    QLabel *_error;
    QComboBox *_day;
    QComboBox *_month;
    QComboBox *_year;
    QWidget *_selectors;
    QGridLayout *_grid;
    QList<QWidget *> _cells; // day, month, year: each a label above its selector
    int _wide = -1;
};

// Opens the picker over the window and returns at once. onResult gets the chosen day, or nothing when
// the user cancels or dismisses it; it is not called when the window goes away first.
FlexibleDatePickerDialog *showFlexibleDatePicker(QWidget *anyWidgetInWindow, const QDate &first,
                                                 const std::optional<QDate> &initial, const QDate &last,
                                                 std::function<void(std::optional<QDate>)> onResult);

// The same for coroutines.
QCoro::Task<std::optional<QDate>> pickFlexibleDate(QWidget *anyWidgetInWindow, QDate first,
                                                   std::optional<QDate> initial, QDate last);

} // namespace orlumo
