#pragma once

#include "kovra/value.h"

#include <QDate>
#include <QTimeZone>

#include <optional>

namespace orlumo {

// Days are the office's calendar days in Riyadh, whatever zone the machine is set to: a document
// that expires tomorrow is one day away all evening and due today from midnight on. The due-date
// centre, the company cards, the alerts, the open-items count and the reports all count with this.

// The office's zone.
const QTimeZone &officeTimeZone();

// The office's date at an instant, as days since 1970-01-01.
qint64 officeDayOf(const kovra::DateTime &instant);
// The calendar date a stored date names, as days since 1970-01-01: local text is the wall date it was
// written with; a time with a zone is the office's date at that time.
qint64 calendarDayOf(const kovra::DateTime &date);
QDate calendarDateOf(const kovra::DateTime &date);
QDate dateOfDay(qint64 daysSinceEpoch);

// Whole calendar days from the office's today to date: 0 today, 1 tomorrow, negative once past.
qint64 daysUntil(const kovra::DateTime &date, const kovra::DateTime &now);
// A date before today has expired; today's is due today, not expired.
inline bool isPastDay(qint64 days)
{
    return days < 0;
}

// A stored expiry or due date: a date value as it is, text read as ISO-8601 (local time without a
// zone). Nothing for a missing value, empty text or text that is no date.
std::optional<kovra::DateTime> readStoredDate(const kovra::Value &value);

// A worker document's date: expiryDate, or expiry when that is missing.
const kovra::Value &workerDocumentDate(const kovra::Value::Map &doc);

} // namespace orlumo
