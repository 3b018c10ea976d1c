#include "kovra/binary/binary_reader.h"

#include "kovra/binary/frame_reader.h"
#include "kovra/binary/text_block.h"
#include "kovra/binary/text_intern.h"
#include "kovra/object/kovra_list.h"
#include "kovra/registry/type_registry.h"
#include "kovra/util/depth_guard.h"
#include "kovra/util/errors.h"
#include "kovra/util/utf8.h"

#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace kovra {

namespace {

// Empty lists and maps are common (a worker without files): decoded ones share one, which a change
// copies first, as it does any shared list or map. One for each thread: the threads that decode a box
// together would otherwise all count references on one shared counter.
template <typename T> Value sharedEmpty()
{
    static thread_local const Value empty{T()};
    return empty;
}

// Whether the body at bytes starts with a count of zero.
bool emptyBody(const std::uint8_t *bytes, std::size_t size)
{
    return size >= 4 && qFromLittleEndian<std::uint32_t>(bytes) == 0;
}

// The texts of the outermost list or map being read on this thread share one block.
thread_local TextBlock tTexts;

class TextBlockScope {
public:
    TextBlockScope(int tag, const std::uint8_t *body, std::size_t size)
    {
        if (tTexts.isOpen())
            return; // an enclosing list or map holds the block
        const auto units = TextBlock::unitsOfBody(tag, body, size);
        if (!units || *units == 0)
            return;
        tTexts.open(*units);
        _opened = true;
    }
    ~TextBlockScope()
    {
        if (_opened)
            tTexts.close();
    }
    TextBlockScope(const TextBlockScope &) = delete;
    TextBlockScope &operator=(const TextBlockScope &) = delete;

private:
    bool _opened = false;
};

// Into the open block while it has room (a text it did not count, such as one of another reader on this
// thread, may not fit), otherwise into a text of its own.
bool decodeFresh(const std::uint8_t *bytes, std::size_t n, QString &out)
{
    switch (tTexts.decode(bytes, n, out)) {
    case TextBlock::Result::Decoded:
        return true;
    case TextBlock::Result::Malformed:
        return false;
    case TextBlock::Result::NoRoom:
        break;
    }
    return utf8::decode(bytes, n, out);
}

auto tooDeep()
{
    return [] { return FormatError(QStringLiteral("Value nested deeper than %1 levels.").arg(kMaxNesting)); };
}

} // namespace

BinaryReaderImpl::BinaryReaderImpl(const std::uint8_t *data, std::size_t size, const TypeRegistryImpl &registry)
    : _data(data), _size(size), _limit(size), _registry(&registry)
{
}

BinaryReaderImpl::BinaryReaderImpl(const std::uint8_t *data, std::size_t size)
    : _data(data), _size(size), _limit(size), _registry(nullptr)
{
}

void BinaryReaderImpl::throwNotEnoughBytes()
{
    throw RangeError(QStringLiteral("Not enough bytes available."));
}

void BinaryReaderImpl::skip(std::size_t bytes)
{
    require(bytes);
    _pos += bytes;
}

bool BinaryReaderImpl::readBool()
{
    return readByte() != 0;
}

double BinaryReaderImpl::readDouble()
{
    require(8);
    const double d = std::bit_cast<double>(qFromLittleEndian<quint64>(_data + _pos));
    _pos += 8;
    return d;
}

qint64 BinaryReaderImpl::integerFromDouble(double d) const
{
    // Truncation toward zero; NaN, infinities and numbers beyond 64 bits are not integers.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        throw FormatError(QStringLiteral("Invalid integer: the stored number is not finite or exceeds 64 bits."));
    return qint64(d);
}

qint64 BinaryReaderImpl::readInt()
{
    return integerFromDouble(readDouble());
}

