/*
 * Reads and writes the numbered-field layout and converts single values to the types the records
 * hold. A record's reader first collects its values with readFields, then passes each one through
 * a typed function that either returns the converted value or throws with the field's name.
 * Writing goes the other way, with orNull turning an unset optional into a null value. The age
 * text for display is worked out here too, from two times given by the caller.
 */
#include "models/tutorial_fields.h"

#include "kovra/errors.h"

namespace orlumo::tutorial_fields {

using kovra::Value;

std::vector<Value> readFields(kovra::BinaryReader &reader, int count)
{
    std::vector<Value> fields(static_cast<std::size_t>(count));
    const int stored = reader.readByte();
    for (int i = 0; i < stored; ++i) {
        const int number = reader.readByte();
        // Read even when the number turns out to be unknown: the value must be consumed for the
        // reader to stand at the next pair.
        Value value = reader.read();
        // Numbers the record does not have come from a later layout: skipped.
        if (number < count)
            fields[std::size_t(number)] = std::move(value);
    }
    return fields;
}

void writeFields(kovra::BinaryWriter &writer, const std::vector<Value> &fields)
{
    // Null values are counted and written too, so the numbers run from 0 without gaps.
    writer.writeByte(int(fields.size()));
    for (std::size_t number = 0; number < fields.size(); ++number) {
        writer.writeByte(int(number));
        writer.write(fields[number]);
    }
}

namespace {

// Being noreturn, it lets the typed readers end in this call without a return after it.
[[noreturn]] void wrongKind(const Value &v, const char *field, const char *expected)
{
    throw kovra::TypeError(QStringLiteral("field %1 holds %2, not %3")
                               .arg(QString::fromUtf8(field), v.isNull() ? QStringLiteral("nothing") : v.typeName(),
                                    QString::fromUtf8(expected)));
}

} // namespace

QString text(const Value &v, const char *field)
{
    if (!v.isString())
        wrongKind(v, field, "text");
    return v.toString();
}

std::optional<QString> optionalText(const Value &v, const char *field)
{
    if (v.isNull())
        return std::nullopt;
    return text(v, field);
}

QStringList textList(const Value &v, const char *field)
{
    if (v.type() == Value::Type::StringList)
        return v.toStringList();
    // A plain list is accepted only if each item is text; a single other item rejects the whole
    // field, and an empty list gives an empty result.
    if (v.isList()) {
        QStringList out;
        for (const Value &item : v.toList()) {
            if (!item.isString())
                wrongKind(item, field, "text");
            out << item.toString();
        }
        return out;
    }
    wrongKind(v, field, "a list of text");
}

kovra::DateTime date(const Value &v, const char *field)
{
    if (v.isDateTime())
        return v.toDateTime();
    // Times stored without a zone are accepted as well and converted, so both stored forms give
    // the same type.
    if (v.type() == Value::Type::DateTimeWithoutTZ)
        return v.toDateTimeWithoutTZ().toDateTime();
    wrongKind(v, field, "a date-time");
}

std::optional<kovra::DateTime> optionalDate(const Value &v, const char *field)
{
    if (v.isNull())
        return std::nullopt;
    return date(v, field);
}

bool flag(const Value &v, const char *field)
{
    if (!v.isBool())
        wrongKind(v, field, "a flag");
    return v.toBool();
}

qint64 integer(const Value &v, const char *field)
{
    if (!v.isInt())
        wrongKind(v, field, "an integer");
    return v.toInt();
}

double real(const Value &v, const char *field)
{
    if (!v.isNumber())
        wrongKind(v, field, "a number");
    return v.toDouble();
}

Value orNull(const std::optional<QString> &text)
{
    return text ? Value(*text) : Value();
}

Value orNull(const std::optional<kovra::DateTime> &date)
{
    return date ? Value(*date) : Value();
}

QString ageText(const kovra::DateTime &createdAt, const kovra::DateTime &now, bool english)
{
    // Each unit below is the whole elapsed time, not a remainder: 90,000,000 ms gives 1500
    // minutes, 25 hours and 1 day. The tests therefore go from the largest unit down, and here the
    // day count is used.
    const qint64 elapsedMs = (now.microsecondsSinceEpoch() - createdAt.microsecondsSinceEpoch()) / 1000;
    const qint64 minutes = elapsedMs / 60'000;
    const qint64 hours = elapsedMs / 3'600'000;
    const qint64 days = elapsedMs / 86'400'000;
    if (days > 0)
        return english ? QStringLiteral("%1 days ago").arg(days) : QStringLiteral("منذ %1 يوم").arg(days);
    if (hours > 0)
        return english ? QStringLiteral("%1 hours ago").arg(hours) : QStringLiteral("منذ %1 ساعة").arg(hours);
    // A createdAt later than now gives zero or negative counts, which fail both tests above and
    // end here.
    if (minutes < 1)
        return english ? QStringLiteral("Just now") : QStringLiteral("منذ لحظات");
    return english ? QStringLiteral("%1 minutes ago").arg(minutes) : QStringLiteral("منذ %1 دقيقة").arg(minutes);
}

} // namespace orlumo::tutorial_fields
