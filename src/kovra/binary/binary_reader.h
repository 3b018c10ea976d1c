#pragma once

#include "kovra/binary/frame.h"
#include "kovra/util/key.h"
#include "kovra/util/value.h"

#include <QByteArrayView>
#include <QtEndian>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kovra {

class FileHandle;
class KovraListImpl;
class TypeRegistryImpl;

// Reads values and frames from one byte buffer. Every read checks that its bytes lie before the read
// limit ("Not enough bytes available."); counts are checked against the bytes left before anything
// is allocated, so hostile input cannot make it allocate wildly or recurse without end.
class BinaryReaderImpl {
public:
    BinaryReaderImpl(const std::uint8_t *data, std::size_t size, const TypeRegistryImpl &registry);
    BinaryReaderImpl(QByteArrayView bytes, const TypeRegistryImpl &registry)
        : BinaryReaderImpl(reinterpret_cast<const std::uint8_t *>(bytes.data()), std::size_t(bytes.size()), registry)
    {
    }
    // A reader of the built-in kinds only: a registered tag or a record list reads as an unknown type.
    BinaryReaderImpl(const std::uint8_t *data, std::size_t size);

    // While reading frames, values of the built-in kinds are checked and kept in their encoded form
    // (decoded on first use) instead of being decoded; owner holds the bytes this reader reads and
    // outlives the reader (it is not copied: loading does this once a frame).
    void keepEncodedValues(const std::shared_ptr<const std::uint8_t[]> &owner) { _owner = &owner; }
    void keepEncodedValues(std::shared_ptr<const std::uint8_t[]> &&) = delete;
    // With keepEncodedValues: a kept value of fromBytes and more is left in file instead, where the bytes
    // this reader reads start bodyAt bytes after their frame's offset. file outlives the reader.
    void keepLargeValuesInFile(const std::shared_ptr<const FileHandle> &file, std::uint32_t bodyAt,
                               std::size_t fromBytes)
    {
        _file = &file;
        _bodyAt = bodyAt;
        _inFileFrom = fromBytes;
    }

    // Maps of one shape that this reader decodes share one key list through shapes, which outlives the
    // reader (loading a box passes one for the whole file). Without it the reader keeps its own.
    void shareMapShapes(Value::Map::Shapes &shapes) { _shapes = &shapes; }

    // Whether bytes begin with one value of the built-in kinds (tags 0 to 11, no record and no record
    // list) that read() decodes without error. False says nothing: such bytes may still decode.
    static bool isDecodableBuiltIn(const std::uint8_t *bytes, std::size_t size);

    std::size_t availableBytes() const { return _limit - _pos; }
    std::size_t usedBytes() const { return _pos; }
    void skip(std::size_t bytes);

    int readByte()
    {
        require(1);
        return _data[_pos++];
    }
    bool readBool();
    qint64 readInt();
    double readDouble();
    QString readString(std::optional<std::size_t> byteCount = std::nullopt);
    QByteArray readByteList();
    Value::IntList readIntList();
    Value::DoubleList readDoubleList();
    Value::BoolList readBoolList();
    Value::StringList readStringList();
    Value::List readList();
    Value::Map readMap();
    // readList() for a list of maps, read straight into maps without a value around each. An element that
    // is not a map is read as readList() reads it and refused once the whole list is read, with the
    // TypeError its toMap() gives, so the read position ends after the list either way.
    std::vector<Value::Map> readMaps();
    // What readMaps() reads, when every key is a text and every value of the built-in kinds decodes without
    // error: passed over unread and given as its bytes (which a built-in reader's readMaps() decodes
    // later). Anything else is left at the read position and nothing is given.
    struct Span {
        const std::uint8_t *bytes;
        std::size_t size;
        std::uint32_t count; // the maps
    };
    std::optional<Span> passTextKeyedMaps();
    // readMaps() keeping only the entries whose keys are among keys (texts, as their UTF-8): the other
    // values are passed over undecoded. For a walk that reads a few fields of every map.
    std::vector<Value::Map> readMapsKeeping(std::span<const std::string_view> keys);
    // The map at index of what readMaps() reads, the elements before it passed over undecoded; nothing
    // when the list is shorter. That element not being a map throws as readMaps() refuses it.
    std::optional<Value::Map> readMapAt(std::size_t index);
    std::shared_ptr<KovraListImpl> readKovraList();
    Key readKey();
    Value read();
    // The frame at the read position, or nothing when the bytes there are not a whole, intact frame
    // (checkFrame says which damage). A frame with a right checksum whose key or value cannot be decoded
    // throws.
    FramePtr readFrame(qint64 frameOffset);
    // The key and value of a frame whose checksum is right: the bytes from the read position to the read
    // limit. Bytes left after the value are ignored. Length and offset are left for the caller to set.
    FramePtr readFrameBody();

private:
    // Inline: every value read checks its bytes.
    void require(std::uint64_t n) const
    {
        if (n > _limit - _pos) [[unlikely]]
            throwNotEnoughBytes();
    }
    [[noreturn]] static void throwNotEnoughBytes();
    std::uint32_t readUint32()
    {
        require(4);
        std::uint32_t v;
        std::memcpy(&v, _data + _pos, 4);
        _pos += 4;
        return qFromLittleEndian(v);
    }
    qint64 integerFromDouble(double d) const;
    QString decodeText(std::size_t n);
    // The stored bytes of the text at the read position (tag, count and UTF-8), or nothing when no whole
    // text is there.
    std::string_view encodedTextKey() const;
    Value readMapKey();
    // Passes over the value at the read position without decoding it; false (nothing passed) for a
    // value it cannot measure so (a record), or bytes cut short.
    bool skipValue();

    const std::uint8_t *_data;
    std::size_t _size;
    std::size_t _pos = 0;
    std::size_t _limit;
    const TypeRegistryImpl *_registry;
    const std::shared_ptr<const std::uint8_t[]> *_owner = nullptr;
    const std::shared_ptr<const FileHandle> *_file = nullptr;
    std::uint32_t _bodyAt = 0;
    std::size_t _inFileFrom = 0;
    int _depth = 0;
    Value::Map::Shapes *_shapes = nullptr;
    std::unique_ptr<Value::Map::Shapes> _ownShapes;
};

using BinaryReader = BinaryReaderImpl;

} // namespace kovra
