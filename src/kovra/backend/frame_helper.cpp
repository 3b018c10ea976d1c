#include "kovra/backend/frame_helper.h"

#include "kovra/binary/binary_reader.h"
#include "kovra/box/keystore.h"
#include "kovra/io/file_handle.h"

#include <QtEndian>

#include <cstring>
#include <vector>

namespace kovra {

qint64 FrameHelper::framesFromBytes(const std::uint8_t *bytes, std::size_t size, Keystore &keystore,
                                    const TypeRegistryImpl &registry)
{
    BinaryReaderImpl reader(bytes, size, registry);
    while (reader.availableBytes() != 0) {
        const qint64 offset = qint64(reader.usedBytes());
        FramePtr frame = reader.readFrame(offset);
        if (!frame)
            return offset;
        keystore.insert(frame, false);
    }
    return -1;
}

qint64 FrameIoHelper::framesFromFile(const FileHandle &file, Keystore &keystore, const TypeRegistryImpl &registry)
{
    const std::uint64_t fileSize = std::uint64_t(file.size());
    std::vector<std::uint8_t> buffer(std::size_t(std::min<std::uint64_t>(kBufferSize, fileSize)));
    std::uint64_t bufferStart = 0; // file offset of buffer[0]
    std::size_t valid = 0;
    while (bufferStart + valid < fileSize || valid > 0) {
        if (bufferStart + valid < fileSize)
            valid += file.readAt(bufferStart + valid, buffer.data() + valid, buffer.size() - valid);
        const bool atEnd = bufferStart + valid >= fileSize;
        BinaryReaderImpl reader(buffer.data(), valid, registry);
        while (reader.availableBytes() != 0) {
            const std::size_t at = reader.usedBytes();
            const std::size_t left = valid - at;
            if (!atEnd) {
                // A frame that runs past the buffer but not past the file waits for the next read.
                if (left < 4)
                    break;
                const std::uint64_t n = qFromLittleEndian<std::uint32_t>(buffer.data() + at);
                if (n > left && bufferStart + at + n <= fileSize) {
                    if (n > buffer.size())
                        buffer.resize(std::size_t(std::max<std::uint64_t>(n, buffer.size() * 2)));
                    break;
                }
            }
            FramePtr frame = reader.readFrame(qint64(bufferStart + at));
            if (!frame)
                return qint64(bufferStart + at);
            keystore.insert(frame, false);
        }
        const std::size_t consumed = reader.usedBytes();
        if (consumed == 0 && atEnd)
            break; // nothing left
        std::memmove(buffer.data(), buffer.data() + consumed, valid - consumed);
        bufferStart += consumed;
        valid -= consumed;
        if (atEnd && valid == 0)
            break;
    }
    return -1;
}

} // namespace kovra
