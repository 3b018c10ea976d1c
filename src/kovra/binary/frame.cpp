#include "kovra/binary/frame.h"

#include "kovra/binary/binary_reader.h"
#include "kovra/io/file_handle.h"
#include "kovra/util/errors.h"

namespace kovra {

std::shared_ptr<const std::uint8_t> Frame::encodedBytes() const
{
    if (_bytes)
        return _bytes;
    if (offset < 0)
        throw KovraError(QStringLiteral("Could not read a value: its frame is not in the box file."));
    std::shared_ptr<std::uint8_t[]> read(new std::uint8_t[_size]);
    try {
        if (_file->readAt(std::uint64_t(offset) + _valueAt, read.get(), _size) != _size)
            throw KovraError(QStringLiteral("Could not read a value: Unexpected EOF."));
    } catch (const FileSystemError &e) {
        throw KovraError(QStringLiteral("Could not read a value: %1").arg(QString::fromUtf8(e.what())));
    }
    return std::shared_ptr<const std::uint8_t>(read, read.get());
}

void Frame::decodeKept() const
{
    // Bytes kept in memory were checked when the box was loaded or written; bytes read again from the
    // file may have been changed there meanwhile, and then throw as any damaged value does.
    const std::shared_ptr<const std::uint8_t> bytes = encodedBytes();
    BinaryReaderImpl reader(bytes.get(), _size);
    _value = reader.read();
    _bytes.reset();
    _file.reset();
}

Value Frame::peek() const
{
    if (isDecoded())
        return _value;
    const std::shared_ptr<const std::uint8_t> bytes = encodedBytes();
    BinaryReaderImpl reader(bytes.get(), _size);
    return reader.read();
}

QString Frame::toString() const
{
    if (deleted)
        return QStringLiteral("Frame.deleted(key: %1, length: %2)").arg(key.toText()).arg(length);
    QString shown;
    try {
        shown = QString::fromStdString(value().toJsonText());
    } catch (const std::exception &) {
        shown = QStringLiteral("Instance of '%1'").arg(value().typeName());
    }
    return QStringLiteral("Frame(key: %1, value: %2, length: %3, offset: %4)")
        .arg(key.toText(), shown)
        .arg(length)
        .arg(offset);
}

} // namespace kovra
