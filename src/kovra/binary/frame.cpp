#include "kovra/binary/frame.h"

#include "kovra/binary/binary_reader.h"

namespace kovra {

void Frame::decodeKept() const
{
    // Checked when the box was loaded, so this cannot fail.
    BinaryReaderImpl reader(_bytes.get(), _size);
    _value = reader.read();
    _bytes.reset();
}

Value Frame::peek() const
{
    if (!_bytes)
        return _value;
    BinaryReaderImpl reader(_bytes.get(), _size);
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
