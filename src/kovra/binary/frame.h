#pragma once

#include "kovra/util/key.h"
#include "kovra/util/value.h"

#include <cstdint>
#include <memory>

namespace kovra {

class FileHandle;

// One log record of a box file: a key with a value, or a deletion mark.
struct Frame {
    Key key;
    bool deleted = false;
    qint64 length = 0;  // whole size in the file, length field and checksum included
    qint64 offset = -1; // position in the box file; -1 until written

    Frame(Key k, Value v) : key(std::move(k)), _value(std::move(v)) {}
    // A value loaded from a box file and left in its encoded form: the bytes were checked at load to hold
    // one value of the built-in kinds (no record, no record list) that decodes without error. It is
    // decoded on first use; bytes shares ownership of the loaded file block it points into.
    Frame(Key k, std::shared_ptr<const std::uint8_t> bytes, std::uint32_t size)
        : key(std::move(k)), _bytes(std::move(bytes)), _size(size)
    {
    }
    // A value left in the box file: checked at load (or just written) as one value of the built-in kinds,
    // read and decoded from file on first use, at valueAt bytes from the frame's own offset. Large values
    // read seldom (queued changes) so cost no memory until read.
    Frame(Key k, std::shared_ptr<const FileHandle> file, std::uint32_t valueAt, std::uint32_t size)
        : key(std::move(k)), _file(std::move(file)), _valueAt(valueAt), _size(size)
    {
    }
    static std::shared_ptr<Frame> deletion(Key k)
    {
        auto f = std::make_shared<Frame>(std::move(k), Value());
        f->deleted = true;
        return f;
    }

    // A value left in the file is read from it here: a read that fails (the disk, or a file changed by
    // another hand) throws KovraError.
    const Value &value() const
    {
        if (_bytes || _file)
            decodeKept();
        return _value;
    }
    // The value as value() gives it, decoded from kept bytes without keeping what was decoded: a large
    // value read once in a while stays in its smaller encoded form.
    Value peek() const;
    // Holds the value from now on as these bytes, which must encode it as one value of the built-in kinds
    // (what was just written for it, say); decoded again on first use.
    void keepEncoded(std::shared_ptr<const std::uint8_t> bytes, std::uint32_t size)
    {
        _bytes = std::move(bytes);
        _file.reset();
        _size = size;
        _value = Value();
    }
    // Holds the value from now on as the size bytes at valueAt in file, which must encode it as one value
    // of the built-in kinds (what was just written for it); read again on first use.
    void keepInFile(std::shared_ptr<const FileHandle> file, std::uint32_t valueAt, std::uint32_t size)
    {
        _file = std::move(file);
        _bytes.reset();
        _valueAt = valueAt;
        _size = size;
        _value = Value();
    }
    bool isInFile() const { return _file != nullptr; }
    // After a compaction: the frame lies in file now, at its new offset.
    void moveToFile(std::shared_ptr<const FileHandle> file)
    {
        if (_file)
            _file = std::move(file);
    }
    // Whether the value is an object (a record), without decoding kept bytes: those never hold one.
    bool holdsObject() const { return isDecoded() && _value.isObject(); }
    bool isDecoded() const { return !_bytes && !_file; }

    // Diagnostics only; never logged, since values carry passwords.
    QString toString() const;
    friend bool operator==(const Frame &a, const Frame &b)
    {
        return a.key == b.key && a.value() == b.value() && a.length == b.length && a.deleted == b.deleted;
    }

private:
    void decodeKept() const;
    // The encoded value's bytes, from memory or read from the file.
    std::shared_ptr<const std::uint8_t> encodedBytes() const;

    mutable Value _value;
    mutable std::shared_ptr<const std::uint8_t> _bytes;
    mutable std::shared_ptr<const FileHandle> _file;
    std::uint32_t _valueAt = 0;
    std::uint32_t _size = 0;
};

using FramePtr = std::shared_ptr<Frame>;

} // namespace kovra
