/*
 * Reads ISO-8601 text into microsecond DateTime values and gives dates back as text or null. Text
 * with a zone is reduced to UTC by plain calendar arithmetic, while text without one goes through
 * Qt's local time rules. The strict reader throws on what it cannot read, and the lenient one
 * returns nothing.
 */
#include "models/record_dates.h"

#include "kovra/util/errors.h"
#include "utils/app_context.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

namespace orlumo {

using kovra::DateTime;
using kovra::Value;

namespace {

// Days from 1970-01-01 to the given proleptic Gregorian date (year 0 = 1 BC).
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day last. For 1970-01-01, y becomes 1969,
    // era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted first to round down: -1 falls
    // in era -1 with yoe 399.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

bool isLeap(qint64 y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(qint64 y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

const QRegularExpression &isoPattern()
{
    // Groups 1 to 3 are the date, 4 to 7 the time and its fraction, 8 the whole zone, 9 to 11 its
    // sign, hours and minutes. A zone can only follow a time. Without dashes the year gives digits
    // back until the rest fits: "20240115" splits into 2024, 01 and 15.
    static const QRegularExpression re(
        QStringLiteral("^([+-]?[0-9]{4,6})-?([0-9]{2})-?([0-9]{2})"                            // date
                       "(?:[Tt ]([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(?:[.,]([0-9]+))?)?)?" // time
                       "( ?[zZ]| ?([-+])([0-9]{2})(?::?([0-9]{2}))?)?)?$"));                   // zone
    return re;
}

} // namespace

std::optional<DateTime> parseIsoDateTime(QStringView text)
{
    const QRegularExpressionMatch m = isoPattern().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // A part left out counts as 0, so "2024-05-01T10" means 10:00:00.
    auto number = [&](int group) { return m.capturedView(group).isEmpty() ? 0 : m.capturedView(group).toLongLong(); };
    const qint64 year = number(1);
    const int month = int(number(2));
    const int day = int(number(3));
    const int hour = int(number(4));
    const int minute = int(number(5));
    const int second = int(number(6));
    // The month is tested before daysInMonth uses it as an array index.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // The fraction: its first six digits, as microseconds.
    QString fraction = m.captured(7).left(6);
    // Padding on the right keeps the scale: "5" becomes 500000 microseconds.
    const qint64 micros = fraction.isEmpty() ? 0 : fraction.leftJustified(6, u'0').toLongLong();

    if (!m.capturedView(8).isEmpty()) {
        qint64 offsetMinutes = 0;
        if (!m.capturedView(9).isEmpty()) {
            const int oh = int(number(10));
            const int om = int(number(11));
            if (oh > 23 || om > 59)
                return std::nullopt;
            // The sign covers the minutes too: -03:30 is -210.
            offsetMinutes = (oh * 60 + om) * (m.capturedView(9) == u"-" ? -1 : 1);
        }
        const qint64 seconds =
            daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 + minute * 60 + second;
        // Local time minus offset is UTC: 10:00+03:00 becomes 07:00.
        return DateTime((seconds - offsetMinutes * 60) * 1000000 + micros, true);
    }

    // Local time: the zone rules decide the offset. Qt has no year 0; its year -1 is 1 BC.
    const int qtYear = int(year <= 0 ? year - 1 : year);
    const QDate date(qtYear, month, day);
    const QTime time(hour, minute, second, int(micros / 1000));
    QDateTime local(date, time, Qt::LocalTime);
    if (!local.isValid()) {
        // A time skipped by a daylight-saving change: read it with the offset in force before the change.
        local = QDateTime(date, time.addSecs(-3600), Qt::LocalTime).addSecs(3600);
        if (!local.isValid())
            return std::nullopt;
    }
    // QTime holds only milliseconds, so the remaining microseconds are added back: 123456 passes
    // through Qt as 123, and 456 returns here.
    return DateTime(local.toMSecsSinceEpoch() * 1000 + micros % 1000, false);
}

DateTime readDateStrict(const Value &value)
{
    const QString &text = value.toString(); // TypeError unless text
    // Only text is accepted here; a value that already holds a date-time throws as well, unlike in
    // readDateLenient.
    if (auto parsed = parseIsoDateTime(text))
        return *parsed;
    throw kovra::FormatError(QStringLiteral("Invalid date format"));
}

std::optional<DateTime> readDateLenient(const Value &value)
{
    switch (value.type()) {
    case Value::Type::String:
        return parseIsoDateTime(value.toString());
    case Value::Type::DateTime:
        return value.toDateTime();
    case Value::Type::DateTimeWithoutTZ:
        return value.toDateTimeWithoutTZ().toDateTime();
    default:
        return std::nullopt; // numbers, flags and lists have no date text
    }
}

Value isoOrNull(const std::optional<DateTime> &date)
{
    return date ? Value(date->toIso8601()) : Value();
}

DateTime nowDateTime()
{
    return DateTime::fromQDateTime(AppContext::current().clock().now().toLocalTime());
}

} // namespace orlumo