QString BinaryReaderImpl::decodeText(std::size_t n)
{
    require(n);
    const std::uint8_t *p = _data + _pos;
    if (n == 0)
        return QString();
    if (n <= text_intern::kMaxBytes) {
        const text_intern::Lookup found = text_intern::lookUp(p, n);
        if (found.kept) {
            _pos += n;
            return text_intern::keptText(*found.kept);
        }
        QString out;
        if (!decodeFresh(p, n, out))
            throw FormatError(QStringLiteral("Malformed UTF-8 text."));
        // Only well-formed text is noted: a kept copy stands for its bytes wherever they are decoded later.
        text_intern::note(p, n, found.hash, out);
        _pos += n;
        return out;
    }
    QString out;
    if (!decodeFresh(p, n, out))
        throw FormatError(QStringLiteral("Malformed UTF-8 text."));
    _pos += n;
    return out;
}

QString BinaryReaderImpl::readString(std::optional<std::size_t> byteCount)
{
    const std::size_t n = byteCount ? *byteCount : readUint32();
    return decodeText(n);
}

QByteArray BinaryReaderImpl::readByteList()
{
    const std::size_t n = readUint32();
    require(n);
    QByteArray out(reinterpret_cast<const char *>(_data + _pos), qsizetype(n));
    _pos += n;
    return out;
}

Value::IntList BinaryReaderImpl::readIntList()
{
    const std::uint64_t n = readUint32();
    require(n * 8);
    Value::IntList out;
    out.reserve(qsizetype(n));
    for (std::uint64_t i = 0; i < n; ++i)
        out.append(readInt());
    return out;
}

Value::DoubleList BinaryReaderImpl::readDoubleList()
{
    const std::uint64_t n = readUint32();
    require(n * 8);
    Value::DoubleList out;
    out.reserve(qsizetype(n));
    for (std::uint64_t i = 0; i < n; ++i)
        out.append(readDouble());
    return out;
}

Value::BoolList BinaryReaderImpl::readBoolList()
{
    const std::uint64_t n = readUint32();
    require(n);
    Value::BoolList out;
    out.reserve(qsizetype(n));
    for (std::uint64_t i = 0; i < n; ++i)
        out.append(_data[_pos++] != 0);
    return out;
}

Value::StringList BinaryReaderImpl::readStringList()
{
    TextBlockScope texts(9, _data + _pos, _limit - _pos);
    const std::uint64_t n = readUint32();
    require(n * 4); // every element has at least its byte count
    Value::StringList out;
    out.reserve(qsizetype(n));
    for (std::uint64_t i = 0; i < n; ++i)
        out.append(readString());
    return out;
}

Value::List BinaryReaderImpl::readList()
{
    TextBlockScope texts(10, _data + _pos, _limit - _pos);
    const std::uint64_t n = readUint32();
    require(n); // every element has at least its tag
    Value::List out;
    out.reserve(std::size_t(n));
    for (std::uint64_t i = 0; i < n; ++i)
        out.emplace_back(read());
    return out;
}

std::vector<Value::Map> BinaryReaderImpl::readMaps()
{
    TextBlockScope texts(10, _data + _pos, _limit - _pos);
    const std::uint64_t n = readUint32();
    require(n); // every element has at least its tag
    std::vector<Value::Map> out;
    out.reserve(std::size_t(n));
    std::optional<Value> refused; // the first element that is not a map
    for (std::uint64_t i = 0; i < n; ++i) {
        if (_pos < _limit && _data[_pos] == 11) {
            DepthGuard guard(_depth, tooDeep()); // the element's level, as read() counts it
            ++_pos;
            if (emptyBody(_data + _pos, _limit - _pos)) {
                _pos += 4;
                out.emplace_back();
            } else {
                out.push_back(readMap());
            }
            continue;
        }
        Value other = read();
        if (!refused)
            refused = std::move(other);
    }
    if (refused)
        (void)refused->toMap(); // throws
    return out;
}

