/*
 * Reads loosely typed JSON values into Qt and kovra types and writes such types back as JSON.
 * Callers fetch a value with member, which turns a missing key into null, and pass it to one of
 * the readers. Numbers and flags sent as strings are read through textOf, so the number 1 and the
 * string "1" meet in one form; the strict text readers throw ChatRecordError instead of
 * converting.
 */
#include "models/chat_readings.h"

#include "models/chat_time_parser.h"

#include <QRegularExpression>

namespace orlumo::chat {

// The result refers into map or to a shared static null, so map must outlive every use of it.
const Json &member(const Json &map, const char *key)
{
    static const Json null;
    if (!map.is_object())
        return null;
    const auto it = map.find(key);
    return it == map.end() ? null : *it;
}

QString textOf(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number_float()) {
        // A double keeps its fraction in text, so 7.0 reads "7.0" and never passes for a whole number.
        std::string text = value.dump();
        if (text.find_first_of(".eE") == std::string::npos)
            text += ".0";
        return QString::fromStdString(text);
    }
    return QString::fromStdString(value.dump());
}

qint64 _asInt(const Json &value)
{
    if (value.is_null())
        return 0;
    if (value.is_number_integer()) {
        // Non-negative integers parse as unsigned, so one above the qint64 maximum has to be
        // caught here; the conversion below would wrap it to a negative number.
        if (value.is_number_unsigned() && value.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            return 0;
        return value.get<qint64>();
    }
    // Only an optional sign and digits pass: "-5" gives -5, while "7.0", "12abc" and "true" give
    // 0.
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = textOf(value);
    if (!whole.match(text).hasMatch())
        return 0;
    bool good = false;
    const qint64 n = text.toLongLong(&good);
    // good is false when the digits exceed the qint64 range, as 9223372036854775808 does, and that
    // gives 0 too.
    return good ? n : 0;
}

std::optional<qint64> asOptionalInt(const Json &value)
{
    if (value.is_null())
        return std::nullopt;
    // Only null means none; unreadable text such as "abc" still gives 0.
    return _asInt(value);
}

bool _asBool(const Json &value, bool fallback)
{
    if (value.is_null())
        return fallback;
    if (value.is_boolean())
        return value.get<bool>();
    const QString text = textOf(value).toLower();
    if (text == QLatin1String("1") || text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("0") || text == QLatin1String("false"))
        return false;
    return fallback;
}

bool asOneFlag(const Json &value)
{
    // Compared as text, so 1 and "1" pass, but the boolean true ("true") and 1.0 ("1.0") do not.
    return !value.is_null() && textOf(value) == QLatin1String("1");
}

QString asPlainText(const Json &value)
{
    return textOf(value);
}

namespace {

[[noreturn]] void notText(const char *key, const Json &value)
{
    throw ChatRecordError(QStringLiteral("%1: expected text, got %2")
                              .arg(QString::fromLatin1(key), QString::fromLatin1(value.type_name())));
}

} // namespace

QString asTextOr(const Json &value, const char *key, const QString &fallback)
{
    if (value.is_null())
        return fallback;
    if (!value.is_string())
        notText(key, value);
    return QString::fromStdString(value.get<std::string>());
}

std::optional<QString> asOptionalText(const Json &value, const char *key)
{
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        notText(key, value);
    return QString::fromStdString(value.get<std::string>());
}

std::optional<kovra::DateTime> _asDateTime(const Json &value, bool allowNull)
{
    return ChatTimeParser::parse(value, allowNull);
}

Json jsonOf(const std::optional<QString> &text)
{
    return text ? Json(text->toStdString()) : Json(nullptr);
}

Json jsonOf(const std::optional<qint64> &number)
{
    return number ? Json(*number) : Json(nullptr);
}

Json jsonOf(const kovra::DateTime &time)
{
    return time.toLocal().toIso8601().toStdString();
}

Json jsonOf(const std::optional<kovra::DateTime> &time)
{
    return time ? jsonOf(*time) : Json(nullptr);
}

} // namespace orlumo::chat
