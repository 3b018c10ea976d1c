#pragma once
// The one way a screen shows a calendar date. Arabic reads day first, as the office writes dates
// ("04/01/2027"); English names the month ("4 Jan 2027"), since 1/3/2027 reads as January there.
// Stored dates, file contents and file names keep their own forms.

#include "kovra/value.h"

#include <QDate>
#include <QString>

namespace orlumo {

// In the current interface language; "" for an invalid date.
QString displayDate(const QDate &date);
QString displayDate(const QDate &date, bool arabic);
// The calendar date a stored date names (the wall date of local text).
QString displayDate(const kovra::DateTime &date);

} // namespace orlumo
