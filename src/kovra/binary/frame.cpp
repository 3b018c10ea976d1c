#include "kovra/binary/frame.h"

#include "kovra/binary/binary_reader.h"
#include "kovra/crypto/crc32.h"
#include "kovra/frames.h"
#include "kovra/io/file_handle.h"
#include "kovra/util/errors.h"

#include <QtEndian>

namespace kovra {

std::shared_ptr<const std::uint8_t> Frame::encodedBytes() const
{
    if (_bytes)
        return _bytes;
    constexpr std::size_t kLength = frame_layout::kLengthSize;
    constexpr std::size_t kChecksum = frame_layout::kChecksumSize;
    if (offset < 0 || length < qint64(_valueAt) + qint64(_size) + qint64(kChecksum) || _valueAt <= kLength)
        throw KovraError(QStringLiteral("Could not read a value: its frame is not in the box file."));
    if (!_file->isOpen())
        throw KovraError(QStringLiteral("Could not read a value: the box has been closed."));
    // The whole frame is read and checked, not the value alone: bytes changed in the file since, or a place
    // that holds another frame by now, must be refused rather than read as this value.
    const std::size_t n = std::size_t(length);
    std::shared_ptr<std::uint8_t[]> read(new std::uint8_t[n]);
    try {
        if (_file->readAt(std::uint64_t(offset), read.get(), n) != n)
            throw KovraError(QStringLiteral("Could not read a value: Unexpected EOF."));
    } catch (const FileSystemError &e) {
        throw KovraError(QStringLiteral("Could not read a value: %1").arg(QString::fromUtf8(e.what())));
    }
    const std::uint8_t *frame = read.get();
    bool intact = qFromLittleEndian<std::uint32_t>(frame) == n &&
                  Crc32::compute(frame, n - kChecksum) == qFromLittleEndian<std::uint32_t>(frame + n - kChecksum);
    if (intact) {
        try {
            BinaryReaderImpl keyReader(frame + kLength, _valueAt - kLength);
            intact = keyReader.readKey() == key && keyReader.availableBytes() == 0;
        } catch (const KovraError &) {
            intact = false;
        }
    }
    if (!intact)
        throw KovraError(QStringLiteral("Could not read a value: its frame in the box file has changed."));
    return std::shared_ptr<const std::uint8_t>(read, frame + _valueAt);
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
