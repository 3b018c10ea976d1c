/*
 * Turns typed text and stored values into numbers, dates and identities, and numbers and dates
 * back into text. The amount readers answer 0 for what they cannot read, so sums built on them
 * stay finite. valueText() picks the text form by the stored type and hands decimals to
 * shortestNumberText(), while the two rounding functions give fixed forms. newItemId() alone keeps
 * state between calls: the last identity handed out.
 */
#include "utils/account_formats.h"

#include "utils/record_dates.h"
#include "utils/app_context.h"

#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace orlumo {

using kovra::Value;

double parseAmount(const QString &text)
{
    // The pattern decides what counts as a number before any conversion: "5." and ".5" pass, while
    // "." alone, "inf" and "nan" do not, although from_chars would accept the last two.
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    const QString trimmed = text.trimmed();
    if (!number.match(trimmed).hasMatch())
        return 0;
    // from_chars reads the same under every process locale (strtod takes "," as the point under de_DE).
    QByteArray latin = trimmed.toLatin1();
    // from_chars takes a leading minus but no plus, so "+5" would fail without this.
    if (latin.startsWith('+'))
        latin.remove(0, 1);
    double value = 0;
    const auto [end, ec] = std::from_chars(latin.constData(), latin.constData() + latin.size(), value);
    // Out of range is an error here, so "1e400" gives 0, and so does a number too small for a
    // double.
    if (ec != std::errc() || end != latin.constData() + latin.size())
        return 0;
    return std::isfinite(value) ? value : 0;
}

double storedAmount(const Value &value)
{
    if (!value.isNumber())
        return 0;
    const double v = value.toDouble();
    return std::isfinite(v) ? v : 0;
}

QString shortestNumberText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    // Zero has no leading digit to place, so it is answered here, with its sign kept.
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    // The shortest round-trip digits, then placed as a script language shows numbers.
    char buf[64];
    // The sign is left out here and put back at the end. 1500 is written "1.5e+03", which leaves
    // the digits "15" (k = 2) and exponent 3, so n = 4.
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    const std::string sci(buf, res.ptr);
    const std::size_t e = sci.find('e');
    std::string digits = sci.substr(0, e);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const int exponent = std::atoi(sci.c_str() + e + 1);
    const int k = int(digits.size());
    const int n = exponent + 1; // value = 0.digits x 10^n

    std::string out;
    // Whole numbers below 1e21 are filled up with zeros: "15" with n = 4 becomes "1500.0".
    if (k <= n && n <= 21) {
        out = digits + std::string(std::size_t(n - k), '0') + ".0";
    } else if (0 < n && n <= 21) {
        // The point falls inside the digits: 12.5 has "125" and n = 2, so "12" and "5" are joined
        // by it.
        out = digits.substr(0, std::size_t(n)) + '.' + digits.substr(std::size_t(n));
    } else if (-6 < n && n <= 0) {
        // Small fractions stay plain down to 0.000001 (n = -5, five zeros after the point);
        // 0.0000001 has n = -6 and takes the exponent form.
        out = "0." + std::string(std::size_t(-n), '0') + digits;
    } else {
        // One digit stands before the point and the exponent is n - 1 without padding: 1e21 has n
        // = 22 and gives "1e+21", 1.5e-7 gives "1.5e-7".
        out = digits.substr(0, 1);
        if (k > 1)
            out += '.' + digits.substr(1);
        out += 'e';
        out += n - 1 >= 0 ? "+" : "-";
        out += std::to_string(std::abs(n - 1));
    }
    if (value < 0)
        out.insert(out.begin(), '-');
    return QString::fromStdString(out);
}

QString roundedAmountText(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // std::round takes halves away from zero; adding 0.0 turns -0 into 0.
    return QString::number(std::round(value) + 0.0, 'f', 0);
}

QString twoDecimalsText(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0.00");
    QString text = QString::number(value, 'f', 2);
    // A small negative such as -0.001 rounds to "-0.00"; the sign is dropped so that it reads as
    // plain zero.
    if (text == QLatin1String("-0.00"))
        text = QStringLiteral("0.00");
    return text;
}

std::optional<QString> valueText(const Value &value)
{
    switch (value.type()) {
    case Value::Type::Null:
        return std::nullopt;
    case Value::Type::String:
        return value.toString();
    case Value::Type::Int:
        return QString::number(value.toInt());
    case Value::Type::Double:
        return shortestNumberText(value.toDouble());
    case Value::Type::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Value::Type::DateTime:
        return value.toDateTime().toIso8601();
    case Value::Type::DateTimeWithoutTZ:
        return value.toDateTimeWithoutTZ().toIso8601();
    case Value::Type::BigInt:
        return value.toBigInt().toString();
    default:
        // Types without a case of their own are written as JSON; one that cannot be is shown by
        // its type name instead of letting the exception out.
        try {
            return QString::fromStdString(value.toJsonText());
        } catch (const std::exception &) {
            return value.typeName();
        }
    }
}

QString newItemId()
{
    // Shared by all threads of the process; it starts at 0 with each run, so the order is kept
    // within one run only.
    static std::atomic<qint64> last{0};
    const qint64 now = AppContext::current().clock().nowMs() * 1000;
    qint64 previous = last.load();
    qint64 next;
    do {
        // The clock counts milliseconds, so two calls in millisecond 7 give 7000 and 7001, and a
        // clock set back still yields rising numbers. If another thread got in first, the exchange
        // reloads previous and next is worked out again.
        next = std::max(now, previous + 1);
    } while (!last.compare_exchange_weak(previous, next));
    return QString::number(next);
}

QDate dayOf(const kovra::DateTime &time)
{
    return time.toQDateTime().date();
}

QString paddedYearFirstDate(const QDate &date)
{
    // Month and day are filled to two digits and the year to four, so these texts sort in date
    // order; an invalid date gives an empty text.
    return date.isValid() ? QStringLiteral("%1/%2/%3")
                                .arg(date.year(), 4, 10, QLatin1Char('0'))
                                .arg(date.month(), 2, 10, QLatin1Char('0'))
                                .arg(date.day(), 2, 10, QLatin1Char('0'))
                          : QString();
}

QString yearFirstDate(const QDate &date)
{
    return date.isValid() ? QStringLiteral("%1/%2/%3").arg(date.year()).arg(date.month()).arg(date.day()) : QString();
}

std::optional<kovra::DateTime> itemDate(const Value &value)
{
    if (value.isDateTime())
        return value.toDateTime();
    if (value.type() == Value::Type::DateTimeWithoutTZ)
        return value.toDateTimeWithoutTZ().toDateTime();
    if (value.isString())
        return parseIsoDateTime(value.toString());
    return std::nullopt;
}

} // namespace orlumo
