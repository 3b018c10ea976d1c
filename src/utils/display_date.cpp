/*
 * Turns a calendar date into screen text; the one-argument forms fill in the interface language or
 * the calendar date and end in the two-argument one.
 */
#include "utils/display_date.h"

#include "utils/text.h"
#include "utils/whole_days.h"

namespace orlumo {

QString displayDate(const QDate &date, bool arabic)
{
    // This also keeps the month index below inside its table, since an invalid QDate gives month
    // 0.
    if (!date.isValid())
        return {};
    if (arabic)
        return QStringLiteral("%1/%2/%3")
            .arg(date.day(), 2, 10, QLatin1Char('0'))
            .arg(date.month(), 2, 10, QLatin1Char('0'))
            .arg(date.year());
    // Fixed English names: the system's locale must not turn them into another language.
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The day is not padded here, unlike the Arabic form.
    return QStringLiteral("%1 %2 %3").arg(date.day()).arg(QLatin1String(months[date.month() - 1])).arg(date.year());
}

QString displayDate(const QDate &date)
{
    return displayDate(date, isArabic());
}

QString displayDate(const kovra::DateTime &date)
{
    return displayDate(calendarDateOf(date));
}

} // namespace orlumo
