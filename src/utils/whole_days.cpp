/*
 * Turns instants and stored dates into day numbers, so that the distance between two dates is a
 * plain subtraction. UTC values are shifted into the office's zone first, while other values go
 * through localDayOf.
 */
#include "utils/whole_days.h"

#include "utils/record_dates.h"

namespace orlumo {

namespace {

constexpr qint64 kEpochJulianDay = 2440588; // 1970-01-01
constexpr qint64 kMicrosPerDay = 86'400'000'000LL;

qint64 floorDiv(qint64 a, qint64 b)
{
    // C++ division cuts toward zero, so one is taken off when there is a remainder and the signs
    // differ: -1 / 1000 gives -1, not 0. Without this, instants just before 1970 would fall on day
    // 0.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

} // namespace

const QTimeZone &officeTimeZone()
{
    // Without the zone data Riyadh is still three hours ahead: it has kept no summer time since 1950.
    static const QTimeZone zone = [] {
        QTimeZone riyadh(QByteArrayLiteral("Asia/Riyadh"));
        return riyadh.isValid() ? riyadh : QTimeZone(3 * 3600);
    }();
    return zone;
}

qint64 officeDayOf(const kovra::DateTime &instant)
{
    const qint64 us = instant.microsecondsSinceEpoch();
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(floorDiv(us, 1000), Qt::UTC);
    // The offset, in seconds, is added before the division: 22:00 UTC plus three hours is 01:00,
    // so the next day is counted.
    return floorDiv(us + qint64(officeTimeZone().offsetFromUtc(at)) * 1'000'000, kMicrosPerDay);
}

qint64 calendarDayOf(const kovra::DateTime &date)
{
    return date.isUtc() ? officeDayOf(date) : localDayOf(date.microsecondsSinceEpoch());
}

QDate calendarDateOf(const kovra::DateTime &date)
{
    return dateOfDay(calendarDayOf(date));
}

QDate dateOfDay(qint64 daysSinceEpoch)
{
    return QDate::fromJulianDay(daysSinceEpoch + kEpochJulianDay);
}

qint64 daysUntil(const kovra::DateTime &date, const kovra::DateTime &now)
{
    return calendarDayOf(date) - officeDayOf(now);
}

std::optional<kovra::DateTime> readStoredDate(const kovra::Value &value)
{
    return readDateLenient(value);
}

const kovra::Value &workerDocumentDate(const kovra::Value::Map &doc)
{
    const kovra::Value &expiryDate = doc.value(QStringLiteral("expiryDate"));
    return expiryDate.isNull() ? doc.value(QStringLiteral("expiry")) : expiryDate;
}

} // namespace orlumo
