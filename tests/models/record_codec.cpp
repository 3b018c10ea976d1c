/*
 * Turns values into tagged bytes and back through the caller's registry, with a fresh writer or
 * reader for each call, so no state passes between calls.
 */
#include "record_codec.h"

namespace orlumo::test {

QByteArray encode(const kovra::TypeRegistryImpl &reg, const kovra::Value &value)
{
    kovra::BinaryWriterImpl w(reg);
    w.write(value);
    return w.toBytes().toByteArray();
}

kovra::Value decode(const kovra::TypeRegistryImpl &reg, const QByteArray &bytes)
{
    kovra::BinaryReaderImpl r(bytes, reg);
    return r.read();
}

QByteArray handWritten(const kovra::TypeRegistryImpl &reg, int typeByte,
                       const std::function<void(kovra::BinaryWriter &)> &fields)
{
    kovra::BinaryWriterImpl w(reg);
    w.writeByte(typeByte);
    // The type byte is already written, so the callback supplies what follows it.
    fields(w);
    return w.toBytes().toByteArray();
}

} // namespace orlumo::test
