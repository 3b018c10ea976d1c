/*
 * Turns values and log frames into little-endian bytes, appended at _pos in one growing buffer.
 * write() puts a tag byte, then hands the body to the method for that type; general lists and maps
 * come back through writeElement(), so nested values recurse on the same buffer and share _depth.
 * Types without a fixed tag go to an adapter from the registry, which writes through this same
 * writer. Growing moves the buffer, so fields filled in later are remembered as offsets, not
 * pointers. An exception leaves the bytes put so far in place until reset().
 */
#include "kovra/binary/binary_writer.h"

#include "kovra/binary/text_intern.h"
#include "kovra/frames.h"
#include "kovra/object/kovra_list.h"
#include "kovra/registry/type_registry.h"
#include "kovra/util/depth_guard.h"
#include "kovra/util/errors.h"
#include "kovra/util/utf8.h"

#include <QtEndian>

#include <bit>
#include <cstring>

namespace kovra {

namespace {

// The largest count that fits the four bytes writeCount() stores.
constexpr std::size_t kMaxCount = 0xFFFFFFFFu;

// Gives a callable rather than an error, so the message is put together only when the callable
// runs.
auto tooDeep()
{
    return [] {
        return KovraError(QStringLiteral("Value nested deeper than %1 levels cannot be stored.").arg(kMaxNesting));
    };
}

// Values written long after they were built (a full rewrite of a box, a sync pass) sit in memory that
// is no longer cached; asking early for what the next entry points at overlaps those waits.
inline void prefetchContent(const Value &v)
{
    switch (v.type()) {
    case Value::Type::String:
        __builtin_prefetch(v.toString().constData());
        break;
    case Value::Type::Map:
        __builtin_prefetch(&v.toMap());
        break;
    case Value::Type::List:
        __builtin_prefetch(&v.toList());
        break;
    default:
        break;
    }
}

} // namespace

// The registry is held by reference and must outlive the writer. A capacity of 0 becomes 1, so
// there is always a real buffer behind data().
BinaryWriterImpl::BinaryWriterImpl(const TypeRegistryImpl &registry, std::size_t initialCapacity)
    : _registry(registry), _buf(new std::uint8_t[initialCapacity ? initialCapacity : 1]),
      _capacity(initialCapacity ? initialCapacity : 1)
{
}

void BinaryWriterImpl::reset()
{
    _pos = 0;
    _depth = 0;
    // Above 1 MiB the buffer is swapped for a 4096-byte one, so a single huge write does not hold
    // its memory for good. Views taken earlier from toBytes() or data() then dangle.
    if (_capacity > (std::size_t(1) << 20)) {
        _buf.reset(new std::uint8_t[4096]);
        _capacity = 4096;
    }
}

void BinaryWriterImpl::grow(std::size_t n)
{
    // Smallest power of two of at least twice what is needed.
    const std::size_t want = std::bit_ceil(2 * (_pos + n));
    // With 4000 bytes written and 200 more needed, 2 * 4200 = 8400 is rounded up to 16384. Only
    // the first _pos bytes are carried over; the rest stays uninitialised until written.
    std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[want]);
    std::memcpy(grown.get(), _buf.get(), _pos);
    _buf = std::move(grown);
    _capacity = want;
}

void BinaryWriterImpl::putUint32(std::uint32_t v)
{
    ensure(4);
    qToLittleEndian(v, _buf.get() + _pos);
    _pos += 4;
}

void BinaryWriterImpl::writeCount(std::size_t n)
{
    if (n > kMaxCount)
        throw KovraError(
            QStringLiteral("A list, map or text of %1 elements or bytes is too long to be stored.").arg(n));
    putUint32(std::uint32_t(n));
}

void BinaryWriterImpl::writeBool(bool value)
{
    writeByte(value ? 1 : 0);
}

void BinaryWriterImpl::writeInt(qint64 value)
{
    // Integers up to 2^53 in magnitude are exact as a double. The tag written before the body is
    // what tells an Int from a Double, since both bodies are eight bytes.
    writeDouble(double(value));
}

void BinaryWriterImpl::writeDouble(double value)
{
    ensure(8);
    qToLittleEndian(std::bit_cast<quint64>(value), _buf.get() + _pos);
    _pos += 8;
}

