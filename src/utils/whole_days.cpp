#include "utils/whole_days.h"

#include "utils/record_dates.h"

namespace orlumo {

qint64 wholeDaysUntil(const kovra::DateTime &date, const kovra::DateTime &now)
{
    constexpr qint64 microsPerDay = 86'400'000'000LL;
    // Integer division truncates toward zero, as the rule wants for past dates too.
    return (date.microsecondsSinceEpoch() - now.microsecondsSinceEpoch()) / microsPerDay;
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