Value::Map BinaryReaderImpl::readMap()
{
    TextBlockScope texts(11, _data + _pos, _limit - _pos);
    const std::uint64_t n = readUint32();
    require(n * 2); // every entry has at least two tags
    if (!_shapes) {
        _ownShapes = std::make_unique<Value::Map::Shapes>();
        _shapes = _ownShapes.get();
    }
    return _shapes->readEncoded(
        std::size_t(n), [this] { return encodedTextKey(); }, [this](std::size_t bytes) { _pos += bytes; },
        [this] { return readMapKey(); }, [this] { return read(); });
}

std::vector<Value::Map> BinaryReaderImpl::readMapsKeeping(std::span<const std::string_view> keys)
{
    const std::uint64_t n = readUint32();
    require(n); // every element has at least its tag
    if (!_shapes) {
        _ownShapes = std::make_unique<Value::Map::Shapes>();
        _shapes = _ownShapes.get();
    }
    std::vector<Value::Map> out;
    out.reserve(std::size_t(n));
    std::vector<std::size_t> wantedAt;
    std::optional<Value> refused; // the first element that is not a map, as readMaps() refuses it
    for (std::uint64_t i = 0; i < n; ++i) {
        if (_pos >= _limit || _data[_pos] != 11) {
            Value other = read();
            if (!refused)
                refused = std::move(other);
            continue;
        }
        DepthGuard guard(_depth, tooDeep());
        ++_pos;
        const std::uint64_t entries = readUint32();
        require(entries * 2); // every entry has at least two tags
        // Where the wanted entries start; then they are read as readMap() reads a map of just those.
        wantedAt.clear();
        for (std::uint64_t e = 0; e < entries; ++e) {
            const std::size_t at = _pos;
            const std::string_view encoded = encodedTextKey();
            if (!encoded.empty() && std::find(keys.begin(), keys.end(), encoded.substr(5)) != keys.end())
                wantedAt.push_back(at);
            if (!encoded.empty())
                _pos += encoded.size();
            else
                (void)readMapKey();
            if (!skipValue())
                (void)read();
        }
        const std::size_t end = _pos;
        std::size_t next = 0;
        bool placed = false; // at the next wanted entry
        const auto place = [&] {
            if (!placed)
                _pos = wantedAt[next];
            placed = true;
        };
        out.push_back(_shapes->readEncoded(
            wantedAt.size(),
            [&] {
                place();
                return encodedTextKey();
            },
            [this](std::size_t bytes) { _pos += bytes; },
            [&] {
                place();
                return readMapKey();
            },
            [&] {
                Value value = read();
                placed = false;
                ++next;
                return value;
            }));
        _pos = end;
    }
    if (refused)
        (void)refused->toMap(); // throws
    return out;
}

std::optional<Value::Map> BinaryReaderImpl::readMapAt(std::size_t index)
{
    const std::uint64_t n = readUint32();
    require(n); // every element has at least its tag
    if (index >= n)
        return std::nullopt;
    for (std::size_t i = 0; i < index; ++i)
        if (!skipValue())
            (void)read();
    if (_pos < _limit && _data[_pos] == 11) {
        DepthGuard guard(_depth, tooDeep()); // the element's level, as read() counts it
        ++_pos;
        return readMap();
    }
    return read().toMap(); // throws
}

std::string_view BinaryReaderImpl::encodedTextKey() const
{
    const std::size_t left = _limit - _pos;
    if (left < 5 || _data[_pos] != 4)
        return {};
    const std::size_t n = qFromLittleEndian<std::uint32_t>(_data + _pos + 1);
    if (n > left - 5)
        return {};
    return {reinterpret_cast<const char *>(_data + _pos), n + 5};
}

Value BinaryReaderImpl::readMapKey()
{
    if (_pos >= _limit || _data[_pos] != 4)
        return read();
    // A text key is decoded apart from the enclosing block, which does not count it: most keys are kept
    // texts, or passed by their bytes without decoding.
    DepthGuard guard(_depth, tooDeep());
    ++_pos;
    const std::size_t n = readUint32();
    require(n);
    const std::uint8_t *p = _data + _pos;
    QString key;
    if (n == 0) {
        // The null text, as decodeText gives.
    } else if (n <= text_intern::kMaxBytes) {
        if (!text_intern::decode(p, n, key))
            throw FormatError(QStringLiteral("Malformed UTF-8 text."));
    } else if (!utf8::decode(p, n, key)) {
        throw FormatError(QStringLiteral("Malformed UTF-8 text."));
    }
    _pos += n;
    return key;
}