// The count is in UTF-8 bytes, not characters: a lone "é" stores 2, then two bytes. Without the
// count nothing marks where the text ends, so the caller must record that itself.
void BinaryWriterImpl::writeString(const QString &text, bool writeByteCount)
{
    // Map keys and other repeated short texts are kept with their UTF-8 bytes: copied, not converted.
    if (const text_intern::Entry *kept = text_intern::keptOf(text)) {
        // Room is reserved for the whole fixed-size array because all of it is copied below. Only
        // kept->size bytes count; the next write overlays the remainder.
        ensure(4 + sizeof kept->bytes);
        if (writeByteCount) {
            qToLittleEndian(std::uint32_t(kept->size), _buf.get() + _pos);
            _pos += 4;
        }
        std::memcpy(_buf.get() + _pos, kept->bytes, sizeof kept->bytes);
        _pos += kept->size;
        return;
    }
    // Long texts are measured first, so a large ASCII text does not reserve three times its size.
    const std::size_t room = text.size() > 1024 ? utf8::encodedSize(text) : utf8::maxEncodedSize(text);
    if (writeByteCount) {
        // The cheap upper bound is tested first, so the exact size is worked out only when the
        // bound does not already fit.
        if (room > kMaxCount && utf8::encodedSize(text) > kMaxCount)
            writeCount(utf8::encodedSize(text)); // throws
        ensure(4 + room);
        // The byte count is known only after encoding, so its four bytes are left open here and
        // filled in afterwards.
        const std::size_t countAt = _pos;
        _pos += 4;
        const std::size_t n = utf8::encode(text, _buf.get() + _pos);
        qToLittleEndian(std::uint32_t(n), _buf.get() + countAt);
        _pos += n;
    } else {
        ensure(room);
        _pos += utf8::encode(text, _buf.get() + _pos);
    }
}

void BinaryWriterImpl::writeByteList(const QByteArray &bytes)
{
    writeCount(std::size_t(bytes.size()));
    ensure(std::size_t(bytes.size()));
    std::memcpy(_buf.get() + _pos, bytes.constData(), std::size_t(bytes.size()));
    _pos += std::size_t(bytes.size());
}

void BinaryWriterImpl::writeIntList(const Value::IntList &list)
{
    writeCount(std::size_t(list.size()));
    // Reserving the whole list once keeps the loop from growing the buffer midway.
    ensure(std::size_t(list.size()) * 8);
    for (qint64 v : list)
        writeInt(v);
}

void BinaryWriterImpl::writeDoubleList(const Value::DoubleList &list)
{
    writeCount(std::size_t(list.size()));
    ensure(std::size_t(list.size()) * 8);
    for (double v : list)
        writeDouble(v);
}

// Elements of the typed lists carry no tag of their own, unlike those of writeList(); here each
// takes one byte.
void BinaryWriterImpl::writeBoolList(const Value::BoolList &list)
{
    writeCount(std::size_t(list.size()));
    ensure(std::size_t(list.size()));
    for (bool v : list)
        _buf[_pos++] = v ? 1 : 0;
}

void BinaryWriterImpl::writeStringList(const Value::StringList &list)
{
    writeCount(std::size_t(list.size()));
    for (const QString &s : list)
        writeString(s);
}

void BinaryWriterImpl::writeList(const Value::List &list)
{
    writeCount(list.size());
    const std::size_t n = list.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i + 2 < n)
            prefetchContent(list[i + 2]);
        // Lists of maps (workers, documents): the map two ahead is on its way, the one next has arrived,
        // so its values can be asked for too (the keys of one shape are shared and stay cached).
        if (i + 1 < n && list[i + 1].isMap()) {
            const Value::Map &next = list[i + 1].toMap();
            if (!next.isEmpty()) {
                const char *values = reinterpret_cast<const char *>(&next.valueAt(0));
                // These three reach the first 192 bytes or so of the values. A prefetch past the
                // end of a short map does not fault.
                __builtin_prefetch(values);
                __builtin_prefetch(values + 64);
                __builtin_prefetch(values + 128);
            }
        }
        writeElement(list[i]);
    }
}

// The count is of entries, not values: a map of 3 stores 3, then six tagged values, key before
// value.
void BinaryWriterImpl::writeMap(const Value::Map &map)
{
    const qsizetype n = map.size();
    writeCount(std::size_t(n));
    for (qsizetype i = 0; i < n; ++i) {
        if (i + 1 < n) {
            prefetchContent(map.keyAt(i + 1));
            prefetchContent(map.valueAt(i + 1));
        }
        writeElement(map.keyAt(i));
        writeElement(map.valueAt(i));
    }
}

// Map keys and most values are texts and numbers: those take plain branches, which follow a record's
// repeating shape better than the general dispatch does.
inline void BinaryWriterImpl::writeElement(const Value &v)
{
    // The tags and bodies here must stay the same as those in write(), or a value would be stored
    // differently inside a list than on its own.
    const Value::Type t = v.type();
    if (_depth >= kMaxNesting) {
        write(v); // refused there, as the reader would refuse it
    } else if (t == Value::Type::String) {
        writeByte(4);
        writeString(v.toString());
    } else if (t == Value::Type::Double) {
        writeByte(2);
        writeDouble(v.toDouble());
    } else if (t == Value::Type::Int) {
        writeByte(1);
        writeInt(v.toInt());
    } else {
        write(v);
    }
}

