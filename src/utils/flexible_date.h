#pragma once
// The rules of the flexible date picker: typed day/month/year in Western, Arabic-Indic or Persian
// digits, three selectors kept in step with the text, and a range of allowed dates. The dialog in
// widgets/flexible_date_picker_dialog is a view over FlexibleDateModel.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orlumo::flexible_date {

// Trimmed, with Arabic-Indic and Persian digits turned into Western ones.
QString normalizeDigits(const QString &text);
// What the text field admits: digits of the three kinds, "/", ".", "-" and blanks; the rest is dropped.
QString filterInput(const QString &text);

// A typed date: a real calendar day whose year may lie far outside what QDate can hold.
struct ParsedDate {
    qint64 year = 0; // 0 and below, or beyond a billion: never inside a range
    int month = 0;
    int day = 0;
    // The date when the year is one QDate holds (1 .. 999,999,999), else none.
    std::optional<QDate> toDate() const;
    friend bool operator==(const ParsedDate &, const ParsedDate &) = default;
};

// Day, month and year split at runs of "/", "-" and "."; each a whole number (blanks around it
// allowed). Nothing when it does not read as a real day. Numbers of any length are read without
// overflow: a year too large for the calendar still gives a ParsedDate, which no range contains.
std::optional<ParsedDate> parseManualDate(const QString &text);

// The last day of the month, leap years included (any year, proleptic Gregorian).
int daysInMonth(qint64 year, int month);
// dd/MM/yyyy ("05/03/2024").
QString formatDate(const QDate &date);
QDate clampDate(const QDate &date, const QDate &first, const QDate &last);
// first <= date <= last; a year outside the calendar is never inside.
bool inRange(const ParsedDate &date, const QDate &first, const QDate &last);

QString monthName(int month, bool arabic);

enum class PickerError { None, InvalidText, OutOfRange };

// The dialog's state: the selected day, month and year, the text of the field and the error shown.
class FlexibleDateModel {
public:
    // start: the initial date (today when none), cut to the day and clamped into first..last.
    FlexibleDateModel(const QDate &first, const std::optional<QDate> &initial, const QDate &last, const QDate &today);

    QDate first() const { return _first; }
    QDate last() const { return _last; }
    int day() const { return _day; }
    int month() const { return _month; }
    int year() const { return _year; }
    QString text() const { return _text; }
    PickerError error() const { return _error; }

    // Typing changes only the text; it is read on Enter and on confirm.
    void setText(const QString &text) { _text = text; }
    // Reads the text: an unreadable one or one outside the range sets the error and changes nothing
    // else; a good one moves the selectors, rewrites the text as dd/MM/yyyy and clears the error.
    void applyManualInput();
    void selectDay(int day);
    void selectMonth(int month);
    void selectYear(int year);

    QList<int> years() const;
    QList<int> months() const;
    QList<int> days() const;
    // What each selector shows: its value when in its list, else the list's first entry.
    int shownDay() const;
    int shownMonth() const;
    int shownYear() const;

    // The selected date when the day and month are in their lists.
    std::optional<QDate> currentDate() const;
    // The text wins over the selectors; gives the date to close with, or none to stay open.
    std::optional<QDate> confirm();

private:
    void syncTextFromSelectors();

    QDate _first;
    QDate _last;
    int _day = 1;
    int _month = 1;
    int _year = 2000;
    QString _text;
    PickerError _error = PickerError::None;
};

} // namespace orlumo::flexible_date
