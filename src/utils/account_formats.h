#pragma once
// Number, date and value texts of the account forms, their prints and the accounts list.

#include "kovra/value.h"

#include <QDate>
#include <QString>

#include <optional>

namespace orlumo {

// An amount typed by the user: ASCII digits with an optional sign, decimal point and exponent,
// blanks around it allowed. Anything else (empty, letters, "12,5", Arabic-Indic digits) is 0, and so
// is a number that does not fit a double ("1e400"): a NaN or an infinity would spoil every total
// and could never be sent to the server.
double parseAmount(const QString &text);

// An amount held in a stored item: an integer or a decimal number; anything else (text even when it
// spells a number, a flag, null, a missing key) and a non-finite number count as 0.
double storedAmount(const kovra::Value &value);

// The shortest decimal text that reads back to the same number, with at least one digit after the
// point in the plain form: 1500 -> "1500.0", 12.5 -> "12.5", 1e21 -> "1e+21".
QString shortestNumberText(double value);

// Rounded to whole riyals, halves away from zero: 100.5 -> "101", -0.4 -> "0".
QString roundedAmountText(double value);

// Exactly two decimals: 12.5 -> "12.50", -20 -> "-20.00".
QString twoDecimalsText(double value);

// The text form of a stored value: texts as they are, numbers in their shortest form, flags as
// "true"/"false", dates as ISO text; null gives nothing.
std::optional<QString> valueText(const kovra::Value &value);

// A new item identity: the time in microseconds since the epoch as decimal digits, always above the
// previous one handed out, so items made in one go never share an identity.
QString newItemId();

// The calendar day of a record time, in the zone it was written in.
QDate dayOf(const kovra::DateTime &time);
// "2025/03/01"
QString paddedYearFirstDate(const QDate &date);
// "2025/3/1"
QString yearFirstDate(const QDate &date);
// A date in an item: a date value as it is, ISO text read as a date; nothing otherwise.
std::optional<kovra::DateTime> itemDate(const kovra::Value &value);

} // namespace orlumo