// Stores the box name and the keys, not the objects they lead to. The order is key count, name
// length, name, keys.
void BinaryWriterImpl::writeKovraList(const KovraListImpl &list)
{
    const QString &name = list.boxName();
    // The length and each character get one byte apiece, so both limits are checked before
    // anything is put in the buffer.
    bool latin1 = name.size() <= 255;
    for (QChar c : name)
        latin1 = latin1 && c.unicode() <= 255;
    if (!latin1)
        throw KovraError(QStringLiteral("The box name of a KovraList must have at most 255 characters, each of code "
                                        "255 or below."));
    const std::vector<Key> keys = list.keys();
    writeCount(keys.size());
    writeByte(int(name.size()));
    ensure(std::size_t(name.size()));
    for (QChar c : name)
        _buf[_pos++] = std::uint8_t(c.unicode());
    for (const Key &k : keys)
        writeKey(k);
}

void BinaryWriterImpl::writeKey(const Key &key)
{
    key.validate();
    if (key.isString()) {
        const QString &text = key.toString();
        // Two bytes beside the text: the key kind and a one-byte length. The key "ab" becomes the
        // kind, 2, 'a', 'b'.
        ensure(2 + utf8::maxEncodedSize(text));
        _buf[_pos++] = frame_layout::kTextKey;
        const std::size_t lengthAt = _pos++;
        const std::size_t n = utf8::encode(text, _buf.get() + _pos);
        _buf[lengthAt] = std::uint8_t(n);
        _pos += n;
    } else {
        writeByte(frame_layout::kIntKey);
        // An integer key takes four raw bytes, not the eight-byte double used for integer values.
        putUint32(std::uint32_t(key.toInt()));
    }
}

void BinaryWriterImpl::write(const Value &value)
{
    DepthGuard guard(_depth, tooDeep());
    switch (value.type()) {
    case Value::Type::Null:
        writeByte(0);
        return;
    case Value::Type::Int:
        writeByte(1);
        writeInt(value.toInt());
        return;
    case Value::Type::Double:
        writeByte(2);
        writeDouble(value.toDouble());
        return;
    case Value::Type::Bool:
        writeByte(3);
        writeBool(value.toBool());
        return;
    case Value::Type::String:
        writeByte(4);
        writeString(value.toString());
        return;
    case Value::Type::KovraList:
        writeByte(12);
        writeKovraList(*value.toKovraList());
        return;
    case Value::Type::Bytes:
        writeByte(5);
        writeByteList(value.toBytes());
        return;
    case Value::Type::IntList:
        writeByte(6);
        writeIntList(value.toIntList());
        return;
    case Value::Type::DoubleList:
        writeByte(7);
        writeDoubleList(value.toDoubleList());
        return;
    case Value::Type::BoolList:
        writeByte(8);
        writeBoolList(value.toBoolList());
        return;
    case Value::Type::StringList:
        writeByte(9);
        writeStringList(value.toStringList());
        return;
    case Value::Type::List:
        writeByte(10);
        writeList(value.toList());
        return;
    case Value::Type::Map:
        writeByte(11);
        writeMap(value.toMap());
        return;
    case Value::Type::DateTime:
    case Value::Type::DateTimeWithoutTZ:
    case Value::Type::BigInt:
    case Value::Type::Object:
        break;
    }
    // Reached only by the types that break out of the switch.
    const ResolvedAdapter *resolved = _registry.findAdapterForValue(value);
    if (!resolved)
        throw KovraError(QStringLiteral("Cannot write, unknown type: %1. Did you forget to register an adapter?")
                             .arg(value.typeName()));
    writeByte(resolved->typeId);
    // Values the adapter writes through write() count towards the same nesting limit, because
    // _depth belongs to this writer.
    resolved->adapter->write(*this, value);
}

qint64 BinaryWriterImpl::writeFrame(const Frame &frame)
{
    // Frames can follow one another in the buffer, so length and checksum are worked out from this
    // start, not from 0.
    const std::size_t start = _pos;
    ensure(frame_layout::kLengthSize);
    _pos += frame_layout::kLengthSize;
    writeKey(frame.key);
    // A deletion frame ends after its key. For a frame still in encoded form, value() decodes it
    // first and may throw.
    if (!frame.deleted)
        write(frame.value());
    // The length counts its own field and the checksum that is still to come.
    const std::size_t n = _pos - start + frame_layout::kChecksumSize;
    if (n > frame_layout::kMaxFrameSize)
        throw KovraError(QStringLiteral("A frame of %1 bytes is too large to be stored.").arg(n));
    // The length must be in place before the checksum is computed, since the checksum covers it
    // along with the key and value.
    qToLittleEndian(std::uint32_t(n), _buf.get() + start);
    putUint32(Crc32::compute(_buf.get() + start, _pos - start));
    return qint64(n);
}

} // namespace kovra
