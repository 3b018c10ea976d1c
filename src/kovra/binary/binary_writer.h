#pragma once

#include "kovra/binary/frame.h"
#include "kovra/util/key.h"
#include "kovra/util/value.h"

#include <QByteArrayView>

#include <cstdint>
#include <cstring>
#include <memory>

namespace kovra {

class KovraListImpl;
class TypeRegistryImpl;

// A growable little-endian byte buffer that encodes values and whole frames.
class BinaryWriterImpl {
public:
    explicit BinaryWriterImpl(const TypeRegistryImpl &registry, std::size_t initialCapacity = 4096);

    void writeByte(int byte)
    {
        ensure(1);
        _buf[_pos++] = std::uint8_t(byte);
    }
    void writeBool(bool value);
    void writeInt(qint64 value); // as an 8-byte double
    void writeDouble(double value);
    void writeString(const QString &text, bool writeByteCount = true);
    void writeByteList(const QByteArray &bytes);
    void writeIntList(const Value::IntList &list);
    void writeDoubleList(const Value::DoubleList &list);
    void writeBoolList(const Value::BoolList &list);
    void writeStringList(const Value::StringList &list);
    void writeList(const Value::List &list);
    void writeMap(const Value::Map &map);
    // Bytes this writer (or an earlier one) wrote for a value, as they are.
    void writeEncoded(const std::uint8_t *bytes, std::size_t size)
    {
        ensure(size);
        std::memcpy(_buf.get() + _pos, bytes, size);
        _pos += size;
    }
    void writeKovraList(const KovraListImpl &list);
    void writeKey(const Key &key);
    // Tag byte, then the body; a value without tag or adapter is a KovraError.
    void write(const Value &value);
    // One whole frame, checksum included; returns its length.
    qint64 writeFrame(const Frame &frame);

    // The bytes written so far (a view, not a copy).
    QByteArrayView toBytes() const { return QByteArrayView(_buf.get(), qsizetype(_pos)); }
    const std::uint8_t *data() const { return _buf.get(); }
    std::size_t size() const { return _pos; }
    std::size_t capacity() const { return _capacity; }
    // Starts over, keeping the buffer (a very large one is let go).
    void reset();

private:
    void ensure(std::size_t n)
    {
        if (_capacity - _pos < n)
            grow(n);
    }
    void grow(std::size_t n);
    void putUint32(std::uint32_t v);
    void writeCount(std::size_t n);
    void writeElement(const Value &value);

    const TypeRegistryImpl &_registry;
    std::unique_ptr<std::uint8_t[]> _buf;
    std::size_t _capacity;
    std::size_t _pos = 0;
    int _depth = 0;
};

using BinaryWriter = BinaryWriterImpl;

} // namespace kovra