std::shared_ptr<KovraListImpl> BinaryReaderImpl::readKovraList()
{
    const std::uint64_t n = readUint32();
    const std::size_t nameLength = std::size_t(readByte());
    require(nameLength);
    const QString name = QString::fromLatin1(reinterpret_cast<const char *>(_data + _pos), qsizetype(nameLength));
    _pos += nameLength;
    require(n * 2); // every key has at least its kind and one more byte
    std::vector<Key> keys;
    keys.reserve(std::size_t(n));
    for (std::uint64_t i = 0; i < n; ++i)
        keys.push_back(readKey());
    return std::make_shared<KovraListImpl>(_registry ? _registry->engine() : nullptr, name, std::move(keys));
}

Key BinaryReaderImpl::readKey()
{
    const int kind = readByte();
    if (kind == frame_layout::kIntKey)
        return Key(qint64(readUint32()));
    if (kind == frame_layout::kTextKey) {
        const std::size_t n = std::size_t(readByte());
        return Key(decodeText(n));
    }
    throw KovraError(QStringLiteral("Unsupported key type. Frame might be corrupted."));
}

Value BinaryReaderImpl::read()
{
    DepthGuard guard(_depth, tooDeep());
    const int tag = readByte();
    switch (tag) {
    case 0:
        return Value();
    case 1:
        return readInt();
    case 2:
        return readDouble();
    case 3:
        return readBool();
    case 4:
        return readString();
    case 5:
        return readByteList();
    case 6:
        return readIntList();
    case 7:
        return readDoubleList();
    case 8:
        return readBoolList();
    case 9:
        return readStringList();
    case 10:
        if (emptyBody(_data + _pos, _limit - _pos)) {
            _pos += 4;
            return sharedEmpty<Value::List>();
        }
        return readList();
    case 11:
        if (emptyBody(_data + _pos, _limit - _pos)) {
            _pos += 4;
            return sharedEmpty<Value::Map>();
        }
        return readMap();
    case 12:
        if (!_registry)
            break;
        return readKovraList();
    default:
        break;
    }
    const ResolvedAdapter *resolved = _registry ? _registry->findAdapterForTypeId(tag) : nullptr;
    if (!resolved)
        throw KovraError(
            QStringLiteral("Cannot read, unknown typeId: %1. Did you forget to register an adapter?").arg(tag));
    return resolved->adapter->read(*this);
}

FramePtr BinaryReaderImpl::readFrame(qint64 frameOffset)
{
    const FrameCheck check = checkFrame(_data + _pos, _limit - _pos);
    if (!check.intact())
        return nullptr;
    const std::size_t start = _pos;
    const std::size_t outerLimit = _limit;
    _pos = start + frame_layout::kLengthSize;
    _limit = start + check.length - frame_layout::kChecksumSize;
    FramePtr frame = readFrameBody();
    frame->length = qint64(check.length);
    frame->offset = frameOffset;
    _pos = start + check.length;
    _limit = outerLimit;
    return frame;
}

FramePtr BinaryReaderImpl::readFrameBody()
{
    Key key = readKey();
    if (_pos == _limit)
        return Frame::deletion(std::move(key));
    if (_owner && isDecodableBuiltIn(_data + _pos, _limit - _pos)) {
        const auto size = std::uint32_t(_limit - _pos);
        if (_file && *_file && size >= _inFileFrom)
            return std::make_shared<Frame>(std::move(key), *_file, _bodyAt + std::uint32_t(_pos), size);
        return std::make_shared<Frame>(std::move(key), std::shared_ptr<const std::uint8_t>(*_owner, _data + _pos),
                                       size);
    }
    return std::make_shared<Frame>(std::move(key), read());
}

} // namespace kovra
