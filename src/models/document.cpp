/*
 * Holds a document's name, number and two dates, turns them to and from a map, and tells whether
 * the expiry has passed or is near. The expiry questions go through wholeDaysLeft with the time
 * given; the forms without an argument pass the present.
 */
#include "models/document.h"

#include "models/sync_record.h"
#include "utils/record_dates.h"
#include "utils/whole_days.h"

namespace orlumo {

using kovra::DateTime;
using kovra::Value;

// createdAt copies expiryDate, so both hold one instant; this needs expiryDate declared before
// createdAt in the class.
Document::Document() : expiryDate(nowDateTime()), createdAt(expiryDate) {}

Value::Map Document::toMap() const
{
    return Value::Map{{"name", name},
                      {"number", number},
                      {"expiryDate", expiryDate.toIso8601()},
                      {"createdAt", createdAt.toIso8601()}};
}

Document Document::fromMap(const Value::Map &map)
{
    auto dateOrNow = [&](const char *key) {
        const Value &v = map.value(key);
        return v.isNull() ? nowDateTime() : readDateStrict(v);
    };
    Document d;
    d.name = record_fields::text(map, "name");
    d.number = record_fields::text(map, "number");
    d.expiryDate = dateOrNow("expiryDate");
    d.createdAt = dateOrNow("createdAt");
    return d;
}

qint64 Document::wholeDaysLeft(const DateTime &now) const
{
    return daysUntil(expiryDate, now);
}

bool Document::isExpired(const DateTime &now) const
{
    return isPastDay(wholeDaysLeft(now));
}

bool Document::isExpiringSoon(const DateTime &now) const
{
    const qint64 days = wholeDaysLeft(now);
    // Day 0 and day 30 count; 31 and negative numbers do not.
    return days >= 0 && days <= 30;
}

bool Document::isExpired() const
{
    return isExpired(nowDateTime());
}

bool Document::isExpiringSoon() const
{
    return isExpiringSoon(nowDateTime());
}

} // namespace orlumo
