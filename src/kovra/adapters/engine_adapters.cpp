/*
 * Converts date-times and big integers between engine values and their stored form. Each read must
 * take the fields in the order its write puts them. Date-times are range-checked on reading, a big
 * integer's length on writing, before its first byte goes out.
 */
#include "kovra/adapters/engine_adapters.h"

#include "kovra/binary/binary_reader.h"
#include "kovra/binary/binary_writer.h"
#include "kovra/util/errors.h"

namespace kovra {

namespace {

// The span of representable date-times: 100,000,000 days either side of the epoch.
constexpr qint64 kMaxMilliseconds = 8640000000000000LL;

qint64 checkedMilliseconds(qint64 ms)
{
    // Both limits themselves pass: 100,000,000 days of 86,400,000 ms give 8,640,000,000,000,000.
    if (ms < -kMaxMilliseconds || ms > kMaxMilliseconds)
        throw RangeError(QStringLiteral("Date-time out of range: %1 milliseconds since the epoch.").arg(ms));
    return ms;
}

} // namespace

Value DateTimeWithTimezoneAdapter::read(BinaryReader &reader)
{
    // Separate statements fix the order of the reads; as arguments of one call they could run in
    // either order.
    const qint64 ms = checkedMilliseconds(reader.readInt());
    const bool utc = reader.readBool();
    return DateTime::fromMilliseconds(ms, utc);
}

void DateTimeWithTimezoneAdapter::write(BinaryWriter &writer, const Value &value)
{
    const DateTime &dt = value.toDateTime();
    writer.writeInt(dt.millisecondsSinceEpoch());
    writer.writeBool(dt.isUtc());
}

Value DateTimeAdapter::read(BinaryReader &reader)
{
    return DateTimeWithoutTZ::fromMilliseconds(checkedMilliseconds(reader.readInt()));
}

void DateTimeAdapter::write(BinaryWriter &writer, const Value &value)
{
    writer.writeInt(value.toDateTimeWithoutTZ().millisecondsSinceEpoch());
}

Value BigIntAdapter::read(BinaryReader &reader)
{
    const int n = reader.readByte();
    return BigInt::parse(reader.readString(n));
}

void BigIntAdapter::write(BinaryWriter &writer, const Value &value)
{
    const QString &digits = value.toBigInt().toString();
    // The count must fit the one length byte that read takes first: 255 characters pass, 256
    // throw.
    if (digits.size() > 255)
        throw KovraError(
            QStringLiteral("A big integer of more than 255 characters cannot be stored (%1).").arg(digits.size()));
    writer.writeByte(int(digits.size()));
    writer.writeString(digits, false);
}

} // namespace kovra
